#include "vmware/vmware_proxy_service.h"

#include <grpcpp/grpcpp.h>

#include "bs_string_helper.h"
#include "vmware_service.h"

namespace bs {
namespace vmware {

namespace {
// How long calls still open when the wrapper is destroyed may go on before they are cancelled.
const std::chrono::seconds DESTROY_SHUTDOWN_GRACE(5);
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
