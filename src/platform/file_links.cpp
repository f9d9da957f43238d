// Following the links of output names; used by the archive's rewrite and by
// the toolbox's outputs.
#include "platform/file_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

std::string FIL_FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FIL_LinkTarget(const std::string& path) {
  std::string target = path;
  // A bound on the hops, as the kernel has one: a loop of links ends.
  for (int hops = 0; hops < 40; hops++) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::vector<char> text(PATH_MAX + 1);
    ssize_t length = readlink(target.c_str(), text.data(), PATH_MAX);
    if (length <= 0) break;
    std::string next(text.data(), static_cast<std::size_t>(length));
    target = next[0] == '/' ? next : FIL_FolderOf(target) + "/" + next;
  }
  return target;
}
