/*
 * Wraps the storage daemon's HTTP resources (pools, catalogs, devices, metadata, SCSI LUNs,
 * snapshots, exports and FC hosts) behind calls that send JSON and return plain values. The
 * constructor takes the address, scheme, port and installed flag from the server configuration,
 * and requests go out through the inherited QvGet, QvPost, QvPut and QvDelete. Challenge keys and
 * expiry times live in one static cache that all instances share. Replies are parsed by the
 * helpers in the anonymous namespace, which check a whole reply before writing any output, so a
 * rejected reply leaves the caller's vectors and strings as they were.
 */
#include "qv_storaged_proxy.h"

#include <algorithm>

#include "bl_directory.h"
#include "bl_function.h"
#include "qv_backupd_proxy.h"
#include "qv_log.h"
#include "qv_server_config.h"

namespace {

// Resources of the storage daemon.
const char* const CATALOG_POOL_PATH = "/w4/r/storage/catalog/pool";
const char* const FILE_URIS_PATH = "/w4/r/file_uris";
const char* const CATALOG_PATH = "/w4/r/storage/catalog";
const char* const CATALOG_DELETER_PATH = "/w4/r/storage/catalog/deleter";
const char* const CATALOG_DEVICE_PATH = "/w4/r/storage/catalog/device";
const char* const DEVICE_METADATA_PATH = "/w4/r/storage/catalog/device/metadata";
const char* const REPLICATE_JOB_PATH = "/w4/r/storage/catalog/replicate/job";
const char* const FC_HOSTS_PATH = "/w4/r/lio/express/fc/hosts";
const char* const FC_TARGETS_PATH = "/w4/r/lio/express/fc/targets";
const char* const POOL_PATH = "/w4/r/pool";
const char* const SCSI_LUN_PATH = "/w4/r/scsipool/lun";
const char* const SCSI_LUN_EXPORT_PATH = "/w4/r/scsipool/lun/export";
const char* const SCSI_SNAPSHOT_PATH = "/w4/r/scsipool/snapshot";
const char* const SCSI_SNAPSHOT_EXPORT_PATH = "/w4/r/scsipool/snapshot/export";

// The entry of the file URI list that names the backup data's directory.
const char* const DATA_URI = "/w4/data";
// A path component that climbs out of the directory it is in.
const char* const PARENT_COMPONENT = "..";
// The system group of devices and metadata when none is named.
const char* const LINUX_GROUP = "Linux";
const char* const SCSI_POOL_TYPE = "scsi";
const char* const TRUE_TEXT = "true";

// Seconds allowed to each request of the SCSI and LAN-free operations.
const int LONG_REQUEST_TIMEOUT_SEC = 3600;
// Readiness tries pause one second longer each time, up to this many seconds.
const int READY_MAX_PAUSE_SEC = 10;
const int MS_PER_SEC = 1000;

// Logs a reply that cannot be read as the operation expects it; always false.
bool Malformed(const std::string& reply) {
  QV_TRACE("parse json failed:%s", reply.c_str());
  return false;
}

// Parses `reply` into `*root`; false, logged, when it is not JSON.
bool ParseReply(const std::string& reply, Json::Value* root) {
  if (!QvJsonParse(reply, root)) return Malformed(reply);
  return true;
}

// True when `list` can be walked as a list: an array, or null (an absent list, no entries).
bool IsList(const Json::Value& list) {
  // Walking a null jsoncpp value runs the loop zero times, so an absent list reads as empty rather
  // than failing.
  return list.isArray() || list.isNull();
}

// True when `dir` is an absolute path none of whose components is "..".
bool IsContainedAbsolutePath(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return false;
  std::string::size_type start = 0;
  // Each pass checks one component between slashes. The last component ends at the string's end,
  // after which start passes size and the loop ends. For "/a/../b" the components are "", "a" and
  // "..", so the path is refused. "/a/..b" passes, because compare needs the whole component to
  // equal "..". A trailing slash yields one last empty component, which is harmless.
  while (start <= dir.size()) {
    std::string::size_type end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    if (dir.compare(start, end - start, PARENT_COMPONENT) == 0) return false;
    start = end + 1;
  }
  return true;
}

// True when the object `obj` gives `member` a value. An absent or null member, or an empty
// text, is not the value an operation exists to return: reading it as "" or 0 would hand the
// caller an id that names nothing, or LUN number 0, which is a real LUN.
bool Given(const Json::Value& obj, const char* member) {
  if (!obj.isObject()) return false;
  const Json::Value& value = obj[member];
  // Only null and the empty string count as absent. A number 0 or false is a given value.
  return !value.isNull() && !(value.isString() && value.asString().empty());
}

// Appends the text `member` of every entry of the reply's list (the reply itself, or its member
// `list_key` when that is not null) to `*out`; nothing is appended unless every entry gives it.
bool AppendMembers(const std::string& reply, const char* list_key, const char* member,
                   std::vector<std::string>* out) {
  // The values are gathered in a local vector and appended only after every entry has been read.
  // Any earlier contents of *out are kept, and a rejected reply adds nothing.
  Json::Value root;
  if (!ParseReply(reply, &root)) return false;
  QvJsonFields fields;
  const Json::Value& list = list_key != nullptr ? fields.Array(root, list_key) : root;
  if (!IsList(list)) return Malformed(reply);
  std::vector<std::string> values;
  for (const Json::Value& entry : list) {
    if (!Given(entry, member)) return Malformed(reply);
    values.push_back(fields.Text(entry, member));
  }
  // The reads record their failures in fields, and this single check after the loop rejects the
  // whole reply if any Text read failed.
  if (!fields.ok()) return Malformed(reply);
  out->insert(out->end(), values.begin(), values.end());
  return true;
}

// The text `member` of the reply object into `*value`; false, `*value` unchanged, when the
// reply is not JSON or does not give the member as text.
bool ReadTextMember(const std::string& reply, const char* member, std::string* value) {
  Json::Value root;
  if (!ParseReply(reply, &root)) return false;
  if (!Given(root, member)) return Malformed(reply);
  QvJsonFields fields;
  std::string text = fields.Text(root, member);
  if (!fields.ok()) return Malformed(reply);
  *value = text;
  return true;
}

}  // namespace

