// Tests of the gRPC server wrapper: it listens where it is told (a free loopback port here),
// refuses a port that is taken, closes within a bound while calls are still open, drops
// connections that never speak HTTP/2 and refuses compressed messages without inflating them.
#include "vmware/vmware_proxy_service.h"

#include <arpa/inet.h>
#include <grpc/byte_buffer.h>
#include <grpc/grpc.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service_test_server.h"
#include "test_ports.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;
using svctest::Endpoint;
using svctest::ProviderScript;
using svctest::TestServer;

// Where a PlainListener listens: the IPv4 loopback address or the IPv4 any-address.
enum class PlainAt { IPV4_LOOPBACK, IPV4_ANY };

// A plain listening TCP socket on a free port; closed on destruction.
class PlainListener {
 public:
  explicit PlainListener(PlainAt at) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(at == PlainAt::IPV4_ANY ? INADDR_ANY : INADDR_LOOPBACK);
    if (_fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::listen(_fd, 1) == 0 &&
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      _port = ntohs(addr.sin_port);
    }
  }
  ~PlainListener() {
    if (_fd >= 0) ::close(_fd);
  }
  int Port() const { return _port; }

 private:
  int _fd = -1;
  int _port = 0;
};

// A TCP connection to `port` on loopback; -1 when it cannot be made.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A gzip stream that inflates to `inflated` zero bytes, made in pieces so the whole never sits
// in memory.
std::string GzipOfZeros(size_t inflated) {
  z_stream z{};
  const int GZIP_WINDOW_BITS = 15 + 16;  // the largest window, with a gzip header
  const int MEMORY_LEVEL = 8;
  EXPECT_EQ(Z_OK, deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, MEMORY_LEVEL,
                               Z_DEFAULT_STRATEGY));
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> out(1 << 16);
  std::string gz;
  size_t left = inflated;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const size_t piece = std::min(left, zeros.size());
    left -= piece;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      gz.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return gz;
}

// One unary call of `method` whose request is `gzipped`, sent as it is with the gzip flag set
// (the C++ stub would compress a whole message itself), through gRPC's core API. The call's
// status code.
grpc_status_code CallWithGzippedRequest(int port, const std::string& method,
                                        const std::string& gzipped) {
  grpc_init();
  grpc_channel_credentials* creds = grpc_insecure_credentials_create();
  grpc_channel* channel =
      grpc_channel_create(("127.0.0.1:" + std::to_string(port)).c_str(), creds, nullptr);
  grpc_channel_credentials_release(creds);
  grpc_completion_queue* cq = grpc_completion_queue_create_for_pluck(nullptr);
  const gpr_timespec deadline =
      gpr_time_add(gpr_now(GPR_CLOCK_REALTIME), gpr_time_from_seconds(30, GPR_TIMESPAN));
  grpc_slice method_slice = grpc_slice_from_copied_string(method.c_str());
  grpc_call* call = grpc_channel_create_call(channel, nullptr, GRPC_PROPAGATE_DEFAULTS, cq,
                                             method_slice, nullptr, deadline, nullptr);
  grpc_slice data = grpc_slice_from_copied_buffer(gzipped.data(), gzipped.size());
  grpc_byte_buffer* request = grpc_raw_compressed_byte_buffer_create(&data, 1, GRPC_COMPRESS_GZIP);
  grpc_metadata encoding{};
  encoding.key = grpc_slice_from_static_string(GRPC_COMPRESSION_REQUEST_ALGORITHM_MD_KEY);
  encoding.value = grpc_slice_from_static_string("gzip");
  grpc_metadata_array initial, trailing;
  grpc_metadata_array_init(&initial);
  grpc_metadata_array_init(&trailing);
  grpc_byte_buffer* reply = nullptr;
  grpc_status_code status = GRPC_STATUS_UNKNOWN;
  grpc_slice details = grpc_empty_slice();

  grpc_op ops[6] = {};
  ops[0].op = GRPC_OP_SEND_INITIAL_METADATA;
  ops[0].data.send_initial_metadata.count = 1;
  ops[0].data.send_initial_metadata.metadata = &encoding;
  ops[1].op = GRPC_OP_SEND_MESSAGE;
  ops[1].data.send_message.send_message = request;
  ops[2].op = GRPC_OP_SEND_CLOSE_FROM_CLIENT;
  ops[3].op = GRPC_OP_RECV_INITIAL_METADATA;
  ops[3].data.recv_initial_metadata.recv_initial_metadata = &initial;
  ops[4].op = GRPC_OP_RECV_MESSAGE;
  ops[4].data.recv_message.recv_message = &reply;
  ops[5].op = GRPC_OP_RECV_STATUS_ON_CLIENT;
  ops[5].data.recv_status_on_client.trailing_metadata = &trailing;
  ops[5].data.recv_status_on_client.status = &status;
  ops[5].data.recv_status_on_client.status_details = &details;
  void* const tag = &status;
  EXPECT_EQ(GRPC_CALL_OK, grpc_call_start_batch(call, ops, 6, tag, nullptr));
  const grpc_event done = grpc_completion_queue_pluck(
      cq, tag, gpr_time_add(deadline, gpr_time_from_seconds(5, GPR_TIMESPAN)), nullptr);
  EXPECT_EQ(GRPC_OP_COMPLETE, done.type);

  if (reply != nullptr) grpc_byte_buffer_destroy(reply);
  grpc_slice_unref(details);
  grpc_metadata_array_destroy(&initial);
  grpc_metadata_array_destroy(&trailing);
  grpc_byte_buffer_destroy(request);
  grpc_slice_unref(data);
  grpc_call_unref(call);
  grpc_slice_unref(method_slice);
  grpc_completion_queue_shutdown(cq);
  grpc_completion_queue_destroy(cq);
  grpc_channel_destroy(channel);
  grpc_shutdown();
  return status;
}

