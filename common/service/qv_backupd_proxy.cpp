/*
 * Talks to the backup daemon over REST and JSON-RPC for the rest of the program. Most methods
 * build query parameters or a JSON body, send it through the base proxy's QvGet, QvPost, QvPut or
 * QvDelete, and read the reply with QvJsonParse and a QvJsonFields reader. The code checks
 * fields.ok() once after the reads and treats any failed read as a parse failure, which mostly
 * leaves the caller's outputs untouched. Host and instance lookups share LookupRows, which tells a
 * failed request apart from an empty result. Update methods usually fetch the current row, change
 * a few attributes and send the row back.
 */
#include "qv_backupd_proxy.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "bl_function.h"
#include "bl_log_manager.h"
#include "bl_nic.h"
#include "bl_string.h"
#include "bl_time.h"
#include "bl_util.h"
#include "qv_server_config.h"
#include "qv_storaged_proxy.h"

// One cache serves the whole class, keyed by DaemonKey(). Proxies that produce the same key read
// and write the same challenge and expiry, so a value set by one instance is visible to the
// others.
QvChallengeCache QvBackupdProxy::_challenge_cache;

namespace {

// REST resources of the backup daemon.
const char* const URL_USERS = "/w4/r/v2/users";
// Hosts are read from the v2 path but added, updated and deleted through URL_HOSTS.
const char* const URL_STORAGE_STATE = "/w4/r/v2/storage/state";
const char* const URL_HOSTS_V2 = "/w4/r/v2/hosts";
const char* const URL_HOSTS = "/w4/r/hosts";
const char* const URL_AGENT_UUID = "/w4/r/v2/agent/uuid";
const char* const URL_INSTANCES = "/w4/r/v2/instances";
const char* const URL_RESOURCES = "/w4/r/v2/resources";
const char* const URL_JSON_RPC = "/w4/jr";
const char* const URL_SUPERIOR = "/w4/r/supervision/superior";
const char* const URL_POOLS = "/w4/r/v2/storage/pools";
const char* const URL_STORAGES = "/w4/r/v2/storages";
const char* const URL_POOL_HOSTS = "/w4/r/storages/pools/host_id";
const char* const URL_USED_BYTES = "/w4/r/v2/storage/used_bytes";
const char* const URL_CATALOG = "/w4/r/storages/catalog/writer";
const char* const URL_REPLICATES = "/w4/r/v2/storage/pool/replicates";
const char* const URL_STORAGEDS = "/w4/r/v2/storageds";
const char* const URL_HISTORIES = "/w4/r/v2/job/histories";
const char* const URL_ALERTS = "/w4/r/v2/alerts";
const char* const URL_AUDIT_LOGS = "/w4/r/v2/audit/logs";
// CdHistoryGet reads this resource with the port set to 0 for that one request.
const char* const URL_CD_HISTORY = "/qv/velmoraHistory/";
const char* const URL_CDM_COPIES = "/w4/r/v2/cdm/copies";

// These are values of extended_attrs.state on hosts and instances. A host that comes online also
// gets STATE_REGISTERED as its top-level state.
const char* const STATE_ONLINE = "online";
const char* const STATE_OFFLINE = "offline";
const char* const STATE_REGISTERED = "registered";
const char* const SCOPE_ALL = "all";
const char* const JSON_RPC_VERSION = "2.0";
const char* const METHOD_HOST_INFO = "host.info";
const char* const METHOD_CDM_COPY = "cdm.copy.request";
const char* const METHOD_CDM_NOTIFY = "cdm.exportation.notify";
// The exportation of a shared copy carries one LUN.
const int EXPORT_LUN_COUNT = 1;
// Formats to the second, with no zone suffix in the text.
const char* const AUDIT_TIME_FORMAT = "%Y-%m-%d %H:%M:%S";
const char* const LUN_ID_SEPARATOR = "/";
// The LUN id is this piece (1-based) of a storage URL: scheme, address, pool, storage.
const size_t LUN_ID_PIECE = 4;
// The dedup rate travels as a whole percentage.
const double PERCENT = 100.0;
// Readiness wait: the pause before try n is min(n, this) seconds.
const int READY_MAX_PAUSE_SEC = 10;
// Converts the readiness pause from seconds into the milliseconds that BlMSleep takes.
const int MS_PER_SEC = 1000;

// Role words of a storage daemon's address.
const struct {
  // Each word is matched byte for byte against a string in a network_flags array, with no case
  // folding.
  const char* word;
  QvNetworkFlag bit;
} NETWORK_ROLES[] = {
    {"control", QV_NETWORK_CONTROL},
    {"replicate", QV_NETWORK_REPLICATE},
    {"data", QV_NETWORK_DATA},
};

// Lower-cases through BlString and returns a new string. It is used where uuids are compared
// against the daemon's rows in lower case.
std::string ToLower(const std::string& text) {
  bl::BlString lower(text.c_str());
  lower.ToLowerCase();
  return lower.GetString();
}

// True when the texts differ at most in the case of ASCII letters (every byte counts, NUL too).
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // Sizes are compared first, so std::equal never reads past b. The unsigned char cast keeps
  // tolower defined for bytes above 127.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// ---- Set-up, readiness and URL helpers ----

QvBackupdProxy::QvBackupdProxy(const std::string& ip) : QvBasicProxy(ip) {
  // The settings are read once here and kept in the members, so later config changes do not reach
  // an existing proxy.
  QvServerConfig config;
  // An empty ip means the configured control server; any other value is used as given.
  _ip = ip.empty() ? config.GetControlServerIP() : ip;
  _is_https = config.IsHttpsEnable();
  _port = config.GetBackupdPort();
  _http_timeout = config.GetHttpTimtout();
}

QvBackupdProxy::~QvBackupdProxy() {}

// The getters and setters all go through the shared cache under this proxy's DaemonKey(), so no
// instance holds its own copy of the challenge.
std::string QvBackupdProxy::GetChanllegeKey() {
  return _challenge_cache.GetChallenge(DaemonKey());
}

int64_t QvBackupdProxy::GetExpireTime() {
  return _challenge_cache.GetExpires(DaemonKey());
}

void QvBackupdProxy::SetChanllegeKey(const std::string& challenge) {
  _challenge_cache.SetChallenge(DaemonKey(), challenge);
}

void QvBackupdProxy::SetExpireTime(int64_t expires) {
  _challenge_cache.SetExpires(DaemonKey(), expires);
}

// Blocks until the pool list comes back non-empty. There is no try limit, and it only ever returns
// true. The pauses are 1, 2, … 10 seconds and then 10 seconds per try, so the fifth check runs
// after 15 seconds of waiting.
bool QvBackupdProxy::CheckBackupdIsReady() {
  for (int try_time = 1;; ++try_time) {
    // The pause comes before every check, the first one included.
    bl::BlFunction::BlMSleep(std::min(try_time, READY_MAX_PAUSE_SEC) * MS_PER_SEC);
    if (!PoolGetAllInfos().empty()) break;
    BL_TRACE("try_time %d Check Control server PoolGetAllInfos failed", try_time);
  }
  BL_TRACE("Check Backupd is Running ....");
  return true;
}

// Uses throw-away proxies on the configured control IP. The storage daemon check starts only after
// the unlimited backup daemon wait returns. True is returned whatever the storage check reports.
bool QvBackupdProxy::CheckVelmoraIsReady() {
  QvBackupdProxy("").CheckBackupdIsReady();
  QvStoragedProxy("").CheckStoragedIsReady();
  return true;
}

std::string QvBackupdProxy::GetIpFromUrl(const std::string& url) {
  size_t slashes = url.find("//");
  size_t colon = url.rfind(':');
  // Without "//" or any ':' there is no host to cut out, so the result is empty.
  if (slashes == std::string::npos || colon == std::string::npos) return std::string();
  size_t start = slashes + 2;
  // When the last colon lies before the host start, everything after "//" is kept, path included.
  // Validation or resolution below then decides the result.
  std::string host = colon > start ? url.substr(start, colon - start) : url.substr(start);
  // An IPv6 address stands in brackets before its port.
  size_t open = host.find('[');
  size_t close = host.find(']');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    std::string inner = host.substr(open + 1, close - open - 1);
    // Bracketed text that is not a valid address falls through to the checks on the whole host
    // text.
    if (bl::BlFunction::IsValidIP(inner)) return inner;
  }
  if (bl::BlFunction::IsValidIP(host)) return host;
  std::vector<std::string> ips;
  // A failed resolution or an empty address list gives an empty string. StorageGetInfo stores that
  // as server_ip.
  if (!bl::BlNic::GetHostIps(host, &ips) || ips.empty()) {
    BL_TRACE("GetHostIps failed:%s", host.c_str());
    return std::string();
  }
  return ips.front();
}

