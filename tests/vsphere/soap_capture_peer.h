// A one-shot HTTP peer on loopback that records the SOAP request a client sends and plays back
// a canned answer, for golden checks of request bodies.
#ifndef TESTS_VSPHERE_SOAP_CAPTURE_PEER_H
#define TESTS_VSPHERE_SOAP_CAPTURE_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Accepts one HTTP request on 127.0.0.1, records it and answers with the given status and body.
class OneShotHttpPeer {
 public:
  OneShotHttpPeer(int status, std::string body) : _status(status), _body(std::move(body)) {
    _listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (_listen_fd < 0 || bind(_listen_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(_listen_fd, 1) != 0 ||
        getsockname(_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    _port = ntohs(addr.sin_port);
    _thread = std::thread([this] { Serve(); });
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
    size_t body_start = std::string::npos;
    size_t content_length = 0;
    for (;;) {
      if (body_start != std::string::npos && in.size() >= body_start + content_length) break;
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      if (body_start == std::string::npos) {
        size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        body_start = end + 4;
        _headers = in.substr(0, end);
        const char key[] = "Content-Length: ";
        size_t at = _headers.find(key);
        if (at != std::string::npos) {
          content_length = std::strtoul(_headers.c_str() + at + sizeof(key) - 1, nullptr, 10);
        }
      }
    }
    if (body_start != std::string::npos) _request_body = in.substr(body_start);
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
