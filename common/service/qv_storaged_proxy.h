// The REST client of the backup server's storage daemon: its storage pools and catalogue, the
// binding of block devices to hosts, SCSI pools with their LUNs and snapshots, LAN-free pools
// exported to agents over Fibre Channel, and the directory in which the backup data lies.
//
// Every request runs through the request cycle of QvBasicProxy (challenge authentication, one
// retry after a 401, the error check of the reply) against a path under "/w4/r/". Bodies are
// JSON objects written styled; replies are read leniently: an absent member reads as the empty
// text, 0 or an empty list, while a reply that is not JSON, or holds a member of another kind
// than the one read, is logged "parse json failed:<reply>" and fails the operation.
//
// Operations report by result only: true or false, a text that is empty on failure, or a
// number that is 0 on failure. Lists handed in are appended to, never cleared first; outputs
// are written only on success. Lines are logged through TraceLog.
//
// Time-outs: a new object runs its requests with the HTTP client's 30 s. The SCSI and LAN-free
// operations that may run long call SetTimeOut(3600) first, and the object keeps that time-out
// for all its later requests.
//
// One object is used by one thread at a time. The challenge cache is class-wide (shared by all
// storage-daemon clients of the process, separate from the backup daemon's) and guarded; it
// keeps one challenge per daemon address and port.
#ifndef QV_STORAGED_PROXY_H
#define QV_STORAGED_PROXY_H

#include <cstdint>
#include <string>
#include <vector>

#include "qv_basic_proxy.h"
#include "qv_velmora_struct.h"

// One stored file whose metadata is submitted for a device.
struct BPFileInfo {
  std::string file_path;   // sent as "file"
  uint64_t file_size = 0;  // bytes, sent as "size"
};

// One LUN of a LAN-free pool, as LanfreePoolGetLunInfo fills it.
struct QvFcLunInfo {
  int lun_number = -1;                // "lun_num"; -1 when the entry has none
  std::string lun_type;               // "type"
  std::string lun_id;                 // "lun_id"
  std::string lun_target;             // "target"; empty when the entry has none
  std::string lun_storage_id;         // uuid of the backup server's storage record of this LUN
  int64_t max_size = 0;               // "max_size", bytes
  int64_t size = 0;                   // "size", bytes
  std::vector<std::string> lun_acls;  // the "initiator" of each "acls" element, in order
};

class QvStoragedProxy : public QvBasicProxy {
 public:
  // Talks to `ip`, or, when it is empty, to the server's configured address
  // (QvServerConfig::GetServerIPv6 when IPv6 is enabled, else GetServerIP). The scheme
  // (`https`), the port (`storaged_port`) and whether a storage daemon is expected on this
  // server (`check_storaged`) always come from the server configuration.
  explicit QvStoragedProxy(const std::string& ip);
  ~QvStoragedProxy() override;

  // The class-wide challenge cache of the storage daemon: the entry of this client's daemon.
  std::string GetChanllegeKey() override;
  int64_t GetExpireTime() override;
  void SetChanllegeKey(const std::string& chap_key) override;
  void SetExpireTime(int64_t expire_time) override;

  // Set-up, readiness, pools and mount path.

  // Returns once the daemon answers the pool list (PoolGetLocallAll); always true. Pauses
  // min(try, 10) seconds before each try (1 s before the first), without a limit on the
  // number of tries: the calling thread blocks until the daemon answers. Without a storage
  // daemon expected, true at once with no request ("storaged not installed").
  bool CheckStoragedIsReady();
  // PoolGetAll when a storage daemon is expected; otherwise true, `pool_uuids` untouched and
  // no request.
  bool PoolGetLocallAll(std::vector<std::string>* pool_uuids);
  // Appends the "uuid" of every row of GET "/w4/r/storage/catalog/pool". False, nothing
  // appended, when the request fails or the reply is malformed, a row without its "uuid"
  // included. REQUIRES: `pool_uuids` is not null.
  bool PoolGetAll(std::vector<std::string>* pool_uuids);
  // The directory of the backup data: the "dir" of the first entry of GET "/w4/r/file_uris"
  // whose "uri" is "/w4/data", with a "/" appended unless it ends in one. Empty when the
  // request fails, the reply is malformed, no entry matches, its "dir" is empty, or the "dir"
  // is not an absolute path or holds a ".." component (refused: "mount path refused:<dir>"),
  // so that a reply can never move the storage root elsewhere.
  std::string StorageGetMountPath();

  // The host part of a URL: the text between the first "//" and the last ":"; when that ":"
  // stands before the "//" (a URL without a port), everything after the "//". Empty when the
  // URL holds no "//" or no ":".
  static std::string GetIpFromUrl(const std::string& url);
  // The fourth non-empty piece of `url` split at every `separate_character` (scheme, address,
  // pool uuid, LUN storage uuid). Empty when there are fewer than four pieces or the separator
  // is empty.
  static std::string GetLunIdFromUrl(const std::string& url, const std::string& separate_character);