std::string QvBackupdProxy::GetLunIdFromUrl(const std::string& url,
                                            const std::string& separate_character) {
  std::vector<std::string> pieces;
  if (separate_character.empty()) {
    pieces.push_back(url);
  } else {
    size_t start = 0;
    for (;;) {
      size_t next = url.find(separate_character, start);
      std::string piece = url.substr(start, next == std::string::npos ? next : next - start);
      // Dropping empty pieces means the double slash after the scheme and any trailing slash add
      // no pieces.
      if (!piece.empty()) pieces.push_back(piece);
      if (next == std::string::npos) break;
      // Stepping by the separator's full length lets multi-character separators work.
      start = next + separate_character.size();
    }
  }
  return pieces.size() >= LUN_ID_PIECE ? pieces[LUN_ID_PIECE - 1] : std::string();
}

// ---- Shared steps ----

QvBackupdProxy::LookupResult QvBackupdProxy::LookupRows(const std::string& url,
                                                        const UrlParams& params,
                                                        std::string* reply) {
  // There are three outcomes. FAILED means the GET failed or the reply is not an object with a
  // readable Int64 "total". NOT_FOUND means _CheckEmpty judges the text empty. FOUND means the raw
  // text is stored in *reply; that is the only case that writes reply.
  std::string text;
  if (!QvGet(url, &params, &text)) return LOOKUP_FAILED;
  // Only an object answer can say "nothing found"; anything else is no answer at all.
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(text, &root) || !root.isObject()) fields.Fail();
  // The value of total is not kept. It is read only so that fields records a failure when total
  // cannot be read as Int64.
  fields.Int64(root, "total");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", text.c_str());
    return LOOKUP_FAILED;
  }
  // _CheckEmpty sees the text only after the shape check, so a malformed reply is never reported
  // as not found.
  if (_CheckEmpty(text)) return LOOKUP_NOT_FOUND;
  *reply = text;
  return LOOKUP_FOUND;
}

QvBackupdProxy::LookupResult QvBackupdProxy::LookupHost(const std::string& host_uuid,
                                                        std::string* reply) {
  // The reply from scope=all plus the uuid filter feeds HostGetInfo and HostIsExist. Through
  // HostGetInfo it also feeds the status, network and module methods.
  UrlParams params = {{"scope", SCOPE_ALL}, {"uuid", host_uuid}};
  LookupResult result = LookupRows(URL_HOSTS_V2, params, reply);
  if (result == LOOKUP_NOT_FOUND) BL_TRACE("Host not found:uuid=%s", host_uuid.c_str());
  return result;
}

QvBackupdProxy::LookupResult QvBackupdProxy::LookupResource(const std::string& resource_uuid,
                                                            std::string* reply) {
  UrlParams params = {{"uuid", resource_uuid}};
  LookupResult result = LookupRows(URL_INSTANCES, params, reply);
  if (result == LOOKUP_FAILED) BL_TRACE("failed");
  if (result == LOOKUP_NOT_FOUND) BL_TRACE("Resource not found:uuid=%s", resource_uuid.c_str());
  return result;
}

// Turns a lookup into the bool pair used by the *IsExist methods. False means the daemon could not
// be asked, and *exist is left as it was. True means *exist holds the answer.
bool QvBackupdProxy::Exists(LookupResult result, bool* exist) {
  if (result == LOOKUP_FAILED) return false;
  *exist = result == LOOKUP_FOUND;
  return true;
}

// Copies rows[0] into *row. No rows, a rows value that is not an array, or a first row that is not
// an object all give false, with *row not written.
bool QvBackupdProxy::FirstRow(const std::string& reply, Json::Value* row) {
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  // The emptiness test runs only once rows has been read without failure, so rows[0] is never
  // taken from a failed read.
  if (fields.ok() && (rows.empty() || !rows[0].isObject())) fields.Fail();
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  *row = rows[0];
  return true;
}

// Scans every user row (scope=all) for one whose match_key text equals match exactly, and returns
// that row's want_key text. Both no match and a failed read on any scanned row give an empty
// string, and callers cannot tell the two apart.
std::string QvBackupdProxy::UserLookup(const char* match_key, const std::string& match,
                                       const char* want_key) {
  UrlParams params = {{"scope", SCOPE_ALL}, {match_key, match}};
  std::string reply;
  if (!QvGet(URL_USERS, &params, &reply)) return std::string();
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  std::string found;
  for (Json::ArrayIndex i = 0; fields.ok() && i < rows.size(); ++i) {
    if (fields.Text(rows[i], match_key) == match) {
      found = fields.Text(rows[i], want_key);
      break;
    }
  }
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return std::string();
  }
  return found;
}

