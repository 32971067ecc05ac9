/*
 * Sends authenticated REST requests to a daemon and reads their JSON replies without letting the
 * JSON library throw. QvDoHttp builds one HTTP client per call and sets its headers through
 * AddSafeHeader, _GetAuthHeader and _GetChallenge. It then sends the request, and on a 401 to the
 * first attempt it empties the cached challenge so that the second attempt fetches a new one. The
 * challenge and its expiry are read and written only through the pure virtual GetChanllegeKey,
 * SetChanllegeKey, GetExpireTime and SetExpireTime. QvChallengeCache stores such pairs per daemon
 * key, locking its mutex for each call. Replies are judged by _CheckError and _CheckEmpty, which
 * read through QvJsonFields, whose _ok flag records any member of the wrong kind.
 */
#include "qv_basic_proxy.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

#include "bl_aes.h"
#include "bl_hex.h"
#include "bl_http_proxy.h"
#include "bl_log_manager.h"
#include "bl_md5.h"
#include "bl_time.h"

namespace {

// The daemons' challenge endpoint, asked without authentication headers.
const char* const CHALLENGE_URL = "/w4/r/v2/host/challenge";
const char* const AUTH_HEADER = "X-Backupd-Local-Auth";
const char* const LEGACY_HEADER = "X-Legacy-Velmora";
const char* const LEGACY_HEADER_VALUE = "true";
// A cached challenge stays in use this long after its expiry time.
const int64_t CHALLENGE_USE_AFTER_EXPIRY_SEC = 10;
// HTTP status of an answer that asks for new authentication.
const int HTTP_UNAUTHORIZED = 401;
// HTTP status with which a DELETE of something already gone succeeds.
const int HTTP_NOT_FOUND = 404;
// Attempts of one request: the first, and one more after a 401.
const int MAX_ATTEMPTS = 2;
// A challenge goes into a header: a plain token of printable ASCII without blanks, this long at
// most. Anything else is a malformed reply (CR or LF in it would split the request).
const size_t MAX_CHALLENGE_LEN = 256;
const char FIRST_TOKEN_CHAR = '!';  // the first printable character after the blank
const char LAST_TOKEN_CHAR = '~';   // the last one before DEL
// A challenge reply is a small object; anything larger is refused unread.
const size_t MAX_CHALLENGE_REPLY_BYTES = 64 * 1024;

const char* const METHOD_GET = "get";
const char* const METHOD_PUT = "put";
const char* const METHOD_POST = "post";
const char* const METHOD_DELETE = "delete";

// Lower-case hex of the SHA-256 digest of `data`; empty when the digest cannot be made.
std::string Sha256Hex(const std::string& data) {
  // Raw SHA-256 digest bytes; BlHex::Encode turns each byte into two hex digits.
  char digest[bl::BlMd5::SHA256_DIGEST_SIZE];
  // A non-zero return counts as failure; the empty result makes _GetAuthHeader send no header.
  if (bl::BlMd5::GetDataSha256(data.data(), static_cast<int>(data.size()), digest,
                               sizeof(digest)) != 0) {
    return std::string();
  }
  return bl::BlHex::Encode(digest, sizeof(digest));
}

// Wall-clock seconds, on the same Unix-second scale as the expiry the daemon sends.
int64_t NowSeconds() {
  return bl::BlTime::Now(bl::BlTime::REALTIME).ToSeconds();
}

// The empty text passes, since no character fails. '\r' (13) and ' ' (32) fall below '!' (33), and
// bytes of 0x80 and above fail whether char is signed or unsigned.
bool IsPlainToken(const std::string& text) {
  if (text.size() > MAX_CHALLENGE_LEN) return false;
  for (char c : text) {
    if (c < FIRST_TOKEN_CHAR || c > LAST_TOKEN_CHAR) return false;
  }
  return true;
}

}  // namespace

// Any exception from jsoncpp becomes false, so callers have a single failure path.
bool QvJsonParse(const std::string& text, Json::Value* root) {
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (...) {
    return false;
  }
}

std::string QvJsonStyled(const Json::Value& value) {
  try {
    Json::StyledWriter writer;
    return writer.write(value);
  } catch (...) {
    return std::string();
  }
}

bool QvJsonFields::Has(const Json::Value& obj, const char* key) {
  return obj.isObject() && obj.isMember(key);
}

