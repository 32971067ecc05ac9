#include "vmware_lib_tool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VmwareLibToolTest, BuildSDKUrl) {
  struct Case {
    std::string address;
    unsigned int port;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", 443, "https://10.0.0.1:443/sdk"},
      {"vc.example.com", 443, "https://vc.example.com:443/sdk"},
      {"fe80::1", 443, "https://[fe80::1]:443/sdk"},
      {"::1", 8443, "https://[::1]:8443/sdk"},
      {"[fe80::1]", 443, "https://[fe80::1]:443/sdk"},
      {"127.0.0.1", 0, "https://127.0.0.1:0/sdk"},
      {"127.0.0.1", 4294967295u, "https://127.0.0.1:4294967295/sdk"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.url, BuildSDKUrl(c.address, c.port)) << c.address;
}

TEST(VmwareLibToolTest, IpTypeCheck) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"192.168.1.10", 4},  {"fe80::1", 6},   {"::ffff:10.0.0.1", 6}, {"[fe80::1]", -1},
      {"fe80::1%eth0", -1}, {"vc.local", -1}, {"", -1},               {"1.2.3", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, VmwareIpTypeCheck(c.first)) << c.first;
}

}  // namespace