// The styled request goes to the JSON-RPC endpoint. reply may be nullptr, as in the delete,
// unshare and notify calls, which ignore the answer.
bool QvBackupdProxy::PostJsonRpc(const Json::Value& request, std::string* reply) {
  std::string body = QvJsonStyled(request);
  BL_TRACE("params:%s", body.c_str());
  return QvPost(URL_JSON_RPC, nullptr, body, reply);
}

// Builds {"id": id, "method": method, "params": {verb_key: verb, "params": inner}} with no
// "jsonrpc" member. For example, CdmCopyDelete produces params.action = "remove".
Json::Value QvBackupdProxy::CdmRequest(const std::string& id, const char* method,
                                       const char* verb_key, const char* verb,
                                       const Json::Value& inner) {
  Json::Value request(Json::objectValue);
  request["id"] = id;
  request["method"] = method;
  request["params"][verb_key] = verb;
  request["params"]["params"] = inner;
  return request;
}

// ---- Users and hosts ----

std::string QvBackupdProxy::UserGetName(const std::string& user_uuid) {
  return UserLookup("uuid", user_uuid, "name");
}

std::string QvBackupdProxy::UserGetUuid(const std::string& user_name) {
  return UserLookup("name", user_name, "uuid");
}

// Returns the raw reply text without parsing it; an empty string means the GET failed.
std::string QvBackupdProxy::UserGetState(const std::string& user_uuid,
                                         const std::string& pool_uuid) {
  UrlParams params = {{"user_uuid", user_uuid}, {"pool_uuid", pool_uuid}};
  std::string reply;
  if (!QvGet(URL_STORAGE_STATE, &params, &reply)) {
    BL_TRACE("UserGetState failed: user_uuid = %s, pool_uuid = %s", user_uuid.c_str(),
             pool_uuid.c_str());
    return std::string();
  }
  return reply;
}

// Returns the raw text only when LookupHost found the host. A failed request and an unknown host
// both give an empty string.
std::string QvBackupdProxy::HostGetInfo(const std::string& host_uuid) {
  std::string reply;
  return LookupHost(host_uuid, &reply) == LOOKUP_FOUND ? reply : std::string();
}

// Unlike HostGetInfo, this separates "not found" (true, *exist false) from a failed request
// (false).
bool QvBackupdProxy::HostIsExist(const std::string& host_uuid, bool* exist) {
  std::string reply;
  return Exists(LookupHost(host_uuid, &reply), exist);
}

// The host uuid is not sent; only host_info goes in the POST body.
bool QvBackupdProxy::HostAdd(const std::string& /*host_uuid*/, const std::string& host_info) {
  return QvPost(URL_HOSTS, nullptr, host_info, nullptr);
}

bool QvBackupdProxy::HostUpdate(const std::string& host_uuid, const std::string& host_info) {
  UrlParams params = {{"uuid", host_uuid}};
  return QvPut(URL_HOSTS, &params, host_info, nullptr);
}

bool QvBackupdProxy::HostUpdateAlias(const std::string& host_uuid, const std::string& alias) {
  Json::Value body(Json::objectValue);
  body["alias"] = alias;
  return HostUpdate(host_uuid, QvJsonStyled(body));
}

// The body is a bare JSON string holding the new uuid. The old uuid selects the host through the
// query.
bool QvBackupdProxy::HostUpdateUUID(const std::string& old_uuid, const std::string& new_uuid) {
  UrlParams params = {{"host_uuid", old_uuid}};
  return QvPut(URL_AGENT_UUID, &params, QvJsonStyled(Json::Value(new_uuid)), nullptr);
}

// Fetches the host's first row, changes its online fields and PUTs the whole row back. Any field
// that changed on the daemon between the GET and the PUT is overwritten with the value read here.
bool QvBackupdProxy::HostUpdateStatus(const std::string& host_uuid, bool is_online) {
  std::string reply = HostGetInfo(host_uuid);
  if (reply.empty()) {
    BL_TRACE("host info get failed(may not register): host_uuid = %s", host_uuid.c_str());
    return false;
  }
  Json::Value row;
  if (!FirstRow(reply, &row)) return false;
  QvJsonFields fields;
  // extended_attrs must be readable as an object before it is written into; otherwise nothing is
  // sent.
  fields.Object(row, "extended_attrs");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  // Coming online also sets the top-level state to registered. Going offline leaves that state as
  // it was.
  if (is_online) {
    row["online"] = true;
    row["extended_attrs"]["state"] = STATE_ONLINE;
    row["state"] = STATE_REGISTERED;
  } else {
    row["extended_attrs"]["state"] = STATE_OFFLINE;
    row["online"] = false;
  }
  return HostUpdate(host_uuid, QvJsonStyled(row));
}

bool QvBackupdProxy::HostDelete(const std::string& host_uuid) {
  UrlParams params = {{"uuid", host_uuid}};
  return QvDelete(URL_HOSTS, &params, std::string(), nullptr);
}

// Here the uuid goes through BlToUUID2, while HostUpdate and HostDelete send host_uuid as given.
bool QvBackupdProxy::HostBindUser(const std::string& host_uuid, const std::string& user_uuid) {
  UrlParams params = {{"uuid", bl::BlUtil::BlToUUID2(host_uuid)}};
  Json::Value body(Json::objectValue);
  body["user_uuid"] = user_uuid;
  return QvPut(URL_HOSTS, &params, QvJsonStyled(body), nullptr);
}

// Lists the host's instances and returns the uuid of the first one that matches on both fields.
// Its host_uuid must equal the lower-cased BlToUUID2 form of host_uuid, and its type must equal
// instance_type exactly. A failed request, a failed read or no match gives an empty string.
std::string QvBackupdProxy::HostGetInstanceUUID(const std::string& host_uuid,
                                                const std::string& instance_type) {
  UrlParams params = {{"host_uuid", host_uuid}};
  std::string reply;
  if (!QvGet(URL_INSTANCES, &params, &reply)) return std::string();
  std::string wanted_host = ToLower(bl::BlUtil::BlToUUID2(host_uuid));
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  std::string found;
  for (Json::ArrayIndex i = 0; fields.ok() && i < rows.size(); ++i) {
    if (fields.Text(rows[i], "host_uuid") == wanted_host &&
        fields.Text(rows[i], "type") == instance_type) {
      found = fields.Text(rows[i], "uuid");
      break;
    }
  }
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return std::string();
  }
  return found;
}

