// An installation of the probe program whose shared configuration points the storage-daemon
// client at a fake daemon on loopback, for the tests of the storage root and the backup work
// paths. The configuration lives in "/etc/opt/<vendor>/" (the probe's vendor is unique), so
// these tests need write access to /etc.
#ifndef TESTS_COMMON_QV_STORAGE_PROBE_H
#define TESTS_COMMON_QV_STORAGE_PROBE_H

#include <filesystem>
#include <string>
#include <vector>

#include "fake_daemon.h"
#include "qv_rest_test.h"
#include "qv_test_probe.h"

namespace qv_test {

// The storage root used when no storage daemon is expected.
const char* const FIXED_STORAGE_ROOT = "/var/lib/velmora3/storaged/data/";
// The storage daemon's list of file URIs, which names the storage root.
const char* const FILE_URIS_PATH = "/w4/r/file_uris";

// A reply of the file URI list naming `dir` as the data directory.
inline std::string DataDirReply(const std::string& dir) {
  return R"([{"uri":"/w4/logs","dir":"/x"},{"uri":"/w4/data","dir":")" + dir + R"("}])";
}

class StorageProbe {
 public:
  // Makes "/etc/opt/<vendor>" and the probe installation below `root`. ok() tells whether
  // both were made.
  explicit StorageProbe(const TempRoot& root)
      : _root(root), _vendor(UniqueName("qvtest")), _etc("/etc/opt/" + _vendor) {
    _ok = _etc.MakeDirectory();
    _exe = _root.InstallProbe("opt/" + _vendor + "/velmora_vmserver/x");
    _ok = _ok && !_exe.empty();
  }

  bool ok() const { return _ok; }

  // Writes "cd_server.conf" pointing the storage daemon at 127.0.0.1:`port` over HTTP, with
  // `extra` lines after it.
  void Configure(int port, const std::string& extra) {
    WriteConfig("server_ip = 127.0.0.1\nstoraged_port = " + std::to_string(port) + "\nhttps = 0\n" +
                extra);
  }

  // Writes "cd_server.conf" as `text`.
  void WriteConfig(const std::string& text) {
    WriteText("/etc/opt/" + _vendor + "/cd_server.conf", text);
  }

  // Writes the VM server's "vmserverd.xml" with the given elements inside `info`.
  void WriteVmServerXml(const std::string& elements) {
    std::string dir = "/etc/opt/" + _vendor + "/velmora_vmserver";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    WriteText(dir + "/vmserverd.xml", "<info>" + elements + "</info>\n");
  }

  // Runs the probe with `args`; `set_up` as RunProbe takes it.
  ProbeResult Run(const std::vector<std::string>& args, const ProbeSetUp& set_up = nullptr) {
    return RunProbe(_exe, args, "/", _root.path(), set_up);
  }

  // Runs "probe storage <path> <uuid>".
  ProbeResult Run(const std::string& path, const std::string& uuid) {
    return Run(std::vector<std::string>{"storage", path, uuid});
  }

 private:
  const TempRoot& _root;
  std::string _vendor;
  ScopedSystemPath _etc;
  std::string _exe;
  bool _ok = false;
};

// How often `text` holds `word`.
inline int CountOf(const std::string& text, const std::string& word) {
  int count = 0;
  for (std::string::size_type pos = text.find(word); pos != std::string::npos;
       pos = text.find(word, pos + word.size())) {
    ++count;
  }
  return count;
}

}  // namespace qv_test

#endif  // TESTS_COMMON_QV_STORAGE_PROBE_H