// A lookup by key and length adds nothing to obj. A null container gives null quietly, like an
// absent parent, while a number or text container marks the reader failed.
const Json::Value& QvJsonFields::Member(const Json::Value& obj, const char* key) {
  if (obj.isObject()) {
    const Json::Value* found = obj.find(key, key + strlen(key));
    if (found != nullptr) return *found;
  } else if (!obj.isNull()) {
    _ok = false;
  }
  // The shared null singleton outlives every caller, so the returned reference stays valid.
  return Json::Value::nullSingleton();
}

const Json::Value& QvJsonFields::Object(const Json::Value& obj, const char* key) {
  const Json::Value& v = Member(obj, key);
  if (v.isObject() || v.isNull()) return v;
  _ok = false;
  return Json::Value::nullSingleton();
}

const Json::Value& QvJsonFields::Array(const Json::Value& obj, const char* key) {
  const Json::Value& v = Member(obj, key);
  if (v.isArray() || v.isNull()) return v;
  _ok = false;
  return Json::Value::nullSingleton();
}

std::string QvJsonFields::Text(const Json::Value& value) {
  if (value.isString()) return value.asString();
  if (!value.isNull()) _ok = false;
  return std::string();
}

int QvJsonFields::Int(const Json::Value& value) {
  if (value.isInt()) return value.asInt();
  if (!value.isNull()) _ok = false;
  return 0;
}

int64_t QvJsonFields::Int64(const Json::Value& value) {
  if (value.isInt64()) return value.asInt64();
  if (!value.isNull()) _ok = false;
  return 0;
}

int64_t QvJsonFields::Truncated(const Json::Value& value) {
  if (value.isInt64()) return value.asInt64();
  if (value.isDouble()) {
    // Example: 3.9 gives 3 and -3.9 gives -3, while 9.3e18 lies beyond 2^63 (about 9.22e18) and
    // fails.
    double d = std::trunc(value.asDouble());
    // The largest double below 2^63 is the bound: 2^63 itself does not fit.
    if (d >= -std::ldexp(1.0, 63) && d < std::ldexp(1.0, 63)) return static_cast<int64_t>(d);
  }
  if (!value.isNull()) _ok = false;
  return 0;
}

bool QvJsonFields::Bool(const Json::Value& value) {
  if (value.isBool()) return value.asBool();
  if (!value.isNull()) _ok = false;
  return false;
}

// Each operation holds the mutex for its whole body; an unknown daemon reads as the empty text.
std::string QvChallengeCache::GetChallenge(const std::string& daemon) {
  bl::BlAutoLocker lock(&_mutex);
  auto it = _entries.find(daemon);
  return it == _entries.end() ? std::string() : it->second.challenge;
}

int64_t QvChallengeCache::GetExpires(const std::string& daemon) {
  bl::BlAutoLocker lock(&_mutex);
  auto it = _entries.find(daemon);
  return it == _entries.end() ? 0 : it->second.expires;
}

void QvChallengeCache::SetChallenge(const std::string& daemon, const std::string& challenge) {
  bl::BlAutoLocker lock(&_mutex);
  // operator[] creates the entry on first use. ForgetEmptyLocked then drops it once both fields
  // are empty again, so clearing both after a 401 removes the daemon.
  _entries[daemon].challenge = challenge;
  ForgetEmptyLocked(daemon);
}

void QvChallengeCache::SetExpires(const std::string& daemon, int64_t expires) {
  bl::BlAutoLocker lock(&_mutex);
  _entries[daemon].expires = expires;
  ForgetEmptyLocked(daemon);
}

// The caller must hold _mutex. An entry with only one field cleared stays.
void QvChallengeCache::ForgetEmptyLocked(const std::string& daemon) {
  auto it = _entries.find(daemon);
  if (it != _entries.end() && it->second.challenge.empty() && it->second.expires == 0) {
    _entries.erase(it);
  }
}

QvBasicProxy::QvBasicProxy(const std::string& /*ip*/)
    : _is_https(false), _port(0), _storaged_installed(false), _http_timeout(0) {}

QvBasicProxy::~QvBasicProxy() {}

bool QvBasicProxy::QvGet(const std::string& url, const UrlParams* url_params, std::string* output) {
  return QvDoHttp(METHOD_GET, url, url_params, std::string(), output);
}

