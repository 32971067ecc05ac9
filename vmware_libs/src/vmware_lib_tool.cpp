// Address, endpoint, server thumbprint and command helpers of the vSphere library.
#include "vmware_lib_tool.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bl_util.h"
#include "vs_call_stop.h"
#include "vs_log.h"

namespace {

const int MAX_TCP_PORT = 65535;
const size_t SOCKET_IO_BUF_SIZE = 16 * 1024;  // one TLS record at most
const size_t EXEC_READ_BUF_SIZE = 1024;       // one piece of command output and its zero
const char HEX_DIGITS[] = "0123456789ABCDEF";
// How often a socket wait looks whether the process's close has passed its network deadline.
const std::chrono::milliseconds STOP_CHECK_INTERVAL(200);

using Clock = std::chrono::steady_clock;

// Owns one descriptor; closes it on every path.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : _fd(fd) {}
  ~ScopedFd() {
    if (_fd >= 0) close(_fd);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return _fd; }
  // Gives the descriptor up without closing it.
  int Release() {
    int fd = _fd;
    _fd = -1;
    return fd;
  }

 private:
  int _fd;
};

// Waits until `fd` is ready for `events` (or has an error to report), or until `deadline` or
// the close's network deadline passes (looked at every STOP_CHECK_INTERVAL).
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const Clock::time_point until = std::min(deadline, VsStopIoDeadline());
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p = {fd, events, 0};
    int rc = poll(&p, 1, static_cast<int>(std::min(left, STOP_CHECK_INTERVAL).count()));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

// A non-blocking TCP connection to the first address of `host` that accepts one before
// `deadline`; -1 when none does.
int ConnectTcp(const std::string& host, int port, Clock::time_point deadline) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  std::unique_ptr<struct addrinfo, decltype(&freeaddrinfo)> addrs(found, &freeaddrinfo);
  for (const struct addrinfo* ai = addrs.get(); ai != nullptr; ai = ai->ai_next) {
    ScopedFd fd(
        socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd.Get() < 0) continue;
    if (connect(fd.Get(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS || !WaitFor(fd.Get(), POLLOUT, deadline)) continue;
      int error = 0;
      socklen_t len = sizeof(error);
      if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) continue;
    }
    return fd.Release();
  }
  return -1;
}

// Sends everything the TLS engine has queued in `wbio`.
bool FlushToSocket(BIO* wbio, int fd, Clock::time_point deadline) {
  char buf[SOCKET_IO_BUF_SIZE];
  while (BIO_ctrl_pending(wbio) > 0) {
    int n = BIO_read(wbio, buf, sizeof(buf));
    if (n <= 0) return false;
    size_t sent = 0;
    while (sent < static_cast<size_t>(n)) {
      ssize_t rc = send(fd, buf + sent, static_cast<size_t>(n) - sent, MSG_NOSIGNAL);
      if (rc > 0) {
        sent += static_cast<size_t>(rc);
      } else if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
      } else {
        return false;
      }
    }
  }
  return true;
}

// Feeds the next bytes from the server to the TLS engine. False when the server closed the
// connection, on an error, or when nothing arrives before `deadline`.
bool ReadFromSocket(int fd, BIO* rbio, Clock::time_point deadline) {
  char buf[SOCKET_IO_BUF_SIZE];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n > 0) return BIO_write(rbio, buf, static_cast<int>(n)) == n;
    if (n == 0) return false;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!WaitFor(fd, POLLIN, deadline)) return false;
  }
}

// Makes the server's certificate name `host` (an address or a DNS name) the one the handshake
// checks, and names a DNS name to the server (SNI).
bool ExpectServerName(SSL* ssl, const std::string& host) {
  if (!ExpectCertificateName(SSL_get0_param(ssl), host)) return false;
  return VmwareIpTypeCheck(host) != IP_TYPE_NONE ||
         SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

// The verified certificate of the server, or null.
X509* VerifiedServerCertificate(SSL* ssl) {
  if (SSL_get_verify_result(ssl) != X509_V_OK) return nullptr;
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  return SSL_get1_peer_certificate(ssl);
#else
  return SSL_get_peer_certificate(ssl);
#endif
}

}  // namespace