// One cache serves every QvStoragedProxy. Each accessor below uses this proxy's DaemonKey(), so a
// key set through one instance is read back through any other with the same key.
QvChallengeCache QvStoragedProxy::_challenge_cache;

QvStoragedProxy::QvStoragedProxy(const std::string& ip) : QvBasicProxy(ip) {
  _ip = ip;
  QvServerConfig config;
  // An empty ip means the server's own address, its IPv6 one when IPv6 is enabled in the
  // configuration.
  if (_ip.empty()) _ip = config.IsEnableIPv6() ? config.GetServerIPv6() : config.GetServerIP();
  _is_https = config.IsHttpsEnable();
  _port = config.GetStoragedPort();
  // Cached once here. When it is false, the readiness and local pool calls below answer true
  // without sending any request.
  _storaged_installed = config.CheckStoraged();
}

QvStoragedProxy::~QvStoragedProxy() {}

std::string QvStoragedProxy::GetChanllegeKey() {
  return _challenge_cache.GetChallenge(DaemonKey());
}

int64_t QvStoragedProxy::GetExpireTime() {
  return _challenge_cache.GetExpires(DaemonKey());
}

void QvStoragedProxy::SetChanllegeKey(const std::string& chap_key) {
  _challenge_cache.SetChallenge(DaemonKey(), chap_key);
}

void QvStoragedProxy::SetExpireTime(int64_t expire_time) {
  _challenge_cache.SetExpires(DaemonKey(), expire_time);
}

// Sleeps before each readiness try. Kept as its own method so the pause is done in one place.
void QvStoragedProxy::PauseBeforeReadyTry(int milliseconds) {
  bl::BlFunction::BlMSleep(milliseconds);
}

// Never returns false. It returns true at once when the daemon is not installed, and otherwise
// repeats until one pool listing succeeds.
bool QvStoragedProxy::CheckStoragedIsReady() {
  if (!_storaged_installed) {
    QV_TRACE("storaged not installed");
    return true;
  }
  for (int try_time = 1;; ++try_time) {
    // The pause comes before every try, including the first. Try 1 waits 1000 ms, try 4 waits 4000
    // ms, and from try 10 onward each wait is 10000 ms.
    PauseBeforeReadyTry(std::min(try_time, READY_MAX_PAUSE_SEC) * MS_PER_SEC);
    std::vector<std::string> pool_uuids;
    // A successful listing with zero pools still counts as ready, since only the request and the
    // parse must succeed.
    if (PoolGetLocallAll(&pool_uuids)) {
      QV_TRACE("PoolGetLocallAll: pool_count = %d", static_cast<int>(pool_uuids.size()));
      QV_TRACE("Check Storaged is Running ....");
      return true;
    }
    QV_TRACE("try_time %d Check Storage server PoolGetLocallAll failed", try_time);
  }
}

