// The daemon as a process: start-up lines, close on SIGTERM (with streams open, a task that
// never ends, a vCenter that stops answering, right after bursts of streams, with standard error
// blocked), the bound on its threads and connections, connections reset by their callers, both
// address families, addresses it cannot listen on, and a port that is already taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "proxy_e2e.h"
#include "vmware/vmware_proxy_service.h"
#include "vmware/vs_grpc_log.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using test_fixtures::Context;

// How long a close may take whatever the handlers wait on: the daemon's 5 s grace, the 2 s that
// network waits get after it, and slack for a loaded machine.
const seconds CLOSE_BOUND(12);
// How long the tests let a close run before they kill the daemon and call it a failure.
const seconds CLOSE_PATIENCE(30);
// The size the tests give the disk they read: one range of 64 KiB.
const off_t DISK_SIZE = 64 << 10;

bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Waits up to `patience` for `text` in the daemon's log files.
bool LogShows(const test_fixtures::ProxyDaemon& daemon, const std::string& text,
              milliseconds patience) {
  const steady_clock::time_point until = steady_clock::now() + patience;
  for (;;) {
    if (daemon.Logs().find(text) != std::string::npos) return true;
    if (steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(100));
  }
}

// Occurrences of `text` in `lines`.
size_t CountOf(const std::string& lines, const std::string& text) {
  size_t count = 0;
  for (size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + 1)) {
    ++count;
  }
  return count;
}

// Starts a simulator and the daemon, and gives the first machine's disk (`uuid`, `path`)
// DISK_SIZE bytes. False, with `error`, when any step fails.
bool StartWithDisk(test_fixtures::ProxyUnderTest& proxy, std::string* uuid, std::string* path,
                   std::string* error) {
  if (!proxy.Start(test_fixtures::VcsimOptions(), {}, error)) return false;
  *uuid = proxy.sim->info().vms[0].uuid;
  *path = test_fixtures::DiskPathOf(proxy, *uuid);
  if (!test_fixtures::GrowDisk(proxy, *path, DISK_SIZE)) {
    *error = "cannot grow the disk behind '" + *path + "'";
    return false;
  }
  return true;
}

// Starts `daemon` on `port` (0: one picked for it) with `env`, no simulator and a VDDK stand-in
// that serves no disks; as ProxyDaemon::Start.
bool StartWithoutDisks(test_fixtures::ProxyDaemon& daemon, int port, std::string* error,
                       std::map<std::string, std::string> env = {}) {
  const test_fixtures::TestCerts* certs = test_fixtures::GetTestCerts(error);
  if (certs == nullptr) return false;
  const std::string vddk_config = certs->dir + "/no-datastores.conf";
  std::ofstream(vddk_config) << "# no datastores\n";
  env["VDDK_STANDIN_CONFIG"] = vddk_config;
  return daemon.Start(VMWARE_PROXY_EXE, env, error, port);
}

grpc::Status GetVmSize(test_fixtures::ProxyUnderTest& proxy, const std::string& uuid,
                       vsapi::pGetVmSizeResp* resp, int seconds = 60) {
  vsapi::pGetVmSizeReq req;
  req.set_uuid(uuid);
  proxy.Fill(req.mutable_vsphere_info());
  return proxy.daemon->Stub().gGetVmSize(Context(seconds).get(), req, resp);
}

// GetVmSize over a channel of its own (not sharing the daemon fixture's connection) to the
// daemon's port at `host`.
grpc::Status GetVmSizeOnNewChannel(test_fixtures::ProxyUnderTest& proxy, const std::string& host,
                                   const std::string& uuid, vsapi::pGetVmSizeResp* resp) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto stub = vsapi::VsapiService::NewStub(grpc::CreateCustomChannel(
      host + ":" + std::to_string(proxy.daemon->Port()), grpc::InsecureChannelCredentials(), args));
  vsapi::pGetVmSizeReq req;
  req.set_uuid(uuid);
  proxy.Fill(req.mutable_vsphere_info());
  return stub->gGetVmSize(Context(30).get(), req, resp);
}

