// The throttle of gRPC's own log lines: at most one a second from each place in gRPC's code,
// the lines held back counted in the next one written from that place.
#include "vmware/vs_grpc_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(VsGrpcLogThrottleTest, WritesOneLineASecondFromEachPlace) {
  struct LineCase {
    const char* file;
    int line;
    int at_ms;  // since the first line
    bool written;
    unsigned long long held_back;  // counted in a written line
  };
  const std::vector<LineCase> cases = {
      {"tcp_server_posix.cc", 599, 0, true, 0},
      {"tcp_server_posix.cc", 599, 10, false, 0},
      {"tcp_server_posix.cc", 599, 999, false, 0},
      {"tcp_server_posix.cc", 600, 500, true, 0},  // another line of the same file
      {"chttp2_server.cc", 599, 500, true, 0},     // the same line of another file
      {"tcp_server_posix.cc", 599, 1000, true, 2},
      {"tcp_server_posix.cc", 599, 1500, false, 0},
      {"tcp_server_posix.cc", 600, 1500, true, 0},
      {"tcp_server_posix.cc", 599, 60000, true, 1},
      {"tcp_server_posix.cc", 599, 60001, false, 0},
  };
  bs::vmware::VsGrpcLogThrottle throttle;
  const bs::vmware::VsGrpcLogThrottle::TimePoint start = std::chrono::steady_clock::now();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ":" + std::to_string(c.line) + " at " +
                 std::to_string(c.at_ms) + " ms");
    const unsigned long long UNTOUCHED = 12345;
    unsigned long long held_back = UNTOUCHED;
    EXPECT_EQ(c.written, throttle.Admit(c.file, c.line, start + milliseconds(c.at_ms), &held_back));
    EXPECT_EQ(c.written ? c.held_back : UNTOUCHED, held_back);
  }
}

}  // namespace