  // Catalogue, devices, replication and FC targets. These run with the object's current
  // time-out.

  // Binds the device to the host: PUT "/w4/r/storage/catalog/device" ("uuid" = `device_uuid`)
  // with {"host_id", "sysname" = `sys_group`}; the two-argument form uses "Linux".
  bool HostBindDevice(const std::string& host_uuid, const std::string& device_uuid,
                      const std::string& sys_group);
  bool HostBindDevice(const std::string& host_uuid, const std::string& device_uuid);
  // One POST "/w4/r/storage/catalog/device/metadata" per file, in order; the first failure
  // stops the walk (the files before it stay submitted) and gives false. Empty `files`: true.
  bool DeviceSubmitMetadata(const std::string& pool_uuid, const std::string& device_uuid,
                            const std::vector<BPFileInfo>& files);
  // One DELETE "/w4/r/storage/catalog/device/metadata" per path, in order, stopping at the
  // first failure (a 404 counts as success). Empty `files`: true.
  bool DeviceDeleteMetadata(const std::string& pool_uuid, const std::vector<std::string>& files);
  // POST "/w4/r/storage/catalog" and PUT "/w4/r/storage/catalog/deleter" with `catalog_info`
  // sent unchanged as the body.
  bool StorageCatalogAdd(const std::string& catalog_info);
  bool StorageCatalogDelete(const std::string& catalog_info);
  // Appends the "uuid" of each row of the pool's catalogue and, when `catalog_sizes` is not
  // null, its "size" (the two lists stay in step). False, nothing appended, when a row lacks a
  // member asked for. REQUIRES: `catalog_uuids` is not null.
  bool StoragePoolGetCatalogUuids(const std::string& pool_uuid,
                                  std::vector<std::string>* catalog_uuids,
                                  std::vector<int64_t>* catalog_sizes);
  // Whether the device `storage_uuid` of the pool is bound to a host. True when it is: its
  // row (the first whose "uuid" is `storage_uuid` with an "extended_attrs" object holding a
  // "bound_host" object with a non-empty "host_id") was found, and `bind_host_uuid` holds that
  // "host_id". False when it is not bound ("host[...] is not bond on device[...]") or the
  // device list was not obtained or is malformed ("StorageGetBindHost failed", "parse json
  // failed:..."); `bind_host_uuid` is then left as it was. Only the device's own row is read.
  bool StorageGetBindHost(const std::string& pool_uuid, const std::string& storage_uuid,
                          std::string& bind_host_uuid);
  // The daemon's reply text of GET "/w4/r/storage/catalog/replicate/job",
  // "/w4/r/lio/express/fc/hosts" and "/w4/r/lio/express/fc/targets"; empty on failure (and for
  // an empty reply).
  std::string ReplicateStatusGet();
  std::string FcTargetGetStatus();
  std::string FcTargetsGet();

  // SCSI pools, LUNs and snapshots. Each sets the 3600 s time-out first.

  // A new LUN of `size` bytes in the pool (POST "/w4/r/scsipool/lun", not exported): its
  // "lun_id", empty on failure (a reply without a "lun_id" included).
  std::string ZfsPoolCreateDevice(const std::string& pool_uuid, int64_t size);
  // DELETE "/w4/r/scsipool/lun" with "force" = "true".
  bool ZfsPoolDeleteDevice(const std::string& pool_uuid, const std::string& lun_id);
  // PUT "/w4/r/scsipool/lun" {"pool_id", "lun_id", "force"}.
  bool IscsiPoolRevert(const std::string& pool_uuid, const std::string& lun_id, bool is_force);
  // A snapshot of the LUN (POST "/w4/r/scsipool/snapshot", "catalog_uuid" only when not
  // empty): its "snapshot_id", empty on failure (a reply without one included).
  std::string ZfsSnapshotCreate(const std::string& pool_uuid, const std::string& lun_id,
                                const std::string& catalog_uuid);
  // DELETE "/w4/r/scsipool/snapshot" ("pool_id", "snapshot_id").
  bool ZfsSnapshotDelete(const std::string& pool_uuid, const std::string& snapshot_id);
  // "total_size" minus "used_size" (each cut toward zero) of the pool's entry in GET
  // "/w4/r/pool" ("type" = "scsi"); 0 on failure, when the pool's entry lacks either size, or
  // when no entry names the pool (a free size of 0 looks the same).
  int64_t ZfsGetPoolSize(const std::string& pool_uuid);
  // Append every "pool_id" of the SCSI pools, every "lun_id" of a pool, every snapshot "id"
  // of a pool; false, nothing appended, when an entry lacks it. REQUIRES: the list pointer is
  // not null.
  bool IscsiPoolGetUuids(std::vector<std::string>* pool_uuids);
  bool IscsiPoolGetLunUuids(const std::string& pool_uuid, std::vector<std::string>* lun_uuids);
  bool CdmPoolGetSnapshots(const std::string& pool_uuid, std::vector<std::string>* snapshot_uuids);
  // The first SCSI pool (in the daemon's order) whose LUN list holds `lun_uuid`. Empty when
  // no pool holds it, and also when a list request fails before it is found (logged
  // "IscsiLunGetPoolUuid failed"; no further requests): a pool that could not be read is not
  // taken to lack the LUN.
  std::string IscsiLunGetPoolUuid(const std::string& lun_uuid);