// GetVmSize, asked again while the daemon refuses it for want of a free thread (for up to 5 s:
// a handler that has just ended may still be logging out).
grpc::Status GetVmSizeOnceServed(test_fixtures::ProxyUnderTest& proxy, const std::string& uuid,
                                 vsapi::pGetVmSizeResp* resp) {
  const steady_clock::time_point until = steady_clock::now() + seconds(5);
  for (;;) {
    resp->Clear();
    const grpc::Status status = GetVmSize(proxy, uuid, resp);
    if (status.error_code() != grpc::StatusCode::RESOURCE_EXHAUSTED ||
        steady_clock::now() >= until) {
      return status;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
}

grpc::Status PowerOff(test_fixtures::ProxyUnderTest& proxy, const std::string& uuid,
                      vsapi::pCommonError* resp, int seconds) {
  vsapi::pVmuuidReq req;
  req.set_vm_uuid(uuid);
  proxy.Fill(req.mutable_vsphere_info());
  return proxy.daemon->Stub().gPowerOffVM(Context(seconds).get(), req, resp);
}

TEST(VsProxyServerTest, StartsLogsAndClosesOnSigterm) {
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(test_fixtures::VcsimOptions(), {}, &error)) << error;
  EXPECT_NE(std::string::npos, proxy.daemon->Logs().find("vmware proxy server start success!"));
  // The first line comes before the log set-up: standard error only.
  EXPECT_NE(std::string::npos, proxy.daemon->Stderr().find("vmware proxy server starting..."));
  int status = proxy.daemon->Stop();
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  EXPECT_NE(std::string::npos, proxy.daemon->Logs().find(
                                   "Received close signal[SIGTERM||SIGINT], is going to close..."));
}

// Connects the TCP socket `fd` of `family` to `port` at that family's loopback address.
bool ConnectLoopback(int fd, int family, int port) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (family == AF_INET6) {
    sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof(*in6);
  } else {
    sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(&addr);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(*in4);
  }
  return connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
}

// `value` as the `bytes` bytes of a big-endian number.
std::string BigEndian(uint32_t value, int bytes) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xff);
  }
  return out;
}