// Every failure returns 0: no host, a bad row, or an unreadable network_id. A real network id of 0
// therefore looks the same as an error.
int QvBackupdProxy::HostGetNetworkID(const std::string& host_uuid) {
  std::string reply = HostGetInfo(host_uuid);
  if (reply.empty()) {
    BL_TRACE("HostGetInfo failed: host_uuid = %s", host_uuid.c_str());
    return 0;
  }
  Json::Value row;
  if (!FirstRow(reply, &row)) return 0;
  QvJsonFields fields;
  int network_id = fields.Int(row, "network_id");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return 0;
  }
  return network_id;
}

// Appends the host's module names to *modules without clearing it. Nothing is appended unless
// every entry was read.
bool QvBackupdProxy::HostGetModules(const std::string& host_uuid,
                                    std::vector<std::string>* modules) {
  std::string reply = HostGetInfo(host_uuid);
  if (reply.empty()) {
    BL_TRACE("host info get failed(may not register): host_uuid = %s", host_uuid.c_str());
    return false;
  }
  Json::Value row;
  if (!FirstRow(reply, &row)) return false;
  QvJsonFields fields;
  const Json::Value& list = fields.Array(row, "modules");
  std::vector<std::string> names;
  for (Json::ArrayIndex i = 0; fields.ok() && i < list.size(); ++i) {
    names.push_back(fields.Text(list[i]));
  }
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  modules->insert(modules->end(), names.begin(), names.end());
  return true;
}

// InHostModules appends only the first requested module the host lacks, then returns false, so one
// call adds at most one module. For example, if the host has [a] and modules is [b, c], the PUT
// sends [a, b]. When all are present, nothing is sent and true is returned.
bool QvBackupdProxy::HostUpdateModules(const std::string& host_uuid,
                                       const std::vector<std::string>& modules) {
  std::vector<std::string> host_modules;
  if (!HostGetModules(host_uuid, &host_modules)) {
    BL_TRACE("HostGetModules failed:host_uuid=%s", host_uuid.c_str());
    return false;
  }
  if (InHostModules(host_modules, modules)) return true;
  BL_TRACE("host_modules:%lld, modules:%lld", static_cast<long long>(host_modules.size()),
           static_cast<long long>(modules.size()));
  // The body holds only the modules array, PUT under the host's uuid.
  Json::Value body(Json::objectValue);
  body["modules"] = Json::Value(Json::arrayValue);
  for (const std::string& name : host_modules) body["modules"].append(name);
  std::string text = QvJsonStyled(body);
  BL_TRACE("HostUpdateModules: host_uuid = %s, params = %s", host_uuid.c_str(), text.c_str());
  return HostUpdate(host_uuid, text);
}

// Makes a JSON-RPC 2.0 call with a fresh uuid as id and no params. The reply is returned unparsed,
// or empty when the POST fails.
std::string QvBackupdProxy::GetLocalHostInfo() {
  Json::Value request(Json::objectValue);
  request["id"] = bl::BlFunction::BlGenerateUUID2();
  request["jsonrpc"] = JSON_RPC_VERSION;
  request["method"] = METHOD_HOST_INFO;
  std::string body = QvJsonStyled(request);
  BL_TRACE("param:%s", body.c_str());
  std::string reply;
  if (!QvPost(URL_JSON_RPC, nullptr, body, &reply)) {
    BL_TRACE("GetLocalHostInfo failed");
    return std::string();
  }
  return reply;
}

// Reads "host" from the supervision superior resource. A failed request or an unreadable field
// gives an empty string.
std::string QvBackupdProxy::MasterGetIP() {
  std::string reply;
  if (!QvGet(URL_SUPERIOR, nullptr, &reply)) return std::string();
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  std::string host = fields.Text(root, "host");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return std::string();
  }
  return host;
}

// Exact, case-sensitive membership test.
bool ModuleInHostModules(const std::vector<std::string>& host_modules,
                         const std::string& module_name) {
  return std::find(host_modules.begin(), host_modules.end(), module_name) != host_modules.end();
}

// Changes host_modules. It stops at the first name not present, appends that name and returns
// false; later missing names are not looked at. True means every name was already there, and
// host_modules is unchanged.
bool InHostModules(std::vector<std::string>& host_modules,
                   const std::vector<std::string>& modules) {
  for (const std::string& name : modules) {
    if (!ModuleInHostModules(host_modules, name)) {
      BL_TRACE("new module:%s", name.c_str());
      host_modules.push_back(name);
      return false;
    }
  }
  return true;
}

// ---- Resources and instances ----

std::string QvBackupdProxy::ResourceGetInfo(const std::string& resource_uuid) {
  // Same pattern as HostGetInfo, but against the instances resource.
  std::string reply;
  return LookupResource(resource_uuid, &reply) == LOOKUP_FOUND ? reply : std::string();
}

bool QvBackupdProxy::InstanceIsExist(const std::string& uuid, bool* exist) {
  std::string reply;
  return Exists(LookupResource(uuid, &reply), exist);
}

// Creates or refreshes an instance. An unknown instance is POSTed. A known one whose
// extended_attrs.state is already online is left alone. Any other known instance is PUT with
// instance_info as given. A failed lookup or an unreadable row returns false before anything is
// sent.
bool QvBackupdProxy::InstanceAdd(const std::string& uuid, const std::string& instance_info) {
  std::string reply;
  LookupResult result = LookupResource(uuid, &reply);
  if (result == LOOKUP_FAILED) return false;
  if (result == LOOKUP_NOT_FOUND) {
    BL_TRACE("instance create info:%s", instance_info.c_str());
    return QvPost(URL_INSTANCES, nullptr, instance_info, nullptr);
  }
  Json::Value row;
  if (!FirstRow(reply, &row)) return false;
  QvJsonFields fields;
  // The Object read comes first, so a missing extended_attrs marks a failure before state is read.
  std::string state = fields.Text(fields.Object(row, "extended_attrs"), "state");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  if (state == STATE_ONLINE) {
    BL_TRACE("instance not need update:%s", uuid.c_str());
    return true;
  }
  BL_TRACE("instance need update:%s", uuid.c_str());
  BL_TRACE("instance update info:%s", instance_info.c_str());
  UrlParams params = {{"uuid", uuid}};
  return QvPut(URL_INSTANCES, &params, instance_info, nullptr);
}