  // LAN-free pools.

  // Appends one record per LUN of the pool (GET "/w4/r/scsipool/lun", 3600 s), each joined
  // with its storage record of the backup daemon (QvBackupdProxy::GetPoolStorageInfo). False
  // when the list or the storage records cannot be read, or at the first LUN without a
  // storage record or without its "lun_id" (the records before it stay appended).
  bool LanfreePoolGetLunInfo(const std::string& pool_uuid, std::vector<QvFcLunInfo>& fc_lun_list);
  // The "uuid" of the first record whose extended attributes name `lun_id`. False, leaving
  // `storage_uuid`, when none does. No request.
  bool LanfreeLunidMatchStorageUuid(std::vector<QvStorageInfo>& storage_list,
                                    const std::string& lun_id, std::string& storage_uuid);
  // A read-only snapshot of the LUN (3600 s): its "snapshot_id" in `r_snap_id`. False,
  // `r_snap_id` unchanged, when the request fails or the reply gives no "snapshot_id".
  bool LanfreePoolCreateReadonlySnap(const std::string& pool_uuid, const std::string& lun_id,
                                     std::string& r_snap_id);
  // Removes a snapshot made by LanfreePoolCreateReadonlySnap (3600 s).
  bool LanfreePoolDeleteReadonlySnap(const std::string& pool_uuid, const std::string& r_snap_id);
  // Shares the snapshot with the initiator `initiator_wwn`: its LUN number in `lun_number`.
  // False, `lun_number` unchanged, when the request fails or the reply gives no "lun_num".
  bool LanfreePoolCreateSnapShare(const std::string& pool_uuid, const std::string& snap_id,
                                  const std::string& initiator_wwn, int& lun_number);
  // Withdraws a share made by LanfreePoolCreateSnapShare.
  bool LanfreePoolDeleteSnapShare(const std::string& pool_uuid, const std::string& r_snap_id);
  // Deletes every snapshot of the LUN `lun_id` in the pool (3600 s): the pool's snapshots are
  // listed (GET "/w4/r/scsipool/snapshot" with "pool_id" and "lun_id") and only the entries
  // whose "lun_id" is `lun_id` are deleted with ZfsSnapshotDelete; another LUN's snapshots are
  // never touched, whatever the listing holds. When any entry does not name its LUN (no text
  // "lun_id"), the listing cannot be split by LUN: nothing is deleted, a line says so and the
  // result is false. True when every deletion succeeded; false when `lun_id` is empty, the list
  // cannot be read, or any deletion failed (the others are still attempted).
  bool LanfreePoolDeleteAllSnap(const std::string& pool_uuid, const std::string& lun_id);
  // Exports the LUN to the agent host `host_uuid` through its initiator `initiator_wwn`: its
  // LUN number in `lun_number`. False, `lun_number` unchanged, when the request fails or the
  // reply gives no "lun_num".
  bool LanfreePoolExportLunToAgent(const std::string& pool_uuid, const std::string& lun_id,
                                   const std::string& initiator_wwn, const std::string& host_uuid,
                                   int& lun_number);
  // Withdraws an export; "force" = "true" is sent only with `is_force`.
  bool LanfreePoolUnexport(const std::string& pool_uuid, const std::string& lun_id, bool is_force);

 protected:
  // The pause before a readiness try. Waits `milliseconds`; tests override it.
  virtual void PauseBeforeReadyTry(int milliseconds);

 private:
  // GET `path` with `params` (3600 s) and append the text `member` of every entry of the
  // reply's list. A failed request gives false, logged as `failure_line` when that is given.
  bool GetListMembers(const char* path, const UrlParams& params, const char* member,
                      std::vector<std::string>* out, const char* failure_line = nullptr);
  // POST `body` to `path` and read the reply's "lun_num" into `*lun_number`. A failed request
  // is logged as `failure_line`.
  bool PostForLunNumber(const char* path, const Json::Value& body, const char* failure_line,
                        int* lun_number);

  static QvChallengeCache _challenge_cache;
};

#endif  // QV_STORAGED_PROXY_H
