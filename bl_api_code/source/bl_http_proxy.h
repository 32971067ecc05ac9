// HTTP client over libcurl's easy interface: one server, one request at a time.
//
// An object holds the server's base URL, request headers and query parameters (both kept
// across requests), a time-out, optional Digest credentials, and the outcome of the last
// request. The REST clients build one object per call:
//
//   bl::BlHttpProxy http(address, port, true);
//   http.AddHeader("X-Challenge", value);
//   std::string body = http.Get("/w4/r/hosts");
//   if (http.GetStatusCode() != 0) { ... }   // the failing status, or 0 on success
//
// HTTPS always verifies the server's certificate chain and its name (host name or IP address)
// against OpenSSL's default store; SSL_CERT_FILE and SSL_CERT_DIR override it. There is no
// switch to turn that off. Requests speak HTTP/1.1, open their own connection, use no signals
// (time-outs work on any thread) and never throw.
//
// Text from callers or peers never splits a request: a header name or value, the URL or the
// Digest credentials holding CR, LF or NUL make the request fail (traced, nothing sent). A body
// kept in memory is capped (DEFAULT_MAX_BODY_SIZE unless SetMaxBodySize says otherwise); a
// longer one fails the request. The time-out bounds the whole request, connection included.
//
// One object is used by one thread at a time; different objects may run requests on different
// threads at once.
#ifndef BL_HTTP_PROXY_H
#define BL_HTTP_PROXY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

struct curl_slist;

namespace bl {

// Request methods; HTTP_METHOD_NAMES in the .cpp holds the name sent for each.
enum HTTP_TYPE {
  HTTP_UNKOWN = 0,
  HTTP_GET = 1,
  HTTP_POST = 2,
  HTTP_HEAD = 3,
  HTTP_DELETE = 4,
  HTTP_PUT = 5,
  HTTP_MAX = 6,
};

// Name to value, in ascending byte-wise key order.
typedef std::map<std::string, std::string> StringMap;

// True for the statuses that count as success: 100 to 300 inclusive (301 does not).
bool IsHttpStatusOK(int status);

// libcurl callbacks; each returns the number of bytes (or items) taken, and anything else
// aborts the transfer.
// Body: appends size * nmemb bytes to the std::string at `response_data`; a null buffer or
// target aborts.
size_t writeCallBack(void* buffer, size_t size, size_t nmemb, void* response_data);
// Download: `pParam` points to a DownloadTarget. The first chunk of a request truncates (or
// creates, mode 0640 less the umask) the file, later chunks append. Returns the items
// written; 0 (abort) when the file cannot be opened or written.
struct DownloadTarget {
  std::string path;
  bool started = false;  // set once the request's first chunk has truncated the file
};
size_t DownloadCallback(void* pBuffer, size_t nSize, size_t nMemByte, void* pParam);
// Header: one header line of size * nmemb bytes (not NUL-terminated). "name: value\r\n" is
// stored in the StringMap at `response_data` (replacing an earlier value); status lines
// ("HTTP/1.1 ..."), the blank line and lines without a colon or CR LF are skipped. Always
// takes the whole line.
size_t headerCallBack(void* buffer, size_t size, size_t nmemb, void* response_data);

// A header list with one "name:value" line per entry, in key order; null when empty or out of
// memory. Free with freeHeader.
curl_slist* newHeader(const StringMap& headers);
void freeHeader(curl_slist* headers_list);

// Index of the first of the `n` entries of `tab` whose first three characters equal those of
// `s`; -1 when none does (or `s` is shorter than three characters).
int find_char3(const char** tab, int n, const char* s);

class BlHttpProxy {
 public:
  // The base URL. `server` is used as it stands when it begins with "http://" or "https://"
  // (any letter case); otherwise it is a host name or address and gets "https://" (when
  // `https_enabled`) or "http://" in front, an IPv6 address being put in brackets ("::1" and
  // "[::1]" both give "[::1]"). A non-zero `port` adds ":" and the port in decimal.
  // Time-out 30 s, redirects not followed, no Digest, content type "application/json".
  BlHttpProxy(const std::string& server, int port, bool https_enabled);
  virtual ~BlHttpProxy();

  // The body cap of a new object: well above any reply of the daemons this client talks to.
  static constexpr size_t DEFAULT_MAX_BODY_SIZE = size_t(64) << 20;