// A value of this process's /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

grpc::Status EnableCbt(vsapi::VsapiService::Stub& stub, vsapi::pCommonError* resp) {
  vsapi::pEnableCbtReq req;
  req.set_uuid("uuid-cbt");
  *req.mutable_vsphere_info() = Endpoint();
  grpc::ClientContext ctx;
  ctx.set_deadline(system_clock::now() + seconds(10));
  return stub.gEnableCBT(&ctx, req, resp);
}

// Whether the server at `host`:`port` answers a call, on a channel of its own.
bool Answers(const std::string& host, int port) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto stub = vsapi::VsapiService::NewStub(grpc::CreateCustomChannel(
      host + ":" + std::to_string(port), grpc::InsecureChannelCredentials(), args));
  vsapi::pCommonError resp;
  return EnableCbt(*stub, &resp).ok();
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

// The any-address, however written, takes calls over IPv4 and IPv6 (one socket, as gRPC bound
// it); a numeric address takes them on its own family only.
TEST(VsProxyServiceTest, ListensOnBothFamiliesForTheAnyAddress) {
  struct HostCase {
    const char* host;
    bool over_ipv4;
    bool over_ipv6;
  };
  const std::vector<HostCase> cases = {{"0.0.0.0", true, true},    {"", true, true},
                                       {"::", true, true},         {"[::]", true, true},
                                       {"127.0.0.1", true, false}, {"[::1]", false, true}};
  for (const HostCase& c : cases) {
    SCOPED_TRACE(std::string("host '") + c.host + "'");
    svctest::ScriptedMaker maker;
    bs::vmware::VsProxyService* made = nullptr;
    ASSERT_TRUE(bs::vmware::MakeVsProxyService(c.host, 0, &maker, made).Ok());
    std::unique_ptr<bs::vmware::VsProxyService> service(made);
    const bs::BsStatus st = service->Start();
    ASSERT_TRUE(st.Ok()) << st.String();
    EXPECT_EQ(c.over_ipv4, Answers("127.0.0.1", service->BoundPort()));
    EXPECT_EQ(c.over_ipv6, Answers("[::1]", service->BoundPort()));
  }
}

// Listening succeeds where one address can be bound: with the port taken for IPv6 alone, the
// any-address is served over IPv4.
TEST(VsProxyServiceTest, AnyAddressListensOverIPv4WhenIPv6IsTaken) {
  test_fixtures::IPv6OnlyTakenPort held;
  ASSERT_GT(held.Port(), 0);
  svctest::ScriptedMaker maker;
  bs::vmware::VsProxyService* made = nullptr;
  ASSERT_TRUE(bs::vmware::MakeVsProxyService("0.0.0.0", held.Port(), &maker, made).Ok());
  std::unique_ptr<bs::vmware::VsProxyService> service(made);
  const bs::BsStatus st = service->Start();
  ASSERT_TRUE(st.Ok()) << st.String();
  EXPECT_EQ(held.Port(), service->BoundPort());
  EXPECT_TRUE(Answers("127.0.0.1", held.Port()));
}

