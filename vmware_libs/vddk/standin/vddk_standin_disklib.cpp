// Our stand-in for libvixDiskLib.so.6: the VixDiskLib calls that vmware_proxy makes, backed by
// files of this machine instead of a vSphere server.
//
// Configuration: the file handed to VixDiskLib_InitEx holds key = value lines; every other line
// is ignored, as the real kit ignores keys it does not know; "#" starts a comment line; a value
// may be in double quotes; the first line of a key counts.
//   standin.server = <address>[:<port>]
//       The one vCenter or ESXi server whose disks these folders stand for, as callers name it:
//       host name, IPv4 or IPv6 address (the latter with or without brackets), and the HTTPS
//       port, 443 when none is written. An IPv6 address takes a port only in brackets
//       ("[fe80::1]:8443"); without them every colon belongs to the address. Connections to any
//       other server or port, and local connections, are refused: a caller that points the
//       daemon at a server of its own, on another machine or on another port of this one, must
//       not reach these files. A caller's port 0 is the kit's default, 443. Without the line,
//       or with one that is not of this form, nothing is served.
//   standin.datastore.<datastore> = <folder>
//       A path "[<datastore>] <rest>" names the file "<folder>/<rest>". The file's bytes are the
//       disk's sectors, its size (rounded down to whole sectors) the capacity.
//
// <rest> is resolved beneath <folder> without following any symbolic link (a link anywhere on
// the way refuses the open) and without "..": a link or name placed in a datastore folder never
// reaches a file outside it. The folder itself is the administrator's choice and may be a link.
// A disk opened for writing is flushed to stable storage before VixDiskLib_Close succeeds.
//
// Connections record what they were given (machine, server, port, user, thumbprint, snapshot,
// transport modes); nothing goes over the network. A remote connection needs "moref=<id>",
// user-and-password credentials and a thumbprint of 20 hexadecimal pairs joined by ":".
//
// The kit's rule that VixDiskLib_Open and VixDiskLib_Close never overlap on different threads
// is enforced: a call that starts while another Open or Close runs sends a panic message and
// fails with VIX_E_FAIL. Trace, error injection and the delay that widens that span for tests
// are described in vddk_standin_common.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vddk_standin_common.h"
#include "vixDiskLib.h"

using vddk_standin::Call;
using vddk_standin::LogInfo;
using vddk_standin::LogPanic;
using vddk_standin::LogWarn;
using vddk_standin::StartSetUp;
using vddk_standin::SUPPORTED_MAJOR;
using vddk_standin::SUPPORTED_MINOR;

// A connection: what ConnectEx was given. The password is not kept.
struct VixDiskLibConnectParam {
  uint64_t id = 0;
  bool read_only = false;
  std::string vmx_spec;
  std::string server;
  uint32_t port = 0;
  std::string user;
  std::string thumbprint;
  std::string snapshot_ref;
  std::string transport_modes;
};

// An open disk: its file and how it was opened.
struct VixDiskLibHandleStruct {
  uint64_t id = 0;
  int fd = -1;
  bool read_only = false;
  VixDiskLibSectorType capacity = 0;
  std::string file;
};

