// The daemon as a process: start-up lines, close on SIGTERM (also with a stream open), and a
// port that is already taken.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "proxy_e2e.h"

namespace {

using test_fixtures::Context;

bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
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

TEST(VsProxyServerTest, ClosesWithinItsGraceWhileAStreamIsOpen) {
  test_fixtures::ProxyUnderTest proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(test_fixtures::VcsimOptions(), {}, &error)) << error;
  // A read stream whose disk is opened and that the client keeps open without asking anything.
  std::string uuid = proxy.sim->info().vms[0].uuid;
  const std::string path = test_fixtures::DiskPathOf(proxy, uuid);
  ASSERT_FALSE(path.empty());
  auto ctx = Context(60);
  auto stream = proxy.daemon->Stub().gRead(ctx.get());
  vsapi::pIoMeta first;
  first.mutable_option()->set_vm_uuid(uuid);
  first.mutable_option()->set_snap_id(-1);
  first.mutable_option()->set_read_only(1);
  first.mutable_option()->set_disk_path(path);
  proxy.Fill(first.mutable_vsphere_info());
  ASSERT_TRUE(stream->Write(first));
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

TEST(VsProxyServerTest, PortAlreadyTakenEndsStartUp) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), len));
  ASSERT_EQ(0, listen(fd, 1));
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
  int taken = ntohs(addr.sin_port);

  std::string error;
  const test_fixtures::TestCerts* certs = test_fixtures::GetTestCerts(&error);
  ASSERT_NE(nullptr, certs) << error;
  std::string vddk_config = certs->dir + "/no-datastores.conf";
  std::ofstream(vddk_config) << "# no datastores\n";
  test_fixtures::ProxyDaemon daemon;
  EXPECT_FALSE(
      daemon.Start(VMWARE_PROXY_EXE, {{"VDDK_STANDIN_CONFIG", vddk_config}}, &error, taken));
  int status = daemon.WaitExit();
  EXPECT_TRUE(ExitedWith(status, 255)) << status;
  std::string lines = daemon.Stderr();
  EXPECT_NE(std::string::npos, lines.find("Start failed! status = ")) << lines;
  EXPECT_NE(std::string::npos, lines.find("ServerStart failed!"));
  close(fd);
}

}  // namespace
