// Tests of the gRPC server wrapper: it listens where it is told (a free loopback port here),
// refuses a port that is taken, and closes within a bound while calls are still open.
#include "vmware/vmware_proxy_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service_test_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;
using svctest::Endpoint;
using svctest::ProviderScript;
using svctest::TestServer;

// A plain listening TCP socket on a free loopback port; closed on destruction.
class LoopbackListener {
 public:
  LoopbackListener() {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (_fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::listen(_fd, 1) == 0 &&
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      _port = ntohs(addr.sin_port);
    }
  }
  ~LoopbackListener() {
    if (_fd >= 0) ::close(_fd);
  }
  int Port() const { return _port; }

 private:
  int _fd = -1;
  int _port = 0;
};

grpc::Status EnableCbt(vsapi::VsapiService::Stub& stub, vsapi::pCommonError* resp) {
  vsapi::pEnableCbtReq req;
  req.set_uuid("uuid-cbt");
  *req.mutable_vsphere_info() = Endpoint();
  grpc::ClientContext ctx;
  ctx.set_deadline(system_clock::now() + seconds(10));
  return stub.gEnableCBT(&ctx, req, resp);
}

TEST(VsProxyServiceTest, ListensOnTheGivenAddressAndStopsListeningAfterStop) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  EXPECT_GT(server.service->BoundPort(), 0);

  vsapi::pCommonError resp;
  const grpc::Status st = EnableCbt(*server.stub, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(0, resp.err_code());
  EXPECT_EQ(1u, server.maker.Snapshot().calls.size());

  ASSERT_TRUE(server.service->Stop().Ok());
  EXPECT_FALSE(EnableCbt(*server.stub, &resp).ok()) << "still answering after Stop";
}

TEST(VsProxyServiceTest, TakenPortMakesStartFail) {
  TestServer first;
  ASSERT_TRUE(first.Start());
  LoopbackListener plain;
  ASSERT_GT(plain.Port(), 0);

  struct Holder {
    const char* name;
    int port;
  };
  // Another instance of the service (which binds the way we do) and a plain socket.
  const std::vector<Holder> holders = {{"another server", first.service->BoundPort()},
                                       {"plain socket", plain.Port()}};
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    svctest::ScriptedMaker maker;
    bs::vmware::VsProxyService* made = nullptr;
    ASSERT_TRUE(bs::vmware::MakeVsProxyService(svctest::LOOPBACK, h.port, &maker, made).Ok());
    std::unique_ptr<bs::vmware::VsProxyService> second(made);
    const bs::BsStatus st = second->Start();
    EXPECT_TRUE(st.Failure());
    EXPECT_EQ(BS_ERROR_NETWORK_ABNORMAL, st.ErrorCode());
    EXPECT_NE(std::string::npos, st.ErrorDesc().find(std::to_string(h.port))) << st.ErrorDesc();
    EXPECT_EQ(0, second->BoundPort());
    EXPECT_TRUE(second->Stop().Failure()) << "no server may remain after a failed Start";
  }

  vsapi::pCommonError resp;
  EXPECT_TRUE(EnableCbt(*first.stub, &resp).ok()) << "the holder keeps answering";
}

TEST(VsProxyServiceTest, OperationsOutOfOrderFailWithoutHarm) {
  svctest::ScriptedMaker maker;
  bs::vmware::VsProxyService* made = nullptr;
  ASSERT_TRUE(bs::vmware::MakeVsProxyService(svctest::LOOPBACK, 0, &maker, made).Ok());
  std::unique_ptr<bs::vmware::VsProxyService> service(made);
  EXPECT_EQ(BS_ERROR_BAD_STATUS, service->Stop().ErrorCode());
  EXPECT_EQ(BS_ERROR_BAD_STATUS, service->Shutdown(system_clock::now()).ErrorCode());
  ASSERT_TRUE(service->Start().Ok());
  EXPECT_EQ(BS_ERROR_BAD_STATUS, service->Start().ErrorCode()) << "a second Start";
}

