// The scratch folder of a tool run and its removal at exit and on signals.
// The signal handler uses only calls that are safe there: the paths live in
// plain arrays, and the folder is walked with openat and getdents64.

#include "kit/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets/pak_build.h"

namespace vvz::kit {

namespace {

constexpr int kHeld = 8;
constexpr int kPathSize = PATH_MAX + 32;

char gFolder[kPathSize];  // the run's folder once made, else ""
char gHeld[kHeld][kPathSize];
pid_t gOwner = 0;  // a forked child neither removes nor sweeps its parent's files
bool gInstalled = false;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes name below the open folder parent, and all below it; at most
// depth folders deep (the run's own files are shallow).
void removeTree(int parent, const char* name, int depth) {
  // Linux refuses to unlink a folder with EISDIR.
  if (unlinkat(parent, name, 0) == 0 || errno != EISDIR) return;
  if (depth == 0) {
    unlinkat(parent, name, AT_REMOVEDIR);
    return;
  }
  int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  alignas(8) char buffer[4096];
  // Read from the start again after each pass: the entries removed shift
  // what the folder's listing returns.
  for (int passes = 0; passes < 64; passes++) {
    lseek(folder, 0, SEEK_SET);
    bool removed = false;
    long length;
    while ((length = syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < length;) {
        struct Entry {
          ino64_t inode;
          off64_t next;
          unsigned short size;
          unsigned char type;
          char name[1];
        };
        const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
        at += entry->size;
        if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
        removeTree(folder, entry->name, depth - 1);
        removed = true;
      }
    }
    if (!removed) break;
  }
  close(folder);
  unlinkat(parent, name, AT_REMOVEDIR);
}

void removeFolder(const char* path) {
  if (path[0] == 0) return;
  removeTree(AT_FDCWD, path, 16);
}

void cleanUp() {
  if (getpid() != gOwner) return;
  for (auto& held : gHeld) {
    if (held[0] != 0) unlink(held);
  }
  const char* pending = PAK_PendingTemporary();
  if (pending[0] != 0) unlink(pending);
  removeFolder(gFolder);
}

void onSignal(int number) {
  int saved = errno;
  cleanUp();
  gFolder[0] = 0;
  errno = saved;
  signal(number, SIG_DFL);
  raise(number);
}

void atExit() {
  cleanUp();
  gFolder[0] = 0;
}

bool copyPath(char* out, const std::string& path) {
  if (path.size() >= static_cast<std::size_t>(kPathSize)) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// A run folder of this user whose process no longer exists.
bool leftOver(const std::filesystem::path& folder, const std::string& prefix) {
  std::string leaf = folder.filename().string();
  if (leaf.compare(0, prefix.size(), prefix) != 0 || leaf.size() == prefix.size() || leaf.size() > prefix.size() + 9)
    return false;
  for (std::size_t i = prefix.size(); i < leaf.size(); i++) {
    if (leaf[i] < '0' || leaf[i] > '9') return false;
  }
  long pid = std::strtol(leaf.c_str() + prefix.size(), nullptr, 10);
  struct stat info;
  if (pid <= 0 || pid == getpid() || lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != getuid())
    return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Folders left by runs that were killed; those of earlier versions of vvz
// make too.
void sweep(const std::filesystem::path& temporary) {
  std::error_code error;
  std::filesystem::directory_iterator at(temporary, error), end;
  for (; !error && at != end; at.increment(error)) {
    for (const char* prefix : {kScratchPrefix, "vvz-make-"}) {
      if (leftOver(at->path(), prefix)) removeFolder(at->path().c_str());
    }
  }
}

}  // namespace

void installScratchCleanup() {
  if (gInstalled) return;
  gInstalled = true;
  gOwner = getpid();
  std::atexit(atExit);
  for (int number : kSignals) {
    struct sigaction now;
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(number, &action, nullptr);
  }
}

std::string scratchFolder(std::string* error) {
  installScratchCleanup();
  if (gFolder[0] != 0 && getpid() == gOwner) return gFolder;
  std::error_code failed;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
  if (failed) temporary = "/tmp";
  sweep(temporary);
  std::filesystem::path folder = temporary / (std::string(kScratchPrefix) + std::to_string(getpid()));
  removeFolder(folder.c_str());  // a folder of a dead run with our number
  // Named before it is made, so that a signal in between removes it too.
  if (!copyPath(gFolder, folder.string())) {
    if (error != nullptr) *error = "the scratch folder's name is too long: " + folder.string();
    return "";
  }
  if (mkdir(folder.c_str(), 0700) != 0) {
    gFolder[0] = 0;
    if (error != nullptr) *error = "cannot make the scratch folder " + folder.string() + ": " + std::strerror(errno);
    return "";
  }
  return gFolder;
}

void removeScratchFolder() {
  if (getpid() != gOwner) return;
  removeFolder(gFolder);
  gFolder[0] = 0;
}

void holdTemporary(const std::string& path) {
  installScratchCleanup();
  for (auto& held : gHeld) {
    if (held[0] == 0) {
      copyPath(held, path);
      return;
    }
  }
}

void releaseTemporary(const std::string& path) {
  for (auto& held : gHeld) {
    if (path == held) held[0] = 0;
  }
}

}  // namespace vvz::kit