namespace {

const char DATASTORE_KEY_PREFIX[] = "standin.datastore.";
const char SERVER_KEY[] = "standin.server";
const char SERVER_FORM[] = "<address>[:<port>]";
const uint32_t DEFAULT_SERVER_PORT = 443;  // HTTPS: where a line or a caller names no port
const uint64_t MAX_TCP_PORT = 65535;
const char MOREF_PREFIX[] = "moref=";
const size_t SHA1_BYTES = 20;                         // a thumbprint's digest
const size_t THUMBPRINT_LENGTH = SHA1_BYTES * 3 - 1;  // "AB:" per byte, no last colon
const char OPEN_CLOSE_DELAY_ENV[] = "VDDK_STANDIN_OPEN_CLOSE_DELAY_MS";
// Tests run a daemon whose configuration path is fixed: this names the file read in its place.
const char CONFIG_ENV[] = "VDDK_STANDIN_CONFIG";
// Set to 1, disk paths are resolved one name at a time as on kernels without openat2.
const char NO_OPENAT2_ENV[] = "VDDK_STANDIN_NO_OPENAT2";
const uint64_t MAX_OPEN_CLOSE_DELAY_MS = 10000;
const uint32_t BIOS_HEADS = 255;  // the usual translated geometry of large disks
const uint32_t BIOS_SECTORS = 63;
const size_t ERRNO_TEXT_SIZE = 256;  // longer than any text of strerror_r

// What VixDiskLib_InitEx read: the one server served and datastore name -> local folder.
struct Config {
  std::string path;
  std::string server;      // the server line's value as written; empty: no line
  std::string server_key;  // its address in ServerKey form; empty: the line is not well formed
  uint32_t server_port = DEFAULT_SERVER_PORT;
  std::map<std::string, std::string> datastores;
};

// Process-wide state, under `mutex`: the configuration and the live connections and disks
// with their numbers (a pointer that is not in these maps is never dereferenced).
struct State {
  std::mutex mutex;
  std::shared_ptr<const Config> config;
  std::map<const VixDiskLibConnectParam*, uint64_t> connections;
  std::map<const VixDiskLibHandleStruct*, uint64_t> disks;
  uint64_t next_id = 1;
};

State& Global() {
  static State state;
  return state;
}

std::atomic<int> open_close_running{0};

std::shared_ptr<const Config> CurrentConfig() {
  std::lock_guard<std::mutex> hold(Global().mutex);
  return Global().config;
}

bool LiveConnection(const VixDiskLibConnectParam* connection) {
  std::lock_guard<std::mutex> hold(Global().mutex);
  return Global().connections.count(connection) != 0;
}

bool LiveDisk(const VixDiskLibHandleStruct* disk) {
  std::lock_guard<std::mutex> hold(Global().mutex);
  return Global().disks.count(disk) != 0;
}

// The trace form of a handle: its number, "null", or "stale" for one that is not open.
template <class T>
std::string RefOf(const T* handle, const std::map<const T*, uint64_t>& live) {
  if (handle == nullptr) return "null";
  std::lock_guard<std::mutex> hold(Global().mutex);
  auto it = live.find(handle);
  return it == live.end() ? "stale" : std::to_string(it->second);
}

std::string ConnectionRef(const VixDiskLibConnectParam* c) {
  return RefOf(c, Global().connections);
}
std::string DiskRef(const VixDiskLibHandleStruct* d) {
  return RefOf(d, Global().disks);
}

// The system's text for an error number; reentrant, as calls run on many threads at once.
std::string ErrnoText(int error) {
  char buf[ERRNO_TEXT_SIZE];
  return strerror_r(error, buf, sizeof(buf));  // the GNU form: returns the text
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The form in which two names of one server compare equal: without surrounding blanks and the
// brackets of an IPv6 literal, in lower case, an IPv6 address in its canonical text (so
// "[FE80:0::1]" and "fe80::1" are one server). Nothing is looked up: a host name and its
// address are two different names, and only the configured one is served.
std::string ServerKey(const std::string& name) {
  std::string key = Trim(name);
  if (key.size() >= 2 && key.front() == '[' && key.back() == ']') {
    key = key.substr(1, key.size() - 2);
  }
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  in6_addr v6;
  char canonical[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET6, key.c_str(), &v6) == 1 &&
      inet_ntop(AF_INET6, &v6, canonical, sizeof(canonical)) != nullptr) {
    return canonical;
  }
  return key;
}

// Splits a server line's value "<address>[:<port>]" into the address in ServerKey form and the
// port (DEFAULT_SERVER_PORT when none is written). An IPv6 address takes a port only in
// brackets; without them the whole value is the address. False when the address is empty or
// the port is not a number from 1 to 65535.
bool SplitServer(const std::string& value, std::string* key, uint32_t* port) {
  std::string address = value;
  std::string port_text;
  bool has_port = false;
  if (!value.empty() && value[0] == '[') {
    size_t close = value.find(']');
    if (close == std::string::npos) return false;
    address = value.substr(0, close + 1);
    std::string rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port_text = rest.substr(1);
      has_port = true;
    }
  } else if (std::count(value.begin(), value.end(), ':') == 1) {
    size_t colon = value.find(':');
    address = value.substr(0, colon);
    port_text = value.substr(colon + 1);
    has_port = true;
  }
  *port = DEFAULT_SERVER_PORT;
  if (has_port) {
    // Digits only: the parse would take a number after a leading tab.
    uint64_t number = 0;
    if (!isdigit(static_cast<unsigned char>(port_text[0])) ||
        !vddk_standin::ParseUnsigned(port_text, 10, &number) || number == 0 ||
        number > MAX_TCP_PORT) {
      return false;
    }
    *port = static_cast<uint32_t>(number);
  }
  *key = ServerKey(address);
  return !key->empty();
}