std::string HostWithoutBrackets(const std::string& address) {
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

bool ExpectCertificateName(X509_VERIFY_PARAM* param, const std::string& address) {
  const std::string name = HostWithoutBrackets(address);
  if (VmwareIpTypeCheck(name) != IP_TYPE_NONE) {
    return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
}

std::string BuildSDKUrl(std::string vc_address, unsigned int port) {
  std::string host =
      VmwareIpTypeCheck(vc_address) == IP_TYPE_V6 ? "[" + vc_address + "]" : vc_address;
  return "https://" + host + ":" + bl::BlUtil::BlNumToString<unsigned int>(port) + "/sdk";
}

int VmwareIpTypeCheck(std::string ip) {
  unsigned char addr[sizeof(struct in6_addr)];
  if (inet_pton(AF_INET6, ip.c_str(), addr) == 1) return IP_TYPE_V6;
  if (inet_pton(AF_INET, ip.c_str(), addr) == 1) return IP_TYPE_V4;
  return IP_TYPE_NONE;
}

bool ExecCmd(const char* cmd, std::vector<std::string>& result) {
  VS_DEBUG("cmd = %s", cmd != nullptr ? cmd : "");
  std::unique_ptr<FILE, decltype(&pclose)> pipe(cmd != nullptr ? popen(cmd, "re") : nullptr,
                                                &pclose);
  if (pipe == nullptr) {
    int error = cmd != nullptr ? errno : EINVAL;
    VS_ERROR("popen failed! errno = %d", error);
    return false;
  }
  char buf[EXEC_READ_BUF_SIZE];
  while (fgets(buf, sizeof(buf), pipe.get()) != nullptr) {
    size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') buf[--len] = '\0';
    VS_DEBUG("%s", buf);
    result.emplace_back(buf, len);
  }
  return true;
}

std::string GetVcSslThumbprint(std::string vc_address, int port) {
  return GetVcSslThumbprint(vc_address, port, VS_SOAP_IO_TIMEOUT_SEC);
}

namespace {

// GetVcSslThumbprint without its close check.
std::string FetchThumbprint(const std::string& vc_address, int port, int timeout_sec) {
  const std::string host = HostWithoutBrackets(vc_address);
  if (host.empty()) return "";

  ScopedFd fd(ConnectTcp(host, port, Clock::now() + std::chrono::seconds(timeout_sec)));
  if (fd.Get() < 0) return "";

  // Trusted authorities: OpenSSL's default store, which SSL_CERT_FILE and SSL_CERT_DIR
  // override, as for the vim25 session. Verification cannot be turned off.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                        &SSL_CTX_free);
  if (ctx == nullptr || SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return "";
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
  if (ssl == nullptr || !ExpectServerName(ssl.get(), host)) return "";

  // The engine talks to memory buffers and this function moves the bytes, so every wait has
  // the handshake's deadline and no write can raise SIGPIPE.
  BIO* rbio = BIO_new(BIO_s_mem());
  BIO* wbio = BIO_new(BIO_s_mem());
  if (rbio == nullptr || wbio == nullptr) {
    BIO_free(rbio);
    BIO_free(wbio);
    return "";
  }
  SSL_set_bio(ssl.get(), rbio, wbio);  // the SSL object owns both from here
  SSL_set_connect_state(ssl.get());

  Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_sec);
  for (;;) {
    int rc = SSL_do_handshake(ssl.get());
    if (!FlushToSocket(wbio, fd.Get(), deadline)) return "";
    if (rc == 1) break;
    if (SSL_get_error(ssl.get(), rc) != SSL_ERROR_WANT_READ) return "";
    if (!ReadFromSocket(fd.Get(), rbio, deadline)) return "";
  }

  std::unique_ptr<X509, decltype(&X509_free)> cert(VerifiedServerCertificate(ssl.get()),
                                                   &X509_free);
  if (cert == nullptr) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (X509_digest(cert.get(), EVP_sha1(), digest, &digest_len) != 1 || digest_len == 0) {
    return "";
  }
  // "AB:CD:...": two upper-case digits per byte, a colon between bytes.
  std::string thumbprint;
  thumbprint.reserve(digest_len * 3);
  for (unsigned int i = 0; i < digest_len; ++i) {
    if (i > 0) thumbprint.push_back(':');
    thumbprint.push_back(HEX_DIGITS[digest[i] >> 4]);
    thumbprint.push_back(HEX_DIGITS[digest[i] & 0x0F]);
  }
  return thumbprint;
}

}  // namespace

std::string GetVcSslThumbprint(std::string vc_address, int port, int timeout_sec) {
  if (port <= 0 || port > MAX_TCP_PORT || timeout_sec <= 0) return "";
  const std::string thumbprint = FetchThumbprint(vc_address, port, timeout_sec);
  if (thumbprint.empty() && Clock::now() >= VsStopIoDeadline()) {
    VS_ERROR("GetVcSslThumbprint cut short: the process is closing! vc_address = %s",
             vc_address.c_str());
  }
  return thumbprint;
}

int ConnectVerifiedTls(SSL_CTX* ctx, const std::string& address, int port, int timeout_sec,
                       SSL** ssl_out) {
  const std::string host = HostWithoutBrackets(address);
  if (ctx == nullptr || ssl_out == nullptr || host.empty() || port <= 0 || port > MAX_TCP_PORT ||
      timeout_sec <= 0) {
    return -1;
  }
  ScopedFd fd(ConnectTcp(host, port, Clock::now() + std::chrono::seconds(timeout_sec)));
  if (fd.Get() < 0) return -1;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx), &SSL_free);
  if (ssl == nullptr || SSL_set_fd(ssl.get(), fd.Get()) != 1) return -1;
  // Servers that choose their certificate by name need it; addresses are never sent.
  if (VmwareIpTypeCheck(host) == IP_TYPE_NONE &&
      SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) {
    return -1;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_sec);
  for (;;) {
    ERR_clear_error();  // SSL_get_error reads this thread's error queue
    const int rc = SSL_connect(ssl.get());
    if (rc == 1) break;
    const int error = SSL_get_error(ssl.get(), rc);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0 || !WaitFor(fd.Get(), events, deadline)) return -1;
  }
  std::unique_ptr<X509, decltype(&X509_free)> cert(VerifiedServerCertificate(ssl.get()),
                                                   &X509_free);
  if (cert == nullptr) return -1;
  *ssl_out = ssl.release();
  return fd.Release();
}