// An instance the daemon does not know returns true with nothing sent.
bool QvBackupdProxy::ResourceUpdateStatus(const std::string& resource_uuid, bool is_online) {
  std::string reply;
  LookupResult result = LookupResource(resource_uuid, &reply);
  if (result == LOOKUP_FAILED) return false;
  if (result == LOOKUP_NOT_FOUND) {
    BL_TRACE("ResourceGetInfo failed(may not register):resource_uuid = %s", resource_uuid.c_str());
    return true;
  }
  Json::Value row;
  if (!FirstRow(reply, &row)) return false;
  QvJsonFields fields;
  std::string state = fields.Text(fields.Object(row, "extended_attrs"), "state");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  // For example, with is_online false and a stored state of "online", extended_attrs.state becomes
  // "offline" and the whole row is PUT back. With a stored "offline", nothing is sent.
  const char* wanted = is_online ? STATE_ONLINE : STATE_OFFLINE;
  if (state == wanted) {
    if (is_online) {
      BL_TRACE("instance not need update status: uuid = %s, status = online",
               resource_uuid.c_str());
    } else {
      BL_TRACE("instance not need update status: uuid = %s, status = offline",
               resource_uuid.c_str());
    }
    return true;
  }
  row["extended_attrs"]["state"] = wanted;
  std::string body = QvJsonStyled(row);
  BL_TRACE("instance need update status: uuid = %s, status = %s", resource_uuid.c_str(), wanted);
  BL_TRACE("params:%s", body.c_str());
  UrlParams params = {{"uuid", resource_uuid}};
  return QvPut(URL_INSTANCES, &params, body, nullptr);
}

// Searches every resource's instances for the given uuid, either as given or lower-cased. The
// first hit fills the host uuid and name from the instance, and the agent module, uuid and name
// from the enclosing resource. All five outputs are written together, and only when true is
// returned.
bool QvBackupdProxy::InstanceGetRelatedResource(const std::string& instance_uuid,
                                                std::string* host_uuid, std::string* resource_uuid,
                                                std::string* agent, std::string* host,
                                                std::string* resource) {
  UrlParams params = {{"scope", SCOPE_ALL}, {"instance_uuid", instance_uuid}};
  std::string reply;
  if (!QvGet(URL_RESOURCES, &params, &reply)) {
    BL_TRACE("InstanceGetRelatedResource failed");
    return false;
  }
  std::string lower_uuid = ToLower(instance_uuid);
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  for (Json::ArrayIndex i = 0; fields.ok() && i < rows.size(); ++i) {
    const Json::Value& instances = fields.Array(rows[i], "instances");
    for (Json::ArrayIndex j = 0; fields.ok() && j < instances.size(); ++j) {
      std::string uuid = fields.Text(instances[j], "uuid");
      // A failed uuid read also ends both loops, since both loop conditions test fields.ok().
      if (!fields.ok() || (uuid != instance_uuid && uuid != lower_uuid)) continue;
      std::string found_host_uuid = fields.Text(instances[j], "host_uuid");
      std::string found_host = fields.Text(instances[j], "name");
      std::string found_agent = fields.Text(rows[i], "module");
      std::string found_resource_uuid = fields.Text(rows[i], "uuid");
      std::string found_resource = fields.Text(rows[i], "name");
      if (!fields.ok()) break;
      *host_uuid = found_host_uuid;
      *host = found_host;
      *agent = found_agent;
      *resource_uuid = found_resource_uuid;
      *resource = found_resource;
      return true;
    }
  }
  if (!fields.ok()) BL_TRACE("parse json failed:%s", reply.c_str());
  return false;
}

// ---- Pools, storages and storage space ----

std::string QvBackupdProxy::PoolGetAllInfos() {
  // This is also the readiness probe in CheckBackupdIsReady, where any non-empty reply counts as
  // ready.
  UrlParams params = {{"scope", SCOPE_ALL}};
  std::string reply;
  if (!QvGet(URL_POOLS, &params, &reply)) {
    BL_TRACE("PoolGetAllInfos failed");
    return std::string();
  }
  return reply;
}

// Returns the raw reply, or an empty string on a failed GET, with no log.
std::string QvBackupdProxy::PoolGetInfo(const std::string& pool_uuid) {
  UrlParams params = {{"scope", SCOPE_ALL}, {"uuid", pool_uuid}};
  std::string reply;
  if (!QvGet(URL_POOLS, &params, &reply)) return std::string();
  return reply;
}

// Overwrites uuid, pool_name and type, and appends the storage uuids of rows[0]. On any failure,
// an empty rows array included, pool_info is left untouched.
bool QvBackupdProxy::PoolGetInfo(const std::string& pool_uuid, QvPoolInfo* pool_info) {
  std::string reply = PoolGetInfo(pool_uuid);
  if (reply.empty()) {
    BL_TRACE("PoolGetInfo failed: pool_uuid = '%s'", pool_uuid.c_str());
    return false;
  }
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  if (fields.ok() && rows.empty()) {
    BL_TRACE("no rows data:%s", reply.c_str());
    return false;
  }
  if (fields.ok() && !rows[0].isObject()) fields.Fail();
  QvPoolInfo read;
  std::vector<std::string> storage_uuids;
  if (fields.ok()) {
    const Json::Value& row = rows[0];
    read.uuid = fields.Text(row, "uuid");
    read.pool_name = fields.Text(row, "name");
    read.type = fields.Text(row, "type");
    const Json::Value& storages = fields.Array(row, "storages");
    for (Json::ArrayIndex i = 0; fields.ok() && i < storages.size(); ++i) {
      storage_uuids.push_back(fields.Text(storages[i], "uuid"));
    }
  }
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  pool_info->uuid = read.uuid;
  pool_info->pool_name = read.pool_name;
  pool_info->type = read.type;
  pool_info->storage_uuids.insert(pool_info->storage_uuids.end(), storage_uuids.begin(),
                                  storage_uuids.end());
  return true;
}

bool QvBackupdProxy::PoolUpdate(const std::string& pool_uuid, const std::string& pool_info) {
  UrlParams params = {{"uuid", pool_uuid}};
  return QvPut(URL_POOLS, &params, pool_info, nullptr);
}

// Copies out the first pool row only when total is positive and that row has both an
// extended_attrs object and a storages array.
bool QvBackupdProxy::ReadPoolRow(const std::string& pool_uuid, Json::Value* row) {
  std::string reply = PoolGetInfo(pool_uuid);
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  int64_t total = fields.Int64(root, "total");
  const Json::Value& rows = fields.Array(root, "rows");
  // When total is 0 or less, the row checks are skipped and the shape of rows does not matter.
  // That case is logged on its own below.
  if (fields.ok() && total > 0 && (rows.empty() || !rows[0].isObject())) fields.Fail();
  if (fields.ok() && total > 0) {
    fields.Object(rows[0], "extended_attrs");
    fields.Array(rows[0], "storages");
  }
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  if (total <= 0) {
    BL_TRACE("No raw data:total = %lld", static_cast<long long>(total));
    return false;
  }
  *row = rows[0];
  return true;
}