// Reads the server and datastore lines of the configuration file. False, with `error` set,
// when the file cannot be read.
bool LoadConfig(const char* path, Config* config, int* error) {
  config->path = path;
  std::ifstream in(path);
  if (!in) {
    *error = errno != 0 ? errno : ENOENT;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(text.substr(0, eq));
    std::string value = Trim(text.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (key == SERVER_KEY) {
      if (config->server.empty()) config->server = value;  // the first line counts
      continue;
    }
    if (key.compare(0, strlen(DATASTORE_KEY_PREFIX), DATASTORE_KEY_PREFIX) != 0) continue;
    std::string name = key.substr(strlen(DATASTORE_KEY_PREFIX));
    if (name.empty() || value.empty()) continue;
    config->datastores.emplace(name, value);  // the first line of a datastore counts
  }
  if (in.bad()) {
    *error = EIO;
    return false;
  }
  if (!SplitServer(config->server, &config->server_key, &config->server_port)) {
    config->server_key.clear();
  }
  return true;
}

bool IsThumbprint(const char* text) {
  if (text == nullptr || strlen(text) != THUMBPRINT_LENGTH) return false;
  for (size_t i = 0; i < THUMBPRINT_LENGTH; ++i) {
    bool colon_place = i % 3 == 2;
    if (colon_place ? text[i] != ':' : !isxdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

bool IsMorefSpec(const char* vmx_spec) {
  return vmx_spec != nullptr && strncmp(vmx_spec, MOREF_PREFIX, strlen(MOREF_PREFIX)) == 0 &&
         vmx_spec[strlen(MOREF_PREFIX)] != '\0';
}

// The trace of a connection record; the password only as set or null.
void TraceParams(Call& call, const VixDiskLibConnectParams* params) {
  if (params == nullptr) {
    call.Text("connectParams", nullptr);
    return;
  }
  call.Text("vmxSpec", params->vmxSpec)
      .Text("serverName", params->serverName)
      .Num("port", params->port)
      .Num("nfcHostPort", params->nfcHostPort)
      .Text("thumbPrint", params->thumbPrint)
      .Num("credType", static_cast<uint64_t>(params->credType));
  if (params->credType == VIXDISKLIB_CRED_UID) {
    call.Text("userName", params->creds.uid.userName)
        .Secret("password", params->creds.uid.password);
  }
  call.Text("vimApiVer", params->vimApiVer)
      .Num("specType", static_cast<uint64_t>(params->specType));
}

// Checks what a call about a machine needs: "moref=<id>", a server, user-and-password
// credentials and a well-formed thumbprint. Sends a warning and returns false otherwise.
bool RemoteParamsValid(const char* function, const VixDiskLibConnectParams* params) {
  if (!IsMorefSpec(params->vmxSpec) || params->specType != VIXDISKLIB_SPEC_VMX) {
    LogWarn("%s: the machine must be given as \"%s<id>\".\n", function, MOREF_PREFIX);
    return false;
  }
  if (params->credType != VIXDISKLIB_CRED_UID || params->creds.uid.userName == nullptr ||
      params->creds.uid.password == nullptr) {
    LogWarn("%s: user name and password are required.\n", function);
    return false;
  }
  if (!IsThumbprint(params->thumbPrint)) {
    LogWarn("%s: the server thumbprint must be %zu hexadecimal pairs joined by ':'.\n", function,
            SHA1_BYTES);
    return false;
  }
  return true;
}

bool HasServer(const VixDiskLibConnectParams* params) {
  return params->serverName != nullptr && params->serverName[0] != '\0';
}

// Says why the configuration serves no server (with a warning from `function`); false when it
// serves one.
bool ServesNothing(const char* function, const Config& config) {
  if (config.server.empty()) {
    LogWarn("%s: no line \"%s = %s\" in '%s': this stand-in serves no server.\n", function,
            SERVER_KEY, SERVER_FORM, config.path.c_str());
    return true;
  }
  if (config.server_key.empty()) {
    LogWarn("%s: \"%s = %s\" is not \"%s = %s\" (in '%s'): this stand-in serves no server.\n",
            function, SERVER_KEY, config.server.c_str(), SERVER_KEY, SERVER_FORM,
            config.path.c_str());
    return true;
  }
  return false;
}

// VIX_OK when `server` (null or empty: a local connection) and `port` (0: the default) are the
// server and port that the configuration names; otherwise VIX_E_HOST_NETWORK_CONN_REFUSED, with
// a warning that says why.
VixError CheckServed(const char* function, const Config& config, const char* server,
                     uint32_t port) {
  if (ServesNothing(function, config)) return VIX_E_HOST_NETWORK_CONN_REFUSED;
  if (server == nullptr || server[0] == '\0') {
    LogWarn("%s: local connections are refused; this stand-in serves only '%s' (%s in '%s').\n",
            function, config.server.c_str(), SERVER_KEY, config.path.c_str());
    return VIX_E_HOST_NETWORK_CONN_REFUSED;
  }
  const uint32_t asked_port = port != 0 ? port : DEFAULT_SERVER_PORT;
  if (ServerKey(server) != config.server_key || asked_port != config.server_port) {
    LogWarn("%s: server '%s' port %u refused; this stand-in serves only '%s' (%s in '%s').\n",
            function, server, asked_port, config.server.c_str(), SERVER_KEY, config.path.c_str());
    return VIX_E_HOST_NETWORK_CONN_REFUSED;
  }
  return VIX_OK;
}

// The names of a relative path between its slashes, empty ones included.
std::vector<std::string> NamesOf(const std::string& rest) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t slash = rest.find('/', start);
    names.push_back(rest.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return names;
    start = slash + 1;
  }
}

// Where a disk's file lies: the datastore's folder and the path beneath it.
struct DiskFile {
  std::string folder;
  std::string rest;  // relative, without "..", never empty
  std::string Name() const { return folder + "/" + rest; }
};

// Maps a disk path "[datastore] rest" to the file that holds the disk. VIX_OK with `file` set,
// or the error to return (with a warning that says why).
VixError ResolveDiskPath(const Config& config, const std::string& path, DiskFile* file) {
  size_t close = path.empty() || path[0] != '[' ? std::string::npos : path.find(']');
  std::string name = close == std::string::npos ? "" : path.substr(1, close - 1);
  std::string rest = close == std::string::npos ? "" : Trim(path.substr(close + 1));
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  if (name.empty() || rest.empty()) {
    LogWarn("VixDiskLib: '%s' is not a datastore path \"[datastore] folder/disk.vmdk\".\n",
            path.c_str());
    return VIX_E_FILE_NAME_INVALID;
  }
  // The disk must stay inside the datastore's folder.
  for (const std::string& part : NamesOf(rest)) {
    if (part == "..") {
      LogWarn("VixDiskLib: '%s' leaves its datastore.\n", path.c_str());
      return VIX_E_FILE_NAME_INVALID;
    }
  }
  auto it = config.datastores.find(name);
  if (it == config.datastores.end()) {
    LogWarn("VixDiskLib: no line \"%s%s = <folder>\" in '%s': datastore of '%s' unknown.\n",
            DATASTORE_KEY_PREFIX, name.c_str(), config.path.c_str(), path.c_str());
    return VIX_E_FILE_NOT_FOUND;
  }
  file->folder = it->second;
  file->rest = rest;
  return VIX_OK;
}

// Opens the folder `name` in the folder `at` without following a link: a descriptor (O_PATH),
// or -1 with errno set (ELOOP for a link, ENOTDIR for anything else that is not a folder).
int OpenFolderNoFollow(int at, const std::string& name) {
  int fd = openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int error = fstat(fd, &st) != 0    ? errno
              : S_ISLNK(st.st_mode)  ? ELOOP
              : !S_ISDIR(st.st_mode) ? ENOTDIR
                                     : 0;
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

// Opens `rest` beneath the open folder `dir` one name at a time, following no symbolic link:
// the folders on the way through OpenFolderNoFollow, the last name with O_NOFOLLOW. For kernels
// without openat2. A descriptor, or -1 with errno set (ELOOP for a link on the way).
int OpenEachName(int dir, const std::string& rest, int flags) {
  std::vector<std::string> names = NamesOf(rest);
  int at = dup(dir);
  for (size_t i = 0; at >= 0 && i + 1 < names.size(); ++i) {
    if (names[i].empty() || names[i] == ".") continue;
    int next = OpenFolderNoFollow(at, names[i]);
    int error = errno;
    close(at);
    errno = error;
    at = next;
  }
  if (at < 0) return -1;
  int fd = openat(at, names.back().c_str(), flags | O_NOFOLLOW);
  int error = errno;
  close(at);
  errno = error;
  return fd;
}

// Opens the disk's file with `flags`, beneath its datastore folder and following no symbolic
// link (openat2 where the kernel has it, else one name at a time). A descriptor, or -1 with
// errno set: ELOOP when a link lies on the way.
int OpenBeneath(const DiskFile& file, int flags) {
  int dir = open(file.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  int fd = -1;
  bool resolved = false;
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  if (vddk_standin::EnvNumber(NO_OPENAT2_ENV, 1, 0) == 0) {
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    fd = static_cast<int>(syscall(SYS_openat2, dir, file.rest.c_str(), &how, sizeof(how)));
    // ENOSYS: an older kernel; EPERM: a sandbox that forbids calls it does not know (a real
    // EPERM comes back again from the fallback).
    resolved = fd >= 0 || (errno != ENOSYS && errno != EPERM);
  }
#endif
  if (!resolved) fd = OpenEachName(dir, file.rest, flags);
  int error = errno;
  close(dir);
  errno = error;
  return fd;
}

VixError OpenErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return VIX_E_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return VIX_E_FILE_ACCESS_ERROR;
    case EROFS:
      return VIX_E_FILE_READ_ONLY;
    case ENAMETOOLONG:
    case EXDEV:  // the path left its datastore's folder
      return VIX_E_FILE_NAME_INVALID;
    case ELOOP:  // a symbolic link on the way
      return VIX_E_FILE_ACCESS_ERROR;
    default:
      return VIX_E_FILE_ERROR;
  }
}

// The span of one VixDiskLib_Open or VixDiskLib_Close: notes whether another one was running
// when it began, and waits VDDK_STANDIN_OPEN_CLOSE_DELAY_MS inside the span.
class OpenCloseSpan {
 public:
  OpenCloseSpan() : _overlapped(open_close_running.fetch_add(1) != 0) {
    uint64_t delay = vddk_standin::EnvNumber(OPEN_CLOSE_DELAY_ENV, MAX_OPEN_CLOSE_DELAY_MS, 0);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  ~OpenCloseSpan() { open_close_running.fetch_sub(1); }
  OpenCloseSpan(const OpenCloseSpan&) = delete;
  OpenCloseSpan& operator=(const OpenCloseSpan&) = delete;

  // True (with a panic message) when another Open or Close was running.
  bool Overlapped(const char* function) const {
    if (_overlapped) {
      LogPanic(
          "%s: called while another VixDiskLib_Open or VixDiskLib_Close runs on another "
          "thread; these calls must not overlap.\n",
          function);
    }
    return _overlapped;
  }

 private:
  bool _overlapped;
};

// Moves `count` bytes at `offset`, going on after short transfers. VIX_OK or the error.
VixError ReadFully(int fd, uint8_t* buf, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t n = pread(fd, buf, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return VIX_E_DISK_IO;  // an error, or the file shrank below the capacity
    buf += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return VIX_OK;
}

VixError WriteFully(int fd, const uint8_t* buf, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t n = pwrite(fd, buf, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ENOSPC || errno == EDQUOT ? VIX_E_DISK_FULL : VIX_E_DISK_IO;
    buf += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return VIX_OK;
}

// VIX_OK when [start, start + count) lies within the disk, else VIX_E_DISK_OUTOFRANGE (with a
// warning).
VixError CheckRange(const VixDiskLibHandleStruct* disk, VixDiskLibSectorType start,
                    VixDiskLibSectorType count) {
  if (start > disk->capacity || count > disk->capacity - start) {
    LogWarn("VixDiskLib: sectors %llu + %llu lie beyond the end of disk %llu (%llu sectors).\n",
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(count),
            static_cast<unsigned long long>(disk->id),
            static_cast<unsigned long long>(disk->capacity));
    return VIX_E_DISK_OUTOFRANGE;
  }
  return VIX_OK;
}

}  // namespace

// Marks the file as our stand-in: the install step replaces only files that carry this text,
// never a real kit installed in their place. Not exported: the text only has to be in the file,
// and the mount library carries its own under the same rule.
namespace {
__attribute__((used)) const char STANDIN_IDENTITY[] =
    "vmware_proxy VDDK stand-in: libvixDiskLib 6.7 over local files";
}  // namespace

STANDIN_EXPORT VixError VixDiskLib_InitEx(uint32_t majorVersion, uint32_t minorVersion,
                                          VixDiskLibGenericLogFunc* log,
                                          VixDiskLibGenericLogFunc* warn,
                                          VixDiskLibGenericLogFunc* panic, const char* libDir,
                                          const char* configFile) {
  Call call("VixDiskLib_InitEx");
  VixError refused = StartSetUp(call, "VixDiskLib", majorVersion, minorVersion, log, warn, panic,
                                libDir, configFile);
  if (refused != VIX_OK) return call.Return(refused);
  const char* config_override = getenv(CONFIG_ENV);
  if (config_override != nullptr && *config_override != '\0') configFile = config_override;
  auto config = std::make_shared<Config>();
  if (configFile != nullptr) {
    int error = 0;
    if (!LoadConfig(configFile, config.get(), &error)) {
      LogWarn("VixDiskLib: cannot read the configuration file '%s': %s.\n", configFile,
              ErrnoText(error).c_str());
      return call.Return(error == ENOENT ? VIX_E_FILE_NOT_FOUND : VIX_E_FILE_ACCESS_ERROR);
    }
  }
  {
    std::lock_guard<std::mutex> hold(Global().mutex);
    Global().config = config;
  }
  LogInfo(
      "VixDiskLib: stand-in %u.%u ready for server '%s' port %u, %zu datastore(s) from '%s', "
      "libraries in '%s'.\n",
      SUPPORTED_MAJOR, SUPPORTED_MINOR, config->server.c_str(), config->server_port,
      config->datastores.size(), configFile != nullptr ? configFile : "",
      libDir != nullptr ? libDir : "");
  ServesNothing("VixDiskLib", *config);
  return call.Return(VIX_OK);
}

STANDIN_EXPORT void VixDiskLib_Exit(void) {
  Call call("VixDiskLib_Exit");
  LogInfo("VixDiskLib: shutting down.\n");
  {
    std::lock_guard<std::mutex> hold(Global().mutex);
    Global().config.reset();
  }
  vddk_standin::SetLogFunctions(nullptr, nullptr, nullptr);
  call.Return();
}

STANDIN_EXPORT VixError VixDiskLib_ConnectEx(const VixDiskLibConnectParams* connectParams,
                                             char readOnly, const char* snapshotRef,
                                             const char* transportModes,
                                             VixDiskLibConnection* connection) {
  Call call("VixDiskLib_ConnectEx");
  TraceParams(call, connectParams);
  call.Num("readOnly", static_cast<unsigned char>(readOnly))
      .Text("snapshotRef", snapshotRef)
      .Text("transportModes", transportModes);
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) {
    if (connection != nullptr) *connection = nullptr;
    return call.Return(injected);
  }
  if (connectParams == nullptr || connection == nullptr) return call.Return(VIX_E_INVALID_ARG);
  std::shared_ptr<const Config> config = CurrentConfig();
  if (!config) {
    LogWarn("VixDiskLib_ConnectEx: the library is not initialised.\n");
    return call.Return(VIX_E_FAIL);
  }
  VixError served =
      CheckServed("VixDiskLib_ConnectEx", *config, connectParams->serverName, connectParams->port);
  if (served != VIX_OK) return call.Return(served);
  if (!RemoteParamsValid("VixDiskLib_ConnectEx", connectParams)) {
    return call.Return(VIX_E_INVALID_ARG);
  }

  auto made = std::make_unique<VixDiskLibConnectParam>();
  made->read_only = readOnly != 0;
  made->snapshot_ref = snapshotRef != nullptr ? snapshotRef : "";
  made->transport_modes = transportModes != nullptr ? transportModes : "";
  made->vmx_spec = connectParams->vmxSpec;
  made->server = connectParams->serverName;
  made->port = connectParams->port;
  made->user = connectParams->creds.uid.userName;
  made->thumbprint = connectParams->thumbPrint;
  {
    std::lock_guard<std::mutex> hold(Global().mutex);
    made->id = Global().next_id++;
    Global().connections.emplace(made.get(), made->id);
  }
  LogInfo(
      "VixDiskLib: connection %llu to %s port %u for %s, snapshot '%s', transport modes "
      "'%s', %s.\n",
      static_cast<unsigned long long>(made->id), made->server.c_str(), made->port,
      made->vmx_spec.c_str(), made->snapshot_ref.c_str(), made->transport_modes.c_str(),
      made->read_only ? "read-only" : "read-write");
  call.Out("connection", made->id);
  *connection = made.release();
  return call.Return(VIX_OK);
}

STANDIN_EXPORT VixError VixDiskLib_Disconnect(VixDiskLibConnection connection) {
  Call call("VixDiskLib_Disconnect");
  call.Ref("connection", ConnectionRef(connection));
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) return call.Return(injected);
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(Global().mutex);
    auto it = Global().connections.find(connection);
    if (it != Global().connections.end()) {
      id = it->second;
      Global().connections.erase(it);
    }
  }
  if (id == 0) {
    LogWarn("VixDiskLib_Disconnect: not an open connection.\n");
    return call.Return(VIX_E_INVALID_ARG);
  }
  // Disks opened on it stay usable until they are closed.
  delete connection;
  LogInfo("VixDiskLib: connection %llu closed.\n", static_cast<unsigned long long>(id));
  return call.Return(VIX_OK);
}

STANDIN_EXPORT VixError VixDiskLib_Open(const VixDiskLibConnection connection, const char* path,
                                        uint32_t flags, VixDiskLibHandle* diskHandle) {
  Call call("VixDiskLib_Open");
  call.Ref("connection", ConnectionRef(connection)).Text("path", path).Num("flags", flags);
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) {
    if (diskHandle != nullptr) *diskHandle = nullptr;
    return call.Return(injected);
  }
  OpenCloseSpan span;
  if (span.Overlapped("VixDiskLib_Open")) return call.Return(VIX_E_FAIL);
  if (path == nullptr || diskHandle == nullptr) return call.Return(VIX_E_INVALID_ARG);
  std::shared_ptr<const Config> config = CurrentConfig();
  if (!config) {
    LogWarn("VixDiskLib_Open: the library is not initialised.\n");
    return call.Return(VIX_E_FAIL);
  }
  if (!LiveConnection(connection)) {
    LogWarn("VixDiskLib_Open: not an open connection.\n");
    return call.Return(VIX_E_INVALID_ARG);
  }

  // The library may have been set up again, for another server, since the connection was made.
  VixError served =
      CheckServed("VixDiskLib_Open", *config, connection->server.c_str(), connection->port);
  if (served != VIX_OK) return call.Return(served);

  DiskFile disk_file;
  VixError resolved = ResolveDiskPath(*config, path, &disk_file);
  if (resolved != VIX_OK) return call.Return(resolved);
  const std::string file = disk_file.Name();
  bool read_only = (flags & VIXDISKLIB_FLAG_OPEN_READ_ONLY) != 0 || connection->read_only;
  // Non-blocking only while opening: a FIFO placed in a datastore must not hold this call (and
  // with it every other Open and Close) for ever; it is refused below as not a disk file.
  int fd = OpenBeneath(disk_file, (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == EISDIR) {
    LogWarn("VixDiskLib: '%s' (file '%s') is not a disk file.\n", path, file.c_str());
    return call.Return(VIX_E_DISK_INVALID);
  }
  if (fd < 0 && errno == ELOOP) {
    LogWarn(
        "VixDiskLib: '%s' (file '%s') is a symbolic link or lies behind one; links in a "
        "datastore are never followed.\n",
        path, file.c_str());
    return call.Return(OpenErrorOf(ELOOP));
  }
  if (fd < 0) {
    int error = errno;
    LogWarn("VixDiskLib: cannot open disk '%s' (file '%s'): %s.\n", path, file.c_str(),
            ErrnoText(error).c_str());
    return call.Return(OpenErrorOf(error));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    LogWarn("VixDiskLib: '%s' (file '%s') is not a disk file.\n", path, file.c_str());
    return call.Return(VIX_E_DISK_INVALID);
  }
  int status_flags = fcntl(fd, F_GETFL);
  if (status_flags == -1 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    close(fd);
    LogWarn("VixDiskLib: cannot open disk '%s' (file '%s'): %s.\n", path, file.c_str(),
            ErrnoText(error).c_str());
    return call.Return(VIX_E_FILE_ERROR);
  }

  auto disk = std::make_unique<VixDiskLibHandleStruct>();
  disk->fd = fd;
  disk->read_only = read_only;
  disk->capacity = static_cast<VixDiskLibSectorType>(st.st_size) / VIXDISKLIB_SECTOR_SIZE;
  disk->file = file;
  {
    std::lock_guard<std::mutex> hold(Global().mutex);
    disk->id = Global().next_id++;
    Global().disks.emplace(disk.get(), disk->id);
  }
  LogInfo("VixDiskLib: opened disk %llu '%s' from '%s': %llu sectors, %s.\n",
          static_cast<unsigned long long>(disk->id), path, file.c_str(),
          static_cast<unsigned long long>(disk->capacity), read_only ? "read-only" : "read-write");
  call.Out("handle", disk->id);
  *diskHandle = disk.release();
  return call.Return(VIX_OK);
}

STANDIN_EXPORT VixError VixDiskLib_Close(VixDiskLibHandle diskHandle) {
  Call call("VixDiskLib_Close");
  call.Ref("handle", DiskRef(diskHandle));
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) return call.Return(injected);
  OpenCloseSpan span;
  if (span.Overlapped("VixDiskLib_Close")) return call.Return(VIX_E_FAIL);
  {
    std::lock_guard<std::mutex> hold(Global().mutex);
    if (Global().disks.erase(diskHandle) == 0) {
      LogWarn("VixDiskLib_Close: not an open disk.\n");
      return call.Return(VIX_E_INVALID_ARG);
    }
  }
  std::unique_ptr<VixDiskLibHandleStruct> disk(diskHandle);
  // What was written reaches stable storage before the caller is told the disk is closed; the
  // handle is gone either way, as with the kit.
  int flush_error = 0;
  if (!disk->read_only && fsync(disk->fd) != 0) flush_error = errno;
  bool closed = close(disk->fd) == 0;
  if (flush_error != 0) {
    LogWarn("VixDiskLib: flushing disk %llu ('%s') failed: %s.\n",
            static_cast<unsigned long long>(disk->id), disk->file.c_str(),
            ErrnoText(flush_error).c_str());
    return call.Return(flush_error == ENOSPC || flush_error == EDQUOT ? VIX_E_DISK_FULL
                                                                      : VIX_E_DISK_IO);
  }
  LogInfo("VixDiskLib: closed disk %llu.\n", static_cast<unsigned long long>(disk->id));
  return call.Return(closed ? VIX_OK : VIX_E_DISK_IO);
}

STANDIN_EXPORT VixError VixDiskLib_GetInfo(VixDiskLibHandle diskHandle, VixDiskLibInfo** info) {
  Call call("VixDiskLib_GetInfo");
  call.Ref("handle", DiskRef(diskHandle));
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) {
    if (info != nullptr) *info = nullptr;
    return call.Return(injected);
  }
  if (info == nullptr || !LiveDisk(diskHandle)) return call.Return(VIX_E_INVALID_ARG);
  auto* made = static_cast<VixDiskLibInfo*>(calloc(1, sizeof(VixDiskLibInfo)));
  if (made == nullptr) return call.Return(VIX_E_OUT_OF_MEMORY);
  made->capacity = diskHandle->capacity;
  uint64_t cylinders = diskHandle->capacity / (BIOS_HEADS * BIOS_SECTORS);
  made->biosGeo.heads = BIOS_HEADS;
  made->biosGeo.sectors = BIOS_SECTORS;
  made->biosGeo.cylinders = static_cast<uint32_t>(std::min<uint64_t>(cylinders, UINT32_MAX));
  made->physGeo = made->biosGeo;
  made->adapterType = VIXDISKLIB_ADAPTER_SCSI_LSILOGIC;
  made->numLinks = 1;
  call.Out("capacity", made->capacity);
  *info = made;
  return call.Return(VIX_OK);
}

