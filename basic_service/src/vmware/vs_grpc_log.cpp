#include "vmware/vs_grpc_log.h"

#include <grpc/support/log.h>

#include <string>

#include "bl_log_manager.h"

namespace bs {
namespace vmware {

const std::chrono::seconds VsGrpcLogThrottle::INTERVAL(1);

namespace {

int LevelOf(gpr_log_severity severity) {
  switch (severity) {
    case GPR_LOG_SEVERITY_DEBUG:
      return BL_LOG_LEVEL_DEBUG;
    case GPR_LOG_SEVERITY_INFO:
      return BL_LOG_LEVEL_INFO;
    default:
      return BL_LOG_LEVEL_ERROR;
  }
}

// The one throttle of gRPC's lines: gRPC's log hook is a plain function, called on any of its
// threads. Never destroyed, as gRPC's threads may still log while the process exits.
VsGrpcLogThrottle& GrpcThrottle() {
  static VsGrpcLogThrottle* throttle = new VsGrpcLogThrottle();
  return *throttle;
}

void WriteGrpcLine(gpr_log_func_args* args) {
  const char* file = args->file != nullptr ? args->file : "";
  const char* message = args->message != nullptr ? args->message : "";
  // Info and debug lines (the tracers' among them) come only when GRPC_VERBOSITY asks for
  // them, to debug: each is written. Error lines are the ones callers can provoke: throttled.
  unsigned long long held_back = 0;
  if (args->severity == GPR_LOG_SEVERITY_ERROR &&
      !GrpcThrottle().Admit(file, args->line, std::chrono::steady_clock::now(), &held_back)) {
    return;
  }
  const std::string held_back_note =
      held_back == 0 ? "" : " (and " + std::to_string(held_back) + " more like it held back)";
  CommonLog(LevelOf(args->severity), GRPC_LOG, "", "", file, args->line, "grpc", "%s%s", message,
            held_back_note.c_str());
}

}  // namespace

bool VsGrpcLogThrottle::Admit(const std::string& file, int line, TimePoint now,
                              unsigned long long* held_back) {
  bl::BlAutoLocker locker(&_mutex);
  const auto found = _places.insert({{file, line}, Place()});
  Place& place = found.first->second;
  if (!found.second && now - place.last_written < INTERVAL) {
    ++place.held_back;
    return false;
  }
  *held_back = place.held_back;
  place.held_back = 0;
  place.last_written = now;
  return true;
}

void RouteGrpcLog() {
  GrpcThrottle();
  gpr_set_log_function(WriteGrpcLine);
}

}  // namespace vmware
}  // namespace bs
