// The REST client of the backup daemon, the backup server's control daemon that keeps hosts,
// instances, users, storages, pools, jobs and alerts. Every request goes through the request
// cycle of QvBasicProxy (challenge authentication, one retry after 401, error check).
//
// Conventions of every operation:
// - Results are booleans, numbers and texts; a failure gives false, 0 or the empty text and is
//   logged (TraceLog). Nothing is thrown.
// - The daemon's list replies are objects with "total" and "rows"; a member that is absent
//   reads as the empty text, 0 or false. A reply of the wrong shape (not JSON, or a member read
//   here holding another kind of value) fails the operation with "parse json failed:%s" and
//   leaves every output untouched.
// - Output records and lists are appended to or overwritten in place, never emptied first:
//   callers hand in fresh ones.
// - Bodies built here are written with jsoncpp's styled writer; bodies handed in by callers
//   are sent unchanged.
// - All clients of this kind share one challenge cache (QvChallengeCache, guarded), with one
//   challenge per daemon address and port; any number of objects may run on different
//   threads, one object on one thread at a time.
#ifndef QV_BACKUPD_PROXY_H
#define QV_BACKUPD_PROXY_H

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qv_basic_proxy.h"
#include "qv_velmora_struct.h"

class QvBackupdProxy : public QvBasicProxy {
 public:
  // A client of the daemon at `ip`, or of the configured control server ("control_server_ip"
  // of the server configuration, "0.0.0.0" when missing) when `ip` is empty. Scheme ("https"),
  // port ("backupd_port", 50305) and time-out ("http_timeout", 120 s) come from the server
  // configuration, read once here.
  explicit QvBackupdProxy(const std::string& ip);
  ~QvBackupdProxy() override;

  // The backup daemon's challenge cache, shared by every QvBackupdProxy of the process: the
  // entry of this client's daemon (address and port).
  std::string GetChanllegeKey() override;
  int64_t GetExpireTime() override;
  void SetChanllegeKey(const std::string& challenge) override;
  void SetExpireTime(int64_t expires) override;

  // ---- Set-up, readiness and URL helpers ----

  // Blocks until PoolGetAllInfos gives a non-empty reply, sleeping 1, 2, ... 10, 10, ...
  // seconds before each try (the first try comes after one second). No limit on the tries;
  // always true.
  bool CheckBackupdIsReady();
  // Blocks until the backup daemon and then the storage daemon of the configured control server
  // answer (CheckBackupdIsReady, then QvStoragedProxy::CheckStoragedIsReady; the storage daemon
  // is first asked once the backup daemon has answered). Always true.
  static bool CheckVelmoraIsReady();

  // The IP address of the host of a storage URL (scheme "//" host ":" port "/..."): an IP text
  // as it stands (an IPv6 address without its brackets), a host name resolved to its first
  // IPv4 address. Empty when the URL holds no "//" or ":", or the name does not resolve.
  static std::string GetIpFromUrl(const std::string& url);
  // The fourth non-empty piece of `url` split at `separate_character`; empty when there are
  // fewer than four. For scheme "//" address ":" port "/" pool "/" storage (separator "/"),
  // the storage UUID.
  static std::string GetLunIdFromUrl(const std::string& url, const std::string& separate_character);

  // ---- Users and hosts ----

