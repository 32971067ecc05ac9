// The base of the REST clients of the backup server's daemons (the backup daemon and the
// storage daemon): one request with a JSON body and a JSON reply over HTTP or HTTPS,
// authenticated with a header derived from a challenge that the daemon hands out, repeated once
// when the daemon answers 401, and checked for an error report in the reply.
//
// Authentication: GET "/w4/r/v2/host/challenge" gives {"challenge", "expires"}; each request
// then carries "X-Backupd-Local-Auth" = hex(SHA-256(challenge + hex(SHA-256(passphrase))))
// followed by the challenge, and "X-Legacy-Velmora: true". The passphrase is the installation's
// shared secret with the daemons: the first line of the file that bl::BlAES reads its
// passphrase from (bl::BlAES::DEFAULT_PASSPHRASE_FILE, or the file named by the environment
// variable bl::BlAES::PASSPHRASE_FILE_ENV). It never reaches a log line.
//
// Each derived class keeps the challenges of its daemon kind in a class-wide QvChallengeCache,
// shared by every client of that kind in the process and guarded by its own mutex. The cache
// holds one challenge per daemon (address and port): a challenge goes only to the daemon that
// handed it out. A cached challenge is used until 10 seconds after its expiry time. A challenge
// must be a plain token (printable ASCII without blanks, at most 256 characters); a reply with
// any other is malformed. The fetch runs with the client's own time-out.
//
// Results are booleans and texts; nothing is thrown (replies of the wrong shape are failures).
// Log lines go through TraceLog. One object is used by one thread at a time; objects of one
// daemon kind may run on several threads at once.
#ifndef QV_BASIC_PROXY_H
#define QV_BASIC_PROXY_H

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>

#include "bl_mutex.h"

namespace bl {
class BlHttpProxy;
}

// Query parameters of a request: key to value, sent in key order and percent-encoded.
typedef std::map<std::string, std::string> UrlParams;

// Parses `text` with jsoncpp's default reader settings. False when it is not JSON (the empty
// text included); `*root` is then unspecified.
bool QvJsonParse(const std::string& text, Json::Value* root);
// `value` as the JSON library's styled writer writes it (indented, members in key order).
std::string QvJsonStyled(const Json::Value& value);

// Reads members of a parsed reply without letting jsoncpp throw (its accessors throw on a value
// of the wrong kind). As the daemons' replies are read, a member that is absent, or asked of a
// null container, gives the empty text, 0, false or a null value. A member or container of the
// wrong kind gives the same and marks the reader failed: the caller then rejects the reply as
// malformed ("parse json failed:%s"). One reader per reply; not shared between threads.
class QvJsonFields {
 public:
  // True while nothing of the wrong kind was met.
  bool ok() const { return _ok; }
  // Marks the reader failed (for shapes the caller checks itself).
  void Fail() { _ok = false; }

  // True when `obj` is an object holding `key` (with any value, null included).
  bool Has(const Json::Value& obj, const char* key);
  // The member `key` of `obj`, a null value when absent; fails when `obj` is neither an
  // object nor null. The reference lives as long as `obj`.
  const Json::Value& Member(const Json::Value& obj, const char* key);
  // The member when it is an object (or absent: null); fails for any other kind.
  const Json::Value& Object(const Json::Value& obj, const char* key);
  // The member when it is an array (or absent: null); fails for any other kind.
  const Json::Value& Array(const Json::Value& obj, const char* key);

  // Typed reads of a value; null reads as the empty text, 0 or false.
  std::string Text(const Json::Value& value);
  // An integer (an integral number) that fits the type; fails otherwise.
  int Int(const Json::Value& value);
  int64_t Int64(const Json::Value& value);
  // Any number within the range of int64_t, truncated toward zero; fails otherwise.
  int64_t Truncated(const Json::Value& value);
  bool Bool(const Json::Value& value);

  // The same, of the member `key` of `obj`.
  std::string Text(const Json::Value& obj, const char* key) { return Text(Member(obj, key)); }
  int Int(const Json::Value& obj, const char* key) { return Int(Member(obj, key)); }
  int64_t Int64(const Json::Value& obj, const char* key) { return Int64(Member(obj, key)); }
  int64_t Truncated(const Json::Value& obj, const char* key) { return Truncated(Member(obj, key)); }
  bool Bool(const Json::Value& obj, const char* key) { return Bool(Member(obj, key)); }

 private:
  bool _ok = true;
};

