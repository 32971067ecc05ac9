// Writes log lines while the process exits, as gRPC's threads and exit handlers of a daemon may,
// and leaves with status 0 when nothing went wrong. The log goes to module "probe" in <log dir>.
//
//   bl_log_exit_probe <log dir> handler  an exit handler, registered before the log manager is
//                                        first used, writes EXIT_HANDLER_LINE after main returns
//   bl_log_exit_probe <log dir> threads  threads nobody joins keep writing lines while main
//                                        returns and the exit handlers run
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bl_log_manager.h"

namespace {

const int PROBE_LOG = 1;
const char PROBE_LOG_NAME[] = "probe";
const char EXIT_HANDLER_LINE[] = "written by an exit handler";
const char THREAD_LINE[] = "written by a thread nobody joins";
// Writers, and the lines each writes before main returns, so that all of them are mid-line
// while the process exits.
const int WRITERS = 4;
const int LINES_BEFORE_EXIT = 100;
// Exit status of a wrong call.
const int USAGE = 2;

// Lines the writers wrote; outlives main, as they do.
std::atomic<int> lines_written(0);

void SetUpLog(const char* dir) {
  bl::BlLogManager& manager = bl::BlSingleton<bl::BlLogManager>::Instance();
  manager.SetLogDir(dir);
  manager.SetOutputLevel(BL_LOG_LEVEL_TRACE);
  bl::LogInfoSet modules = {{PROBE_LOG, PROBE_LOG_NAME}};
  manager.Init(&modules);
}

void WriteAtExit() {
  CommonLog(BL_LOG_LEVEL_INFO, PROBE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, "%s",
            EXIT_HANDLER_LINE);
}

int ExitHandler(const char* dir) {
  // Before the log manager exists, so that it runs after any exit-time clean-up the manager
  // registers on its first use.
  if (atexit(WriteAtExit) != 0) return USAGE;
  SetUpLog(dir);
  CommonLog(BL_LOG_LEVEL_INFO, PROBE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, "set up");
  return 0;
}

int Threads(const char* dir) {
  SetUpLog(dir);
  for (int i = 0; i < WRITERS; ++i) {
    std::thread([] {
      for (;;) {
        CommonLog(BL_LOG_LEVEL_INFO, PROBE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, "%s",
                  THREAD_LINE);
        lines_written.fetch_add(1);
      }
    }).detach();
  }
  while (lines_written.load() < WRITERS * LINES_BEFORE_EXIT) std::this_thread::yield();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return USAGE;
  if (strcmp(argv[2], "handler") == 0) return ExitHandler(argv[1]);
  if (strcmp(argv[2], "threads") == 0) return Threads(argv[1]);
  return USAGE;
}
