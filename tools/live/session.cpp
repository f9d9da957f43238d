// The live session: the first build, the watch thread and the swap.

#include "live/session.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "assets/pak_build.h"
#include "engine/messages.h"
#include "runtime/devmode.h"
#include "runtime/intro.h"

namespace vvz::live {

namespace {

namespace fs = std::filesystem;

// Saves come in bursts (a write, a rename, a second file): the events of this
// long after the first one make one build.
constexpr auto kSettle = std::chrono::milliseconds(15);

std::string clockText() {
  char text[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace

Session::Session(std::vector<std::string> files) : files_(std::move(files)) {}

// The byte stays in the pipe until run() polls again, so a stop sent during a build is seen once
// that build ends; join() waits for it. The descriptors are closed only after the join, because
// the thread polls them until then. Without a started thread only the open ones are closed.
Session::~Session() {
  if (thread_.joinable()) {
    char stop = 1;
    [[maybe_unused]] ssize_t sent = ::write(stop_[1], &stop, 1);
    thread_.join();
  }
  if (inotify_ >= 0) close(inotify_);
  for (int fd : stop_) {
    if (fd >= 0) close(fd);
  }
}

// Replaces the whole set rather than merging, so a member dropped from the descriptions goes away
// too. held_ keeps the same bytes under upper-cased names; betweenFrames() compares the next build
// with them.
void Session::install(const Members& m) {
  PAK_ClearMemoryMembers();
  held_.clear();
  for (const describe::Member& member : m.members) {
    PAK_SetMemoryMember(member.name.c_str(), member.bytes);
    held_[upperName(member.name)] = member.bytes;
  }
  read_ = m.read;
}

bool Session::begin(std::string* error) {
  std::optional<Members> m = buildMembers(files_, {}, error);
  if (!m) return false;
  install(*m);
  productionFile_ = m->productionFile;
  module_ = m->module;
  return true;
}

void Session::setRows(std::vector<MusicRow> rows) { rows_ = std::move(rows); }

// Call before watch(): the thread reads musicPath_ without a lock.
void Session::setMusic(std::string path, std::function<int(std::string*)> reload) {
  musicPath_ = std::move(path);
  reloadMusic_ = std::move(reload);
}

// Call once, after begin(), whose read_ gives the first files to watch. The watches are added
// before the thread starts; from then on only run() touches folders_ and watched_, so they need no
// lock. On failure the destructor closes what was opened.
bool Session::watch(std::string* error) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 || pipe(stop_) != 0) {
    *error = std::string("cannot watch the descriptions: ") + std::strerror(errno);
    return false;
  }
  addWatches(read_);
  if (!musicPath_.empty()) addWatches({musicPath_});
  thread_ = std::thread([this] { run(); });
  return true;
}

// Folders are watched, not files: an editor that saves by writing a new
// file and renaming it over the old one replaces the file watched.
void Session::addWatches(const std::vector<std::string>& files) {
  // One watch per folder: with /p/a.json and /p/b.json the second file only joins watched_. A
  // folder whose watch fails is not recorded, so a later call tries it again.
  std::set<std::string> folders;
  for (const auto& [wd, folder] : folders_) folders.insert(folder);
  for (const std::string& file : files) {
    watched_.insert(file);
    std::string folder = fs::path(file).parent_path().string();
    if (folders.count(folder) != 0) continue;
    int wd = inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    if (wd >= 0) folders_[wd] = folder, folders.insert(folder);
  }
}

void Session::run() {
  alignas(inotify_event) char buffer[8192];
  bool music = false;
  // Reads what is waiting; true when it touched a file of the build.
  auto drain = [&] {
    bool touched = false;
    for (;;) {
      // The descriptor is non-blocking, so an emptied queue ends the loop with -1 instead of
      // stalling the thread.
      ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) return touched;
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        // Step on before any `continue`, or a skipped event would be read forever. Events vary in
        // size: len counts the name with its padding.
        at += sizeof(inotify_event) + event->len;
        auto folder = folders_.find(event->wd);
        if (folder == folders_.end() || event->len == 0) continue;
        std::string path = (fs::path(folder->second) / event->name).string();
        // Compared as text, so a watched path must be spelled as its folder joined with the file
        // name. Other files in the folder are ignored here.
        if (watched_.count(path) != 0) touched = true;
        if (path == musicPath_) music = true;
      }
    }
  };
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is looked at before the saves, so closing down starts no further build.
    if (fds[1].revents != 0) return;
    if (!drain()) continue;
    auto saved = std::chrono::steady_clock::now();
    // The rest of the burst.
    for (;;) {
      pollfd more{inotify_, POLLIN, 0};
      // Each event starts the wait over: saves at 0, 10 and 20 ms are built at about 35 ms, while
      // `saved` keeps the time of the first.
      if (poll(&more, 1, int(kSettle.count())) <= 0) break;
      drain();
    }
    Result r;
    r.saved = saved;
    r.music = music;
    music = false;
    // Built without the lock, so betweenFrames() never waits for a build. After a failed one the
    // old watches remain, and the next save of a watched file tries again.
    r.members = buildMembers(files_, {}, &r.error);
    if (r.members) addWatches(r.members->read);
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = std::move(r);
    ready_.store(true, std::memory_order_release);
    built_.notify_all();
  }
}