// A read stream kept busy by its caller does not end on its own: the bounded shutdown must
// cancel it, its handler must leave the loop and release the reader, and Shutdown must return
// soon after its deadline.
TEST(VsProxyServiceTest, ShutdownEndsAnOpenStreamWithinItsDeadline) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  server.maker.Reset(ProviderScript());

  std::atomic<int> replies{0};
  grpc::Status stream_status;
  std::thread caller([&] {
    grpc::ClientContext ctx;
    ctx.set_deadline(system_clock::now() + seconds(60));
    auto stream = server.stub->gRead(&ctx);
    vsapi::pIoMeta first;
    first.mutable_option()->set_disk_path("[datastore1] vm/vm.vmdk");
    *first.mutable_vsphere_info() = Endpoint();
    if (stream->Write(first)) {
      for (int64_t offset = 0;; offset += 4096) {
        vsapi::pIoMeta m;
        m.set_startsector(offset);
        m.set_numsectors(4096);
        vsapi::pIoReadDataResp resp;
        if (!stream->Write(m) || !stream->Read(&resp)) break;
        ++replies;
      }
    }
    stream_status = stream->Finish();
  });

  const steady_clock::time_point wait_until = steady_clock::now() + seconds(10);
  while (replies < 3 && steady_clock::now() < wait_until)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_GE(replies.load(), 3) << "the stream never got going";

  const milliseconds grace(300);
  const steady_clock::time_point begin = steady_clock::now();
  EXPECT_TRUE(server.service->Shutdown(system_clock::now() + grace).Ok());
  const milliseconds took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - begin);
  EXPECT_LT(took, grace + seconds(3)) << "Shutdown overran its deadline";

  // Every handler has returned: the reader is released and no further read reaches it.
  const svctest::Journal at_return = server.maker.Snapshot();
  EXPECT_EQ(1, at_return.destroyed);
  EXPECT_EQ(1, at_return.deleted);
  caller.join();
  EXPECT_FALSE(stream_status.ok()) << "the caller's stream should have been cut";
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(at_return.reads.size(), server.maker.Snapshot().reads.size());
}

// Within the grace, a call that is already running finishes normally.
TEST(VsProxyServiceTest, ShutdownLetsARunningCallFinishWithinTheGrace) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  ProviderScript slow;
  slow.op_delay = milliseconds(300);
  server.maker.Reset(slow);

  grpc::Status call_status;
  vsapi::pCommonError resp;
  resp.set_err_code(-7);  // overwritten by a real reply
  std::thread caller([&] { call_status = EnableCbt(*server.stub, &resp); });

  const steady_clock::time_point wait_until = steady_clock::now() + seconds(10);
  while (server.maker.Snapshot().calls.empty() && steady_clock::now() < wait_until) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_EQ(1u, server.maker.Snapshot().calls.size()) << "the call never reached the provider";

  const steady_clock::time_point begin = steady_clock::now();
  EXPECT_TRUE(server.service->Shutdown(system_clock::now() + seconds(10)).Ok());
  EXPECT_LT(steady_clock::now() - begin, seconds(5)) << "Shutdown waited past the last call";
  caller.join();
  EXPECT_TRUE(call_status.ok()) << call_status.error_message();
  EXPECT_EQ(0, resp.err_code());
}

// A unary call whose caller gives up: the provider's wait, polling the call's stop check as a
// task wait does, sees it and ends, so the call's thread is free again.
TEST(VsProxyServiceTest, ProviderWaitSeesItsCallCancelled) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  ProviderScript waits;
  waits.op_waits_for_stop = true;
  waits.op_delay = seconds(20);
  server.maker.Reset(waits);

  vsapi::pEnableCbtReq req;
  req.set_uuid("uuid-cbt");
  *req.mutable_vsphere_info() = Endpoint();
  vsapi::pCommonError resp;
  grpc::ClientContext ctx;
  ctx.set_deadline(system_clock::now() + milliseconds(500));
  EXPECT_EQ(grpc::StatusCode::DEADLINE_EXCEEDED,
            server.stub->gEnableCBT(&ctx, req, &resp).error_code());

  const steady_clock::time_point until = steady_clock::now() + seconds(5);
  while (server.maker.Snapshot().ops_stopped == 0 && steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(1, server.maker.Snapshot().ops_stopped) << "the wait went on after its caller left";
}

TEST(VsProxyServiceTest, ThreadBoundIsSetBeforeStartOnly) {
  svctest::ScriptedMaker maker;
  bs::vmware::VsProxyService* made = nullptr;
  ASSERT_TRUE(bs::vmware::MakeVsProxyService(svctest::LOOPBACK, 0, &maker, made).Ok());
  std::unique_ptr<bs::vmware::VsProxyService> service(made);
  struct BoundCase {
    int threads;
    int32_t code;
  };
  const std::vector<BoundCase> before_start = {
      {bs::vmware::MIN_SERVER_THREADS - 1, BS_ERROR_PARAM},
      {bs::vmware::MIN_SERVER_THREADS, BS_ERROR_OK},
      {bs::vmware::DEFAULT_SERVER_THREADS * 4, BS_ERROR_OK}};
  for (const BoundCase& c : before_start) {
    EXPECT_EQ(c.code, service->SetMaxThreads(c.threads).ErrorCode()) << c.threads;
  }
  ASSERT_TRUE(service->Start().Ok());
  EXPECT_EQ(BS_ERROR_BAD_STATUS,
            service->SetMaxThreads(bs::vmware::MIN_SERVER_THREADS).ErrorCode());
}

}  // namespace