bool QvStoragedProxy::PoolGetLocallAll(std::vector<std::string>* pool_uuids) {
  // When the daemon is not installed this answers true and leaves pool_uuids untouched.
  if (!_storaged_installed) return true;
  return PoolGetAll(pool_uuids);
}

bool QvStoragedProxy::PoolGetAll(std::vector<std::string>* pool_uuids) {
  std::string reply;
  if (!QvGet(CATALOG_POOL_PATH, nullptr, &reply)) return false;
  // Appends the uuid of every entry in the reply's "rows" array.
  return AppendMembers(reply, "rows", "uuid", pool_uuids);
}

std::string QvStoragedProxy::StorageGetMountPath() {
  std::string reply;
  if (!QvGet(FILE_URIS_PATH, nullptr, &reply)) {
    QV_TRACE("QvGet failed: %s", FILE_URIS_PATH);
    return "";
  }
  Json::Value root;
  if (!ParseReply(reply, &root)) return "";
  if (!IsList(root)) {
    Malformed(reply);
    return "";
  }
  QvJsonFields fields;
  // The first entry whose uri equals DATA_URI decides the result, and later duplicates are never
  // read. A failed read breaks out of the loop so that it is logged below.
  for (const Json::Value& entry : root) {
    std::string uri = fields.Text(entry, "uri");
    if (!fields.ok()) break;
    if (uri != DATA_URI) continue;
    std::string dir = fields.Text(entry, "dir");
    if (!fields.ok()) break;
    if (dir.empty()) return "";
    // The storage root decides where backups are written and read: a reply must not be able
    // to point it at a relative place or out of its own tree.
    if (!IsContainedAbsolutePath(dir)) {
      QV_TRACE("mount path refused:%s", dir.c_str());
      return "";
    }
    // Only a contained absolute directory reaches this point, and it is returned after passing
    // through BlAppendBackSlash.
    return bl::BlDirectory::BlAppendBackSlash(dir);
  }
  // Reached either after a read failure, which is logged, or when no entry names DATA_URI. Both
  // give "".
  if (!fields.ok()) Malformed(reply);
  return "";
}

std::string QvStoragedProxy::GetIpFromUrl(const std::string& url) {
  std::string::size_type slashes = url.find("//");
  if (slashes == std::string::npos) return "";
  std::string::size_type colon = url.rfind(':');
  if (colon == std::string::npos) return "";
  std::string::size_type host = slashes + 2;
  // Without a port the last colon is the scheme's, before the "//": the host runs to the end.
  if (colon < host) return url.substr(host);
  return url.substr(host, colon - host);
}

std::string QvStoragedProxy::GetLunIdFromUrl(const std::string& url,
                                             const std::string& separate_character) {
  // Storage URLs are split alike by both daemons' clients.
  return QvBackupdProxy::GetLunIdFromUrl(url, separate_character);
}

bool QvStoragedProxy::HostBindDevice(const std::string& host_uuid, const std::string& device_uuid,
                                     const std::string& sys_group) {
  UrlParams params = {{"uuid", device_uuid}};
  Json::Value body;
  body["host_id"] = host_uuid;
  body["sysname"] = sys_group;
  // The device is named by the uuid query parameter, and the host and group go in the body. The
  // reply is not read, so success means only that the request succeeded.
  if (!QvPut(CATALOG_DEVICE_PATH, &params, QvJsonStyled(body), nullptr)) {
    QV_TRACE("failed");
    return false;
  }
  return true;
}

bool QvStoragedProxy::HostBindDevice(const std::string& host_uuid, const std::string& device_uuid) {
  // Binds in the default LINUX_GROUP.
  return HostBindDevice(host_uuid, device_uuid, LINUX_GROUP);
}

bool QvStoragedProxy::DeviceSubmitMetadata(const std::string& pool_uuid,
                                           const std::string& device_uuid,
                                           const std::vector<BPFileInfo>& files) {
  // Sends one POST per file and stops at the first failure. Files posted before that stay
  // submitted. An empty list sends nothing and returns true.
  for (const BPFileInfo& file : files) {
    Json::Value body;
    body["pool_uuid"] = pool_uuid;
    body["device_uuid"] = device_uuid;
    body["grouping"] = LINUX_GROUP;
    body["file"] = file.file_path;
    body["size"] = Json::UInt64(file.file_size);
    if (!QvPost(DEVICE_METADATA_PATH, nullptr, QvJsonStyled(body), nullptr)) {
      QV_TRACE("failed");
      return false;
    }
  }
  return true;
}