bool Session::waitForBuild(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return built_.wait_for(lock, timeout, [this] { return waiting_.has_value(); });
}

int Session::betweenFrames() {
  if (!ready_.load(std::memory_order_acquire)) return 0;
  std::optional<Result> r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    r = std::move(waiting_);
    // A moved-from optional still counts as holding a value; without the reset waitForBuild()
    // would report a build already taken.
    waiting_.reset();
    ready_.store(false, std::memory_order_relaxed);
  }
  if (!r) return 0;
  auto swapStart = std::chrono::steady_clock::now();
  std::string when = clockText();
  if (r->music && reloadMusic_) {
    std::string why;
    if (!reloadMusic_(&why)) {
      report_ = "reload of the music failed at " + when + ": " + why;
      std::fprintf(stderr, "vvz play: %s\n", report_.c_str());
      DEV_SetReload(0, (why + " (" + when + ")").c_str());
      return -1;
    }
    std::fprintf(stderr, "vvz play: the music loaded again at %s\n", when.c_str());
  }
  if (!r->members) {
    report_ = "reload failed at " + when + ": " + r->error;
    std::fprintf(stderr, "vvz play: %s\n", report_.c_str());
    DEV_SetReload(0, (r->error + " (" + when + ")").c_str());
    return -1;
  }
  // The scenes whose own member or any member their description made
  // changed load anew; the others stay as they are.
  std::set<std::string> changed;
  // True also for a name that is new, or that the new build no longer contains. Must run before
  // install() overwrites held_.
  auto differs = [&](const std::string& name) {
    auto was = held_.find(upperName(name));
    if (was == held_.end()) return true;
    for (const describe::Member& m : r->members->members) {
      if (upperName(m.name) == was->first) return m.bytes != was->second;
    }
    return true;
  };
  for (const Members::Scene& scene : r->members->scenes) {
    bool anew = differs(scene.name);
    for (const std::string& member : scene.members) anew = anew || differs(member);
    if (anew) changed.insert(upperName(scene.name));
  }
  std::map<std::string, std::vector<uint8_t>> before = held_;
  std::vector<std::string> readBefore = read_;
  install(*r->members);
  // Marks the end of the text already in the buffer, so that what the reload adds can be cut out
  // as the reason for a failure.
  std::size_t messages = std::strlen(MessageBuffer);
  const std::vector<MusicRow>& rows = rows_;
  // Time of the first row matching the order and row, or -1 when the song has none.
  auto position = [&rows](int32_t order, int32_t row) {
    for (const MusicRow& at : rows) {
      if (at.order == order && at.row == row) return at.time;
    }
    return int32_t(-1);
  };
  int swapped = Part1Reload([&](const std::string& scene) { return changed.count(upperName(scene)) != 0; }, position);
  if (!swapped) {
    std::string why(MessageBuffer + messages);
    MessageBuffer[messages] = 0;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    // The members of the version still playing, for the next build's
    // comparison and for loads of its scenes.
    PAK_ClearMemoryMembers();
    for (const auto& [name, bytes] : before) PAK_SetMemoryMember(name.c_str(), bytes);
    held_ = std::move(before);
    read_ = std::move(readBefore);
    report_ = "reload failed at " + when + ": " + why;
    std::fprintf(stderr, "vvz play: %s\n", report_.c_str());
    DEV_SetReload(0, (why + " (" + when + ")").c_str());
    return -1;
  }
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - r->saved).count();
  // Counted from swapStart, so it includes loading the music again when that was saved too.
  double swapMs = std::chrono::duration<double, std::milli>(now - swapStart).count();
  char line[192];
  std::snprintf(line, sizeof line, "reload ok at %s: %zu scene%s anew, %.0f ms from the save to the swap, the swap %.1f ms",
                when.c_str(), changed.size(), changed.size() == 1 ? "" : "s", ms, swapMs);
  report_ = line;
  std::fprintf(stderr, "vvz play: %s\n", line);
  std::snprintf(line, sizeof line, "reload ok %s, %.0f ms", when.c_str(), ms);
  DEV_SetReload(1, line);
  return 1;
}

}  // namespace vvz::live
