// Pure text helpers of BlDirectory.
#include "bl_directory.h"

namespace bl {

namespace {

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Position of the last "/", or of the last "\\" when the text holds no "/".
std::string::size_type LastSeparator(const std::string& path) {
  // Looks for "\\" only when the text holds no "/". So for "a/b\\c" it gives 1, not 3: the parent
  // is "a" and the last component "b\\c".
  std::string::size_type pos = path.rfind('/');
  if (pos == std::string::npos) pos = path.rfind('\\');
  return pos;
}

}  // namespace

std::string BlDirectory::BlAppendBackSlash(const std::string& dir_path) {
  if (dir_path.empty() || EndsWithSeparator(dir_path)) return dir_path;
  return dir_path + "/";
}

std::string BlDirectory::BlRemoveBackSlash(const std::string& dir_path) {
  if (!EndsWithSeparator(dir_path)) return dir_path;
  return dir_path.substr(0, dir_path.size() - 1);
}

// Example: "/usr/lib/" trims to "/usr/lib", the separator sits at 4, giving "/usr". For "/x" the
// separator is at 0, so the parent is empty, not "/".
std::string BlDirectory::BlGetParentPath(const std::string& path) {
  std::string trimmed = BlRemoveBackSlash(path);
  std::string::size_type pos = LastSeparator(trimmed);
  if (pos == std::string::npos) return "";
  return trimmed.substr(0, pos);
}

// Only one trailing separator is removed first, so "a//" trims to "a/" and yields an empty
// component.
std::string BlDirectory::BlGetCurrentPath(const std::string& path) {
  std::string trimmed = BlRemoveBackSlash(path);
  std::string::size_type pos = LastSeparator(trimmed);
  if (pos == std::string::npos) return trimmed;
  return trimmed.substr(pos + 1);
}

bool BlDirectory::BlDirPathIsValid(const std::string& /*path*/) {
  return true;
}

}  // namespace bl