STANDIN_EXPORT void VixDiskLib_FreeInfo(VixDiskLibInfo* info) {
  Call call("VixDiskLib_FreeInfo");
  call.Presence("info", info != nullptr);
  if (info != nullptr) {
    free(info->parentFileNameHint);
    free(info->uuid);
    free(info);
  }
  call.Return();
}

STANDIN_EXPORT VixError VixDiskLib_Read(VixDiskLibHandle diskHandle,
                                        VixDiskLibSectorType startSector,
                                        VixDiskLibSectorType numSectors, uint8_t* readBuffer) {
  Call call("VixDiskLib_Read");
  call.Ref("handle", DiskRef(diskHandle))
      .Num("startSector", startSector)
      .Num("numSectors", numSectors);
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) return call.Return(injected);
  if (!LiveDisk(diskHandle)) return call.Return(VIX_E_INVALID_ARG);
  VixError range = CheckRange(diskHandle, startSector, numSectors);
  if (range != VIX_OK) return call.Return(range);
  if (numSectors > 0 && readBuffer == nullptr) return call.Return(VIX_E_INVALID_ARG);
  return call.Return(ReadFully(diskHandle->fd, readBuffer, numSectors * VIXDISKLIB_SECTOR_SIZE,
                               static_cast<off_t>(startSector * VIXDISKLIB_SECTOR_SIZE)));
}