// What a caller's HTTP/2 connection starts with.
const char HTTP2_PREFACE[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// Widths of a frame's length field, and of a stream id or error code.
const int HTTP2_LENGTH_BYTES = 3;
const int HTTP2_WORD_BYTES = 4;

// An HTTP/2 frame of `type` on stream 0, without flags, carrying `payload`.
std::string Http2Frame(uint8_t type, const std::string& payload) {
  return BigEndian(static_cast<uint32_t>(payload.size()), HTTP2_LENGTH_BYTES) +
         static_cast<char>(type) + '\0' + BigEndian(0, HTTP2_WORD_BYTES) + payload;
}

// A caller's HTTP/2 connection to `port` on 127.0.0.1 that it ends with a GOAWAY frame carrying
// an error code and `debug_data`, after the preface and its settings; the caller then closes its
// side and waits until the daemon has closed its own (at most 5 s), so that the daemon has read
// the frame. False when the connection or the send failed.
bool EndConnectionWithGoaway(int port, const std::string& debug_data) {
  const uint8_t SETTINGS = 0x4;
  const uint8_t GOAWAY = 0x7;
  const uint32_t INTERNAL_ERROR = 0x2;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // GOAWAY: the last stream id (none), the error code, the debug data.
  const std::string bytes =
      HTTP2_PREFACE + Http2Frame(SETTINGS, "") +
      Http2Frame(GOAWAY, BigEndian(0, HTTP2_WORD_BYTES) +
                             BigEndian(INTERNAL_ERROR, HTTP2_WORD_BYTES) + debug_data);
  const bool sent =
      ConnectLoopback(fd, AF_INET, port) &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  if (sent) {
    shutdown(fd, SHUT_WR);
    const timeval wait = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char buf[4096];
    while (recv(fd, buf, sizeof(buf), 0) > 0) {
    }
  }
  close(fd);
  return sent;
}

// gRPC's own lines go to their own module log, "grpc", and gRPC's settings still decide what it
// writes: an unknown tracer named in GRPC_TRACE makes it say so at start-up (an error line);
// the tracers' lines are of info severity, so GRPC_TRACE alone adds none. With GRPC_VERBOSITY
// at INFO they are all written, however many come from one place in gRPC's code: the calls'
// API trace holds a line for every call. At INFO a caller adds lines at will, with no tracer
// set: one, holding the caller's own bytes, for each connection it ends with a GOAWAY frame
// carrying an error code; at gRPC's default verbosity none.
TEST(VsProxyServerTest, GrpcLinesGoToTheirOwnModuleLog) {
  const int CALLS = 20;
  const int GOAWAYS = 20;
  const size_t ANY = std::numeric_limits<size_t>::max();
  // Written for every batch of operations a call starts on the server, several to a call.
  const std::string API_LINE = "|grpc:||grpc_call_start_batch(";
  // "<peer>: Got goaway [2] err=... raw_bytes:\"<the frame's debug data, escaped>\"..."
  const std::string GOAWAY_DATA = "from the caller\x01";
  const std::string GOAWAY_LINE = "Got goaway [2] err=";
  const std::string GOAWAY_BYTES = "raw_bytes:\"from the caller\\x01\"";
  struct GrpcLogCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::string line;  // a line of gRPC's as the log writes it: the function field is "grpc"
    size_t at_least;   // times it is written while the daemon serves CALLS calls
    size_t at_most;
    int goaways = 0;  // connections that a caller then ends with a GOAWAY frame
  };
  const std::vector<GrpcLogCase> cases = {
      {"unknown tracer",
       {{"GRPC_TRACE", "no_such_tracer"}},
       "|grpc:||Unknown trace var: 'no_such_tracer'",
       1,
       ANY},
      {"API trace at info",
       {{"GRPC_TRACE", "api"}, {"GRPC_VERBOSITY", "INFO"}},
       API_LINE,
       CALLS,
       ANY},
      // GRPC_VERBOSITY at gRPC's default, whatever the test run's environment says.
      {"API trace alone", {{"GRPC_TRACE", "api"}, {"GRPC_VERBOSITY", "ERROR"}}, API_LINE, 0, 0},
      {"callers' GOAWAYs at info",
       {{"GRPC_VERBOSITY", "INFO"}},
       GOAWAY_LINE,
       GOAWAYS,
       GOAWAYS,
       GOAWAYS},
      {"callers' GOAWAYs at the default",
       {{"GRPC_VERBOSITY", "ERROR"}},
       GOAWAY_LINE,
       0,
       0,
       GOAWAYS},
  };
  for (const GrpcLogCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_fixtures::ProxyDaemon daemon;
    std::string error;
    ASSERT_TRUE(StartWithoutDisks(daemon, 0, &error, c.env)) << error;
    for (int i = 0; i < CALLS; ++i) {
      vsapi::pGetVmSizeReq req;  // no vSphere details: answered at once with an error code
      vsapi::pGetVmSizeResp resp;
      const grpc::Status status = daemon.Stub().gGetVmSize(Context(30).get(), req, &resp);
      ASSERT_TRUE(status.ok()) << i << ": " << status.error_message();
    }
    for (int i = 0; i < c.goaways; ++i) {
      ASSERT_TRUE(EndConnectionWithGoaway(daemon.Port(), GOAWAY_DATA)) << i;
    }
    EXPECT_TRUE(ExitedWith(daemon.Stop(CLOSE_PATIENCE), 0));
    const std::string grpc_log = daemon.ModuleLog(bs::vmware::GRPC_LOG_NAME);
    const size_t written = CountOf(grpc_log, c.line);
    EXPECT_GE(written, c.at_least) << c.line;
    EXPECT_LE(written, c.at_most) << c.line;
    // Each GOAWAY line holds the caller's bytes.
    if (c.goaways > 0) {
      EXPECT_EQ(written, CountOf(grpc_log, GOAWAY_BYTES)) << GOAWAY_BYTES;
    }
  }
}

TEST(VsProxyServerTest, ClosesWithinItsGraceWhileAStreamIsOpen) {
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(test_fixtures::VcsimOptions(), {}, &error)) << error;
  // A read stream whose disk is opened and that the client keeps open without asking anything.
  std::string uuid = proxy.sim->info().vms[0].uuid;
  const std::string path = test_fixtures::DiskPathOf(proxy, uuid);
  ASSERT_FALSE(path.empty());
  auto ctx = Context(60);
  auto stream = test_fixtures::OpenRead(proxy, ctx.get(), uuid, path);
  ASSERT_NE(nullptr, stream);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the disk open

  auto begin = std::chrono::steady_clock::now();
  int status = proxy.daemon->Stop();
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  EXPECT_LT(took, std::chrono::seconds(9));  // the grace is 5 s; SIGKILL comes after 10 s
  vsapi::pIoReadDataResp resp;
  while (stream->Read(&resp)) {
  }
  stream->Finish();  // ended by the server's close, one way or another
}