  // Seconds allowed to connect, and separately for the whole request (connecting, sending and
  // receiving). 0 or below stands for the default of 30 s: no request runs without a bound.
  void SetTimeOut(int seconds);
  // The most bytes of a response body that Get, Post, Put, Delete and Head accept. A longer body
  // (announced by Content-Length, or counted as it arrives) aborts the request as a transport
  // failure: "" is returned and GetStatusCode() holds the status received (0 when none).
  // GetFile writes to its file and is bounded by the time-out only.
  void SetMaxBodySize(size_t bytes);
  size_t GetMaxBodySize() const { return _max_body_size; }
  void SetFollowRedirect(bool follow_redirect_enabled);
  // Digest authentication only (no other scheme is offered) with "user:password".
  void SetDigest(bool digest_enabled, std::string userpwd);
  // Value of the Content-Type header of the following requests.
  void SetHeadType(std::string head_type);

  // Set one request header / query parameter, replacing an earlier value of that key.
  // A header name or value holding CR, LF or NUL is refused (traced, not stored, the earlier
  // value dropped): every request of the object then fails, nothing sent, until AddHeader gives
  // that name an acceptable value. Query parameters are percent-encoded and take any bytes.
  void AddHeader(const std::string& key, const std::string& value);
  void AddParam(const std::string& key, const std::string& value);

  // The stored value, or the empty string when there is none.
  std::string GetHeaderValue(const std::string& key) const;
  std::string GetParamValue(const std::string& key) const;
  std::string GetResponseHeaderValue(const std::string& key) const;

  const StringMap& GetHeaders() const { return _headers; }
  const StringMap& GetParams() const { return _params; }
  // Response headers of all requests so far; a later value of a name replaces an earlier one.
  const StringMap& GetResonseHeaders() const { return _response_header; }

  // Outcome of the last request: 0 when it got a status from 100 to 300; otherwise the status
  // received (301, 404, 500, ...), or after a transport failure (refused, time-out, TLS
  // verification, name resolution) the status received before it, 0 when none.
  int GetStatusCode() const { return _status_code; }
  // The status of the last response as received; 0 when none arrived.
  int GetResponseCode() const { return _response_code; }

  // One request each; the result is the response body (whatever arrived, also on failure).
  // The URL is the base URL, `relative_url` and the query text of the parameters. Post, Put,
  // Delete and Head send `params` as the body (POST and PUT send an empty body as
  // "Content-Length: 0"). An empty base URL returns "" and changes nothing. A refused header,
  // or CR, LF or NUL in the URL, the content type or the Digest credentials, fails the request
  // before anything is sent: "" is returned, GetStatusCode() and GetResponseCode() give 0.
  std::string Get(const std::string& relative_url);
  std::string Post(const std::string& relative_url, const std::string& params);
  std::string Put(const std::string& relative_url, const std::string& params);
  std::string Delete(const std::string& relative_url, const std::string& params);
  std::string Head(const std::string& relative_url, const std::string& params);
  // GET with the body written to the file at `path`, which then holds this response's body
  // alone (truncated when the first bytes arrive; left alone when none do). Always true: read
  // the outcome from GetStatusCode().
  bool GetFile(const std::string& relative_url, const std::string& path);

  // Percent-encoding: letters, digits and "-", "_", ".", "~" are kept, "/" too unless
  // `encode_slash`; every other byte becomes "%" and two upper-case hexadecimal digits.
  static std::string UrlEncode(const std::string& str, bool encode_slash);
  // Seconds since the epoch of an HTTP date in the fixed form "Sun, 06 Nov 1994 08:49:37 GMT"
  // (UTC, whatever the local zone); 0 for any other form, trailing text included.
  static int64_t FromHttpTime(const std::string& time);

 protected:
  // Performs one request; see Get/GetFile. `local_path` empty: body returned; otherwise
  // written to that file and "" returned.
  std::string _SendRequest(int http_method, const std::string& relative_url,
                           const std::string& data, const std::string& local_path);
  // "" without parameters; otherwise "?" and key=value pairs in key order joined by "&", keys
  // and values percent-encoded with "/" kept.
  std::string _GetParamsString() const;

  std::string _server;
  int _port;
  bool _enable_https;
  StringMap _headers;
  StringMap _params;
  int _time_out;
  int _status_code;
  int _response_code;
  StringMap _response_header;
  bool _enable_follow_redirect;
  std::string _head_type;
  bool _enable_digest;
  std::string _userpwd;
  size_t _max_body_size;
  // Names whose last AddHeader was refused; requests fail while any is left.
  std::set<std::string> _refused_headers;
};

}  // namespace bl

#endif  // BL_HTTP_PROXY_H