STANDIN_EXPORT VixError VixDiskLib_Write(VixDiskLibHandle diskHandle,
                                         VixDiskLibSectorType startSector,
                                         VixDiskLibSectorType numSectors,
                                         const uint8_t* writeBuffer) {
  Call call("VixDiskLib_Write");
  call.Ref("handle", DiskRef(diskHandle))
      .Num("startSector", startSector)
      .Num("numSectors", numSectors);
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) return call.Return(injected);
  if (!LiveDisk(diskHandle)) return call.Return(VIX_E_INVALID_ARG);
  if (diskHandle->read_only) {
    LogWarn("VixDiskLib: disk %llu is open read-only.\n",
            static_cast<unsigned long long>(diskHandle->id));
    return call.Return(VIX_E_FILE_READ_ONLY);
  }
  VixError range = CheckRange(diskHandle, startSector, numSectors);
  if (range != VIX_OK) return call.Return(range);
  if (numSectors > 0 && writeBuffer == nullptr) return call.Return(VIX_E_INVALID_ARG);
  return call.Return(WriteFully(diskHandle->fd, writeBuffer, numSectors * VIXDISKLIB_SECTOR_SIZE,
                                static_cast<off_t>(startSector * VIXDISKLIB_SECTOR_SIZE)));
}

STANDIN_EXPORT VixError VixDiskLib_Cleanup(const VixDiskLibConnectParams* connectParams,
                                           uint32_t* numCleanedUp, uint32_t* numRemaining) {
  Call call("VixDiskLib_Cleanup");
  TraceParams(call, connectParams);
  // Nothing is ever left behind by this library: both counts are 0 on every path.
  if (numCleanedUp != nullptr) *numCleanedUp = 0;
  if (numRemaining != nullptr) *numRemaining = 0;
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) return call.Return(injected);
  if (connectParams == nullptr) return call.Return(VIX_E_INVALID_ARG);
  if (!CurrentConfig()) {
    LogWarn("VixDiskLib_Cleanup: the library is not initialised.\n");
    return call.Return(VIX_E_FAIL);
  }
  LogInfo("VixDiskLib: nothing to clean up for %s.\n",
          HasServer(connectParams) ? connectParams->serverName : "local disks");
  call.Out("numCleanedUp", 0).Out("numRemaining", 0);
  return call.Return(VIX_OK);
}