// A power-off whose task never ends: the close cuts the task wait short at once, the call is
// answered with a failure, and the process ends with status 0 well within the bound.
TEST(VsProxyServerTest, ClosesWithinBoundWhileATaskNeverEnds) {
  test_fixtures::VcsimOptions opts;
  opts.stall_task_methods = {"PowerOffVM_Task"};
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(opts, {}, &error)) << error;
  const std::string uuid = proxy.sim->info().vms[0].uuid;  // powered on: the task is sent

  grpc::Status call_status;
  vsapi::pCommonError resp;
  std::thread caller([&] { call_status = PowerOff(proxy, uuid, &resp, 120); });
  std::this_thread::sleep_for(seconds(3));  // into the task wait (one poll every 2 s)

  const steady_clock::time_point begin = steady_clock::now();
  const int status = proxy.daemon->Stop(CLOSE_PATIENCE);
  const auto took = steady_clock::now() - begin;
  caller.join();
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  EXPECT_LT(took, CLOSE_BOUND);
  EXPECT_NE(std::string::npos,
            proxy.daemon->Logs().find("task wait cut short: the process is closing!"));
  ASSERT_TRUE(call_status.ok()) << call_status.error_message();
  EXPECT_NE(0, resp.err_code()) << "a task nobody saw end is no success";
}

// The vCenter stops answering while a read stream is open and a unary call waits on it, frozen
// (not even a handshake completes) or muted (TLS works, SOAP requests are never answered): the
// waits on it are cut short by the close, each with its line, and the process still ends with
// status 0 within the bound. The frozen vCenter also holds up the stream's release, which
// fetches the server's thumbprint again.
TEST(VsProxyServerTest, ClosesWithinBoundWhileTheVcenterStopsAnswering) {
  struct SilenceCase {
    const char* name;
    bool (test_fixtures::VcsimProcess::*silence)();
    bool (test_fixtures::VcsimProcess::*restore)();
    std::vector<std::string> cut_lines;  // the log lines of what was cut short
  };
  const std::vector<SilenceCase> cases = {
      {"frozen",
       &test_fixtures::VcsimProcess::Stall,
       &test_fixtures::VcsimProcess::Resume,
       {"GetVcSslThumbprint cut short: the process is closing!",
        "SOAP connect cut short: the process is closing!"}},
      {"muted",
       &test_fixtures::VcsimProcess::Mute,
       &test_fixtures::VcsimProcess::Unmute,
       {"SOAP receive cut short: the process is closing!"}},
  };
  for (const SilenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_fixtures::ProxyUnderTest proxy;
    std::string uuid, path, error;
    ASSERT_TRUE(StartWithDisk(proxy, &uuid, &path, &error)) << error;
    auto ctx = Context(120);
    auto stream = test_fixtures::OpenRead(proxy, ctx.get(), uuid, path);
    ASSERT_NE(nullptr, stream);
    vsapi::pIoMeta range;
    range.set_startsector(0);
    range.set_numsectors(DISK_SIZE);
    vsapi::pIoReadDataResp data;
    ASSERT_TRUE(stream->Write(range) && stream->Read(&data));  // the disk is open
    ASSERT_EQ(0, data.err().err_code());

    ASSERT_TRUE(((*proxy.sim).*c.silence)());
    grpc::Status call_status;
    vsapi::pGetVmSizeResp size;
    std::thread caller([&] { call_status = GetVmSize(proxy, uuid, &size, 120); });
    std::this_thread::sleep_for(milliseconds(500));  // the call waits on the silent vCenter

    const steady_clock::time_point begin = steady_clock::now();
    const int status = proxy.daemon->Stop(CLOSE_PATIENCE);
    const auto took = steady_clock::now() - begin;
    ((*proxy.sim).*c.restore)();
    caller.join();
    while (stream->Read(&data)) {
    }
    stream->Finish();
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    EXPECT_LT(took, CLOSE_BOUND);
    const std::string logs = proxy.daemon->Logs();
    for (const std::string& line : c.cut_lines) {
      EXPECT_NE(std::string::npos, logs.find(line)) << line << "\n" << logs;
    }
  }
}