  // The "name" of the first user row whose "uuid" equals `user_uuid`; empty when the request
  // fails, the reply is malformed or no row matches.
  std::string UserGetName(const std::string& user_uuid);
  // The "uuid" of the first user row whose "name" equals `user_name`; empty otherwise.
  std::string UserGetUuid(const std::string& user_name);
  // The reply text of the user's storage state in the pool; empty when the request fails.
  std::string UserGetState(const std::string& user_uuid, const std::string& pool_uuid);
  // The host list reply for `host_uuid` when it holds rows; empty when the host is not found
  // ("Host not found:uuid=%s"), the request fails or the reply is malformed.
  std::string HostGetInfo(const std::string& host_uuid);
  // True when the daemon answered: `*exist` then tells whether it knows the host. False, with
  // `*exist` untouched, when the request failed or the reply was malformed.
  bool HostIsExist(const std::string& host_uuid, bool* exist);
  // Registers a host (POST "/w4/r/hosts" with `host_info`); `host_uuid` is not sent.
  bool HostAdd(const std::string& host_uuid, const std::string& host_info);
  // PUT "/w4/r/hosts?uuid=host_uuid" with `host_info`.
  bool HostUpdate(const std::string& host_uuid, const std::string& host_info);
  // PUT of {"alias": alias}.
  bool HostUpdateAlias(const std::string& host_uuid, const std::string& alias);
  // PUT "/w4/r/v2/agent/uuid?host_uuid=old_uuid" with `new_uuid` as a JSON string.
  bool HostUpdateUUID(const std::string& old_uuid, const std::string& new_uuid);
  // Reads the host and PUTs its first row back marked online ("online" true,
  // "extended_attrs"."state" "online", "state" "registered") or offline ("extended_attrs"."state"
  // "offline", "online" false). False when the host is not found or the reply is malformed.
  bool HostUpdateStatus(const std::string& host_uuid, bool is_online);
  // DELETE "/w4/r/hosts?uuid=host_uuid"; a host already gone (404) counts as deleted.
  bool HostDelete(const std::string& host_uuid);
  // PUT of {"user_uuid": user_uuid} to the host named by `host_uuid` without dashes.
  bool HostBindUser(const std::string& host_uuid, const std::string& user_uuid);
  // The "uuid" of the first instance row of type `instance_type` whose "host_uuid" equals
  // `host_uuid` without dashes in lower case; empty otherwise.
  std::string HostGetInstanceUUID(const std::string& host_uuid, const std::string& instance_type);
  // The host's "network_id"; 0 when not found, malformed or absent.
  int HostGetNetworkID(const std::string& host_uuid);
  // Appends the host's "modules" to `*modules` (true, also for none); false when the host is not
  // found or the reply is malformed. REQUIRES: `modules` is not null.
  bool HostGetModules(const std::string& host_uuid, std::vector<std::string>* modules);
  // Adds the first module of `modules` that the host lacks to its list (one per call). True
  // without a request when none is missing; otherwise the update's result.
  bool HostUpdateModules(const std::string& host_uuid, const std::vector<std::string>& modules);
  // The reply text of the JSON-RPC "host.info" request; empty when the request fails.
  std::string GetLocalHostInfo();
  // The superior server's address ("host" of "/w4/r/supervision/superior"); empty otherwise.
  std::string MasterGetIP();

  // ---- Resources and instances ----

  // The instance list reply for `resource_uuid` when it holds rows; empty when not found
  // ("Resource not found:uuid=%s"), the request fails or the reply is malformed.
  std::string ResourceGetInfo(const std::string& resource_uuid);
  // As HostIsExist, for an instance.
  bool InstanceIsExist(const std::string& uuid, bool* exist);
  // Registers the instance (POST of `instance_info`) when the daemon does not know it, refreshes
  // it (PUT) when its stored state is not "online", and does nothing (true) when it is. False
  // when the lookup fails or is malformed: nothing is posted then.
  bool InstanceAdd(const std::string& uuid, const std::string& instance_info);
  // Sets the instance's "extended_attrs"."state" to "online" or "offline" (PUT of its first row)
  // unless it already has that state. True for an instance the daemon does not know; false
  // when the lookup fails or is malformed.
  bool ResourceUpdateStatus(const std::string& resource_uuid, bool is_online);
  // Finds the resource row holding the instance (its "uuid" equal to `instance_uuid` as given
  // or in lower case) and fills the five outputs: the instance's "host_uuid" and "name" (host),
  // the row's "module" (agent), "uuid" and "name" (resource). False, outputs untouched, when
  // none matches, the request fails or the reply is malformed. REQUIRES: no null output.
  bool InstanceGetRelatedResource(const std::string& instance_uuid, std::string* host_uuid,
                                  std::string* resource_uuid, std::string* agent, std::string* host,
                                  std::string* resource);

  // ---- Pools, storages and storage space ----

