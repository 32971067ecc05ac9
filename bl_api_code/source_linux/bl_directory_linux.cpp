// File-system half of BlDirectory on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "bl_directory.h"
#include "bl_file.h"
#include "bl_function.h"
#include "bl_log_manager.h"

namespace bl {

namespace {

const mode_t NEW_DIR_MODE = 0750;       // mode of directories we create (less the umask)
const size_t EXE_PATH_BUF_SIZE = 1024;  // "/proc/self/exe" targets must fit below this
const char SELF_EXE_LINK[] = "/proc/self/exe";
const char MOUNT_TABLE[] = "/proc/mounts";
// One line of the mount table; overlay mounts can carry several KiB of options.
const size_t MOUNT_LINE_BUF_SIZE = 65536;
const uint64_t ALLOCATION_UNIT = 512;  // st_blocks counts 512-byte units
const char MOVE_PROGRAM[] = "/bin/mv";
// Exactly what a failed statfs writes to standard error (16 bytes, no newline).
const char STATFS_FAILED[] = "statfs failed!/n";

typedef std::unique_ptr<DIR, int (*)(DIR*)> DirHandle;

DirHandle OpenDir(const std::string& path) {
  return DirHandle(opendir(path.c_str()), &closedir);
}

bool IsDotOrDotDot(const char* name) {
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// The directories entered on the current descent of a recursive walk, by device and inode.
// A set beside the stack keeps the test cheap on trees thousands of levels deep.
class Descent {
 public:
  bool Holds(const struct stat& st) const { return _held.count(Id(st)) != 0; }
  // REQUIRES: !Holds(st).
  void Push(const struct stat& st) {
    _ids.push_back(Id(st));
    _held.insert(Id(st));
  }
  void Pop() {
    _held.erase(_ids.back());
    _ids.pop_back();
  }

 private:
  typedef std::pair<dev_t, ino_t> FileId;
  static FileId Id(const struct stat& st) { return FileId(st.st_dev, st.st_ino); }
  std::vector<FileId> _ids;
  std::set<FileId> _held;
};

// Keeps a walk that follows links inside the tree it started from and out of loops.
class TreeGuard {
 public:
  explicit TreeGuard(const std::string& root) {
    char* real = realpath(root.c_str(), nullptr);
    if (real != nullptr) {
      _root = real;
      free(real);
    }
  }
  // True when the directory at `path` may be entered; Leave() must follow. A link is entered
  // only when its target lies inside the tree; no directory twice on one descent.
  bool Enter(const std::string& path) {
    struct stat lst;
    struct stat st;
    if (lstat(path.c_str(), &lst) != 0 || stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || _descent.Holds(st)) return false;
    if (S_ISLNK(lst.st_mode) && !InsideTree(path)) return false;
    _descent.Push(st);
    return true;
  }
  void Leave() { _descent.Pop(); }

 private:
  bool InsideTree(const std::string& path) const {
    if (_root.empty()) return false;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    std::string target(real);
    free(real);
    if (_root == "/" || target == _root) return true;
    return target.compare(0, _root.size() + 1, _root + "/") == 0;
  }

  std::string _root;
  Descent _descent;
};

bool ListFiles(const std::string& dir_path, TreeGuard* guard, std::vector<std::string>* file_list) {
  std::string path = BlDirectory::BlAppendBackSlash(dir_path);
  std::vector<std::string> dirs;
  std::vector<std::string> files;
  if (!BlDirectory::BlDirGetSubDirsAndFiles(path, &dirs, &files)) {
    BL_TRACE("BlDirGetSubDirsAndFiles failed: dir_path =%s", path.c_str());
    return false;
  }
  for (const std::string& name : files) file_list->push_back(path + name);
  for (const std::string& name : dirs) {
    std::string sub = path + name;
    if (!guard->Enter(sub)) continue;
    if (!ListFiles(sub, guard, file_list)) {
      BL_TRACE("BlDirGetAllFiles failed: dir_path = %s", sub.c_str());
    }
    guard->Leave();
  }
  return true;
}

uint64_t Measure(const struct stat& st, bool is_allocated) {
  if (is_allocated) return static_cast<uint64_t>(st.st_blocks) * ALLOCATION_UNIT;
  return static_cast<uint64_t>(st.st_size);
}

uint64_t SizeOf(const std::string& path, bool is_recursive, bool is_allocated, TreeGuard* guard) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return Measure(st, is_allocated);
  if (!S_ISDIR(st.st_mode)) return 0;
  DirHandle dir = OpenDir(path);
  if (!dir) return 0;
  uint64_t total = 0;
  while (struct dirent* entry = readdir(dir.get())) {
    std::string sub = path + "/" + entry->d_name;
    struct stat sub_st;
    if (stat(sub.c_str(), &sub_st) != 0) continue;
    if (S_ISDIR(sub_st.st_mode) || entry->d_type == DT_DIR) {
      if (IsDotOrDotDot(entry->d_name) || !is_recursive || !guard->Enter(sub)) continue;
      total += SizeOf(sub, is_recursive, is_allocated, guard);
      guard->Leave();
    } else if (S_ISREG(sub_st.st_mode) || entry->d_type == DT_REG) {
      total += Measure(sub_st, is_allocated);
    }
  }
  return total;
}

// One directory of the removal walk: the descriptor it is worked through (-1 when it could not
// be entered) and the names of its entries, read whole so that no directory stream stays open
// while a deeper directory is emptied.
struct RemovalLevel {
  int fd = -1;
  std::string name;  // its entry in the level above; the whole path at the top
  std::vector<std::string> names;
  size_t next = 0;  // index of the next name to remove
};

// The path of `name` inside the deepest level of `levels`, for traces only (it may be longer
// than the system takes, as the walk itself never uses it).
std::string RemovalPath(const std::vector<RemovalLevel>& levels, const std::string& name) {
  std::string path;
  for (const RemovalLevel& level : levels) path += level.name + "/";
  return path + name;
}

// Names of the directory open as `fd`, without "." and "..", read through a duplicate so
// that `fd` stays open for the *at calls.
void ReadEntryNames(int fd, std::vector<std::string>* names) {
  int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return;
  DirHandle dir(fdopendir(dup_fd), &closedir);
  if (!dir) {
    close(dup_fd);
    return;
  }
  while (struct dirent* entry = readdir(dir.get())) {
    if (!IsDotOrDotDot(entry->d_name)) names->push_back(entry->d_name);
  }
}

// Removes a file or a whole tree, depth first through descriptors, with an explicit stack of
// levels rather than recursion: one open descriptor per level is all that depth costs, and
// a tree deeper than the descriptor limit fails cleanly where it cannot enter. A link is never
// followed: a directory swapped for a link meanwhile is removed as a link, not entered.
// Failures are traced where they happen; the result is whether `top` itself was removed.
class TreeRemover {
 public:
  bool Remove(const std::string& top) {
    if (!RemoveOrEnter(AT_FDCWD, top)) return false;
    while (!_levels.empty()) {
      RemovalLevel& level = _levels.back();
      if (level.next < level.names.size()) {
        std::string name = level.names[level.next++];
        RemoveOrEnter(level.fd, name);
        continue;
      }
      // Emptied as far as it goes: remove the directory itself from its parent.
      RemovalLevel done = std::move(level);
      _levels.pop_back();
      if (done.fd >= 0) {
        close(done.fd);
        _descent.Pop();
      }
      int parent_fd = _levels.empty() ? AT_FDCWD : _levels.back().fd;
      bool removed = unlinkat(parent_fd, done.name.c_str(), AT_REMOVEDIR) == 0;
      if (!removed) {
        BL_TRACE("remove dir %s failed with error %d", RemovalPath(_levels, done.name).c_str(),
                 errno);
      }
      if (_levels.empty()) return removed;
    }
    return true;  // `top` was a file or a link
  }