// A caller that gives up while its power-off waits on a task that never ends: the wait ends at
// its next poll and the call's thread is free again. With a bound of two threads (one waits
// for calls, one serves) the next call is only served once that thread is back.
TEST(VsProxyServerTest, CancelledCallEndsItsTaskWaitAndFreesItsThread) {
  test_fixtures::VcsimOptions opts;
  opts.stall_task_methods = {"PowerOffVM_Task"};
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(opts, {{"VMWARE_PROXY_MAX_THREADS", "2"}}, &error)) << error;
  const std::string uuid = proxy.sim->info().vms[0].uuid;

  vsapi::pCommonError resp;
  const grpc::Status cancelled = PowerOff(proxy, uuid, &resp, 3);
  EXPECT_EQ(grpc::StatusCode::DEADLINE_EXCEEDED, cancelled.error_code());
  EXPECT_TRUE(LogShows(*proxy.daemon, "task wait cut short: the call was cancelled!", seconds(5)))
      << proxy.daemon->Logs();

  // The handler logs out and returns; then its thread takes the next call.
  vsapi::pGetVmSizeResp size;
  const grpc::Status served = GetVmSizeOnceServed(proxy, uuid, &size);
  ASSERT_TRUE(served.ok()) << served.error_message();
  EXPECT_EQ(0, size.err().err_code());
  EXPECT_GT(size.vm_size(), 0);
}

// With VMWARE_PROXY_MAX_THREADS=4 idle streams take every thread: further calls are refused at
// once with RESOURCE_EXHAUSTED, and served again once the streams are gone.
TEST(VsProxyServerTest, CallsPastTheThreadBoundAreRefusedAndServedAgainAfter) {
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(
      proxy.Start(test_fixtures::VcsimOptions(), {{"VMWARE_PROXY_MAX_THREADS", "4"}}, &error))
      << error;
  const std::string uuid = proxy.sim->info().vms[0].uuid;

  // Streams that never send their first message hold their threads.
  const int STREAMS = 8;
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
  std::vector<std::unique_ptr<grpc::ClientReaderWriter<vsapi::pIoMeta, vsapi::pIoReadDataResp>>>
      streams;
  for (int i = 0; i < STREAMS; ++i) {
    contexts.push_back(Context(60));
    streams.push_back(proxy.daemon->Stub().gRead(contexts.back().get()));
  }
  std::this_thread::sleep_for(milliseconds(500));

  vsapi::pGetVmSizeResp size;
  const steady_clock::time_point begin = steady_clock::now();
  const grpc::Status refused = GetVmSize(proxy, uuid, &size);
  EXPECT_EQ(grpc::StatusCode::RESOURCE_EXHAUSTED, refused.error_code()) << refused.error_message();
  EXPECT_LT(steady_clock::now() - begin, seconds(2)) << "refused at once, not queued";

  for (int i = 0; i < STREAMS; ++i) {
    contexts[i]->TryCancel();
    streams[i]->Finish();
  }

  size.Clear();
  const grpc::Status served = GetVmSizeOnceServed(proxy, uuid, &size);
  ASSERT_TRUE(served.ok()) << served.error_message();
  EXPECT_EQ(0, size.err().err_code());
}

// Started with a low open-file limit, the daemon raises it to what its thread bound needs:
// 1024 plus 8 per thread, as the README states.
TEST(VsProxyServerTest, RaisesItsDescriptorLimitToWhatItsThreadBoundNeeds) {
  const int THREADS = 300;
  const rlim_t LOW = 256;
  struct rlimit ours;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &ours));
  struct rlimit low = {LOW, ours.rlim_max};
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));  // inherited by the daemon
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  const bool started = proxy.Start(test_fixtures::VcsimOptions(),
                                   {{"VMWARE_PROXY_MAX_THREADS", std::to_string(THREADS)}}, &error);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &ours));
  ASSERT_TRUE(started) << error;

  std::istringstream limits(
      test_fixtures::ReadWholeFile("/proc/" + std::to_string(proxy.daemon->Pid()) + "/limits"));
  std::string line;
  unsigned long long soft = 0;
  while (std::getline(limits, line)) {
    if (line.rfind("Max open files", 0) == 0) soft = std::stoull(line.substr(26));
  }
  EXPECT_GE(soft, 1024ull + 8ull * THREADS);
}