// The body carries only extended_attrs: a copy of the stored attributes with status replaced. No
// other pool field is sent.
bool QvBackupdProxy::PoolSetStatus(const std::string& pool_uuid, const std::string& status) {
  Json::Value row;
  if (!ReadPoolRow(pool_uuid, &row)) return false;
  Json::Value body(Json::objectValue);
  body["extended_attrs"] = row["extended_attrs"];
  body["extended_attrs"]["status"] = status;
  std::string text = QvJsonStyled(body);
  BL_TRACE("params:%s", text.c_str());
  return PoolUpdate(pool_uuid, text);
}

bool QvBackupdProxy::PoolUpdateSize(const std::string& pool_uuid, int64_t total_size,
                                    int64_t free_size, int64_t used_size, double dedup_rate) {
  // dedup_rate is a fraction sent as a whole percentage, so 0.874 gives round(87.4) = 87. NaN
  // fails the range test because every comparison with it is false, and values beyond the int
  // range fail too.
  double percent = std::round(dedup_rate * PERCENT);
  if (!(percent >= INT_MIN && percent <= INT_MAX)) {
    BL_TRACE("dedup_rate out of range: %f", dedup_rate);
    return false;
  }
  Json::Value row;
  if (!ReadPoolRow(pool_uuid, &row)) return false;
  Json::Value body(Json::objectValue);
  Json::Value& attrs = body["extended_attrs"] = row["extended_attrs"];
  attrs["total_size"] = Json::Int64(total_size);
  attrs["used_size"] = Json::Int64(used_size);
  attrs["free_size"] = Json::Int64(free_size);
  attrs["dedup_rate"] = static_cast<int>(percent);
  // Each storage is sent back with only its extended_attrs, in the same order. An entry that is
  // not an object sends null attributes. With no storages, the body has no "storages" member at
  // all.
  const Json::Value& storages = row["storages"];
  for (Json::ArrayIndex i = 0; i < storages.size(); ++i) {
    Json::Value storage(Json::objectValue);
    storage["extended_attrs"] =
        storages[i].isObject() ? storages[i]["extended_attrs"] : Json::Value();
    body["storages"].append(storage);
  }
  std::string text = QvJsonStyled(body);
  BL_TRACE("params:%s", text.c_str());
  return PoolUpdate(pool_uuid, text);
}

bool QvBackupdProxy::PoolDelete(const std::string& pool_uuid) {
  UrlParams params = {{"uuid", pool_uuid}};
  return QvDelete(URL_POOLS, &params, std::string(), nullptr);
}

// Starts from a copy of *storage_info, so host_uuid, port, ssl and size keep the caller's values
// when the row lacks them. uuid, pool_uuid and url are always read, and server_ip and lun_id are
// derived from url.
bool QvBackupdProxy::StorageGetInfo(const std::string& storage_uuid, QvStorageInfo* storage_info) {
  UrlParams params = {{"scope", SCOPE_ALL}, {"uuid", storage_uuid}};
  std::string reply;
  if (!QvGet(URL_STORAGES, &params, &reply)) return false;
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  // An empty rows array returns false with no log.
  if (fields.ok() && rows.empty()) return false;
  if (fields.ok() && !rows[0].isObject()) fields.Fail();
  // Read the whole row first: a malformed one changes nothing.
  QvStorageInfo read = *storage_info;
  bool has_host = false, has_port = false, has_ssl = false, has_size = false;
  if (fields.ok()) {
    const Json::Value& row = rows[0];
    read.uuid = fields.Text(row, "uuid");
    read.pool_uuid = fields.Text(row, "pool_uuid");
    has_host = fields.Has(row, "host_uuid");
    read.host_uuid = has_host ? fields.Text(row, "host_uuid") : read.host_uuid;
    read.url = fields.Text(row, "url");
    const Json::Value& attrs = fields.Member(row, "extended_attrs");
    if (attrs.isObject()) {
      if ((has_port = fields.Has(attrs, "port"))) read.ext_attr.port = fields.Int(attrs, "port");
      if ((has_ssl = fields.Has(attrs, "ssl"))) read.ext_attr.ssl = fields.Bool(attrs, "ssl");
      if ((has_size = fields.Has(attrs, "size"))) {
        read.ext_attr.size = fields.Truncated(attrs, "size");
      }
    }
  }
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  // uuid and pool_uuid are stored before the empty test. A storage with no pool therefore still
  // leaves them in *storage_info when false is returned.
  storage_info->uuid = read.uuid;
  storage_info->pool_uuid = read.pool_uuid;
  if (read.pool_uuid.empty()) {
    BL_TRACE("pool_uuid is empty [may deleted]: storage_uuid = %s", storage_uuid.c_str());
    return false;
  }
  if (has_host) storage_info->host_uuid = read.host_uuid;
  storage_info->url = read.url;
  if (has_port) storage_info->ext_attr.port = read.ext_attr.port;
  if (has_ssl) storage_info->ext_attr.ssl = read.ext_attr.ssl;
  if (has_size) storage_info->ext_attr.size = read.ext_attr.size;
  storage_info->ext_attr.server_ip = GetIpFromUrl(read.url);
  storage_info->ext_attr.lun_id = GetLunIdFromUrl(read.url, LUN_ID_SEPARATOR);
  return true;
}

// Appends to storage_list in pool order and stops at the first storage that cannot be read.
// Storages read before that stay appended even though false is returned.
bool QvBackupdProxy::GetPoolStorageInfo(const std::string& pool_uuid,
                                        std::vector<QvStorageInfo>& storage_list) {
  QvPoolInfo pool;
  if (!PoolGetInfo(pool_uuid, &pool)) {
    BL_TRACE("get pool[%s] info failed", pool_uuid.c_str());
    return false;
  }
  for (const std::string& storage_uuid : pool.storage_uuids) {
    QvStorageInfo storage;
    if (!StorageGetInfo(storage_uuid, &storage)) {
      BL_TRACE("pool[%s],storage[%s] get info failed", pool_uuid.c_str(), storage_uuid.c_str());
      return false;
    }
    storage_list.push_back(storage);
  }
  return true;
}

