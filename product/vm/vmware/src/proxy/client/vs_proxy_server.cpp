// The proxy daemon's entry.
#include "vs_proxy_server.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bl_util.h"
#include "qv_debug_log.h"
#include "vmware/vmware_proxy_service.h"
#include "vs_log.h"
#include "vs_vddk_driver.h"
#include "vs_ws_api.h"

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
// At a close signal running calls get this long to finish before they are cancelled, so that
// no stream is inside VDDK when VDDK is shut down.
const int SHUTDOWN_GRACE_SEC = 5;

// Made once by ServerStart on the main thread, kept for the life of the process.
bs::vmware::VsProxyService* g_proxy_service = nullptr;

int ListenPort() {
  const char* port = getenv(TEST_PORT_ENV);
  if (port == nullptr || *port == '\0') return LISTEN_PORT;
  int value = bl::BlUtil::BlStringToNum<int>(port);
  return value > 0 ? value : LISTEN_PORT;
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
  VsWsAPIMaker* maker = new VsWsAPIMaker();
  bs::BsStatus status =
      bs::vmware::MakeVsProxyService(LISTEN_ADDRESS, ListenPort(), maker, g_proxy_service);
  if (status.Failure()) {
    VS_ERROR("MakeVsProxyService failed! status = %s", status.ErrorDesc().c_str());
    return false;
  }
  status = g_proxy_service->Start();
  if (status.Failure()) {
    VS_ERROR("Start failed! status = %s", status.ErrorDesc().c_str());
    return false;
  }
  return true;
}

void handle_sigchld(int /*sig*/) {
  int saved_errno = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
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
  if (!debug_log.InitDebugLog()) {
    printf("InitDebugLog failed!\n");
    return -1;
  }
  if (OpenDebugCore() != 0) {
    VS_ERROR("OpenDebugCore failed! errno = %d", errno);
    return -1;
  }
  if (!VsDiskLib_InitEx(VDDK_MAJOR_VERSION, VDDK_MINOR_VERSION, VDDK_LIB_DIR, VDDK_CONFIG_FILE)) {
    VS_ERROR("VsDiskLib_InitEx failed!");
    return -1;
  }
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
  // No call may still be inside VDDK when it shuts down: stop the server first, with a bound.
  g_proxy_service->Shutdown(std::chrono::system_clock::now() +
                            std::chrono::seconds(SHUTDOWN_GRACE_SEC));
  VsDiskLib_Exit();
  return 0;
}