namespace {

VixError AccessCall(const char* function, const char* verb,
                    const VixDiskLibConnectParams* connectParams, const char* identity) {
  Call call(function);
  TraceParams(call, connectParams);
  call.Text("identity", identity);
  VixError injected = VIX_OK;
  if (call.Injected(&injected)) return call.Return(injected);
  if (connectParams == nullptr || identity == nullptr || identity[0] == '\0') {
    return call.Return(VIX_E_INVALID_ARG);
  }
  if (!CurrentConfig()) {
    LogWarn("%s: the library is not initialised.\n", function);
    return call.Return(VIX_E_FAIL);
  }
  if (!HasServer(connectParams)) {
    LogWarn("%s: a server is required.\n", function);
    return call.Return(VIX_E_INVALID_ARG);
  }
  if (!RemoteParamsValid(function, connectParams)) return call.Return(VIX_E_INVALID_ARG);
  LogInfo("VixDiskLib: %s access to %s on %s for '%s'.\n", verb, connectParams->vmxSpec,
          connectParams->serverName, identity);
  return call.Return(VIX_OK);
}

}  // namespace

STANDIN_EXPORT VixError VixDiskLib_PrepareForAccess(const VixDiskLibConnectParams* connectParams,
                                                    const char* identity) {
  return AccessCall("VixDiskLib_PrepareForAccess", "preparing", connectParams, identity);
}

STANDIN_EXPORT VixError VixDiskLib_EndAccess(const VixDiskLibConnectParams* connectParams,
                                             const char* identity) {
  return AccessCall("VixDiskLib_EndAccess", "ending", connectParams, identity);
}

STANDIN_EXPORT char* VixDiskLib_GetErrorText(VixError err, const char* locale) {
  Call call("VixDiskLib_GetErrorText");
  call.Num("err", err).Text("locale", locale);
  const char* text = vddk_standin::ErrorText(err);
  char* copy = text != nullptr ? strdup(text) : nullptr;
  call.ReturnText(copy);
  return copy;
}

STANDIN_EXPORT void VixDiskLib_FreeErrorText(char* errMsg) {
  Call call("VixDiskLib_FreeErrorText");
  call.Presence("errMsg", errMsg != nullptr);
  free(errMsg);
  call.Return();
}