// Started with an open-file limit of 256 and 4 threads, the daemon lets no more connections in
// than its bound: of twice the limit in plain TCP connections that send nothing, those past
// the bound are closed at once (before the server says a word), while a call on a connection
// made before still goes through. Once they are closed, a call on a new connection is served.
TEST(VsProxyServerTest, ConnectionsPastTheDescriptorLimitLeaveItServing) {
  const unsigned long LIMIT = 256;
  const int THREADS = 4;
  const int FLOOD = 2 * LIMIT;
  struct rlimit ours;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &ours));
  if (ours.rlim_max < LIMIT * 4) GTEST_SKIP() << "this process may not open enough descriptors";
  struct rlimit raised = {std::max<rlim_t>(ours.rlim_cur, LIMIT * 4), ours.rlim_max};
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));

  test_fixtures::ProxyUnderTest proxy;
  proxy.open_files = LIMIT;
  std::string error;
  ASSERT_TRUE(proxy.Start(test_fixtures::VcsimOptions(),
                          {{"VMWARE_PROXY_MAX_THREADS", std::to_string(THREADS)}}, &error))
      << error;
  const std::string uuid = proxy.sim->info().vms[0].uuid;
  vsapi::pGetVmSizeResp size;
  ASSERT_TRUE(GetVmSize(proxy, uuid, &size).ok());

  std::vector<int> flood;
  for (int i = 0; i < FLOOD; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(proxy.daemon->Port()));
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr))) << i;
    flood.push_back(fd);
  }
  // The connections let in stay open until the server's handshake time-out: a call now finds
  // the descriptors it needs.
  size.Clear();
  const grpc::Status during = GetVmSize(proxy, uuid, &size);
  EXPECT_TRUE(during.ok()) << during.error_message();
  EXPECT_EQ(0, size.err().err_code()) << size.err().err_desc();

  // Those let in hear the server's settings before it drops them; those refused hear nothing.
  std::vector<bool> heard(flood.size(), false), ended(flood.size(), false);
  const steady_clock::time_point until = steady_clock::now() + seconds(30);
  size_t open_left = flood.size();
  while (open_left > 0 && steady_clock::now() < until) {
    std::vector<pollfd> polls;
    for (int fd : flood) polls.push_back({fd, POLLIN, 0});
    poll(polls.data(), polls.size(), 100);
    for (size_t i = 0; i < flood.size(); ++i) {
      if (ended[i] || polls[i].revents == 0) continue;
      char buf[256];
      const ssize_t got = recv(flood[i], buf, sizeof(buf), MSG_DONTWAIT);
      if (got > 0) heard[i] = true;
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        ended[i] = true;
        --open_left;
      }
    }
  }
  for (int fd : flood) close(fd);
  ASSERT_EQ(0u, open_left) << "connections the server never closed";
  const long let_in = std::count(heard.begin(), heard.end(), true);
  EXPECT_GT(let_in, 0);
  EXPECT_LE(let_in, bs::vmware::MaxConnections(LIMIT, THREADS));

  // A new connection (a channel of its own, not sharing the first one's) is served.
  size.Clear();
  const grpc::Status after = GetVmSizeOnNewChannel(proxy, "127.0.0.1", uuid, &size);
  EXPECT_TRUE(after.ok()) << after.error_message();
  EXPECT_EQ(0, size.err().err_code());
  const int status = proxy.daemon->Stop(CLOSE_PATIENCE);
  EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << proxy.daemon->Stderr();
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &ours));
}

// SIGTERM right after a burst of streams that finished, were cancelled or are still open, a
// few times over: every close ends with status 0, never with an abort (a crash at exit shows
// here as a signal).
TEST(VsProxyServerTest, ClosesCleanlyRightAfterBurstsOfStreams) {
  const int ROUNDS = 3;
  const int PER_KIND = 16;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_fixtures::ProxyUnderTest proxy;
    std::string uuid, path, error;
    ASSERT_TRUE(StartWithDisk(proxy, &uuid, &path, &error)) << error;

    std::vector<std::unique_ptr<grpc::ClientContext>> open_contexts;
    std::vector<std::unique_ptr<grpc::ClientReaderWriter<vsapi::pIoMeta, vsapi::pIoReadDataResp>>>
        open_streams;
    std::vector<std::thread> callers;
    for (int i = 0; i < PER_KIND; ++i) {
      callers.emplace_back([&] {  // read one range and end the stream
        auto ctx = Context(60);
        auto stream = test_fixtures::OpenRead(proxy, ctx.get(), uuid, path);
        if (stream == nullptr) return;
        vsapi::pIoMeta range;
        range.set_startsector(0);
        range.set_numsectors(DISK_SIZE);
        vsapi::pIoReadDataResp data;
        if (stream->Write(range) && stream->Read(&data)) {
          EXPECT_EQ(0, data.err().err_code());
        }
        stream->WritesDone();
        while (stream->Read(&data)) {
        }
        stream->Finish();
      });
      callers.emplace_back([&] {  // open, then give up
        auto ctx = Context(60);
        auto stream = test_fixtures::OpenRead(proxy, ctx.get(), uuid, path);
        std::this_thread::sleep_for(milliseconds(50));
        ctx->TryCancel();
        if (stream != nullptr) stream->Finish();
      });
      open_contexts.push_back(Context(60));
      open_streams.push_back(
          test_fixtures::OpenRead(proxy, open_contexts.back().get(), uuid, path));
    }
    for (std::thread& t : callers) t.join();

    const int status = proxy.daemon->Stop(CLOSE_PATIENCE);
    EXPECT_TRUE(ExitedWith(status, 0)) << status << (WIFSIGNALED(status) ? " signal" : "");
    for (auto& stream : open_streams) {
      if (stream != nullptr) stream->Finish();
    }
  }
}