// The challenge cache of one daemon kind: each derived client keeps one class-wide instance,
// with one challenge per daemon, named by `daemon` (QvBasicProxy::DaemonKey). Every operation
// takes the mutex, so clients on several threads see whole values.
class QvChallengeCache {
 public:
  // The daemon's challenge (empty when none) and its expiry (0 when none).
  std::string GetChallenge(const std::string& daemon);
  int64_t GetExpires(const std::string& daemon);
  void SetChallenge(const std::string& daemon, const std::string& challenge);
  void SetExpires(const std::string& daemon, int64_t expires);

 private:
  struct Entry {
    std::string challenge;  // empty until the first fetch
    int64_t expires = 0;    // Unix time in seconds
  };
  // Drops the daemon's entry once it holds nothing, so forgotten daemons take no room.
  void ForgetEmptyLocked(const std::string& daemon);

  bl::BlMutex _mutex;
  std::map<std::string, Entry> _entries;
};

class QvBasicProxy {
 public:
  // The address argument is not used: `_ip` starts empty and `_http_timeout` at 0; the derived
  // constructor sets the address, scheme and port.
  explicit QvBasicProxy(const std::string& ip);
  virtual ~QvBasicProxy();

  // The class-wide challenge cache of the derived daemon kind, entry of this client's daemon
  // (DaemonKey): the challenge (empty when none) and its expiry in Unix seconds, in 64 bits.
  virtual std::string GetChanllegeKey() = 0;
  virtual int64_t GetExpireTime() = 0;
  virtual void SetChanllegeKey(const std::string& challenge) = 0;
  virtual void SetExpireTime(int64_t expires) = 0;

  // One request to `url`, a path relative to the daemon's base URL ("/w4/r/v2/hosts"), with
  // the query parameters of `url_params` (null for none). True on success, with the reply text
  // in `*output` when `output` is not null; on failure `*output` is left as it was. QvGet sends
  // no body; the others send `params` (JSON text, may be empty). QvDelete also succeeds on a
  // 404 answer, leaving `*output` as it was.
  bool QvGet(const std::string& url, const UrlParams* url_params, std::string* output);
  bool QvPost(const std::string& url, const UrlParams* url_params, const std::string& params,
              std::string* output);
  bool QvPut(const std::string& url, const UrlParams* url_params, const std::string& params,
             std::string* output);
  bool QvDelete(const std::string& url, const UrlParams* url_params, const std::string& params,
                std::string* output);

  // The request cycle behind the four above; `method` is "get", "put", "post" or "delete"
  // (false for anything else, nothing sent to `url`). At most two attempts: a 401 answer to the
  // first empties the challenge cache and repeats the request with a new challenge. Fails when
  // no response arrives, the status lies outside 100 to 300, the reply is not JSON, or it is an
  // object whose "error" has a non-zero "code" (see _CheckError).
  bool QvDoHttp(const std::string& method, const std::string& url, const UrlParams* url_params,
                const std::string& params, std::string* output);

  // Seconds allowed to each attempt of the following requests; 0 or below keeps the HTTP
  // client's 30 seconds.
  void SetTimeOut(int timeout);

 protected:
  // True when the exchange or the reply reports an error: `http` (may be null) ended with a
  // status outside 100 to 300; or the non-empty `info` is not JSON; or it is an object with an
  // "error" member whose "code" is non-zero. A malformed report (an "error" that is not an
  // object, or a "code" that is not an integer) is an error too; an "error" without "code"
  // is not. Each error is logged.
  bool _CheckError(const std::string& info, bl::BlHttpProxy* http);
  // True when the reply holds no row: empty, not JSON, not an object with "total", or "total"
  // below 1 or not an integer.
  bool _CheckEmpty(const std::string& info);
  // True when the cached challenge is empty or its expiry lies more than 10 s in the past.
  bool _CheckChallengeExpired();
  // A usable challenge: the cached one, or a new one fetched from the daemon (then cached).
  // The empty text when the fetch fails or its reply is malformed (the cache then stays). The
  // fetch runs with `_http_timeout` when above 0 (else the HTTP client's 30 s).
  std::string _GetChallenge();
  // The value of "X-Backupd-Local-Auth": 64 hex digits and the challenge; empty when no
  // passphrase is configured or no challenge is at hand.
  std::string _GetAuthHeader();
  // Sets the authentication headers on `http`; without a value the request goes out without
  // them ("_GetAuthHeader failed" is logged).
  void AddSafeHeader(bl::BlHttpProxy* http);
  // Names the daemon this client talks to (address and port): the key of its challenge in
  // the cache of its kind.
  std::string DaemonKey() const;

  std::string _ip;  // host name, IPv4 or IPv6 text, or a whole base URL holding "http"
  bool _is_https;
  int _port;  // 0 puts no port into the URL
  bool _storaged_installed;
  int _http_timeout;  // seconds; 0 or below: the HTTP client's default
};

#endif  // QV_BASIC_PROXY_H
