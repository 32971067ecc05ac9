// Path helpers, directory existence and creation, the executable's directory, and the
// directory operations: listing, sizes, storage figures, deletion, moving and mount test.
#ifndef BL_DIRECTORY_H
#define BL_DIRECTORY_H

#include <cstdint>
#include <string>
#include <vector>

namespace bl {

// All operations are static and stateless; any thread may call. "/" separates components;
// several helpers also accept "\\" at the end of a path or as the separator of a path without
// "/". None of them writes a log line.
class BlDirectory {
 public:
  // Pure text helpers.
  // Appends "/" unless the text is empty or already ends in "/" or "\\".
  static std::string BlAppendBackSlash(const std::string& dir_path);
  // Removes one trailing "/" or "\\"; empty stays empty.
  static std::string BlRemoveBackSlash(const std::string& dir_path);
  // Text before the last separator (after removing one trailing separator); empty when none.
  static std::string BlGetParentPath(const std::string& path);
  // Last component (after removing one trailing separator); the whole text when none.
  static std::string BlGetCurrentPath(const std::string& path);
  // Always true.
  static bool BlDirPathIsValid(const std::string& path);

  // File-system operations.
  // True when the path exists and is a directory (links followed).
  static bool BlDirIsExist(const std::string& dir_path);
  // Creates the directory and its missing parents (mode 0750 less the umask). When a component
  // cannot be created, runs "mkdir -p -- <path>" (no shell) and answers whether the directory
  // exists afterwards. False for an empty path.
  static bool BlDirCreate(const std::string& create_path);
  // Directory of the running executable without a trailing "/" ("/" for the root); empty when
  // "/proc/self/exe" cannot be read or its target is 1024 bytes or longer.
  static std::string BlDirGetCurrent();

  // The recursive walks (BlGetFileNameList, DirGetSize, BlDirDelete) stay inside the tree they
  // were given and never loop: a directory already entered higher up on the same descent (same
  // device and inode) is not entered again, and a link to a directory is entered only when its
  // target lies inside the tree (BlDirDelete enters no link at all).

  // Appends the names (not paths) of one level of the directory, in the order the directory
  // yields them, without "." and "..": directories, and links to directories, to `dir_names`;
  // every other entry to `file_names`. Either pointer may be null. False, traced as
  // "Open director[<path>/] failed, err:<errno>.", when the directory cannot be opened.
  static bool BlDirGetSubDirsAndFiles(const std::string& dir_path,
                                      std::vector<std::string>* dir_names,
                                      std::vector<std::string>* file_names);
  // Appends the full path of every non-directory entry below the directory: a directory's own
  // entries first, in listing order, then each subdirectory's, depth first. False (traced)
  // when the top directory cannot be listed; a subdirectory that cannot be listed is traced
  // and passed over. REQUIRES: `file_list` is not null.
  static bool BlGetFileNameList(const std::string& dir_path, std::vector<std::string>* file_list);

  // Bytes in the regular files of a directory (links followed; the top level alone unless
  // `is_recursive`), or of a regular file itself: their lengths, or with `is_allocated` the
  // space allocated to them (512-byte blocks). 0 for a path that cannot be examined or is of
  // another kind.
  static uint64_t DirGetSize(const std::string& dir_path, bool is_recursive, bool is_allocated);
  // DirGetSize(dir_path, is_recursive, false).
  static uint64_t BlDirGetSize(const std::string& dir_path, bool is_recursive);
  // DirGetSize(dir_path, true, true).
  static uint64_t BlDirGetStorageSize(const std::string& dir_path);
  // Total and free bytes (free including the blocks reserved for the super-user) of the file
  // system holding the path, stored where the pointers are not null; never negative. False,
  // with "statfs failed!/n" on standard error, when the figures cannot be read.
  static bool BlDirGetStorageInfo(const std::string& dir_path, int64_t* total_size,
                                  int64_t* free_size);

  // Removes a file, a link (never its target, also when written with a trailing "/") or a
  // whole directory tree. True when the path does not exist (links followed) or everything was
  // removed. The root directory itself is refused (false, traced). False when the path cannot be
  // examined ("get directory stat error:<path>"), a file cannot be removed ("remove file <path>
  // failed with error <errno>"), a directory is left ("remove dir <path> failed with error
  // <errno>"), or the tree holds something other than files, links and directories
  // ("unknown file type!"); what could be removed is removed. Depth costs no stack: the walk
  // holds one open descriptor per level, and a directory it cannot enter (out of descriptors,
  // "open dir <path> failed with error <errno>") is left with its content, giving false.
  static bool BlDirDelete(const std::string& directory);
  // Moves a file or directory as "/bin/mv -f -- old new" does (run without a shell): into
  // `new_pathname` under its own name when that is an existing directory, replacing a file
  // there, across file systems. True when mv exited with status 0.
  static bool BlDirMove(const std::string& old_pathname, const std::string& new_pathname);
  // True when the path, with every link resolved and one trailing separator removed, is the
  // mount directory of an entry of "/proc/mounts". False for an empty path, a path that does
  // not exist, the root directory, or an unreadable table.
  static bool BlDirIsMounted(const std::string& path);
};

}  // namespace bl

#endif  // BL_DIRECTORY_H