// The reply must be a bare JSON array of objects with device_uuid and host_id. Returns the host_id
// of the first element whose device_uuid matches exactly. An unreadable element met before the
// match makes the result empty.
std::string QvBackupdProxy::StorageGetHostUUID(const std::string& pool_uuid,
                                               const std::string& storage_uuid) {
  UrlParams params = {{"pool_uuid", pool_uuid}};
  std::string reply;
  if (!QvGet(URL_POOL_HOSTS, &params, &reply)) {
    BL_TRACE("StorageGetHostUUID failed");
    return std::string();
  }
  Json::Value root;
  if (!QvJsonParse(reply, &root)) {
    BL_TRACE("parse json failed: pool_uuid = %s, ret = %s", pool_uuid.c_str(), reply.c_str());
    return std::string();
  }
  if (!root.isArray()) {
    BL_TRACE("Remote call failed: pool_uuid = %s, ret = %s", pool_uuid.c_str(), reply.c_str());
    return std::string();
  }
  QvJsonFields fields;
  for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
    bool match = fields.Text(root[i], "device_uuid") == storage_uuid;
    std::string host_id = fields.Text(root[i], "host_id");
    if (!fields.ok()) {
      BL_TRACE("parse json failed: pool_uuid = %s, ret = %s", pool_uuid.c_str(), reply.c_str());
      return std::string();
    }
    if (match) return host_id;
  }
  BL_TRACE("StorageGetHostUUID failed: pool_uuid:%s", pool_uuid.c_str());
  return std::string();
}

// Passes straight through to QvFindStorageByLunId.
bool QvBackupdProxy::LanfreeLunidMatchStorageUuid(std::vector<QvStorageInfo>& storage_list,
                                                  const std::string& lun_id,
                                                  std::string& storage_uuid) {
  return QvFindStorageByLunId(storage_list, lun_id, storage_uuid);
}

// used_size goes out under the key increased_bytes, with no query parameters.
bool QvBackupdProxy::StorageUpdateSpace(const std::string& storage_uuid, int64_t used_size) {
  Json::Value body(Json::objectValue);
  body["storage_uuid"] = storage_uuid;
  body["increased_bytes"] = Json::Int64(used_size);
  return QvPut(URL_USED_BYTES, nullptr, QvJsonStyled(body), nullptr);
}

bool QvBackupdProxy::StorageCatalogSubmit(const std::string& catalog_info) {
  BL_TRACE("params:%s", catalog_info.c_str());
  return QvPost(URL_CATALOG, nullptr, catalog_info, nullptr);
}

std::string QvBackupdProxy::PoolReplicatesGet() {
  std::string reply;
  if (!QvGet(URL_REPLICATES, nullptr, &reply)) return std::string();
  return reply;
}

// Takes the first replicate row whose source_uuid equals pool_uuid and reads
// extended_attrs.rate_limiting from it. The three outputs are written together, and only when true
// is returned. No matching row gives false with no log.
bool QvBackupdProxy::PoolReplicateGetNetLimit(const std::string& pool_uuid, std::string* start_time,
                                              std::string* end_time, int64_t* bytes_per_second) {
  std::string reply = PoolReplicatesGet();
  if (reply.empty()) return false;
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  for (Json::ArrayIndex i = 0; fields.ok() && i < rows.size(); ++i) {
    // A row whose source_uuid cannot be read records a failure. The continue then ends the loop
    // through its condition.
    if (fields.Text(rows[i], "source_uuid") != pool_uuid || !fields.ok()) continue;
    const Json::Value& limit =
        fields.Object(fields.Object(rows[i], "extended_attrs"), "rate_limiting");
    std::string start = fields.Text(limit, "start_time");
    std::string end = fields.Text(limit, "end_time");
    int64_t rate = fields.Truncated(limit, "max_bytes_per_second");
    if (!fields.ok()) break;
    *start_time = start;
    *end_time = end;
    *bytes_per_second = rate;
    return true;
  }
  if (!fields.ok()) BL_TRACE("parse json failed:%s", reply.c_str());
  return false;
}

// ---- Storage daemons ----

std::string QvBackupdProxy::StoragedGetInfo(const std::string& storaged_uuid) {
  UrlParams params = {{"uuid", storaged_uuid}};
  std::string reply;
  if (!QvGet(URL_STORAGEDS, &params, &reply)) {
    BL_TRACE("StoragedGetInfo failed");
    return std::string();
  }
  return reply;
}

// A null output fails at once, before any request is made.
bool QvBackupdProxy::StoragedGetInfo(const std::string& storaged_uuid,
                                     QvStoragedInfo* storage_info) {
  if (storage_info == nullptr) return false;
  std::string reply = StoragedGetInfo(storaged_uuid);
  if (reply.empty()) {
    BL_TRACE("StoragedGetInfo failed:storaged_uuid=%s", storaged_uuid.c_str());
    return false;
  }
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  const Json::Value& rows = fields.Array(root, "rows");
  // The list may hold other daemons: only the row of this one is taken. A uuid is the same
  // in either case of its hex digits.
  const Json::Value* row = nullptr;
  for (Json::ArrayIndex i = 0; fields.ok() && i < rows.size(); ++i) {
    std::string uuid = fields.Text(rows[i], "uuid");
    // Testing fields.ok() before the comparison keeps an unread uuid from counting as a match.
    if (fields.ok() && SameIgnoringCase(uuid, storaged_uuid)) {
      row = &rows[i];
      break;
    }
  }
  // Values are gathered in locals and copied out only after the row was found and every read
  // succeeded.
  QvStoragedInfo read;
  std::vector<QvExternalAddresses> addresses;
  if (row != nullptr) {
    read.uuid = fields.Text(*row, "uuid");
    read.address = fields.Text(*row, "address");
    read.state = fields.Text(*row, "state");
    read.nodename = fields.Text(*row, "nodename");
    read.online = fields.Bool(*row, "online");
    read.ssl = fields.Bool(*row, "ssl");
    const Json::Value& list = fields.Array(*row, "external_addresses");
    for (Json::ArrayIndex i = 0; fields.ok() && i < list.size(); ++i) {
      const Json::Value& item = list[i];
      QvExternalAddresses address;
      address.host = fields.Text(item, "host");
      address.port = fields.Int(item, "port");
      address.ssl = fields.Bool(item, "ssl");
      address.network_id = fields.Int(item, "network_id");
      address.network_name = fields.Text(item, "network_name");
      // network_flags is optional; when it is absent, this code does not assign the address's
      // network_flags.
      if (fields.Has(item, "network_flags")) {
        address.network_flags = GetNetworkFlags(fields.Array(item, "network_flags"));
      }
      const Json::Value& attrs = fields.Object(item, "extended_attrs");
      // The daemon's vm_port is stored in plat_port.
      address.plat_port = fields.Int(attrs, "vm_port");
      address.wos_port = fields.Int(attrs, "wos_port");
      address.cdp_port = fields.Int(attrs, "cdp_port");
      address.ha_port = fields.Int(attrs, "ha_port");
      addresses.push_back(address);
    }
  }
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return false;
  }
  if (row == nullptr) {
    BL_TRACE("Unexpected rows size");
    return false;
  }
  storage_info->uuid = read.uuid;
  storage_info->address = read.address;
  storage_info->state = read.state;
  storage_info->nodename = read.nodename;
  storage_info->online = read.online;
  storage_info->ssl = read.ssl;
  // External addresses are appended to the caller's list, while the scalar fields are overwritten.
  storage_info->external_addresses.insert(storage_info->external_addresses.end(), addresses.begin(),
                                          addresses.end());
  return true;
}

