// The proxy daemon's entry.
#include "vs_proxy_server.h"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bl_util.h"
#include "qv_debug_log.h"
#include "vmware/vmware_proxy_service.h"
#include "vmware/vs_grpc_log.h"
#include "vs_call_stop.h"
#include "vs_log.h"
#include "vs_vddk_driver.h"
#include "vs_ws_api.h"
#include "vs_ws_driver.h"

namespace {

const char LISTEN_ADDRESS[] = "0.0.0.0";
const int LISTEN_PORT = 6108;
// Tests run the daemon beside others and name a free port here; production leaves it unset.
const char TEST_PORT_ENV[] = "VMWARE_PROXY_PORT";
const unsigned VDDK_MAJOR_VERSION = 6;
const unsigned VDDK_MINOR_VERSION = 7;
const char VDDK_LIB_DIR[] = "/opt/vmware_proxy/libs/vmware";
const char VDDK_CONFIG_FILE[] = "/etc/vmware_proxy/vmware.conf";
// Disk streams move 1 MiB messages through gRPC: keep freed heap memory instead of handing it
// back to the kernel after every range (which then faults it in again on the next receive),
// and keep such buffers on the heap rather than in fresh mappings. One heap for all threads:
// memory kept in per-thread heaps cannot be handed back while the process idles (malloc_trim
// shrinks only the main heap), so after a burst of streams it stayed resident, up to the trim
// threshold per thread heap; the main heap is trimmed when the last stream ends
// (VsStreamActivity), and small blocks still come from per-thread caches without the lock.
const int MALLOC_MMAP_THRESHOLD = 8 << 20;
const int MALLOC_TRIM_THRESHOLD = 64 << 20;
const int MALLOC_ARENA_MAX = 1;
// The bound on the server's threads (and so on the calls served at once), when the site wants
// another than the default; see the README.
const char MAX_THREADS_ENV[] = "VMWARE_PROXY_MAX_THREADS";
// At a close signal running calls get this long to finish before they are cancelled, so that
// no stream is inside VDDK when VDDK is shut down.
const int SHUTDOWN_GRACE_SEC = 5;
// After the grace, network waits still running (a vCenter that stopped answering) get this
// long before they are cut short, so a stream cancelled at the end of the grace can still
// release its disk with a live vCenter.
const int STOP_IO_MARGIN_SEC = 2;
// Last resort: a close that has not ended this long after the signal (a platform call that
// never returns) ends the process without the rest of the clean-up.
const unsigned CLOSE_LIMIT_SEC = SHUTDOWN_GRACE_SEC + STOP_IO_MARGIN_SEC + 10;
const char CLOSE_OVERRAN_TEXT[] = "vmware proxy close overran its limit, ending now\n";
const int CLOSE_OVERRAN_EXIT = 2;

// Made by ServerStart on the main thread; deleted by main at the close, server first.
VsWsAPIMaker* g_maker = nullptr;
bs::vmware::VsProxyService* g_proxy_service = nullptr;

int ListenPort() {
  const char* port = getenv(TEST_PORT_ENV);
  if (port == nullptr || *port == '\0') return LISTEN_PORT;
  int value = bl::BlUtil::BlStringToNum<int>(port);
  return value > 0 ? value : LISTEN_PORT;
}

// The server's thread bound: MAX_THREADS_ENV when it holds a number of at least
// MIN_SERVER_THREADS, else the default (with an error line for a value that is not usable).
int MaxServerThreads() {
  const char* text = getenv(MAX_THREADS_ENV);
  if (text == nullptr || *text == '\0') return bs::vmware::DEFAULT_SERVER_THREADS;
  int value = bl::BlUtil::BlStringToNum<int>(text);
  if (value < bs::vmware::MIN_SERVER_THREADS) {
    VS_ERROR("%s = %s is not a thread count of at least %d! using %d", MAX_THREADS_ENV, text,
             bs::vmware::MIN_SERVER_THREADS, bs::vmware::DEFAULT_SERVER_THREADS);
    return bs::vmware::DEFAULT_SERVER_THREADS;
  }
  return value;
}

// Raises the descriptor limit to what `max_threads` calls at once need beside the callers'
// connections and the process's own, the hard limit too where the process may (root). False,
// with an error line, when the limit stays lower; the soft limit is then raised as far as the
// hard one allows (the server then bounds connections by what is left; see MaxConnections).
bool RaiseDescriptorLimit(int max_threads) {
  const rlim_t needed =
      static_cast<rlim_t>(bs::vmware::CONNECTION_DESCRIPTORS) +
      static_cast<rlim_t>(bs::vmware::DESCRIPTORS_PER_CALL) * static_cast<rlim_t>(max_threads);
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    VS_ERROR("getrlimit(RLIMIT_NOFILE) failed! errno = %d", errno);
    return false;
  }
  if (limit.rlim_cur >= needed) return true;
  struct rlimit raised = {needed, std::max(limit.rlim_max, needed)};
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return true;
  raised = {limit.rlim_max, limit.rlim_max};
  setrlimit(RLIMIT_NOFILE, &raised);
  VS_ERROR("descriptor limit %llu is below the %llu that %d server threads need!",
           static_cast<unsigned long long>(limit.rlim_max), static_cast<unsigned long long>(needed),
           max_threads);
  return false;
}

