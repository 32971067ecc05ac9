// The service under test, started once per suite on a free loopback port with a scripted
// provider maker, and a client stub bound to it.
#ifndef SERVICE_TEST_SERVER_H
#define SERVICE_TEST_SERVER_H

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripted_provider.h"
#include "vmware/vmware_proxy_service.h"
#include "vsapi.grpc.pb.h"

namespace svctest {

const char* const LOOPBACK = "127.0.0.1";

// A started wrapper and a stub talking to it. Owns the wrapper.
struct TestServer {
  ScriptedMaker maker;
  std::unique_ptr<bs::vmware::VsProxyService> service;
  std::unique_ptr<vsapi::VsapiService::Stub> stub;

  // Makes and starts the wrapper on LOOPBACK, port 0; false (with a test failure) if it can't.
  bool Start() {
    bs::vmware::VsProxyService* made = nullptr;
    bs::BsStatus st = bs::vmware::MakeVsProxyService(LOOPBACK, 0, &maker, made);
    EXPECT_TRUE(st.Ok()) << st.String();
    if (st.Failure() || made == nullptr) return false;
    service.reset(made);
    st = service->Start();
    EXPECT_TRUE(st.Ok()) << st.String();
    if (st.Failure()) return false;
    stub = NewStub(service->BoundPort());
    return true;
  }

  // A stub on a channel of its own to `port`, with the caller-side settings in `args`.
  static std::unique_ptr<vsapi::VsapiService::Stub> NewStub(
      int port, const grpc::ChannelArguments& args = grpc::ChannelArguments()) {
    return vsapi::VsapiService::NewStub(
        grpc::CreateCustomChannel(std::string(LOOPBACK) + ":" + std::to_string(port),
                                  grpc::InsecureChannelCredentials(), args));
  }
};

// The endpoint record every test request carries, unless a test leaves it out.
inline vsapi::pSetVsphereReq Endpoint() {
  vsapi::pSetVsphereReq ep;
  ep.set_host("vc-7.example.test");
  ep.set_port(8443);
  ep.set_vsphere_url("https://ignored.example.test/sdk");
  ep.set_user_name("administrator@vsphere.local");
  ep.set_user_pwd("s3cret");
  return ep;
}

}  // namespace svctest

#endif  // SERVICE_TEST_SERVER_H
