// The gRPC server of the VMware proxy, as the process entry sees it: made for a listening
// address and port and a provider maker, started once, shut down at close.
//
// Typical use on the main thread:
//   bs::vmware::VsProxyService* service = nullptr;
//   bs::BsStatus st = bs::vmware::MakeVsProxyService("0.0.0.0", 6108, maker, service);
//   if (st.Ok()) st = service->Start();          // returns once the server listens
//   ...                                          // wait for a close signal
//   service->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
//   delete service;
//
// The gRPC library stays behind this header: it holds the server through a pointer to a
// forward-declared type and the service implementation likewise.
#ifndef VMWARE_PROXY_SERVICE_H
#define VMWARE_PROXY_SERVICE_H

#include <chrono>
#include <memory>
#include <string>

#include "bs_status.h"
#include "vmware/vmware_proxy_api.h"

namespace grpc {
class Server;
}  // namespace grpc

namespace bs {
namespace vmware {

class VsapiService;
class VsConnectionListener;

// Server threads when nobody says otherwise: one per open call (a disk stream holds its thread
// for the stream's whole length) for a proxy that serves many disks at once, plus the few that
// wait for new calls.
const int DEFAULT_SERVER_THREADS = 256;
// The fewest that serve anything: one waits for calls while another runs one.
const int MIN_SERVER_THREADS = 2;
// Descriptors one call may hold at a time (its SOAP connection, the thumbprint connection, the
// VDDK connection and disk, with room to spare): the open-file limit keeps this many per server
// thread for calls.
const int DESCRIPTORS_PER_CALL = 8;
// Descriptors for everything else: callers' connections and the process's own (standard
// streams, log files, gRPC's and VDDK's own).
const int CONNECTION_DESCRIPTORS = 1024;
// Of CONNECTION_DESCRIPTORS, those the process's own take; the rest is for connections.
const int OWN_DESCRIPTORS = 64;

// The server wrapper. Start, Stop, Shutdown and destruction are meant for one controlling
// thread (the process's main thread); Shutdown may run while calls are in progress on the
// server's own threads.
class VsProxyService {
 public:
  // Shuts the server down if it still runs (with a bounded grace, see Shutdown) before the
  // service implementation goes, so no call can reach a destroyed service.
  virtual ~VsProxyService() = default;

  // Builds the gRPC server (plain-text HTTP/2, the one service vsapi.VsapiService, synchronous
  // server threads under the bound of SetMaxThreads, keepalive pings every minute on a quiet
  // connection, dropped after 20 s without an answer) and starts it. Returns success once the
  // server is listening; it then answers calls on the gRPC library's threads.
  // The any-address ("0.0.0.0", "::" or empty) is served over IPv4 and IPv6 through one socket
  // (IPv4 alone on a kernel without IPv6); another host on every address it resolves to. The
  // start succeeds when at least one of them can be bound; each one that cannot (the IPv6
  // any-address taken by another program, say, so that IPv4 alone is served) is named with the
  // errno value of the failed step in a warning line of the log ("can't listen on [::]:6108,
  // errno = 98; listening on the other addresses only").
  // Connections are accepted by a thread of the wrapper and handed to the server. At most
  // MaxConnections(open-file limit at Start, thread bound) are open at once: one past that is
  // closed as soon as it is accepted, so callers' connections never take the descriptors that
  // calls need; and should the process still run out of descriptors, the thread waits a moment
  // and accepts again (gRPC's own accept loop would stop for good). A connection is accepted
  // once its caller has sent something, or after about 1 s when it sends nothing (so one reset
  // before it says a word is never seen), and dropped when it has not sent the HTTP/2 preface
  // and settings within 5 s after that. Only uncompressed messages are taken: a call whose
  // messages are compressed is refused (gRPC status UNIMPLEMENTED) before anything is inflated.
  // A failure status (code BS_ERROR_NETWORK_ABNORMAL, "listen failed!" with the address and the
  // errno value) when no address can be bound, the port being taken included; no server is kept
  // then. REQUIRES: not started before.
  virtual bs::BsStatus Start() = 0;

