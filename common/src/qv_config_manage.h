// Settings of the VM server read from its XML files.
#ifndef QV_CONFIG_MANAGE_H
#define QV_CONFIG_MANAGE_H

#include <string>

#include "qv_common_define.h"

class QvServerConfig;

// The output level of the module logs, read from "/etc/vmware_proxy/vmserverd.xml" (element
// `log_level` under the root `info`, matched exactly, case included): "trace" 0, "debug" 1,
// "info" 2, "warning" 3, "error" 4, "hhhqqq" -1987528 (every line written); any other text,
// a missing element and a missing or ill-formed file give 2. Logs the file's path at level 1
// first. Reads the file anew on every call and keeps nothing; any thread may call.
int GetLogLevel();

// The same, reading `file_path` instead of the fixed file. Production code calls
// GetLogLevel(); this form lets tests name a file of their own.
int GetLogLevel(const std::string& file_path);

// The VM server's settings in its configuration directory (QvServerConfig::GetConfigPath(0)):
// "vmserverd.xml", "h3c.xml" (GetServerAuthInfo) and "fusioncloud.xml" (GetDswareAgentIPInfo).
// Each file is one XML document with the root `info`; a setting is a direct child element of
// `info` named after its key (exact match, case included) whose text is the value. Of two
// elements with one name the first counts. Where a getter reads several keys in one pass the
// search only moves forward: a key is seen only when it stands after the key read before it.
//
// Every call builds the path anew, loads the file into a document of its own and keeps
// nothing, so a changed file is seen by the next call and any thread may call at any time.
// Unless noted otherwise a call logs "file = <path>" at debug level first.
//
// Values: text as the file holds it (entity references decoded); numbers are the leading
// decimal integer of the text, blanks before it skipped ("12ab" 12, "abc" and "" 0, beyond the
// int range the largest or smallest int); a flag is true only for the exact text "true".
// Outputs are written only where a getter says so; otherwise they keep the caller's value.
//
// Strict getters: true with the value stored; false, output unchanged, when the file does not
// load (missing, unreadable, empty, ill-formed, two top-level elements), its root is not
// `info`, or the key is missing.
bool GetServerIP(std::string& server_ip);  // `server_ip`
bool GetXEN_PORT(int& port);               // `XEN_PORT`
bool GetHYPER_V_PORT(int& port);           // `HYPER_V_PORT`
bool GetKVM_PORT(int& port);               // `KVM_PORT`
// `INCLOUD_SPHERE_PORT`; `port` is 443 on every path where no value was read.
bool GetINCLOUD_SPHERE_PORT(int& port);
bool GetH3C_CAS_PORT(int& port);                            // `H3C_CAS_PORT`
bool GetOPENSTACK_PORT(int& port);                          // `OPENSTACK_PORT`
bool GetFUSION_SPHERE_PORT(int& port);                      // `FUSION_SPHERE_PORT`
bool GetSMARTX_PORT(int& port);                             // `SMARTX_PORT`
bool GetNfsPath(std::string& nfs_path);                     // `nfs_path`
bool GetOpenstackNfsPath(std::string& openstack_nfs_path);  // `openstack_nfs_path`
bool GetVCAutoUpdateFlag(std::string& flag);                // `vc_auto_update`
bool GetVCAutoUpdateInterval(int& interval);                // `vc_auto_update_interval`
bool GetRhevMaxWaitActionTimeOut(int& max_wait_time_out);   // `max_rhev_action_wait_time_out`
// `dsware_agent_ip` of "fusioncloud.xml", stored as written; no path line; a missing key
// also logs "dsware_agent_ip not configured for fusioncloud" at debug level.
bool GetDswareAgentIPInfo(std::string& agent_ip);
// `tmp_path`: false, output unchanged, when the file does not load or has no root `info`; a
// missing key gives "/vms/vmbackuptmp" and true.
bool GetVmBackupTmpPath(std::string& backup_path_tmp);

// The flag itself; false also when the file, the root or the key is missing.
bool IsUnCompressWholeFile();  // `uncompress_whole_file`
bool IsMgtApiNeedLock();       // `is_mgt_api_need_lock`