bool QvStoragedProxy::DeviceDeleteMetadata(const std::string& pool_uuid,
                                           const std::vector<std::string>& files) {
  // Sends one DELETE per file path, in order, and stops at the first failure. Deletions already
  // done are not undone.
  for (const std::string& file : files) {
    UrlParams params = {{"pool_uuid", pool_uuid}, {"path", file}, {"grouping", LINUX_GROUP}};
    if (!QvDelete(DEVICE_METADATA_PATH, &params, "", nullptr)) {
      QV_TRACE("failed");
      return false;
    }
  }
  return true;
}

bool QvStoragedProxy::StorageCatalogAdd(const std::string& catalog_info) {
  QV_TRACE("params:%s", catalog_info.c_str());
  // catalog_info is sent as the body exactly as given. It is not built or checked here.
  if (!QvPost(CATALOG_PATH, nullptr, catalog_info, nullptr)) {
    QV_TRACE("StorageCatalogAdd failed");
    return false;
  }
  return true;
}

bool QvStoragedProxy::StorageCatalogDelete(const std::string& catalog_info) {
  QV_TRACE("params:%s", catalog_info.c_str());
  // Deletion is a PUT to the deleter resource, not a DELETE on the catalog resource.
  if (!QvPut(CATALOG_DELETER_PATH, nullptr, catalog_info, nullptr)) {
    QV_TRACE("StorageCatalogDelete failed");
    return false;
  }
  return true;
}

bool QvStoragedProxy::StoragePoolGetCatalogUuids(const std::string& pool_uuid,
                                                 std::vector<std::string>* catalog_uuids,
                                                 std::vector<int64_t>* catalog_sizes) {
  UrlParams params = {{"pool_uuid", pool_uuid}};
  std::string reply;
  if (!QvGet(CATALOG_PATH, &params, &reply)) {
    QV_TRACE("StoragePoolGetCatalogUuids failed");
    return false;
  }
  Json::Value root;
  if (!ParseReply(reply, &root)) return false;
  QvJsonFields fields;
  std::vector<std::string> uuids;
  std::vector<int64_t> sizes;
  for (const Json::Value& row : fields.Array(root, "rows")) {
    // A size is required only when the caller asks for sizes. Either way, nothing is appended to
    // the outputs until every row has been read. catalog_uuids must not be null.
    if (!Given(row, "uuid") || (catalog_sizes != nullptr && !Given(row, "size"))) {
      return Malformed(reply);
    }
    uuids.push_back(fields.Text(row, "uuid"));
    sizes.push_back(fields.Int64(row, "size"));
  }
  if (!fields.ok()) return Malformed(reply);
  catalog_uuids->insert(catalog_uuids->end(), uuids.begin(), uuids.end());
  if (catalog_sizes != nullptr)
    catalog_sizes->insert(catalog_sizes->end(), sizes.begin(), sizes.end());
  return true;
}

bool QvStoragedProxy::StorageGetBindHost(const std::string& pool_uuid,
                                         const std::string& storage_uuid,
                                         std::string& bind_host_uuid) {
  UrlParams params = {{"pool_uuid", pool_uuid}};
  std::string reply;
  if (!QvGet(CATALOG_DEVICE_PATH, &params, &reply)) {
    QV_TRACE("StorageGetBindHost failed");
    return false;
  }
  Json::Value root;
  if (!ParseReply(reply, &root)) return false;
  QvJsonFields fields;
  const Json::Value& rows = fields.Array(root, "rows");
  if (!fields.ok()) return Malformed(reply);
  // The first row with the requested uuid and a non-empty bound_host.host_id wins. A row with that
  // uuid but no binding is skipped, so a later row with the same uuid may still answer.
  for (const Json::Value& row : rows) {
    // Rows of other devices are not read beyond their uuid, so their shape cannot matter.
    if (!row.isObject() || fields.Text(row, "uuid") != storage_uuid) continue;
    const Json::Value& attrs = row["extended_attrs"];
    if (!attrs.isObject()) continue;
    const Json::Value& bound = attrs["bound_host"];
    if (!bound.isObject() || !bound["host_id"].isString()) continue;
    std::string host_id = bound["host_id"].asString();
    if (host_id.empty()) continue;
    bind_host_uuid = host_id;
    QV_TRACE("host[%s] is bond on device[%s]", bind_host_uuid.c_str(), storage_uuid.c_str());
    return true;
  }
  if (!fields.ok()) return Malformed(reply);
  // On this path bind_host_uuid still holds whatever the caller passed in.
  QV_TRACE("host[%s] is not bond on device[%s]", bind_host_uuid.c_str(), storage_uuid.c_str());
  return false;
}