  // The reply text of all pools; empty when the request fails.
  std::string PoolGetAllInfos();
  // The reply text of the pool list for `pool_uuid`; empty when the request fails.
  std::string PoolGetInfo(const std::string& pool_uuid);
  // Fills `*pool_info` from the first row: uuid, name, type, and the storages' UUIDs appended
  // to storage_uuids. False when the pool cannot be read, the reply is malformed or has no row.
  bool PoolGetInfo(const std::string& pool_uuid, QvPoolInfo* pool_info);
  // PUT "/w4/r/v2/storage/pools?uuid=pool_uuid" with `pool_info`.
  bool PoolUpdate(const std::string& pool_uuid, const std::string& pool_info);
  // Sends the pool's "extended_attrs" back with "status" = `status`, the rest as read.
  bool PoolSetStatus(const std::string& pool_uuid, const std::string& status);
  // Sends the pool's "extended_attrs" back with the sizes (bytes) and "dedup_rate" as a whole
  // percentage rounded to the nearest (0.29 gives 29), plus each storage's "extended_attrs".
  // False without a request when the percentage does not fit an int.
  bool PoolUpdateSize(const std::string& pool_uuid, int64_t total_size, int64_t free_size,
                      int64_t used_size, double dedup_rate);
  // DELETE of the pool; a pool already gone (404) counts as deleted.
  bool PoolDelete(const std::string& pool_uuid);
  // Fills `*storage_info` from the storage's first row (see the record's fields). False when
  // the request fails, the reply is malformed or has no row, or the storage has no pool (it
  // counts as deleted; `uuid` and `pool_uuid` are written then).
  bool StorageGetInfo(const std::string& storage_uuid, QvStorageInfo* storage_info);
  // Appends one record per storage of the pool, in the pool's order. False at the first
  // storage that cannot be read (the records before it stay) or when the pool cannot be read.
  bool GetPoolStorageInfo(const std::string& pool_uuid, std::vector<QvStorageInfo>& storage_list);
  // The "host_id" of the element of "/w4/r/storages/pools/host_id" whose "device_uuid" is
  // `storage_uuid`; empty when none, or when the request fails or the reply is malformed.
  std::string StorageGetHostUUID(const std::string& pool_uuid, const std::string& storage_uuid);
  // Reports that the storage's used space grew by `used_size` bytes.
  bool StorageUpdateSpace(const std::string& storage_uuid, int64_t used_size);
  // POST of the caller's catalogue text.
  bool StorageCatalogSubmit(const std::string& catalog_info);
  // The reply text of the replication list; empty when the request fails.
  std::string PoolReplicatesGet();
  // The rate limit of the first replication row whose "source_uuid" is `pool_uuid`: its
  // "start_time", "end_time" and "max_bytes_per_second" (truncated). False, outputs untouched,
  // when there is none or the list cannot be read. REQUIRES: no null output.
  bool PoolReplicateGetNetLimit(const std::string& pool_uuid, std::string* start_time,
                                std::string* end_time, int64_t* bytes_per_second);

  // ---- Storage daemons ----

  // The reply text of the storage daemon list for `storaged_uuid`; empty when the request fails.
  std::string StoragedGetInfo(const std::string& storaged_uuid);
  // Fills `*storage_info` from the row whose "uuid" is `storaged_uuid`: its identity fields and,
  // appended, its external addresses. False, the record untouched, for a null record (nothing
  // sent), a failed request, a malformed reply or no such row.
  bool StoragedGetInfo(const std::string& storaged_uuid, QvStoragedInfo* storage_info);

  // ---- Job history, alerts, audit logs and copy-data management ----