// A TCP connection to `port` at the loopback address of `family` that sends `first_bytes` and
// is then reset by this side (linger 0, then close). False when it cannot be made.
bool ConnectSendAndReset(int family, int port, const std::string& first_bytes) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool made = ConnectLoopback(fd, family, port);
  if (made && !first_bytes.empty()) {
    made = send(fd, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(first_bytes.size());
  }
  const linger reset = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  close(fd);
  return made;
}

// Callers that reset their connection (health checks, port scanners) cost no line each: one
// reset as soon as it is made is never taken and leaves nothing; one reset after its first
// bytes can reach gRPC, which then logs that it found no peer, but gRPC's error lines go to the
// log at most once a second from each place in its code. Before, every such line went to
// standard error on the thread that accepts, which an undrained standard error then stopped.
// Both address families reach the daemon on its default address.
TEST(VsProxyServerTest, ResetConnectionsAddAtMostAHandfulOfLines) {
  const int RESETS = 3000;
  // gRPC's lines as the log writes them: the function field is "grpc".
  const std::string GRPC_LINE = "|grpc:";
  struct ResetCase {
    const char* name;
    std::string first_bytes;
    bool may_reach_grpc;  // false: not a single line may be added
  };
  const std::vector<ResetCase> cases = {{"reset at once", "", false},
                                        {"reset after one byte", "P", true},
                                        {"reset after the HTTP/2 preface", HTTP2_PREFACE, true}};
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(test_fixtures::VcsimOptions(), {}, &error)) << error;
  const std::string uuid = proxy.sim->info().vms[0].uuid;
  vsapi::pGetVmSizeResp size;
  ASSERT_TRUE(GetVmSize(proxy, uuid, &size).ok());

  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stderr_before = proxy.daemon->Stderr();
    const size_t logged_before = CountOf(proxy.daemon->Logs(), GRPC_LINE);
    const steady_clock::time_point start = steady_clock::now();
    for (int i = 0; i < RESETS; ++i) {
      ASSERT_TRUE(
          ConnectSendAndReset(i % 2 == 0 ? AF_INET : AF_INET6, proxy.daemon->Port(), c.first_bytes))
          << i;
    }
    size.Clear();
    const grpc::Status after = GetVmSize(proxy, uuid, &size);
    EXPECT_TRUE(after.ok()) << after.error_message();
    EXPECT_EQ(0, size.err().err_code()) << size.err().err_desc();
    // Lines of connections still being torn down have their second to appear.
    std::this_thread::sleep_for(milliseconds(1500));
    const std::string added = proxy.daemon->Stderr().substr(stderr_before.size());
    const size_t logged = CountOf(proxy.daemon->Logs(), GRPC_LINE) - logged_before;
    if (!c.may_reach_grpc) {
      EXPECT_EQ("", added);
      EXPECT_EQ(0u, logged);
      continue;
    }
    // At most one a second from each place, the storm and its tail included; gRPC logs such a
    // connection from one or two places.
    const long long seconds_taken =
        std::chrono::duration_cast<seconds>(steady_clock::now() - start).count() + 1;
    const size_t most = static_cast<size_t>(2 * seconds_taken);
    EXPECT_LE(CountOf(added, "\n"), most) << added;
    EXPECT_EQ(CountOf(added, "\n"), CountOf(added, GRPC_LINE)) << "only gRPC's lines\n" << added;
    EXPECT_LE(logged, most);
  }
  EXPECT_TRUE(ExitedWith(proxy.daemon->Stop(CLOSE_PATIENCE), 0));
}