std::string QvStoragedProxy::ReplicateStatusGet() {
  std::string reply;
  // The reply is returned raw and unparsed. A failed request and an empty reply both give "".
  if (!QvGet(REPLICATE_JOB_PATH, nullptr, &reply)) return "";
  return reply;
}

std::string QvStoragedProxy::FcTargetGetStatus() {
  std::string reply;
  // Reads the FC hosts resource and returns the raw reply, or "" when the request fails.
  if (!QvGet(FC_HOSTS_PATH, nullptr, &reply)) {
    QV_TRACE("failed");
    return "";
  }
  return reply;
}

std::string QvStoragedProxy::FcTargetsGet() {
  std::string reply;
  // Returns the raw FC targets reply, or "" when the request fails.
  if (!QvGet(FC_TARGETS_PATH, nullptr, &reply)) return "";
  return reply;
}

std::string QvStoragedProxy::ZfsPoolCreateDevice(const std::string& pool_uuid, int64_t size) {
  // The daemon reads the size as unsigned: a negative one would ask for an absurd LUN.
  if (size < 0) {
    QV_TRACE("bad lun size:%lld", static_cast<long long>(size));
    return "";
  }
  Json::Value body;
  body["pool_id"] = pool_uuid;
  body["lun_size"] = Json::UInt64(size);
  // Asks for a LUN that is not exported. Exporting is a separate call to
  // LanfreePoolExportLunToAgent.
  body["export"] = false;
  std::string reply;
  // Set before each long SCSI request, so LUN creation gets up to an hour.
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  if (!QvPost(SCSI_LUN_PATH, nullptr, QvJsonStyled(body), &reply)) return "";
  std::string lun_id;
  // Any failure, whether of the request, the parse or a missing lun_id, gives "", so callers test
  // for an empty id.
  if (!ReadTextMember(reply, "lun_id", &lun_id)) return "";
  QV_TRACE("lun_id:%s", lun_id.c_str());
  return lun_id;
}

bool QvStoragedProxy::ZfsPoolDeleteDevice(const std::string& pool_uuid, const std::string& lun_id) {
  // force goes as the text "true" in the query string.
  UrlParams params = {{"pool_id", pool_uuid}, {"lun_id", lun_id}, {"force", TRUE_TEXT}};
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  return QvDelete(SCSI_LUN_PATH, &params, "", nullptr);
}

bool QvStoragedProxy::IscsiPoolRevert(const std::string& pool_uuid, const std::string& lun_id,
                                      bool is_force) {
  Json::Value body;
  body["pool_id"] = pool_uuid;
  body["lun_id"] = lun_id;
  body["force"] = is_force;
  std::string params = QvJsonStyled(body);
  std::string reply;
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  // The revert is a PUT to the LUN resource. The reply is only logged and never checked.
  if (!QvPut(SCSI_LUN_PATH, nullptr, params, &reply)) {
    QV_TRACE("IscsiPoolRevert:%s", params.c_str());
    return false;
  }
  QV_TRACE("ret:%s", reply.c_str());
  return true;
}

std::string QvStoragedProxy::ZfsSnapshotCreate(const std::string& pool_uuid,
                                               const std::string& lun_id,
                                               const std::string& catalog_uuid) {
  Json::Value body;
  body["pool_id"] = pool_uuid;
  body["lun_id"] = lun_id;
  // The catalog uuid is left out of the body entirely when empty, rather than being sent as "".
  if (!catalog_uuid.empty()) body["catalog_uuid"] = catalog_uuid;
  std::string params = QvJsonStyled(body);
  QV_TRACE("params:%s", params.c_str());
  std::string reply;
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  if (!QvPost(SCSI_SNAPSHOT_PATH, nullptr, params, &reply)) return "";
  std::string snapshot_id;
  if (!ReadTextMember(reply, "snapshot_id", &snapshot_id)) return "";
  QV_TRACE("snapshot_id:%s", snapshot_id.c_str());
  return snapshot_id;
}

bool QvStoragedProxy::ZfsSnapshotDelete(const std::string& pool_uuid,
                                        const std::string& snapshot_id) {
  // Deletes one snapshot by id. Shared by the LAN-free read-only snapshot calls.
  UrlParams params = {{"pool_id", pool_uuid}, {"snapshot_id", snapshot_id}};
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  return QvDelete(SCSI_SNAPSHOT_PATH, &params, "", nullptr);
}