// ORs together the bit of every known role word, so ["control", "data"] gives QV_NETWORK_CONTROL |
// QV_NETWORK_DATA. Unknown words and non-string entries are logged and add nothing. A value that
// is not an array gives 0.
int GetNetworkFlags(const Json::Value& network_flags) {
  int flags = 0;
  if (!network_flags.isArray()) return flags;
  for (Json::ArrayIndex i = 0; i < network_flags.size(); ++i) {
    const Json::Value& word = network_flags[i];
    bool known = false;
    for (const auto& role : NETWORK_ROLES) {
      if (word.isString() && word.asString() == role.word) {
        flags |= role.bit;
        known = true;
      }
    }
    if (!known) {
      std::string text = word.isString() ? word.asString() : QvJsonStyled(word);
      BL_TRACE("Unknown network type:%s", text.c_str());
    }
  }
  return flags;
}

// ---- Job history, alerts, audit logs and copy-data management ----

bool QvBackupdProxy::HistorySubmit(const std::string& his_info) {
  BL_TRACE("params:%s", his_info.c_str());
  return QvPost(URL_HISTORIES, nullptr, his_info, nullptr);
}

// The alert text is posted unchanged as the request body.
bool QvBackupdProxy::WarningReport(std::string& warning_info) {
  return QvPost(URL_ALERTS, nullptr, warning_info, nullptr);
}

// Builds one audit entry and POSTs it. Each element of params is appended in order; with no
// params, the entry has no "params" member.
bool QvBackupdProxy::AuditLogAdd(const std::string& source, const std::string& facility,
                                 const std::string& module, bool succeed, int code,
                                 const std::string& user_uuid,
                                 const std::vector<std::string>& params) {
  Json::Value entry(Json::objectValue);
  // UTC straight from the wall clock's seconds: no round trip through local time text.
  entry["audit_time"] = bl::BlTime::FormatTime(
      static_cast<UINT64_T>(bl::BlTime::Now(bl::BlTime::REALTIME).ToSeconds()), AUDIT_TIME_FORMAT);
  entry["source"] = source;
  entry["facility"] = facility;
  entry["module"] = module;
  entry["succeed"] = succeed;
  entry["code"] = code;
  entry["user_uuid"] = user_uuid;
  for (const std::string& param : params) entry["params"].append(param);
  std::string body = QvJsonStyled(entry);
  BL_TRACE("params:%s", body.c_str());
  return QvPost(URL_AUDIT_LOGS, nullptr, body, nullptr);
}

// Wraps the single text as a one-element list, so even an empty string_params is sent as [""].
bool QvBackupdProxy::AuditLogAdd(const std::string& source, const std::string& facility,
                                 const std::string& module, bool succeed, int code,
                                 const std::string& user_uuid, const std::string& string_params) {
  return AuditLogAdd(source, facility, module, succeed, code, user_uuid,
                     std::vector<std::string>{string_params});
}

// his_id is sent as decimal text in the id query parameter.
std::string QvBackupdProxy::CdHistoryGet(int his_id) {
  UrlParams params = {{"id", bl::BlUtil::BlNumToString<int>(his_id)}};
  // The history lives on the scheme's default port of the same host; only this request goes
  // there.
  int port = _port;
  _port = 0;
  std::string reply;
  bool ok = QvGet(URL_CD_HISTORY, &params, &reply);
  // The port is put back whether or not the GET succeeded.
  _port = port;
  return ok ? reply : std::string();
}

bool QvBackupdProxy::CdmCopyCreate(const std::string& copy_info) {
  return QvPost(URL_CDM_COPIES, nullptr, copy_info, nullptr);
}

// The snapshot uuid doubles as the JSON-RPC id of the remove request.
bool QvBackupdProxy::CdmCopyDelete(const std::string& pool_uuid, const std::string& snapshot_uuid) {
  Json::Value inner(Json::objectValue);
  inner["pool_uuid"] = pool_uuid;
  inner["snapshot_uuid"] = snapshot_uuid;
  return PostJsonRpc(CdmRequest(snapshot_uuid, METHOD_CDM_COPY, "action", "remove", inner),
                     nullptr);
}

// Asks the daemon to share the copy with EXPORT_LUN_COUNT LUNs and returns the reply's "result"
// text. A failed POST or an unreadable result gives an empty string.
std::string QvBackupdProxy::CdmCreateExportation(const std::string& snapshot_uuid) {
  Json::Value inner(Json::objectValue);
  inner["copy_uuid"] = snapshot_uuid;
  inner["lun_num"] = EXPORT_LUN_COUNT;
  Json::Value request =
      CdmRequest(bl::BlFunction::BlGenerateUUID2(), METHOD_CDM_COPY, "action", "share", inner);
  std::string reply;
  if (!PostJsonRpc(request, &reply)) return std::string();
  BL_TRACE("ret:%s", reply.c_str());
  Json::Value root;
  QvJsonFields fields;
  if (!QvJsonParse(reply, &root)) fields.Fail();
  std::string result = fields.Text(root, "result");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return std::string();
  }
  return result;
}

// The exportation uuid also serves as the request id.
bool QvBackupdProxy::CdmDeleteExportation(const std::string& clone_uuid) {
  Json::Value inner(Json::objectValue);
  inner["exportation_uuid"] = clone_uuid;
  return PostJsonRpc(CdmRequest(clone_uuid, METHOD_CDM_COPY, "action", "unshare", inner), nullptr);
}

// Sends a "mounted" state notice. It records the object and task names under
// extended_attrs.mount_info, and the client uuid is converted with BlToUUID2 first.
bool QvBackupdProxy::CdmSetCloneMountInfo(const std::string& clone_uuid,
                                          const std::string& client_uuid,
                                          const std::string& object_name,
                                          const std::string& task_name) {
  Json::Value inner(Json::objectValue);
  inner["uuid"] = clone_uuid;
  inner["host_uuid"] = bl::BlUtil::BlToUUID2(client_uuid);
  inner["extended_attrs"]["mount_info"]["object_name"] = object_name;
  inner["extended_attrs"]["mount_info"]["task_name"] = task_name;
  return PostJsonRpc(CdmRequest(clone_uuid, METHOD_CDM_NOTIFY, "state", "mounted", inner), nullptr);
}