TEST(VsProxyServiceTest, TakenPortMakesStartFail) {
  TestServer first;
  ASSERT_TRUE(first.Start());
  PlainListener plain(PlainAt::IPV4_LOOPBACK);
  ASSERT_GT(plain.Port(), 0);

  PlainListener plain_any(PlainAt::IPV4_ANY);
  ASSERT_GT(plain_any.Port(), 0);

  struct Holder {
    const char* name;
    const char* host;  // where the second server is to listen
    int port;
  };
  // Another instance of the service (which binds the way we do) and plain sockets; the
  // any-address is taken for IPv6 too by a socket on every IPv4 address.
  const std::vector<Holder> holders = {
      {"another server", svctest::LOOPBACK, first.service->BoundPort()},
      {"plain socket", svctest::LOOPBACK, plain.Port()},
      {"plain socket on every IPv4 address", "0.0.0.0", plain_any.Port()}};
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    svctest::ScriptedMaker maker;
    bs::vmware::VsProxyService* made = nullptr;
    ASSERT_TRUE(bs::vmware::MakeVsProxyService(h.host, h.port, &maker, made).Ok());
    std::unique_ptr<bs::vmware::VsProxyService> second(made);
    const bs::BsStatus st = second->Start();
    EXPECT_TRUE(st.Failure());
    EXPECT_EQ(BS_ERROR_NETWORK_ABNORMAL, st.ErrorCode());
    EXPECT_NE(std::string::npos, st.ErrorDesc().find("listen failed!")) << st.ErrorDesc();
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

// A connection that never sends the HTTP/2 preface is closed by the server within a few
// seconds (whatever the server itself sends first is read and dropped), so that silent
// connections cannot pile up.
TEST(VsProxyServiceTest, SilentConnectionIsDroppedWithinSeconds) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const int fd = ConnectLoopback(server.service->BoundPort());
  ASSERT_GE(fd, 0);
  const steady_clock::time_point begin = steady_clock::now();
  const steady_clock::time_point give_up = begin + seconds(20);
  bool closed = false;
  while (!closed && steady_clock::now() < give_up) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buf[256];
    closed = ::recv(fd, buf, sizeof(buf), 0) <= 0;
  }
  ::close(fd);
  ASSERT_TRUE(closed) << "still open after 20 s";
  EXPECT_LT(steady_clock::now() - begin, seconds(12));

  vsapi::pCommonError resp;
  const grpc::Status st = EnableCbt(*server.stub, &resp);
  EXPECT_TRUE(st.ok()) << st.error_message();
}

// Compressed requests are refused before they are inflated: four at once, each a few hundred
// KiB on the wire that would inflate to 64 MiB, leave the peak resident memory about where it
// was.
TEST(VsProxyServiceTest, CompressedRequestIsRefusedWithoutInflating) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const size_t INFLATED = size_t(64) << 20;
  const std::string gzipped = GzipOfZeros(INFLATED);
  ASSERT_LT(gzipped.size(), INFLATED / 256);

  // Peak resident memory from here on: writing 5 to clear_refs resets it to the current size.
  ASSERT_TRUE(static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"));
  const long before_kib = StatusKib("VmHWM");
  ASSERT_GT(before_kib, 0);

  const int CALLS = 4;
  std::vector<grpc_status_code> codes(CALLS, GRPC_STATUS_OK);
  std::vector<std::thread> callers;
  const int port = server.service->BoundPort();
  for (int i = 0; i < CALLS; ++i) {
    callers.emplace_back([&, i] {
      codes[i] = CallWithGzippedRequest(port, "/vsapi.VsapiService/gEnableCBT", gzipped);
    });
  }
  for (std::thread& t : callers) t.join();
  for (int i = 0; i < CALLS; ++i) {
    EXPECT_EQ(GRPC_STATUS_UNIMPLEMENTED, codes[i]) << "call " << i;
  }
  const long grown_kib = StatusKib("VmHWM") - before_kib;
  EXPECT_LT(grown_kib, 32 * 1024) << "KiB more at the peak";
  EXPECT_TRUE(server.maker.Snapshot().calls.empty()) << "a compressed request reached the provider";

  // Uncompressed calls go on as before.
  vsapi::pCommonError resp;
  const grpc::Status st = EnableCbt(*server.stub, &resp);
  EXPECT_TRUE(st.ok()) << st.error_message();
}

// The connection bound leaves the calls their descriptors whatever the open-file limit.
TEST(VsProxyServiceTest, ConnectionBoundFollowsTheOpenFileLimit) {
  struct BoundCase {
    unsigned long long open_files;
    int threads;
    int want;
  };
  const std::vector<BoundCase> cases = {
      {1024 + 8 * 256, 256, 960},  // the limit the daemon sets for its default threads
      {1 << 20, 256, 960},         // a higher limit: no more connections
      {RLIM_INFINITY, 256, 960},   // no limit at all
      {256, 4, 256 - 32 - 64},     // low: what the calls leave, less the process's own
      {2048, 256, 2048 / 4 - 64},  // too low for the threads: a quarter for connections
      {64, 2, 24},                 // tiny: half of what is left after the calls
      {0, 2, 1}};
  for (const BoundCase& c : cases) {
    EXPECT_EQ(c.want, bs::vmware::MaxConnections(c.open_files, c.threads))
        << c.open_files << " files, " << c.threads << " threads";
  }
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