int64_t QvStoragedProxy::ZfsGetPoolSize(const std::string& pool_uuid) {
  UrlParams params = {{"type", SCSI_POOL_TYPE}, {"pool_id", pool_uuid}};
  std::string reply;
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  if (!QvGet(POOL_PATH, &params, &reply)) return 0;
  Json::Value root;
  if (!ParseReply(reply, &root)) return 0;
  if (!IsList(root)) {
    Malformed(reply);
    return 0;
  }
  QvJsonFields fields;
  // The first entry whose pool_id matches decides the result. A failed read breaks out of the loop
  // so that it is logged below.
  for (const Json::Value& entry : root) {
    std::string pool_id = fields.Text(entry, "pool_id");
    if (!fields.ok()) break;
    if (pool_id != pool_uuid) continue;
    // A size the entry does not give is unknown, not 0: the difference would be made up.
    if (!Given(entry, "total_size") || !Given(entry, "used_size")) fields.Fail();
    if (!fields.ok()) break;
    int64_t total = fields.Truncated(entry, "total_size");
    int64_t used = fields.Truncated(entry, "used_size");
    if (!fields.ok()) break;
    // The free size. For example, total_size 100 and used_size 30 give 70.
    return total - used;
  }
  if (!fields.ok()) Malformed(reply);
  // A 0 here can mean a failed request, a malformed reply, a pool not found, or a full pool. The
  // caller cannot tell which.
  return 0;
}

bool QvStoragedProxy::IscsiPoolGetUuids(std::vector<std::string>* pool_uuids) {
  UrlParams params = {{"type", SCSI_POOL_TYPE}};
  // The reply is a bare array, and the pool_id of each entry is appended.
  return GetListMembers(POOL_PATH, params, "pool_id", pool_uuids);
}

bool QvStoragedProxy::IscsiPoolGetLunUuids(const std::string& pool_uuid,
                                           std::vector<std::string>* lun_uuids) {
  UrlParams params = {{"pool_id", pool_uuid}};
  // Appends the lun_id of each entry in the pool's bare array reply.
  return GetListMembers(SCSI_LUN_PATH, params, "lun_id", lun_uuids);
}

bool QvStoragedProxy::CdmPoolGetSnapshots(const std::string& pool_uuid,
                                          std::vector<std::string>* snapshot_uuids) {
  UrlParams params = {{"pool_id", pool_uuid}};
  // Snapshot ids come from each entry's "id" member. Only this list call logs a failed request.
  return GetListMembers(SCSI_SNAPSHOT_PATH, params, "id", snapshot_uuids,
                        "CdmPoolGetSnapshots failed");
}

std::string QvStoragedProxy::IscsiLunGetPoolUuid(const std::string& lun_uuid) {
  std::vector<std::string> pool_uuids;
  if (!IscsiPoolGetUuids(&pool_uuids)) {
    QV_TRACE("IscsiLunGetPoolUuid failed");
    return "";
  }
  // Sends one request for the pools, then one per pool until the LUN is found. The first pool that
  // lists it wins. Both "not found" and a failure give "".
  for (const std::string& pool_uuid : pool_uuids) {
    std::vector<std::string> lun_uuids;
    // A pool whose LUNs cannot be read may be the one holding the LUN: stop rather than
    // answer "not found" on a guess.
    if (!IscsiPoolGetLunUuids(pool_uuid, &lun_uuids)) {
      QV_TRACE("IscsiLunGetPoolUuid failed");
      return "";
    }
    if (std::find(lun_uuids.begin(), lun_uuids.end(), lun_uuid) != lun_uuids.end()) {
      return pool_uuid;
    }
  }
  return "";
}