bool QvBasicProxy::QvPost(const std::string& url, const UrlParams* url_params,
                          const std::string& params, std::string* output) {
  return QvDoHttp(METHOD_POST, url, url_params, params, output);
}

bool QvBasicProxy::QvPut(const std::string& url, const UrlParams* url_params,
                         const std::string& params, std::string* output) {
  return QvDoHttp(METHOD_PUT, url, url_params, params, output);
}

bool QvBasicProxy::QvDelete(const std::string& url, const UrlParams* url_params,
                            const std::string& params, std::string* output) {
  return QvDoHttp(METHOD_DELETE, url, url_params, params, output);
}

bool QvBasicProxy::QvDoHttp(const std::string& method, const std::string& url,
                            const UrlParams* url_params, const std::string& params,
                            std::string* output) {
  // A fresh client per request, so nothing carries over between requests. Query parameters are
  // added once for both attempts, while headers are added on each attempt so that the second
  // carries the new challenge.
  bl::BlHttpProxy http(_ip, _port, _is_https);
  if (url_params != nullptr) {
    for (const auto& param : *url_params) http.AddParam(param.first, param.second);
  }
  std::string reply;
  // Example: the first attempt gets 401, the cache is cleared, and attempt 2 fetches a fresh
  // challenge. A 401 on attempt 2 falls through to break, and _CheckError then fails the call.
  for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
    AddSafeHeader(&http);
    if (_http_timeout > 0) http.SetTimeOut(_http_timeout);
    if (method == METHOD_GET) {
      reply = http.Get(url);
    } else if (method == METHOD_PUT) {
      reply = http.Put(url, params);
    } else if (method == METHOD_POST) {
      reply = http.Post(url, params);
    } else if (method == METHOD_DELETE) {
      reply = http.Delete(url, params);
    } else {
      BL_TRACE("Unknown method:%s", method.c_str());
      return false;
    }
    // Checked before the 401 branch and _CheckError, so a missing resource counts as deleted and
    // output is not written.
    if (method == METHOD_DELETE && http.GetStatusCode() == HTTP_NOT_FOUND) return true;
    if (http.GetStatusCode() == HTTP_UNAUTHORIZED && attempt < MAX_ATTEMPTS) {
      // With both fields empty the cache entry is removed, and _CheckChallengeExpired sees an
      // empty key, so the next _GetChallenge fetches.
      SetExpireTime(0);
      SetChanllegeKey(std::string());
      continue;
    }
    break;
  }
  // Only the last attempt's reply is judged. A GetResponseCode of 0 fails the call even when
  // _CheckError passes.
  if (_CheckError(reply, &http) || http.GetResponseCode() == 0) {
    BL_TRACE("%s failed", url.c_str());
    return false;
  }
  // output is written only on success.
  if (output != nullptr) *output = reply;
  return true;
}

void QvBasicProxy::SetTimeOut(int timeout) {
  _http_timeout = timeout;
}

bool QvBasicProxy::_CheckError(const std::string& info, bl::BlHttpProxy* http) {
  // Any non-zero GetStatusCode counts as an error here; a null http skips this check. An empty
  // info then counts as no error before any parsing.
  if (http != nullptr && http->GetStatusCode() != 0) {
    BL_TRACE("Unexpected status:%d", http->GetStatusCode());
    return true;
  }
  if (info.empty()) return false;
  Json::Value root;
  if (!QvJsonParse(info, &root)) {
    BL_TRACE("parse json failed:%s", info.c_str());
    return true;
  }
  QvJsonFields fields;
  // A reply with no top-level "error", including any JSON that is not an object such as [1],
  // counts as success.
  if (!fields.Has(root, "error")) return false;
  // An error report that is not an object with an integer code cannot be read as "no error".
  const Json::Value& error = fields.Member(root, "error");
  if (!error.isObject()) fields.Fail();
  // An absent "code" reads as 0 without failing, so {"error":{}} is not an error.
  int code = fields.Int(error, "code");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", info.c_str());
    return true;
  }
  if (code != 0) {
    BL_TRACE("_CheckError failed: code = %d, desc=%s", code, info.c_str());
    return true;
  }
  return false;
}

