// One-shot peers on loopback for the SOAP client: an HTTP peer that records the SOAP request a
// client sends and plays back a canned answer, for golden checks of request bodies; and a TLS
// peer that freezes mid-call, for the bounds of the client's waits.
#ifndef TESTS_VSPHERE_SOAP_CAPTURE_PEER_H
#define TESTS_VSPHERE_SOAP_CAPTURE_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A socket listening on 127.0.0.1 on a port of the system's choice, set in `*port`; -1 (with
// `*port` left alone) when that fails. The caller closes it.
inline int ListenOnLoopback(unsigned short* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// The length of the HTTP message at the start of `in` (headers and a body of Content-Length
// bytes), or npos while it is incomplete.
inline size_t HttpMessageLength(const std::string& in) {
  const size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return std::string::npos;
  const char key[] = "Content-Length: ";
  const size_t at = in.find(key);
  const size_t body = at != std::string::npos && at < end
                          ? std::strtoul(in.c_str() + at + sizeof(key) - 1, nullptr, 10)
                          : 0;
  return in.size() >= end + 4 + body ? end + 4 + body : std::string::npos;
}

// Accepts one HTTP request on 127.0.0.1, records it and answers with the given status and body.
class OneShotHttpPeer {
 public:
  OneShotHttpPeer(int status, std::string body) : _status(status), _body(std::move(body)) {
    _listen_fd = ListenOnLoopback(&_port);
    if (_port != 0) _thread = std::thread([this] { Serve(); });
  }

  ~OneShotHttpPeer() {
    if (_thread.joinable()) {
      shutdown(_listen_fd, SHUT_RDWR);  // unblocks accept() when no client came
      _thread.join();
    }
    if (_listen_fd >= 0) close(_listen_fd);
  }

  OneShotHttpPeer(const OneShotHttpPeer&) = delete;
  OneShotHttpPeer& operator=(const OneShotHttpPeer&) = delete;

  std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(_port) + "/sdk"; }
  bool Listening() const { return _port != 0; }

  // Valid once the client call has returned.
  const std::string& Headers() const { return _headers; }
  const std::string& Body() const { return _request_body; }

 private:
  void Serve() {
    int fd = accept(_listen_fd, nullptr, nullptr);
    if (fd < 0) return;
    std::string in;
    char buf[4096];
    while (HttpMessageLength(in) == std::string::npos) {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    const size_t end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      _headers = in.substr(0, end);
      _request_body = in.substr(end + 4);
    }
    std::string out = "HTTP/1.1 " + std::to_string(_status) +
                      (_status == 200 ? " OK" : " Internal Server Error") +
                      "\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: " +
                      std::to_string(_body.size()) + "\r\n\r\n" + _body;
    size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = write(fd, out.data() + sent, out.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(fd);
  }

  int _status;
  std::string _body;
  int _listen_fd = -1;
  unsigned short _port = 0;
  std::thread _thread;
  std::string _headers;
  std::string _request_body;
};

// Accepts one TLS connection on 127.0.0.1 with the given certificate and key (PEM files), reads
// one HTTP request and then freezes as a server that stopped mid-call: it sends `answer` (when
// not empty) and nothing more, no close notice and no end of the connection, until destroyed.
class FrozenTlsPeer {
 public:
  FrozenTlsPeer(const std::string& cert, const std::string& key, std::string answer)
      : _answer(std::move(answer)), _ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free) {
    if (_ctx == nullptr || SSL_CTX_use_certificate_chain_file(_ctx.get(), cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(_ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    _listen_fd = ListenOnLoopback(&_port);
    if (_port != 0) _thread = std::thread([this] { Serve(); });
  }

  ~FrozenTlsPeer() {
    {
      std::lock_guard<std::mutex> hold(_mutex);
      _released = true;
      if (_conn_fd >= 0) shutdown(_conn_fd, SHUT_RDWR);  // ends a read still waiting
    }
    _released_cv.notify_all();
    if (_thread.joinable()) {
      shutdown(_listen_fd, SHUT_RDWR);  // unblocks accept() when no client came
      _thread.join();
    }
    if (_listen_fd >= 0) close(_listen_fd);
  }

  FrozenTlsPeer(const FrozenTlsPeer&) = delete;
  FrozenTlsPeer& operator=(const FrozenTlsPeer&) = delete;

  int Port() const { return _port; }

  // True once a whole request was read (valid once the client call has returned).
  bool RequestRead() const {
    std::lock_guard<std::mutex> hold(_mutex);
    return _request_read;
  }

 private:
  void Serve() {
    const int fd = accept(_listen_fd, nullptr, nullptr);
    if (fd < 0) return;
    {
      std::lock_guard<std::mutex> hold(_mutex);
      _conn_fd = fd;
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(_ctx.get()), &SSL_free);
    if (ssl != nullptr && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
      std::string in;
      char buf[4096];
      while (HttpMessageLength(in) == std::string::npos) {
        const int n = SSL_read(ssl.get(), buf, sizeof(buf));
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      if (HttpMessageLength(in) != std::string::npos) {
        {
          std::lock_guard<std::mutex> hold(_mutex);
          _request_read = true;
        }
        if (!_answer.empty())
          SSL_write(ssl.get(), _answer.data(), static_cast<int>(_answer.size()));
        std::unique_lock<std::mutex> hold(_mutex);
        _released_cv.wait(hold, [this] { return _released; });
      }
    }
    // Gone without a close notice, as a server that stopped answering goes.
    std::lock_guard<std::mutex> hold(_mutex);
    _conn_fd = -1;
    close(fd);
  }

  std::string _answer;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> _ctx;
  int _listen_fd = -1;
  unsigned short _port = 0;
  std::thread _thread;
  mutable std::mutex _mutex;
  std::condition_variable _released_cv;
  bool _released = false;
  bool _request_read = false;
  int _conn_fd = -1;
};

// The content of the SOAP body of a message gSOAP wrote ("" when there is none).
inline std::string SoapBodyContent(const std::string& message) {
  const std::string open = "<SOAP-ENV:Body>";
  const std::string close = "</SOAP-ENV:Body>";
  size_t begin = message.find(open);
  size_t end = message.rfind(close);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
  begin += open.size();
  return message.substr(begin, end - begin);
}

#endif  // TESTS_VSPHERE_SOAP_CAPTURE_PEER_H
