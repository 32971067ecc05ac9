#include "vmware/vmware_proxy_service.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/resource_quota.h>

#include "bs_string_helper.h"
#include "vmware_service.h"

namespace bs {
namespace vmware {

namespace {
// How long calls still open when the wrapper is destroyed may go on before they are cancelled.
const std::chrono::seconds DESTROY_SHUTDOWN_GRACE(5);

// Keepalive pings from the server, so that a caller that vanished without closing its
// connection (host down, network cut) is found and its calls cancelled: a ping after a minute
// without traffic, the connection dropped when its answer does not come within 20 s. Pings go
// on while calls are open but quiet (an idle disk stream sends nothing) and on connections
// without calls, whose descriptors a vanished caller would otherwise hold for good.
const int KEEPALIVE_TIME_MS = 60 * 1000;
const int KEEPALIVE_TIMEOUT_MS = 20 * 1000;
const int PINGS_WITHOUT_DATA_UNLIMITED = 0;
// Largest HTTP/2 frame callers may send us (1 MiB; the protocol's default is 16 KiB): a write
// stream's 1 MiB range then arrives in a frame or two instead of 64, each parsed and handed on
// separately.
const int MAX_RECEIVE_FRAME_SIZE = 1 << 20;
}  // namespace

VsProxyServiceImpl::VsProxyServiceImpl() = default;

VsProxyServiceImpl::~VsProxyServiceImpl() {
  // The server goes first, so that no call can reach the service once it is deleted.
  if (_server) {
    _server->Shutdown(std::chrono::system_clock::now() + DESTROY_SHUTDOWN_GRACE);
    _server.reset();
  }
  _service.reset();
}

bs::BsStatus VsProxyServiceImpl::Init(const std::string& host, int port, VsPorxyApiMaker* maker) {
  _host = bs::string_helper::sprintf("%s:%u", host.c_str(), static_cast<unsigned>(port));
  _service.reset(new VsapiService(maker));
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::Start() {
  if (_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server already started.");
  if (!_service) return bs::BsStatus(BS_ERROR_BAD_STATUS, "service not initialised.");

  grpc::ServerBuilder builder;
  int bound_port = 0;
  builder.AddListeningPort(_host, grpc::InsecureServerCredentials(), &bound_port);
  // gRPC binds with SO_REUSEPORT by default on Linux, which would let a second daemon share a
  // port that is already in use; a taken port must make Start fail instead.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, KEEPALIVE_TIME_MS);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, KEEPALIVE_TIMEOUT_MS);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, PINGS_WITHOUT_DATA_UNLIMITED);
  // Every call holds one server thread for its whole length: the quota bounds them, and a call
  // that finds none free is refused at once with RESOURCE_EXHAUSTED instead of waiting.
  grpc::ResourceQuota quota("vsapi_server_threads");
  quota.SetMaxThreads(_max_threads);
  builder.SetResourceQuota(quota);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_FRAME_SIZE, MAX_RECEIVE_FRAME_SIZE);
  builder.RegisterService(_service.get());
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || bound_port == 0) {
    // Nothing listens: the address could not be bound (port taken, address not local, bad
    // syntax). A server without a bound port is dropped as well.
    if (server) server->Shutdown(std::chrono::system_clock::now());
    return bs::BsStatus(BS_ERROR_NETWORK_ABNORMAL, "BuildAndStart failed! host = %s",
                        _host.c_str());
  }
  _server = std::move(server);
  _bound_port = bound_port;
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::SetMaxThreads(int max_threads) {
  if (_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server already started.");
  if (max_threads < MIN_SERVER_THREADS) {
    return bs::BsStatus(BS_ERROR_PARAM, "max threads %d below %d.", max_threads,
                        MIN_SERVER_THREADS);
  }
  _max_threads = max_threads;
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::Stop() {
  if (!_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server not started.");
  _server->Shutdown();
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::Shutdown(std::chrono::system_clock::time_point deadline) {
  if (!_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server not started.");
  // Waits for the open calls until the deadline, cancels the rest, then waits for every server
  // thread to leave its handler.
  _server->Shutdown(deadline);
  return bs::BsStatusOk;
}

bs::BsStatus MakeVsProxyService(const std::string& host, int port, VsPorxyApiMaker* maker,
                                VsProxyService*& svc) {
  VsProxyServiceImpl* impl = new VsProxyServiceImpl();
  const bs::BsStatus status = impl->Init(host, port, maker);
  if (status.Failure()) {
    delete impl;
    return status;
  }
  svc = impl;
  return bs::BsStatusOk;
}

}  // namespace vmware
}  // namespace bs
