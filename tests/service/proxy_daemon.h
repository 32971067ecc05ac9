// The built proxy daemon as a child process of a test, on a free port, trusting the
// tests' certificate authority and serving disks from the folders a VDDK stand-in mapping
// names. The binary runs from a copy under /tmp/<unique>/opt/<unique>/ so that its log folder
// (/var/log/<unique>/...) is its own; both are removed when the daemon object goes.
#ifndef TESTS_SERVICE_PROXY_DAEMON_H
#define TESTS_SERVICE_PROXY_DAEMON_H

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_ports.h"
#include "test_temp_path.h"
#include "vsapi.grpc.pb.h"

extern char** environ;

namespace test_fixtures {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ProxyDaemon {
 public:
  ProxyDaemon() {
    // The daemon finds its installation tree after the first "opt" of its path.
    _root = test_fixtures::MakeTempFolder("/tmp/proxy_e2e_", {"opt"});
    _unique = std::filesystem::path(_root).filename().string();
  }
  ~ProxyDaemon() {
    Stop();
    std::error_code ec;
    if (!_root.empty()) std::filesystem::remove_all(_root, ec);
    if (!_unique.empty()) std::filesystem::remove_all("/var/log/" + _unique, ec);
  }
  ProxyDaemon(const ProxyDaemon&) = delete;
  ProxyDaemon& operator=(const ProxyDaemon&) = delete;

  // Starts the daemon with `env` added to this process's environment and waits until it
  // accepts calls, on `port`, or on one picked for it when 0. False (and *error) when it does
  // not come up.
  bool Start(const std::string& exe, const std::map<std::string, std::string>& env,
             std::string* error, int port = 0) {
    std::error_code ec;
    std::string dir = _root + "/opt/" + _unique;
    std::filesystem::create_directories(dir, ec);
    _exe = dir + "/vmware_proxy";
    if (!std::filesystem::copy_file(exe, _exe, ec)) {
      *error = "cannot copy " + exe + ": " + ec.message();
      return false;
    }
    // Held from here until the daemon listens on it, so that no connection of another test
    // takes it meanwhile.
    PortHold hold;
    _port = port != 0 ? port : hold.Port();
    _stderr_path = _root + "/daemon.stderr";
    std::map<std::string, std::string> all = env;
    all["VMWARE_PROXY_PORT"] = std::to_string(_port);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (all.count(entry.substr(0, entry.find('='))) == 0) env_text.push_back(entry);
    }
    for (const auto& kv : all) env_text.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    // A lower open-file limit is set by prlimit, which then runs the daemon in its place.
    std::string prlimit = "/usr/bin/prlimit";
    std::string nofile =
        "--nofile=" + std::to_string(_open_files) + ":" + std::to_string(_open_files);
    std::vector<char*> argv = {&_exe[0], nullptr};
    if (_open_files != 0) argv = {&prlimit[0], &nofile[0], &_exe[0], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (_stderr_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, _stderr_fd, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, _stderr_fd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, _stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, _stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&_pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      _pid = -1;
      *error = "posix_spawn failed: " + std::to_string(rc);
      return false;
    }
    _channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(_port),
                                   grpc::InsecureChannelCredentials());
    auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(30);
    while (!_channel->WaitForConnected(std::chrono::system_clock::now() +
                                       std::chrono::milliseconds(200))) {
      int status = 0;
      if (waitpid(_pid, &status, WNOHANG) == _pid) {
        _pid = -1;
        _exit_status = status;
        *error = "the daemon exited at start-up:\n" + Stderr();
        return false;
      }
      if (std::chrono::system_clock::now() > deadline) {
        *error = "the daemon did not come up:\n" + Stderr();
        return false;
      }
    }
    _stub = vsapi::VsapiService::NewStub(_channel);
    return true;
  }

  // Makes Start run the daemon with soft and hard open-file limits of `limit`; 0 (the default)
  // leaves it this process's limits.
  void SetOpenFileLimit(unsigned long limit) { _open_files = limit; }

  // Makes Start give the daemon `fd` (borrowed) as its standard output and error instead of a
  // file; Stderr() then reads nothing.
  void SetStderrFd(int fd) { _stderr_fd = fd; }

  // SIGTERM and wait (`wait`, then SIGKILL); the wait status, or -1 when no daemon ran.
  int Stop(std::chrono::seconds wait = std::chrono::seconds(10)) {
    if (_pid <= 0) return _exit_status;
    kill(_pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(_pid, &status, WNOHANG) == _pid) {
        _pid = -1;
        _exit_status = status;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(_pid, SIGKILL);
    waitpid(_pid, &_exit_status, 0);
    _pid = -1;
    return _exit_status;
  }

  // Waits for the daemon to end by itself (start-up failures).
  int WaitExit() {
    if (_pid <= 0) return _exit_status;
    waitpid(_pid, &_exit_status, 0);
    _pid = -1;
    return _exit_status;
  }

  vsapi::VsapiService::Stub& Stub() { return *_stub; }
  int Port() const { return _port; }
  pid_t Pid() const { return _pid; }
  std::string Stderr() const { return ReadWholeFile(_stderr_path); }
  // Everything the daemon wrote to its module log files so far.
  std::string Logs() const { return ModuleLog(""); }
  // What the daemon wrote so far to the files of module `module` ("<module>_<date>.log");
  // every module's when `module` is empty.
  std::string ModuleLog(const std::string& module) const {
    const std::string prefix = module.empty() ? "" : module + "_";
    std::string text;
    for (const std::filesystem::path& file : LogPaths()) {
      if (file.filename().string().rfind(prefix, 0) == 0) text += ReadWholeFile(file.string());
    }
    return text;
  }

 private:
  std::vector<std::filesystem::path> LogPaths() const {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/var/log/" + _unique, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) paths.push_back(it->path());
    }
    return paths;
  }

  std::string _root;
  std::string _unique;
  std::string _exe;
  std::string _stderr_path;
  int _port = 0;
  unsigned long _open_files = 0;
  int _stderr_fd = -1;
  pid_t _pid = -1;
  int _exit_status = -1;
  std::shared_ptr<grpc::Channel> _channel;
  std::unique_ptr<vsapi::VsapiService::Stub> _stub;
};

}  // namespace test_fixtures

#endif  // TESTS_SERVICE_PROXY_DAEMON_H