// Example: {"total":0} gives true, {"total":3} gives false, and {"total":"3"} gives true after
// logging.
bool QvBasicProxy::_CheckEmpty(const std::string& info) {
  if (info.empty()) return true;
  Json::Value root;
  if (!QvJsonParse(info, &root)) {
    BL_TRACE("parse json failed:%s", info.c_str());
    return true;
  }
  QvJsonFields fields;
  if (!fields.Has(root, "total")) return true;
  int64_t total = fields.Int64(root, "total");
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", info.c_str());
    return true;
  }
  return total < 1;
}

bool QvBasicProxy::_CheckChallengeExpired() {
  // Example: expires 1000 and now 1011 gives 1001 > 1000, expired; at now 1010 the value is 1000,
  // still in use.
  if (GetChanllegeKey().empty()) return true;
  return NowSeconds() - CHALLENGE_USE_AFTER_EXPIRY_SEC > GetExpireTime();
}

std::string QvBasicProxy::_GetChallenge() {
  // The cached value is returned without checking its form again.
  if (!_CheckChallengeExpired()) return GetChanllegeKey();
  BL_TRACE("CheckChallengeExpired");
  bl::BlHttpProxy http(_ip, _port, _is_https);
  if (_http_timeout > 0) http.SetTimeOut(_http_timeout);
  // Caps the body before it is read, so an oversized reply never reaches the parser.
  http.SetMaxBodySize(MAX_CHALLENGE_REPLY_BYTES);
  std::string reply = http.Get(CHALLENGE_URL);
  if (_CheckError(reply, &http)) {
    BL_TRACE("failed");
    return std::string();
  }
  Json::Value root;
  QvJsonFields fields;
  std::string challenge;
  int64_t expires = 0;
  if (QvJsonParse(reply, &root)) {
    // Fail marks the reply malformed but reading goes on, and Member also fails on a non-object,
    // so every path ends at the single ok check.
    if (!root.isObject()) fields.Fail();
    challenge = fields.Text(root, "challenge");
    // An over-long challenge, or one holding a blank or control character, is never cached or put
    // into a header.
    if (!IsPlainToken(challenge)) fields.Fail();
    // Unix seconds: a negative or out-of-range expiry is a malformed reply.
    const Json::Value& expires_value = fields.Member(root, "expires");
    // isInt64 rejects 1.5, and negative numbers fail the >= 0 test. An absent "expires" reads as
    // 0, so the challenge counts as expired at the next check and is fetched again.
    if (!expires_value.isNull() && !(expires_value.isInt64() && expires_value.asInt64() >= 0)) {
      fields.Fail();
    } else {
      expires = fields.Int64(expires_value);
    }
  } else {
    fields.Fail();
  }
  // On failure the cache keeps its old values.
  if (!fields.ok()) {
    BL_TRACE("parse json failed:%s", reply.c_str());
    return std::string();
  }
  BL_TRACE("new challenge:%s, now_time = %lld, expires=%lld", challenge.c_str(),
           static_cast<long long>(NowSeconds()), static_cast<long long>(expires));
  // Both setters run only after the whole reply has passed its checks.
  SetChanllegeKey(challenge);
  SetExpireTime(expires);
  return challenge;
}

std::string QvBasicProxy::_GetAuthHeader() {
  // The passphrase is read at each call, and only its digest goes into the hash.
  std::string passphrase = bl::BlAES::ReadDefaultPassphrase();
  if (passphrase.empty()) return std::string();
  std::string passphrase_digest = Sha256Hex(passphrase);
  std::string challenge = _GetChallenge();
  if (challenge.empty() || passphrase_digest.empty()) return std::string();
  // The header value is the 64 hex digits of SHA-256 over the challenge followed by the hex
  // passphrase digest, with the challenge appended in clear.
  std::string value = Sha256Hex(challenge + passphrase_digest);
  if (value.empty()) return std::string();
  return value + challenge;
}

void QvBasicProxy::AddSafeHeader(bl::BlHttpProxy* http) {
  std::string value = _GetAuthHeader();
  if (value.empty()) {
    BL_TRACE("_GetAuthHeader failed");
    return;
  }
  // Both headers are added together, or neither.
  http->AddHeader(AUTH_HEADER, value);
  http->AddHeader(LEGACY_HEADER, LEGACY_HEADER_VALUE);
}

std::string QvBasicProxy::DaemonKey() const {
  // The port first: it holds no blank, so the key parts cannot run into each other.
  return std::to_string(_port) + " " + _ip;
}
