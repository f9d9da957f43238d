// A production played from its descriptions while they are edited: built in
// memory, every file the build read watched (inotify, a thread of its own),
// built again in the background on a save and swapped in between two frames
// at the same music time. A failed build leaves the last good one playing.
//
//   vvz::live::Session s({"a.json", "production.json"});
//   if (!s.begin(&error)) ...;          // the first build, as memory members
//   s.setRows(module.rows());           // music positions of later builds
//   if (!s.watch(&error)) ...;
//   ... every frame, between two: s.betweenFrames(); ...
//
// Reports go to standard error and to the dev overlay.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live/build.h"
#include "platform/music.h"

namespace vvz::live {

class Session {
 public:
  explicit Session(std::vector<std::string> files);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The first build, put in place as memory members. false with *error.
  bool begin(std::string* error);
  // The song's rows: the music positions of the builds that follow.
  void setRows(std::vector<MusicRow> rows);
  // The module file (absolute) and how to load it again: a save of it is
  // played on from the same moment, before the build of that save is swapped.
  void setMusic(std::string path, std::function<int(std::string*)> reload);
  // Watches every file the last build read, and the module. false with
  // *error.
  bool watch(std::string* error);
  // Between two frames: a build that finished since is swapped in (1), or
  // reported (-1); 0 when none is waiting. Cheap when none is.
  int betweenFrames();
  // Waits until a build is waiting or `timeout` passes (tests). true: waiting.
  bool waitForBuild(std::chrono::milliseconds timeout);
  // The last reload's line, as standard error got it.
  std::string lastReport() const { return report_; }
  // The production description among the files ("" for none) and its
  // module, from the first build.
  const std::string& productionFile() const { return productionFile_; }
  const std::string& module() const { return module_; }
  // The files the last good build read, absolute.
  const std::vector<std::string>& read() const { return read_; }

 private:
  struct Result {
    std::optional<Members> members;
    std::string error;
    std::chrono::steady_clock::time_point saved;
    bool music = false;  // the module was saved
  };
  void run();
  void addWatches(const std::vector<std::string>& files);
  void install(const Members& m);

  std::vector<std::string> files_;
  std::vector<std::string> read_;
  std::string productionFile_, module_;
  std::map<std::string, std::vector<uint8_t>> held_;  // upper-cased name -> bytes
  std::vector<MusicRow> rows_;
  std::string musicPath_;
  std::function<int(std::string*)> reloadMusic_;
  std::string report_;

  int inotify_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable built_;
  std::map<int, std::string> folders_;  // watch descriptor -> folder
  std::set<std::string> watched_;       // absolute paths of the files read
  std::optional<Result> waiting_;
  std::atomic<bool> ready_{false};
};

}  // namespace vvz::live
