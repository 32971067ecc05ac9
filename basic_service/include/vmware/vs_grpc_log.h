// The gRPC library's own log lines, routed into the daemon's module log.
//
// Left alone, gRPC writes its lines straight to standard error, one per event. By default it
// writes its error lines alone; its info and debug lines (the tracers' among them) come only
// when GRPC_VERBOSITY asks for them, as an operator does to debug. Some error lines are the
// callers' doing, such as a connection reset right after its first bytes, so a storm of those
// cost a line each. Routed, gRPC's lines go to the module log "grpc" (file and standard error,
// as every module line does). Error lines are written at most once a second from each place in
// gRPC's code; the repeats held back in between are counted in the next error line written
// from that place, if one ever comes. Info and debug lines are never held back: each goes to
// the log.
#ifndef VS_GRPC_LOG_H
#define VS_GRPC_LOG_H

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "bl_mutex.h"

namespace bs {
namespace vmware {

// Log module of gRPC's lines: an id beside the platform modules (1 to 16) and the log manager's
// own (negative ones), registered by the daemon at start-up under GRPC_LOG_NAME.
const int GRPC_LOG = 64;
const char GRPC_LOG_NAME[] = "grpc";

// Lets through at most one line a second from each place (source file and line); any thread.
class VsGrpcLogThrottle {
 public:
  typedef std::chrono::steady_clock::time_point TimePoint;

  // The least time between two lines written from one place.
  static const std::chrono::seconds INTERVAL;

  // True when a line from `file`:`line` at `now` is to be written; `*held_back` then holds how
  // many lines from that place were held back since the last one written (0 for the first).
  // False when the line is to be held back (it is counted; `*held_back` is left as it was).
  bool Admit(const std::string& file, int line, TimePoint now, unsigned long long* held_back);

 private:
  struct Place {
    TimePoint last_written;
    unsigned long long held_back = 0;
  };

  bl::BlMutex _mutex;
  std::map<std::pair<std::string, int>, Place> _places;  // as many as gRPC has log calls
};

// Routes gRPC's lines to module GRPC_LOG at their own severity (debug, info, error). Error
// lines go through one VsGrpcLogThrottle, the count of those held back added to the next one
// written from their place ("... (and N more like it held back)"); info and debug lines go to
// the log every one, with no throttle and no count. gRPC still decides which lines it emits
// (GRPC_VERBOSITY, GRPC_TRACE); the daemon's log level then applies as to every line. The
// route never calls back into gRPC.
// REQUIRES: the log manager set up with module GRPC_LOG; called on the main thread before any
// gRPC server or channel exists.
void RouteGrpcLog();

}  // namespace vmware
}  // namespace bs

#endif  // VS_GRPC_LOG_H
