// Fuzz target of the music layer: any bytes as a module file, loaded as the
// player loads song2.it (the decoder's parse and the table of Zxx marks), then
// played offline for a few thousand frames while the clock and the marks of
// every channel are read, as the frame loop reads them.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/music.h"

namespace {

// A few rows at the fastest tempo: enough to pass several mark rows.
constexpr std::size_t kFrames = 8192;
constexpr std::size_t kBlock = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/music_fuzz." + std::to_string(getpid()) + ".it";
  static bool ready = false;
  if (!ready) {
    imsinitstruct init;
    imsFillDefaults(init);
    ready = imsInitOffline(init) == 1;
    if (!ready) return 0;
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  if (size > 0) std::fwrite(data, size, 1, out);
  std::fclose(out);

  sbinfile file;
  if (!file.open(path.c_str(), sbinfile::openro)) return 0;
  itmodule module;
  int code = module.load(file);
  file.close();
  unlink(path.c_str());
  if (code != 0) return 0;

  itplayerclass player;
  if (module.uploadSamples() && player.play(module, 64)) {
    static float pcm[kBlock * 2];
    int32_t last = 0;
    for (std::size_t done = 0; done < kFrames; done += kBlock) {
      player.render(pcm, kBlock);
      int32_t now = player.gettime();
      if (now < last) __builtin_trap();  // the clock never goes back
      last = now;
      for (int channel = 0; channel < 64; channel++) {
        int32_t since = 0;
        (void)player.getsync(channel, &since);
        if (since < -1) __builtin_trap();
      }
    }
    player.stop();
  }
  module.free();
  return 0;
}
