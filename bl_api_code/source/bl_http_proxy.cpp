#include "bl_http_proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/x509.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "bl_log_manager.h"
#include "bl_util.h"

namespace bl {

namespace {

// Method names sent, indexed by HTTP_TYPE.
const char* const HTTP_METHOD_NAMES[HTTP_MAX] = {"UNKOWN", "GET", "POST", "HEAD", "DELETE", "PUT"};
const int DEFAULT_TIME_OUT_SEC = 30;
const char* const DEFAULT_CONTENT_TYPE = "application/json";
const char* const CONTENT_TYPE_HEADER = "Content-Type";
const char* const HTTP_SCHEME = "http://";
const char* const HTTPS_SCHEME = "https://";
const char* const ALLOWED_PROTOCOLS = "http,https";
// Statuses that count as success.
const int HTTP_STATUS_OK_FIRST = 100;
const int HTTP_STATUS_OK_LAST = 300;
// Header lines: skipped status lines, the separator between name and value, the line end.
const char* const STATUS_LINE_PREFIX = "HTTP/1.1";
const char* const HEADER_LINE_END = "\r\n";
// "name: value": the value starts two characters after the colon.
const size_t HEADER_VALUE_OFFSET = 2;
// A downloaded file gets these permission bits (less the umask).
const mode_t DOWNLOAD_FILE_MODE = 0640;

// HTTP dates: "Sun, 06 Nov 1994 08:49:37 GMT", fixed width.
const char* WEEKDAY_NAMES[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int WEEKDAY_COUNT = sizeof(WEEKDAY_NAMES) / sizeof(WEEKDAY_NAMES[0]);
const int MONTH_COUNT = sizeof(MONTH_NAMES) / sizeof(MONTH_NAMES[0]);
const char* const HTTP_DATE_ZONE = "GMT";
const size_t DAY_DIGITS = 2;
const size_t YEAR_DIGITS = 4;
const size_t TIME_FIELD_DIGITS = 2;
const int64_t SECONDS_PER_DAY = 86400;
const int64_t SECONDS_PER_HOUR = 3600;
const int64_t SECONDS_PER_MINUTE = 60;

// libcurl's global state, set up once per process before the first request.
std::once_flag curl_init_once;

void InitCurlOnce() {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// True for an unbracketed IPv6 address, which a URL must put in brackets.
bool IsIpv6Literal(const std::string& host) {
  in6_addr addr;
  return host.find(':') != std::string::npos && inet_pton(AF_INET6, host.c_str(), &addr) == 1;
}

// OpenSSL's default trust store, with SSL_CERT_FILE / SSL_CERT_DIR taking precedence, as for
// every TLS client of the daemon.
std::string TrustFile() {
  const char* env = getenv(X509_get_default_cert_file_env());
  return env != nullptr && *env != '\0' ? env : X509_get_default_cert_file();
}

std::string TrustDir() {
  const char* env = getenv(X509_get_default_cert_dir_env());
  return env != nullptr && *env != '\0' ? env : X509_get_default_cert_dir();
}

// CR and LF end a request line or header line, and NUL ends the text libcurl is handed: any of
// them in a caller's (or a peer's) text would start a header or a whole request of its own.
const char LINE_BREAK_OR_NUL[] = {'\r', '\n', '\0'};

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(LINE_BREAK_OR_NUL, 0, sizeof(LINE_BREAK_OR_NUL)) != std::string::npos;
}

// Where a body kept in memory goes: the text, and how long it may grow.
struct BodyTarget {
  std::string* body;
  size_t limit;
  bool too_large;
};

// writeCallBack behind the cap: a chunk that would take the body past it aborts the transfer.
// Only this callback grows the body, so it never holds more than the cap.
size_t CappedBodyCallBack(void* buffer, size_t size, size_t nmemb, void* target) {
  BodyTarget* t = static_cast<BodyTarget*>(target);
  const size_t bytes = size * nmemb;
  if (bytes > t->limit - t->body->size()) {
    t->too_large = true;
    return bytes + 1;
  }
  return writeCallBack(buffer, size, nmemb, t->body);
}

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Reads the fixed-width fields of an HTTP date from left to right; every step checks one
// field and moves past it.
class HttpDateReader {
 public:
  explicit HttpDateReader(const std::string& text) : _text(text), _pos(0) {}

  // Exactly `count` decimal digits.
  bool Digits(size_t count, int* value) {
    if (_text.size() - _pos < count) return false;
    *value = 0;
    for (size_t i = 0; i < count; ++i) {
      char c = _text[_pos + i];
      if (c < '0' || c > '9') return false;
      *value = *value * 10 + (c - '0');
    }
    _pos += count;
    return true;
  }
  // The index of the three-letter name in `tab`, or -1.
  int Name(const char** tab, int n) {
    if (_text.size() - _pos < NAME_LEN) return -1;
    int index = find_char3(tab, n, _text.c_str() + _pos);
    if (index >= 0) _pos += NAME_LEN;
    return index;
  }
  bool Literal(const char* literal) {
    size_t n = strlen(literal);
    if (_text.compare(_pos, n, literal) != 0) return false;
    _pos += n;
    return true;
  }
  bool AtEnd() const { return _pos == _text.size(); }

 private:
  static const size_t NAME_LEN = 3;
  const std::string& _text;
  size_t _pos;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

bool IsHttpStatusOK(int status) {
  return status >= HTTP_STATUS_OK_FIRST && status <= HTTP_STATUS_OK_LAST;
}

size_t writeCallBack(void* buffer, size_t size, size_t nmemb, void* response_data) {
  const size_t bytes = size * nmemb;
  if (buffer == nullptr || response_data == nullptr) return bytes + 1;
  try {
    static_cast<std::string*>(response_data)->append(static_cast<const char*>(buffer), bytes);
  } catch (...) {
    return bytes + 1;
  }
  return bytes;
}

size_t DownloadCallback(void* pBuffer, size_t nSize, size_t nMemByte, void* pParam) {
  DownloadTarget* target = static_cast<DownloadTarget*>(pParam);
  if (pBuffer == nullptr || target == nullptr) return 0;
  // The first chunk of each request replaces what the file held, so no old bytes stay in
  // front of the new ones.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (target->started ? O_APPEND : O_TRUNC);
  int fd = open(target->path.c_str(), flags, DOWNLOAD_FILE_MODE);
  if (fd < 0) {
    BL_TRACE("open download file failed: path = %s, errno = %d", target->path.c_str(), errno);
    return 0;
  }
  target->started = true;
  const char* data = static_cast<const char*>(pBuffer);
  const size_t bytes = nSize * nMemByte;
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = write(fd, data + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || done < bytes) {
    BL_TRACE("write download file failed: path = %s, errno = %d", target->path.c_str(), errno);
    return 0;
  }
  return nMemByte;
}

size_t headerCallBack(void* buffer, size_t size, size_t nmemb, void* response_data) {
  const size_t bytes = size * nmemb;
  if (buffer == nullptr || response_data == nullptr) return bytes;
  try {
    std::string line(static_cast<const char*>(buffer), bytes);
    if (line.compare(0, strlen(STATUS_LINE_PREFIX), STATUS_LINE_PREFIX) == 0 ||
        (!line.empty() && line[0] == '\n')) {
      return bytes;
    }
    size_t colon = line.find(':');
    size_t end = line.find(HEADER_LINE_END);
    if (colon == std::string::npos || end == std::string::npos || end < colon) return bytes;
    size_t value_start = std::min(colon + HEADER_VALUE_OFFSET, end);
    (*static_cast<StringMap*>(response_data))[line.substr(0, colon)] =
        line.substr(value_start, end - value_start);
  } catch (...) {
  }
  return bytes;
}

curl_slist* newHeader(const StringMap& headers) {
  curl_slist* list = nullptr;
  for (const auto& entry : headers) {
    std::string line = entry.first + ":" + entry.second;
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = next;
  }
  return list;
}

void freeHeader(curl_slist* headers_list) {
  curl_slist_free_all(headers_list);
}

int find_char3(const char** tab, int n, const char* s) {
  if (tab == nullptr || s == nullptr) return -1;
  for (int i = 0; i < n; ++i) {
    if (tab[i] != nullptr && strncmp(tab[i], s, 3) == 0 && strnlen(s, 3) == 3) return i;
  }
  return -1;
}

BlHttpProxy::BlHttpProxy(const std::string& server, int port, bool https_enabled)
    : _port(port),
      _enable_https(https_enabled),
      _time_out(DEFAULT_TIME_OUT_SEC),
      _status_code(0),
      _response_code(0),
      _enable_follow_redirect(false),
      _head_type(DEFAULT_CONTENT_TYPE),
      _enable_digest(false),
      _max_body_size(DEFAULT_MAX_BODY_SIZE) {
  try {
    if (StartsWithNoCase(server, HTTP_SCHEME) || StartsWithNoCase(server, HTTPS_SCHEME)) {
      _server = server;
    } else if (!server.empty()) {
      // An IPv6 literal needs brackets in a URL, or its colons read as the port separator.
      std::string host = server;
      if (IsIpv6Literal(host)) host = "[" + host + "]";
      _server = (https_enabled ? HTTPS_SCHEME : HTTP_SCHEME) + host;
    }
    if (!_server.empty() && port != 0) _server += ":" + BlUtil::BlNumToString(port);
  } catch (...) {
    _server.clear();
  }
}

BlHttpProxy::~BlHttpProxy() {}

void BlHttpProxy::SetTimeOut(int seconds) {
  _time_out = seconds;
}

void BlHttpProxy::SetMaxBodySize(size_t bytes) {
  _max_body_size = bytes;
}

void BlHttpProxy::SetFollowRedirect(bool follow_redirect_enabled) {
  _enable_follow_redirect = follow_redirect_enabled;
}

void BlHttpProxy::SetDigest(bool digest_enabled, std::string userpwd) {
  _enable_digest = digest_enabled;
  _userpwd.swap(userpwd);
}

void BlHttpProxy::SetHeadType(std::string head_type) {
  _head_type.swap(head_type);
}

void BlHttpProxy::AddHeader(const std::string& key, const std::string& value) {
  if (HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) {
    // The value may be a credential: only the name is traced.
    BL_TRACE("AddHeader refused: CR, LF or NUL in header %s", key.c_str());
    _headers.erase(key);
    _refused_headers.insert(key);
    return;
  }
  _refused_headers.erase(key);
  _headers[key] = value;
}

void BlHttpProxy::AddParam(const std::string& key, const std::string& value) {
  _params[key] = value;
}

namespace {
std::string Lookup(const StringMap& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}
}  // namespace

std::string BlHttpProxy::GetHeaderValue(const std::string& key) const {
  return Lookup(_headers, key);
}

std::string BlHttpProxy::GetParamValue(const std::string& key) const {
  return Lookup(_params, key);
}

std::string BlHttpProxy::GetResponseHeaderValue(const std::string& key) const {
  return Lookup(_response_header, key);
}

std::string BlHttpProxy::Get(const std::string& relative_url) {
  return _SendRequest(HTTP_GET, relative_url, std::string(), std::string());
}

bool BlHttpProxy::GetFile(const std::string& relative_url, const std::string& path) {
  _SendRequest(HTTP_GET, relative_url, std::string(), path);
  return true;
}

std::string BlHttpProxy::Post(const std::string& relative_url, const std::string& params) {
  return _SendRequest(HTTP_POST, relative_url, params, std::string());
}

std::string BlHttpProxy::Put(const std::string& relative_url, const std::string& params) {
  return _SendRequest(HTTP_PUT, relative_url, params, std::string());
}

std::string BlHttpProxy::Delete(const std::string& relative_url, const std::string& params) {
  return _SendRequest(HTTP_DELETE, relative_url, params, std::string());
}

std::string BlHttpProxy::Head(const std::string& relative_url, const std::string& params) {
  return _SendRequest(HTTP_HEAD, relative_url, params, std::string());
}

std::string BlHttpProxy::_SendRequest(int http_method, const std::string& relative_url,
                                      const std::string& data, const std::string& local_path) {
  if (_server.empty()) return std::string();
  if (http_method <= HTTP_UNKOWN || http_method >= HTTP_MAX) http_method = HTTP_UNKOWN;
  std::string response;
  try {
    InitCurlOnce();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    const std::string url = _server + relative_url + _GetParamsString();
    AddHeader(CONTENT_TYPE_HEADER, _head_type);
    const char* refused = nullptr;
    if (!_refused_headers.empty()) {
      refused = "headers";
    } else if (HasLineBreakOrNul(url)) {
      refused = "url";
    } else if (_enable_digest && HasLineBreakOrNul(_userpwd)) {
      refused = "digest credentials";
    }
    if (refused != nullptr) {
      BL_TRACE("request refused: CR, LF or NUL in its %s", refused);
      BL_TRACE("url:%s", url.c_str());
      _status_code = _response_code = 0;
      return response;
    }
    // Every header as "name: value", in key order.
    curl_slist* lines = nullptr;
    bool lines_ok = true;
    for (const auto& entry : _headers) {
      std::string line = entry.first + ": " + entry.second;
      curl_slist* next = curl_slist_append(lines, line.c_str());
      if (next == nullptr) {
        lines_ok = false;
        break;
      }
      lines = next;
    }
    std::unique_ptr<curl_slist, SlistFree> header_list(lines);
    if (curl == nullptr || !lines_ok) {
      BL_TRACE("curl_easy_init failed");
      BL_TRACE("url:%s", url.c_str());
      _status_code = _response_code = 0;
      return response;
    }
    CURL* h = curl.get();
    DownloadTarget download;
    download.path = local_path;
    BodyTarget body = {&response, _max_body_size, false};
    const std::string trust_file = TrustFile();
    const std::string trust_dir = TrustDir();

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, HTTP_METHOD_NAMES[http_method]);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, trust_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, trust_dir.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerCallBack);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &_response_header);
    if (local_path.empty()) {
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CappedBodyCallBack);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
      // A body announced longer than the cap is refused before any of it is read (HEAD's
      // Content-Length describes a body that never comes).
      if (http_method != HTTP_HEAD) {
        const size_t announced_limit =
            std::min(_max_body_size, static_cast<size_t>(std::numeric_limits<curl_off_t>::max()));
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(announced_limit));
      }
    } else {
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DownloadCallback);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
    }
    // Only HTTP(S), also where a redirect leads.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, _enable_follow_redirect ? 1L : 0L);
    if (_enable_digest) {
      curl_easy_setopt(h, CURLOPT_USERPWD, _userpwd.c_str());
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // CURLOPT_TIMEOUT runs from the start of the request to its end: it bounds the whole of it.
    const long time_out = _time_out > 0 ? _time_out : DEFAULT_TIME_OUT_SEC;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, time_out);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, time_out);
    // POST and PUT always carry a length, so a server never waits for a body that is not
    // coming; libcurl copies the bytes (NUL bytes included).
    if (!data.empty() || http_method == HTTP_POST || http_method == HTTP_PUT) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, data.c_str());
    }
    if (http_method == HTTP_HEAD) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);

    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = 0;
    _response_code = static_cast<int>(code);
    _status_code = _response_code;
    curl.reset();

    if (rc != CURLE_OK) {
      BL_TRACE("curl_easy_perform failed with error %d:%s", static_cast<int>(rc),
               curl_easy_strerror(rc));
      BL_TRACE("url:%s", url.c_str());
      if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        // Part of a refused body is no answer: drop it, and the memory with it.
        BL_TRACE("response body longer than %zu bytes refused", _max_body_size);
        std::string().swap(response);
      }
      return response;
    }
    if (!IsHttpStatusOK(_status_code)) {
      BL_TRACE("IsHttpStatusOK failed:_status_code = %d", _status_code);
      BL_TRACE("response is : %s", response.c_str());
      BL_TRACE("url:%s", url.c_str());
      return response;
    }
    _status_code = 0;
  } catch (...) {
    BL_TRACE("http request failed: out of memory");
    _status_code = _response_code = 0;
  }
  return response;
}