bool QvStoragedProxy::LanfreePoolGetLunInfo(const std::string& pool_uuid,
                                            std::vector<QvFcLunInfo>& fc_lun_list) {
  UrlParams params = {{"pool_id", pool_uuid}};
  std::string reply;
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  if (!QvGet(SCSI_LUN_PATH, &params, &reply)) {
    QV_TRACE("LanfreePoolGetLunInfo failed");
    return false;
  }
  Json::Value root;
  if (!ParseReply(reply, &root)) return false;
  // The LUN list is parsed before the backup daemon is asked, so a malformed reply costs only one
  // request.
  if (!IsList(root)) return Malformed(reply);

  std::vector<QvStorageInfo> storage_list;
  QvBackupdProxy backupd("");
  // Storage records come from the backup daemon and are used to join each LUN to its storage uuid.
  if (!backupd.GetPoolStorageInfo(pool_uuid, storage_list)) {
    QV_TRACE("get pool[%s] storage list failed ", pool_uuid.c_str());
    return false;
  }

  QvJsonFields fields;
  for (const Json::Value& entry : root) {
    // Without its id a LUN could only be joined with a storage record that names no LUN.
    if (!Given(entry, "lun_id")) return Malformed(reply);
    QvFcLunInfo lun;
    lun.lun_id = fields.Text(entry, "lun_id");
    // A missing lun_num becomes -1, because 0 is a real LUN number.
    lun.lun_number = fields.Has(entry, "lun_num") ? fields.Int(entry, "lun_num") : -1;
    if (fields.Has(entry, "target")) lun.lun_target = fields.Text(entry, "target");
    lun.lun_type = fields.Text(entry, "type");
    lun.max_size = fields.Int64(entry, "max_size");
    lun.size = fields.Int64(entry, "size");
    const Json::Value& acls = fields.Member(entry, "acls");
    // Only an array of ACLs is read. Any other value leaves lun_acls empty.
    if (acls.isArray()) {
      for (const Json::Value& acl : acls) lun.lun_acls.push_back(fields.Text(acl, "initiator"));
    }
    if (!fields.ok()) return Malformed(reply);
    if (!LanfreeLunidMatchStorageUuid(storage_list, lun.lun_id, lun.lun_storage_id)) {
      QV_TRACE("the lun[%s][%d] find storage uuid failed", lun.lun_id.c_str(), lun.lun_number);
      return false;
    }
    // Each LUN is appended as soon as it is joined. If a later entry fails, the earlier entries
    // stay in fc_lun_list even though the call returns false.
    fc_lun_list.push_back(lun);
  }
  return true;
}

bool QvStoragedProxy::LanfreeLunidMatchStorageUuid(std::vector<QvStorageInfo>& storage_list,
                                                   const std::string& lun_id,
                                                   std::string& storage_uuid) {
  // Delegates the join to QvFindStorageByLunId.
  return QvFindStorageByLunId(storage_list, lun_id, storage_uuid);
}

bool QvStoragedProxy::LanfreePoolCreateReadonlySnap(const std::string& pool_uuid,
                                                    const std::string& lun_id,
                                                    std::string& r_snap_id) {
  Json::Value body;
  body["pool_id"] = pool_uuid;
  body["lun_id"] = lun_id;
  std::string params = QvJsonStyled(body);
  QV_TRACE("params:%s", params.c_str());
  std::string reply;
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  // The same snapshot request as ZfsSnapshotCreate, but with no catalog uuid.
  if (!QvPost(SCSI_SNAPSHOT_PATH, nullptr, params, &reply)) return false;
  // r_snap_id is written only when the reply gives a non-empty snapshot_id, and is otherwise
  // unchanged.
  return ReadTextMember(reply, "snapshot_id", &r_snap_id);
}

bool QvStoragedProxy::LanfreePoolDeleteReadonlySnap(const std::string& pool_uuid,
                                                    const std::string& r_snap_id) {
  // Removing a read-only snapshot is an ordinary snapshot delete.
  return ZfsSnapshotDelete(pool_uuid, r_snap_id);
}

bool QvStoragedProxy::LanfreePoolCreateSnapShare(const std::string& pool_uuid,
                                                 const std::string& snap_id,
                                                 const std::string& initiator_wwn,
                                                 int& lun_number) {
  Json::Value acl;
  acl["initiator"] = initiator_wwn;
  Json::Value body;
  body["pool_id"] = pool_uuid;
  body["snapshot_id"] = snap_id;
  // Exports the snapshot to exactly one initiator.
  body["acls"].append(acl);
  return PostForLunNumber(SCSI_SNAPSHOT_EXPORT_PATH, body, "LanfreePoolCreateShareSnapshot failed",
                          &lun_number);
}

bool QvStoragedProxy::LanfreePoolDeleteSnapShare(const std::string& pool_uuid,
                                                 const std::string& r_snap_id) {
  UrlParams params = {{"pool_id", pool_uuid}, {"snapshot_id", r_snap_id}};
  // Removes the snapshot's export only. The snapshot itself stays.
  return QvDelete(SCSI_SNAPSHOT_EXPORT_PATH, &params, "", nullptr);
}