// Defaulting getters: always true, with the value read or, when the file does not load or
// the key is missing, the default. Without the root `info` the key is looked for among the
// top-level elements, where only the root stands.
bool GetMaxFusionOpenstackVolumeSnapshotCount(int& max_num);  // `max_fusion_snapshot_count`, 10
bool GetMaxFusionOpenstackVolumebackupCount(int& max_num);    // `max_fusion_backup_vol_count`, 10
bool GetMaxBackupVmLimitInHost(int& max_num);                 // `max_backup_vm_in_one_host`, 2
bool GetMaxFusionBackupVmLimitInHost(int& max_num);  // `max_fusion_backup_vm_in_one_host`, 2
// `max_incloud_sphere_backup_vm_in_one_host`, 2
bool GetMaxIncloudSphereVmLimitInHost(int& max_num);
bool GetMaxSmartxBackupLimitInProxy(int& max_num);  // `max_smartx_backup_vm_in_one_proxy`, 2
bool GetMaxH3CBackupVmLimitInHost(int& max_num);    // `max_h3c_backup_vm_in_one_host`, 2
// `max_openstack_backup_vm_in_one_proxy`, 5
bool GetMaxOpenStackBackupLimitInProxy(int& max_num);
bool GetMaxKVMBackupVmLimitInHost(int& max_num);  // `max_kvm_backup_vm_in_one_host`, 2
bool GetCNWareTimeOut(std::string& time);         // `cnware_time_out`, "1800"

// Always true. `max_num`: `max_rhev_backup_vm_in_one_host`, 3 when the file does not load, 5
// when the key is missing. `agent_port`: `rhev_backup_agent_port` when it stands after the
// limit's element (or the limit is missing), also printed as "agent port is <n>" on standard
// output; unchanged otherwise.
bool GetMaxRhevBackupVmLimitInHost(int& max_num, int& agent_port);

// The number of the caller's key `key_name`: true with `max_num` set; false, `max_num`
// unchanged and "get config from xml failed, [<key>]." logged at debug level, when the file
// does not load or the key is missing. The two differ only in that GetFusionCloudParams logs
// no path line.
bool GetFusionCloudParam(int& max_num, std::string key_name);
bool GetFusionCloudParams(int& max_num, std::string key_name);

// `username` and `password` of "h3c.xml", each stored encrypted (bl::BlAES, the installation's
// passphrase), the password after the user name. No path line. True with both outputs set to
// the plain texts. False when the file, its root or a key is missing ("username not
// configured for h3c" or "passwd not configured" at debug level) or a value does not decrypt
// to a non-empty text (an error line that names no value). The user name is written as soon
// as it has been decrypted, before the password is looked for; a value that does not
// decrypt leaves its output unchanged. Neither value is ever logged.
bool GetServerAuthInfo(std::string& username, std::string& passwd);

// Set first to 180, 180 and -1 (seconds; -1 leaves the connect time-out to the SOAP
// library), then each replaced by `recv_timeout`, `send_timeout`, `connect_timeout` when
// found, in that order. No range check.
void GetgSOAPTimeout(int& recv_timeout, int& send_timeout, int& connect_timeout);
// Set first to 2 and 300 (seconds), then replaced by `vm_backup_retry_num` (a value outside
// 0..10 gives 2) and `vm_backup_retry_period` (a negative value gives 300) when found, in that
// order. No path line.
void GetVmBackupRetryInfo(int& retry_num, int& retry_period);

// The two working directories of the VM server's backups, made sure to exist: the backup
// storage root "<storage root>/vmbackup/VmBackupStorage" (QvServerConfig::GetStoragePath) and
// the NFS root named by `nfs_path` of "vmserverd.xml". One object per thread; creating the
// directories is harmless when other processes do it at the same time.
class QvConfigeManage {
 public:
  // Three empty paths.
  QvConfigeManage();
  ~QvConfigeManage();

  // InitBackupStoragePath's result. The NFS root is not initialised here (InitNfsRootPath).
  int Init();
  // Sets `_root_path` to the backup storage root and creates the directory (parents included)
  // when it is missing. 0 on success. -1, with `_root_path` emptied, when the storage root is
  // empty (unknown: the storage daemon did not tell), the path does not fit a QV_PATH (1023
  // characters), or the directory cannot be made. May block as GetStoragePath does.
  int InitBackupStoragePath();
  // The same with the storage root of `config`.
  int InitBackupStoragePath(QvServerConfig& config);
  // Sets `_nfs_root_path` to `nfs_path` of "vmserverd.xml" as written and creates the directory
  // when it is missing. 0 on success. -1, `_nfs_root_path` unchanged, when the setting cannot
  // be read (GetNfsPath), is empty, does not fit a QV_PATH, or the directory cannot be made.
  int InitNfsRootPath();

  QV_PATH _root_path;        // the backup storage root directory
  QV_PATH _nfs_root_path;    // the NFS root directory
  QV_PATH _nfs_volume_path;  // the NFS volume path; no operation of this class writes it
};

#endif  // QV_CONFIG_MANAGE_H