// SIGALRM at CLOSE_LIMIT_SEC: only async-signal-safe calls. The line is written only when
// standard error takes it at once: a pipe that nobody drains (which may be what stalled the
// close) must not keep the process from ending.
void CloseOverran(int /*sig*/) {
  pollfd err = {STDERR_FILENO, POLLOUT, 0};
  if (poll(&err, 1, 0) == 1 && (err.revents & POLLOUT) != 0) {
    ssize_t ignored = write(STDERR_FILENO, CLOSE_OVERRAN_TEXT, sizeof(CLOSE_OVERRAN_TEXT) - 1);
    (void)ignored;
  }
  _exit(CLOSE_OVERRAN_EXIT);
}

// Ends the process CLOSE_LIMIT_SEC from now unless it has ended by then. Armed as soon as a
// close signal is taken, before anything is logged: a log line can block as well.
void ArmCloseLimit() {
  struct sigaction action = {};
  action.sa_handler = CloseOverran;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(CLOSE_LIMIT_SEC);
}

// The close, after a close signal (SignalProcess has armed the last resort), in this order:
// 1. the process is marked as closing: task waits end at their next poll, and network waits
//    end by the end of the grace plus STOP_IO_MARGIN_SEC;
// 2. the server stops taking connections and calls; running calls get the grace, then are
//    cancelled; Shutdown returns when every handler has returned (a read stream serves its
//    requests in turn on its handler's thread, so nothing of a call runs on after it);
// 3. the wrapper is deleted: the server's destructor joins its worker threads, so none of them
//    is still ending (and freeing its TLS library state) when the process exits;
// 4. the maker goes; VDDK is shut down by the caller once nothing can call it any more.
void CloseServer() {
  const auto now = std::chrono::steady_clock::now();
  VsRequestStop(now + std::chrono::seconds(SHUTDOWN_GRACE_SEC + STOP_IO_MARGIN_SEC));
  g_proxy_service->Shutdown(std::chrono::system_clock::now() +
                            std::chrono::seconds(SHUTDOWN_GRACE_SEC));
  delete g_proxy_service;
  g_proxy_service = nullptr;
  delete g_maker;
  g_maker = nullptr;
}

// The close signals, blocked in every thread: the main thread takes them with sigwait.
sigset_t CloseSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

bs::BsStatus VsWsAPIMaker::MakeVsProxyApi(const VsphereInfo& info, bs::vmware::VsProxyApi*& api) {
  api = new VsWsAPI(info);
  return bs::BsStatusOk;
}

int OpenDebugCore() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return -1;
  struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
  if (setrlimit(RLIMIT_CORE, &unlimited) == 0) return 0;
  struct rlimit hard = {limit.rlim_max, limit.rlim_max};
  return setrlimit(RLIMIT_CORE, &hard) == 0 ? 0 : -1;
}