  ~TreeRemover() {
    for (const RemovalLevel& level : _levels) {
      if (level.fd >= 0) close(level.fd);
    }
  }

 private:
  // Removes the entry `name` of the directory `parent_fd` (the deepest level, or AT_FDCWD
  // with the whole path at the top) when it is a file or a link; a directory becomes the next
  // level (entered when it can be). False when it cannot be examined, removed, or is of another
  // kind. The entry's path is put together only for a trace.
  bool RemoveOrEnter(int parent_fd, const std::string& name) {
    struct stat st;
    if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      BL_TRACE("get directory stat error:%s", RemovalPath(_levels, name).c_str());
      return false;
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      if (unlinkat(parent_fd, name.c_str(), 0) != 0) {
        int err = errno;
        BL_TRACE("remove file %s failed with error %d", RemovalPath(_levels, name).c_str(), err);
        return false;
      }
      return true;
    }
    if (!S_ISDIR(st.st_mode)) {
      BL_TRACE("unknown file type!");
      return false;
    }
    RemovalLevel level;
    level.name = name;
    int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Not entered (out of descriptors, no permission): its removal below reports it.
      int err = errno;
      BL_TRACE("open dir %s failed with error %d", RemovalPath(_levels, name).c_str(), err);
    } else {
      struct stat opened;
      bool same =
          fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
      if (same && !_descent.Holds(opened)) {
        _descent.Push(opened);
        level.fd = fd;
        ReadEntryNames(fd, &level.names);
      } else {
        close(fd);
      }
    }
    _levels.push_back(std::move(level));
    return true;
  }