  // POST of the caller's job history record.
  bool HistorySubmit(const std::string& his_info);
  // POST of the caller's alert.
  bool WarningReport(std::string& warning_info);
  // Adds an audit entry stamped with the current UTC time; "params" carries `params` in order
  // and is left out when `params` is empty.
  bool AuditLogAdd(const std::string& source, const std::string& facility,
                   const std::string& module, bool succeed, int code, const std::string& user_uuid,
                   const std::vector<std::string>& params);
  // The same with "params" [string_params].
  bool AuditLogAdd(const std::string& source, const std::string& facility,
                   const std::string& module, bool succeed, int code, const std::string& user_uuid,
                   const std::string& string_params);
  // The history entry `his_id` from "/qv/velmoraHistory/" on the scheme's default port of the
  // same host (this one request only); empty when the request fails.
  std::string CdHistoryGet(int his_id);
  // POST of the caller's copy record.
  bool CdmCopyCreate(const std::string& copy_info);
  // JSON-RPC "cdm.copy.request" "remove" of the snapshot copy in the pool.
  bool CdmCopyDelete(const std::string& pool_uuid, const std::string& snapshot_uuid);
  // JSON-RPC "cdm.copy.request" "share" of the snapshot copy: the reply's "result" text (the
  // exportation); empty when the request fails or the reply is malformed.
  std::string CdmCreateExportation(const std::string& snapshot_uuid);
  // JSON-RPC "cdm.copy.request" "unshare" of the exportation.
  bool CdmDeleteExportation(const std::string& clone_uuid);
  // JSON-RPC "cdm.exportation.notify" "mounted" of the exportation on the client host, for the
  // named object and task.
  bool CdmSetCloneMountInfo(const std::string& clone_uuid, const std::string& client_uuid,
                            const std::string& object_name, const std::string& task_name);

 private:
  // Outcome of a lookup of list rows.
  enum LookupResult { LOOKUP_FOUND, LOOKUP_NOT_FOUND, LOOKUP_FAILED };
  // GET `url` with `params`: FOUND with the reply in `*reply` when "total" is 1 or more;
  // NOT_FOUND when the daemon answered an object whose "total" is absent or below 1; FAILED
  // when the request failed or the reply is not such an object (logged).
  LookupResult LookupRows(const std::string& url, const UrlParams& params, std::string* reply);
  LookupResult LookupHost(const std::string& host_uuid, std::string* reply);
  LookupResult LookupResource(const std::string& resource_uuid, std::string* reply);
  // The answer of HostIsExist / InstanceIsExist for a lookup's result.
  static bool Exists(LookupResult result, bool* exist);
  // The first row of a found lookup's reply, as an object; false (logged) when malformed.
  bool FirstRow(const std::string& reply, Json::Value* row);
  // Reads the pool for PoolSetStatus / PoolUpdateSize: its first row; false (logged) when the
  // pool cannot be read, the reply is malformed or "total" is below 1.
  bool ReadPoolRow(const std::string& pool_uuid, Json::Value* row);
  // A user row's `want_key` member of the first row whose `match_key` equals `match`.
  std::string UserLookup(const char* match_key, const std::string& match, const char* want_key);
  // POSTs a JSON-RPC request to "/w4/jr" (logged first); the reply in `*reply` when not null.
  bool PostJsonRpc(const Json::Value& request, std::string* reply);
  // The JSON-RPC "cdm.*" request object.
  static Json::Value CdmRequest(const std::string& id, const char* method, const char* verb_key,
                                const char* verb, const Json::Value& inner);

  // The backup daemons' challenges, one per daemon, shared by every client of this kind.
  static QvChallengeCache _challenge_cache;

 protected:
  // The first record of `storage_list` whose ext_attr.lun_id equals `lun_id`: its uuid into
  // `storage_uuid`, true. False, `storage_uuid` untouched, when none matches. No request.
  bool LanfreeLunidMatchStorageUuid(std::vector<QvStorageInfo>& storage_list,
                                    const std::string& lun_id, std::string& storage_uuid);
};

// The role bits (QvNetworkFlag) of an array of role words "control", "replicate" and "data"
// (exact, case-sensitive). A word of no known role, or an element that is not a text, is
// skipped and logged ("Unknown network type:%s"). 0 for an empty array or a value that is not
// an array.
int GetNetworkFlags(const Json::Value& network_flags);

// True when some entry of `host_modules` equals `module_name` exactly.
bool ModuleInHostModules(const std::vector<std::string>& host_modules,
                         const std::string& module_name);
// True when every module of `modules` is in `host_modules`. Otherwise appends the first missing
// one to `host_modules` (logged "new module:%s") and gives false.
bool InHostModules(std::vector<std::string>& host_modules, const std::vector<std::string>& modules);

#endif  // QV_BACKUPD_PROXY_H