bool QvStoragedProxy::LanfreePoolDeleteAllSnap(const std::string& pool_uuid,
                                               const std::string& lun_id) {
  // Every snapshot entry without a LUN would match an empty id.
  if (lun_id.empty()) {
    QV_TRACE("no lun id given");
    return false;
  }
  UrlParams params = {{"pool_id", pool_uuid}, {"lun_id", lun_id}};
  std::string reply;
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  // The lun_id query parameter does not stop the checks below: each entry's own lun_id is still
  // compared.
  if (!QvGet(SCSI_SNAPSHOT_PATH, &params, &reply)) return false;
  Json::Value root;
  if (!ParseReply(reply, &root)) return false;
  if (!IsList(root)) return Malformed(reply);

  // Read the whole list before deleting anything, so that a malformed reply deletes nothing.
  struct Snap {
    std::string id;
    std::string ctime;
  };
  std::vector<Snap> snaps;
  QvJsonFields fields;
  for (const Json::Value& entry : root) {
    // The listing is not trusted to hold only this LUN's snapshots: another LUN's may be
    // backups still in use. An entry that does not name its LUN cannot be told apart from
    // them, and deleting on a guess would remove those backups.
    if (!entry.isObject() || !entry["lun_id"].isString()) {
      QV_TRACE(
          "snap list of pool[%s] does not name the lun of each snap, lun[%s] snaps not deleted",
          pool_uuid.c_str(), lun_id.c_str());
      return false;
    }
    // Snapshots of other LUNs are skipped without deleting them or reading them further.
    if (entry["lun_id"].asString() != lun_id) continue;
    if (!Given(entry, "id")) return Malformed(reply);
    snaps.push_back({fields.Text(entry, "id"), fields.Text(entry, "ctime")});
  }
  if (!fields.ok()) return Malformed(reply);

  // Deletion goes on past a failed snapshot, so that as many as possible are removed. Any failure
  // makes the result false. With no matching snapshots the call returns true and deletes nothing.
  bool all_deleted = true;
  for (const Snap& snap : snaps) {
    QV_TRACE("get lun snap id[%s],ctime[%s]", snap.id.c_str(), snap.ctime.c_str());
    if (!ZfsSnapshotDelete(pool_uuid, snap.id)) {
      QV_TRACE("delete snap failed\n");
      all_deleted = false;
    }
  }
  return all_deleted;
}

bool QvStoragedProxy::LanfreePoolExportLunToAgent(const std::string& pool_uuid,
                                                  const std::string& lun_id,
                                                  const std::string& initiator_wwn,
                                                  const std::string& host_uuid, int& lun_number) {
  Json::Value acl;
  acl["initiator"] = initiator_wwn;
  // The single ACL names both the initiator and the agent's host.
  acl["host_uuid"] = host_uuid;
  Json::Value body;
  body["pool_id"] = pool_uuid;
  body["lun_id"] = lun_id;
  body["acls"].append(acl);
  return PostForLunNumber(SCSI_LUN_EXPORT_PATH, body, "LanfreePoolExportLunToAgent failed",
                          &lun_number);
}

bool QvStoragedProxy::LanfreePoolUnexport(const std::string& pool_uuid, const std::string& lun_id,
                                          bool is_force) {
  UrlParams params = {{"pool_id", pool_uuid}, {"lun_id", lun_id}};
  // Without is_force the force parameter is left out, not sent as false.
  if (is_force) params["force"] = TRUE_TEXT;
  return QvDelete(SCSI_LUN_EXPORT_PATH, &params, "", nullptr);
}

bool QvStoragedProxy::GetListMembers(const char* path, const UrlParams& params, const char* member,
                                     std::vector<std::string>* out, const char* failure_line) {
  std::string reply;
  SetTimeOut(LONG_REQUEST_TIMEOUT_SEC);
  if (!QvGet(path, &params, &reply)) {
    if (failure_line != nullptr) QV_TRACE("%s", failure_line);
    return false;
  }
  // A null list key means the reply is itself the array.
  return AppendMembers(reply, nullptr, member, out);
}

bool QvStoragedProxy::PostForLunNumber(const char* path, const Json::Value& body,
                                       const char* failure_line, int* lun_number) {
  std::string params = QvJsonStyled(body);
  QV_TRACE("params:%s", params.c_str());
  std::string reply;
  if (!QvPost(path, nullptr, params, &reply)) {
    QV_TRACE("%s", failure_line);
    return false;
  }
  Json::Value root;
  if (!ParseReply(reply, &root)) return false;
  // Given rejects only a null or empty value, so a lun_num of 0 is accepted as a real LUN.
  if (!Given(root, "lun_num")) return Malformed(reply);
  QvJsonFields fields;
  int number = fields.Int(root, "lun_num");
  if (!fields.ok()) return Malformed(reply);
  *lun_number = number;
  return true;
}