  std::vector<RemovalLevel> _levels;
  Descent _descent;
};

// Bytes of `blocks` units of `unit` bytes, held at the largest int64_t.
int64_t BlockBytes(uint64_t blocks, uint64_t unit) {
  const uint64_t most = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (unit != 0 && blocks > most / unit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * unit);
}

}  // namespace

bool BlDirectory::BlDirIsExist(const std::string& dir_path) {
  struct stat st;
  return stat(dir_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool BlDirectory::BlDirCreate(const std::string& create_path) {
  if (create_path.empty()) return false;
  std::string path = create_path;
  if (path.back() != '/' && path.back() != '\\') path += '/';

  // The first character is never a separator of its own, so "/" itself is never created.
  bool walked = true;
  for (std::string::size_type i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string component = path.substr(0, i);
    if (BlDirIsExist(component)) continue;
    if (mkdir(component.c_str(), NEW_DIR_MODE) != 0) {
      walked = false;
      break;
    }
  }
  if (walked) return true;

  // A component could not be made one by one (for example another process created it
  // meanwhile): let mkdir -p settle it and judge by the result.
  BlFunction::ExeProgram({"mkdir", "-p", "--", create_path}, nullptr, false);
  return BlDirIsExist(create_path);
}

std::string BlDirectory::BlDirGetCurrent() {
  char buf[EXE_PATH_BUF_SIZE];
  ssize_t len = readlink(SELF_EXE_LINK, buf, sizeof(buf));
  if (len < 0 || static_cast<size_t>(len) >= sizeof(buf)) return "";
  std::string exe(buf, static_cast<size_t>(len));
  std::string::size_type pos = exe.rfind('/');
  if (pos == std::string::npos) return "";
  if (pos == 0) return "/";
  return exe.substr(0, pos);
}

bool BlDirectory::BlDirGetSubDirsAndFiles(const std::string& dir_path,
                                          std::vector<std::string>* dir_names,
                                          std::vector<std::string>* file_names) {
  std::string path = BlAppendBackSlash(dir_path);
  DirHandle dir = OpenDir(path);
  if (!dir) {
    BL_TRACE("Open director[%s] failed, err:%d.", path.c_str(), errno);
    return false;
  }
  while (struct dirent* entry = readdir(dir.get())) {
    if (IsDotOrDotDot(entry->d_name)) continue;
    struct stat st;
    bool is_dir = (stat((path + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ||
                  entry->d_type == DT_DIR;
    std::vector<std::string>* names = is_dir ? dir_names : file_names;
    if (names != nullptr) names->push_back(entry->d_name);
  }
  return true;
}

bool BlDirectory::BlGetFileNameList(const std::string& dir_path,
                                    std::vector<std::string>* file_list) {
  TreeGuard guard(dir_path);
  bool entered = guard.Enter(dir_path);
  bool listed = ListFiles(dir_path, &guard, file_list);
  if (entered) guard.Leave();
  return listed;
}

uint64_t BlDirectory::DirGetSize(const std::string& dir_path, bool is_recursive,
                                 bool is_allocated) {
  TreeGuard guard(dir_path);
  bool entered = guard.Enter(dir_path);
  uint64_t total = SizeOf(dir_path, is_recursive, is_allocated, &guard);
  if (entered) guard.Leave();
  return total;
}

uint64_t BlDirectory::BlDirGetSize(const std::string& dir_path, bool is_recursive) {
  return DirGetSize(dir_path, is_recursive, false);
}

uint64_t BlDirectory::BlDirGetStorageSize(const std::string& dir_path) {
  return DirGetSize(dir_path, true, true);
}

bool BlDirectory::BlDirGetStorageInfo(const std::string& dir_path, int64_t* total_size,
                                      int64_t* free_size) {
  struct statfs fs;
  if (statfs(dir_path.c_str(), &fs) != 0) {
    fwrite(STATFS_FAILED, 1, sizeof(STATFS_FAILED) - 1, stderr);
    return false;
  }
  // Block counts are in fragment units where the file system has them (as df reads them).
  uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  if (total_size != nullptr) *total_size = BlockBytes(fs.f_blocks, unit);
  if (free_size != nullptr) *free_size = BlockBytes(fs.f_bfree, unit);
  return true;
}

bool BlDirectory::BlDirDelete(const std::string& directory) {
  if (!BlFile::BlFileIsExist(directory)) return true;
  // A trailing "/" would make the system follow a final link ("link/" names its target), so
  // the path is taken without it: a link is removed itself, whatever way it is written.
  std::string path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  struct stat root;
  if (path == "/" || (lstat(path.c_str(), &st) == 0 && stat("/", &root) == 0 &&
                      st.st_dev == root.st_dev && st.st_ino == root.st_ino)) {
    BL_TRACE("refuse to remove the root directory: %s", directory.c_str());
    return false;
  }
  TreeRemover remover;
  return remover.Remove(path);
}

bool BlDirectory::BlDirMove(const std::string& old_pathname, const std::string& new_pathname) {
  return BlFunction::ExeProgram({MOVE_PROGRAM, "-f", "--", old_pathname, new_pathname}, nullptr,
                                false) == 0;
}

bool BlDirectory::BlDirIsMounted(const std::string& path) {
  if (path.empty()) return false;
  std::string resolved;
  char* real = realpath(path.c_str(), nullptr);
  if (real != nullptr) {
    resolved = BlRemoveBackSlash(real);
    free(real);
  }
  std::unique_ptr<FILE, int (*)(FILE*)> table(setmntent(MOUNT_TABLE, "r"), &endmntent);
  if (!table) return false;
  std::unique_ptr<char[]> line(new char[MOUNT_LINE_BUF_SIZE]);
  struct mntent entry;
  while (getmntent_r(table.get(), &entry, line.get(), MOUNT_LINE_BUF_SIZE) != nullptr) {
    if (resolved == entry.mnt_dir) return BlFile::BlFileIsExist(resolved);
  }
  return false;
}

}  // namespace bl