  // Bounds the threads the server may use (DEFAULT_SERVER_THREADS unless set). One thread
  // serves one call at a time and a thread or two wait for new calls; a call that arrives
  // while no thread is free is refused at once with gRPC status RESOURCE_EXHAUSTED, never
  // queued. Failure (BS_ERROR_PARAM) below MIN_SERVER_THREADS, or (BS_ERROR_BAD_STATUS) once
  // started; the bound is then unchanged.
  virtual bs::BsStatus SetMaxThreads(int max_threads) = 0;

  // Stops listening and waits, without a time limit, until the calls in progress have ended.
  // A failure (BS_ERROR_BAD_STATUS) when the server was never started.
  virtual bs::BsStatus Stop() = 0;

  // Stops listening; calls in progress may go on until `deadline`, after which every call
  // still open is cancelled (its stream reads and writes fail, which ends the handler's loop).
  // Returns once every handler has returned: from then on no handler touches a provider,
  // reader or writer. A handler that is inside a provider operation when the call is cancelled
  // finishes that one operation first. A failure (BS_ERROR_BAD_STATUS) when never started.
  virtual bs::BsStatus Shutdown(std::chrono::system_clock::time_point deadline) = 0;

  // The TCP port the server listens on after a successful Start (the one the system chose when
  // port 0 was asked for); 0 before.
  virtual int BoundPort() const = 0;
};

// The implementation behind VsProxyService. Not copyable.
class VsProxyServiceImpl : public VsProxyService {
 public:
  VsProxyServiceImpl();
  ~VsProxyServiceImpl() override;

  VsProxyServiceImpl(const VsProxyServiceImpl&) = delete;
  VsProxyServiceImpl& operator=(const VsProxyServiceImpl&) = delete;

  // Sets the listening address "host:port" (an IPv6 host goes in square brackets, "[::1]")
  // and creates the service implementation around `maker`, which is borrowed: it must outlive
  // this object. Always succeeds.
  bs::BsStatus Init(const std::string& host, int port, VsPorxyApiMaker* maker);

  bs::BsStatus Start() override;
  bs::BsStatus SetMaxThreads(int max_threads) override;
  bs::BsStatus Stop() override;
  bs::BsStatus Shutdown(std::chrono::system_clock::time_point deadline) override;
  int BoundPort() const override { return _bound_port; }

 private:
  std::string _host;                       // listening address: host, a colon, port
  std::string _bind_host;                  // the host part of it, as Init was given it
  int _bind_port = 0;                      // the port part of it
  std::unique_ptr<grpc::Server> _server;   // the running server; empty until Start succeeds
  std::unique_ptr<VsapiService> _service;  // the handlers; created by Init
  std::unique_ptr<VsConnectionListener> _listener;  // accepts for _server; empty until Start
  int _bound_port = 0;                              // port actually bound by Start
  int _max_threads = DEFAULT_SERVER_THREADS;
};

// How many callers' connections may be open at once when the open-file limit is `open_files`
// and the server has `max_threads` threads: the descriptors that DESCRIPTORS_PER_CALL per
// thread leave (but at least a quarter of the limit, and at most CONNECTION_DESCRIPTORS), less
// OWN_DESCRIPTORS (or half of them, when they are fewer than twice that). 960 for a limit of
// at least 1024 + 8 per thread. Always at least 1.
int MaxConnections(unsigned long long open_files, int max_threads);

// Makes a wrapper listening on `host`:`port` (0.0.0.0 and 6108 for the daemon; tests pass a
// loopback address and port 0) whose handlers make their providers with `maker` (borrowed: it
// must outlive the wrapper). On success `svc` holds the new wrapper, owned by the caller, not
// yet started; on failure `svc` is left unchanged.
bs::BsStatus MakeVsProxyService(const std::string& host, int port, VsPorxyApiMaker* maker,
                                VsProxyService*& svc);

}  // namespace vmware
}  // namespace bs

#endif  // VMWARE_PROXY_SERVICE_H