std::string BlHttpProxy::_GetParamsString() const {
  if (_params.empty()) return std::string();
  std::string query = "?";
  for (auto it = _params.begin(); it != _params.end(); ++it) {
    if (it != _params.begin()) query += "&";
    query += UrlEncode(it->first, false) + "=" + UrlEncode(it->second, false);
  }
  return query;
}

std::string BlHttpProxy::UrlEncode(const std::string& str, bool encode_slash) {
  std::string out;
  for (unsigned char c : str) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~' || (c == '/' && !encode_slash);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%' + BlUtil::BlHexToString(&c, 1, true);
    }
  }
  return out;
}

int64_t BlHttpProxy::FromHttpTime(const std::string& time) {
  HttpDateReader in(time);
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  bool ok = in.Name(WEEKDAY_NAMES, WEEKDAY_COUNT) >= 0 && in.Literal(", ") &&
            in.Digits(DAY_DIGITS, &day) && in.Literal(" ") &&
            (month = in.Name(MONTH_NAMES, MONTH_COUNT)) >= 0 && in.Literal(" ") &&
            in.Digits(YEAR_DIGITS, &year) && in.Literal(" ") &&
            in.Digits(TIME_FIELD_DIGITS, &hour) && in.Literal(":") &&
            in.Digits(TIME_FIELD_DIGITS, &minute) && in.Literal(":") &&
            in.Digits(TIME_FIELD_DIGITS, &second) && in.Literal(" ") &&
            in.Literal(HTTP_DATE_ZONE) && in.AtEnd();
  if (!ok) return 0;
  return DaysFromCivil(year, month + 1, day) * SECONDS_PER_DAY + hour * SECONDS_PER_HOUR +
         minute * SECONDS_PER_MINUTE + second;
}

}  // namespace bl