// The daemon listens on every address of the machine, IPv4 and IPv6 alike, as it did when gRPC
// bound its default address itself.
TEST(VsProxyServerTest, DefaultAddressAnswersOverIPv4AndIPv6) {
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(test_fixtures::VcsimOptions(), {}, &error)) << error;
  const std::string uuid = proxy.sim->info().vms[0].uuid;
  for (const std::string host : {"127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(host);
    vsapi::pGetVmSizeResp size;
    const grpc::Status status = GetVmSizeOnNewChannel(proxy, host, uuid, &size);
    EXPECT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(0, size.err().err_code()) << size.err().err_desc();
  }
}

// Where part of the addresses cannot be listened on, the daemon serves the rest and its log
// names each one left out, with the errno value that kept it out.
TEST(VsProxyServerTest, AddressesLeftOutAreNamedInTheLog) {
  test_fixtures::IPv6OnlyTakenPort taken;
  ASSERT_GT(taken.Port(), 0);
  test_fixtures::ProxyDaemon daemon;
  std::string error;
  // Start returns once the daemon answers on 127.0.0.1.
  ASSERT_TRUE(StartWithoutDisks(daemon, taken.Port(), &error)) << error;
  const std::string left_out = "can't listen on [::]:" + std::to_string(taken.Port()) +
                               ", errno = " + std::to_string(EADDRINUSE) +
                               "; listening on the other addresses only";
  EXPECT_TRUE(LogShows(daemon, left_out, milliseconds(5000))) << daemon.Logs();
  EXPECT_NE(std::string::npos, daemon.Stderr().find(left_out)) << daemon.Stderr();
  EXPECT_TRUE(ExitedWith(daemon.Stop(CLOSE_PATIENCE), 0));
}

// With standard error a pipe that nobody drains and is full, the close signal's own log line
// blocks the close; the last resort still ends the process, with status 2, at its limit.
TEST(VsProxyServerTest, CloseEndsAtItsLimitWhenStandardErrorBlocks) {
  const seconds CLOSE_LIMIT(17);
  int pipe_fds[2];
  ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC));
  test_fixtures::ProxyUnderTest proxy;
  proxy.stderr_fd = pipe_fds[1];
  std::string error;
  const bool started = proxy.Start(test_fixtures::VcsimOptions(), {}, &error);
  // Filled through a description of its own, so that the daemon's writes still block.
  const int filler = open(("/proc/self/fd/" + std::to_string(pipe_fds[1])).c_str(),
                          O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  close(filler);
  close(pipe_fds[1]);
  ASSERT_TRUE(started) << error;

  const steady_clock::time_point signalled = steady_clock::now();
  const int status = proxy.daemon->Stop(CLOSE_LIMIT + CLOSE_PATIENCE);
  const seconds took = std::chrono::duration_cast<seconds>(steady_clock::now() - signalled);
  close(pipe_fds[0]);
  EXPECT_TRUE(ExitedWith(status, 2)) << status << (WIFSIGNALED(status) ? " signal" : "");
  EXPECT_LE(took.count(), (CLOSE_LIMIT + CLOSE_BOUND).count()) << "seconds";
}

// A port another program listens on for IPv4, on every address or on 127.0.0.1 alone, keeps
// off both the socket that takes both families and the IPv4 one: the daemon does not start,
// and its log and standard error say why.
TEST(VsProxyServerTest, PortAlreadyTakenEndsStartUp) {
  struct TakenCase {
    const char* name;
    in_addr_t address;
  };
  const std::vector<TakenCase> cases = {{"every IPv4 address", INADDR_ANY},
                                        {"127.0.0.1 alone", INADDR_LOOPBACK}};
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(c.address);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), len));
    ASSERT_EQ(0, listen(fd, 1));
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
    const int taken = ntohs(addr.sin_port);

    test_fixtures::ProxyDaemon daemon;
    std::string error;
    EXPECT_FALSE(StartWithoutDisks(daemon, taken, &error));
    const int status = daemon.WaitExit();
    close(fd);
    EXPECT_TRUE(ExitedWith(status, 255)) << status;
    const std::vector<std::string> lines = {
        "Start failed! status = listen failed! host = 0.0.0.0:" + std::to_string(taken) +
            ", errno = " + std::to_string(EADDRINUSE),
        "ServerStart failed!"};
    for (const std::string& line : lines) {
      EXPECT_NE(std::string::npos, daemon.Stderr().find(line)) << line << "\n" << daemon.Stderr();
      EXPECT_NE(std::string::npos, daemon.Logs().find(line)) << line << "\n" << daemon.Logs();
    }
  }
}

}  // namespace
