// vvz play: the descriptions built in memory and played by the player's own
// run in --dev mode, with the overlay on; every save of a file the build read
// is built again and swapped in at the same moment of the music.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "live/session.h"
#include "runtime/devmode.h"
#include "runtime/intro.h"
#include "runtime/options.h"
#include "runtime/player.h"
#include "vvz.h"

namespace {

namespace fs = std::filesystem;

// Borrowed from the unique_ptr in play. It is set only once watching has begun and cleared in the
// stopping hook, so it is null whenever there is nothing to swap.
vvz::live::Session* liveSession = nullptr;

void swapBetweenFrames() {
  if (liveSession != nullptr) liveSession->betweenFrames();
}

// Follows the link Linux keeps to the running executable. An empty result means the link could not
// be read, and dataFolder then skips the folder beside vvz.
std::string programFolder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

// The folder the module is looked for in: --data when given, else the
// production description's folder, the "data" folder beside vvz, the
// current folder: the first that holds it.
std::string dataFolder(const std::string& given, const std::string& productionFile, const std::string& module) {
  if (!given.empty()) return given;
  std::vector<fs::path> candidates;
  if (!productionFile.empty()) candidates.push_back(fs::path(productionFile).parent_path());
  if (std::string exe = programFolder(); !exe.empty()) candidates.push_back(fs::path(exe) / "data");
  for (const fs::path& folder : candidates) {
    // With an error code passed in, a folder that is missing or cannot be read counts as not
    // holding the module instead of throwing.
    std::error_code error;
    if (fs::is_regular_file(folder / module, error)) return folder.string();
  }
  return ".";
}

// std::exit does not unwind the stack, so the caller's locals are not destroyed; whatever must be
// torn down has to go before this call.
[[noreturn]] void endWith(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

void play(const std::vector<std::string>& args) {
  std::vector<std::string> files, player{"vvz play"};
  for (const std::string& a : args) {
    // The size test comes first, so the suffix comparison cannot start before the string does:
    // "orb.json" has 8 characters and is compared from index 3, while a bare ".json" is left to
    // the player's options.
    bool description = a.size() > 5 && a.compare(a.size() - 5, 5, ".json") == 0 && a[0] != '-';
    if (description)
      files.push_back(fs::absolute(a).lexically_normal().string());
    else
      player.push_back(a);
  }
  if (files.empty()) {
    std::fputs("vvz play: DESCRIPTION.json... expected (scene descriptions and one production description)\n"
               "Run with --help for more information.\n",
               stderr);
    endWith(2);
  }
  PlayerOptions options;
  // These pointers lead into the strings of player, which must stay unchanged while argv is in
  // use.
  std::vector<char*> argv;
  for (std::string& a : player) argv.push_back(a.data());
  // A negative status means carry on; zero or more ends the program with that status.
  if (int status = OPT_Parse(int(argv.size()), argv.data(), options); status >= 0) endWith(status);
  // An offline run gets neither dev mode nor file watching: the starting hook returns at once for
  // it.
  bool live = options.offline.mode == OfflineMode::None;
  options.dev = live;

  auto session = std::make_unique<vvz::live::Session>(files);
  std::string error;
  if (!session->begin(&error)) vvzFail(error);
  // This has to follow begin, since the session is asked for the production file and the module
  // name. On the way in, options.dataFolder holds what the option parser left there.
  options.dataFolder = dataFolder(options.dataFolder, session->productionFile(), session->module());
  if (!OPT_EnterDataFolder(options)) endWith(1);

  PlayerHooks hooks;
  hooks.openData = [] { return true; };
  hooks.overlay = true;
  hooks.starting = [&](itmodule& music, const std::function<int(std::string*)>& reloadMusic) {
    if (!live) return;
    session->setRows(music.rows());
    itmodule* playing = &music;
    // The callback outlives this hook's call, so the music pointer and reloadMusic are copied into
    // it, while session is reached by reference in play's frame.
    session->setMusic(fs::absolute(Part1Production.module).lexically_normal().string(), [&, playing,
                                                                                       reloadMusic](std::string* why) {
      // When the reload fails the session's rows stay as they were; after a good one they are
      // taken again from the same itmodule.
      if (!reloadMusic(why)) return 0;
      session->setRows(playing->rows());
      return 1;
    });
    std::string why;
    // A failed watch is not fatal: the message is printed and playing goes on without swaps, as
    // the between-frames function is never installed.
    if (!session->watch(&why)) {
      std::fprintf(stderr, "vvz play: %s\n", why.c_str());
      return;
    }
    liveSession = session.get();
    DEV_SetBetweenFrames(swapBetweenFrames);
    std::fprintf(stderr, "vvz play: watching %zu files\n", session->read().size() + 1);
  };
  // Undoes the starting hook in reverse, taking the function out before its pointer is cleared.
  hooks.stopping = [] {
    DEV_SetBetweenFrames(nullptr);
    liveSession = nullptr;
  };
  int status = PLY_Run(options, hooks);
  // The session is destroyed by hand because endWith would leave it undestroyed.
  session.reset();
  if (status != 0) endWith(status);
}

VvzCommand playCommand("play", "Play descriptions while they are edited: each save shows at once", [](CLI::App& app) {
  // Arguments this command does not know are kept rather than refused; play receives them through
  // remaining() and sorts descriptions from player options.
  app.allow_extras();
  app.positionals_at_end(false);
  app.footer(std::string("vvz play DESCRIPTION.json... [--data DIR] [player options]\n"
                         "Builds the descriptions in memory as vvz make would, plays them with the overlay on (Tab) "
                         "and the dev keys, and swaps in every save of a file the build read (descriptions, meshes, "
                         "pictures) at the same moment of the music. A failed build keeps the last good one playing "
                         "and shows its error. --data DIR: where the module is (default: the production "
                         "description's folder, else build/data beside vvz). Player options: those of vovevazer "
                         "(--part, --start, --size, --scale, --headless, --frames ...).\n\n") +
             kDevKeysHelp);
  app.callback([&app] { play(app.remaining()); });
});

}  // namespace