bool ServerStart() {
  g_maker = new VsWsAPIMaker();
  bs::BsStatus status =
      bs::vmware::MakeVsProxyService(LISTEN_ADDRESS, ListenPort(), g_maker, g_proxy_service);
  if (status.Failure()) {
    VS_ERROR("MakeVsProxyService failed! status = %s", status.ErrorDesc().c_str());
    return false;
  }
  const int max_threads = MaxServerThreads();
  RaiseDescriptorLimit(max_threads);
  status = g_proxy_service->SetMaxThreads(max_threads);
  if (status.Ok()) status = g_proxy_service->Start();
  if (status.Failure()) {
    VS_ERROR("Start failed! status = %s", status.ErrorDesc().c_str());
    return false;
  }
  return true;
}

// Reaps the children of the daemon's own process group, so none is left a zombie. The
// foundation's command runners start their children in groups of their own and wait for them
// themselves: reaping every child here would take the exit status those runners report.
void handle_sigchld(int /*sig*/) {
  int saved_errno = errno;
  while (waitpid(0, nullptr, WNOHANG) > 0) {
  }
  errno = saved_errno;
}

void SignalProcess() {
  sigset_t set = CloseSignals();
  struct sigaction action = {};
  action.sa_handler = handle_sigchld;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
  int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) {
    VS_ERROR("pthread_sigmask failed! errno = %d", rc);
    return;
  }
  for (;;) {
    int sig = 0;
    rc = sigwait(&set, &sig);
    if (rc != 0) {
      VS_ERROR("sigwait failed! errno = %d", rc);
      continue;
    }
    if (sig == SIGINT || sig == SIGTERM) {
      ArmCloseLimit();
      VS_ERROR("Received close signal[SIGTERM||SIGINT], is going to close...");
      return;
    }
  }
}

int main(int /*argc*/, char** /*argv*/) {
  mallopt(M_MMAP_THRESHOLD, MALLOC_MMAP_THRESHOLD);
  mallopt(M_TRIM_THRESHOLD, MALLOC_TRIM_THRESHOLD);
  mallopt(M_ARENA_MAX, MALLOC_ARENA_MAX);
  QvDebugLog debug_log;
  VS_ERROR("vmware proxy server starting...");
  bl::LogInfo grpc_log;
  grpc_log._module_id = bs::vmware::GRPC_LOG;
  grpc_log._module_name = bs::vmware::GRPC_LOG_NAME;
  if (!debug_log.InitDebugLog({grpc_log})) {
    printf("InitDebugLog failed!\n");
    return -1;
  }
  // gRPC's own lines go to the log, its error lines (some of which callers cause at will)
  // throttled.
  bs::vmware::RouteGrpcLog();
  if (OpenDebugCore() != 0) {
    VS_ERROR("OpenDebugCore failed! errno = %d", errno);
    return -1;
  }
  // The TLS library is set up once, here, before any thread that may open a session exists.
  VsTlsLibraryInit();
  if (!VsDiskLib_InitEx(VDDK_MAJOR_VERSION, VDDK_MINOR_VERSION, VDDK_LIB_DIR, VDDK_CONFIG_FILE)) {
    VS_ERROR("VsDiskLib_InitEx failed!");
    return -1;
  }
  // A vCenter that drops a TLS connection while a request is written to it must fail that
  // request, not end the process: TLS writes go through plain write(), which raises SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Block the close signals before the server's threads exist, so they inherit the mask and
  // every close signal reaches the main thread's sigwait.
  sigset_t close_signals = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &close_signals, nullptr);
  if (!ServerStart()) {
    VS_ERROR("ServerStart failed!");
    return -1;
  }
  VS_ERROR("vmware proxy server start success!");
  SignalProcess();
  // No call may still be inside VDDK when it shuts down: the server and its threads go first.
  CloseServer();
  VsDiskLib_Exit();
  return 0;
}
