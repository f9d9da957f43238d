// Hostile data reaching the player: the real program is started on an
// orb.kul whose members are damaged in turn, on damaged archives and on
// damaged music modules. Every run must end with the designed messages,
// innermost cause first, and the start-up failure status, or play normally:
// never a crash, a hang or a sanitizer report. (A picture that the JPEG
// library gives up on ends the program through its fatal exit, as designed.)
//
// The archive holds the production's twelve scenes (by their member names)
// with objects and pictures of our own. Which members the player reads at
// start-up is found out per member: a run without it shows whether it is
// needed; the damage rows apply to the members that are.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/chunk_file.h"
#include "content/scn_writer.h"
#include "content/vec_writer.h"
#include "itwriter/itwriter.h"
#include "pictures/jpg_writer.h"
#include "pictures/tga_writer.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using namespace vvz::content;

// The status of a start-up failure: a failure is not reported as success.
constexpr int kStartUpFailure = 1;
// The status with which a fatal error of the JPEG library ends the program.
constexpr int kJpegFatalExit = 255;

struct PlayerRun {
  int status = -1;  // exit status, or -1 when the player did not exit by itself
  std::string out, err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  return text;
}

// Starts the built player in dir. A sanitizer finding ends it with a status
// of its own (86), never with one the player uses.
PlayerRun runPlayer(const std::string& dir, const std::vector<std::string>& args) {
  PlayerRun run;
  const char* build = std::getenv("VVZ_BUILD_DIR");
  std::string player = std::filesystem::absolute(std::string(build ? build : "..") + "/vovevazer").string();
  std::string errPath = dir + "/player.err";
  int out[2];
  if (pipe(out) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* old = std::getenv(name);
      // Start-up failures end the program without releasing what was loaded,
      // as designed: leaks are not what this looks for.
      std::string options = std::string(old ? old : "") + (old && *old ? ":" : "") + "exitcode=86:detect_leaks=0";
      setenv(name, options.c_str(), 1);
    }
    std::vector<std::string> words = args;
    std::vector<char*> argv{player.data()};
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(player.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.out.append(buffer, std::size_t(n));
    } else if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  int err = open(errPath.c_str(), O_RDONLY);
  if (err >= 0) {
    run.err = readAll(err);
    close(err);
  }
  return run;
}

uint32_t byteSum(const Bytes& b) {
  uint32_t s = 0;
  for (unsigned char c : b) s += c;
  return s;
}
void put32(Bytes& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
Bytes pack(const Bytes& data) {
  uLongf length = compressBound(data.size());
  Bytes out(length);
  EXPECT_EQ(compress(out.data(), &length, data.data(), data.size()), Z_OK);
  out.resize(length);
  return out;
}

struct Member {
  std::string name;  // upper-cased, as stored
  Bytes content;
  int flipPacked = -1;    // a byte of the packed data to change (checksum no longer matches)
  int32_t sizeDelta = 0;  // a size in the entry that lies
};

// The archive a create and adds make, built with plain zlib.
Bytes archiveOf(const std::vector<Member>& members) {
  Bytes data, map;
  uint32_t offset = 276;
  for (const Member& m : members) {
    Bytes packed = pack(m.content);
    uint32_t sum = byteSum(packed);
    if (m.flipPacked >= 0) packed[std::size_t(m.flipPacked) % packed.size()] ^= 0x5A;
    Bytes entry(1040, 0);
    std::memcpy(entry.data(), m.name.data(), m.name.size());
    put32(entry, 1024, static_cast<uint32_t>(int64_t(m.content.size()) + m.sizeDelta));
    put32(entry, 1028, static_cast<uint32_t>(packed.size()));
    put32(entry, 1032, sum);
    put32(entry, 1036, offset);
    offset += static_cast<uint32_t>(packed.size());
    data.insert(data.end(), packed.begin(), packed.end());
    map.insert(map.end(), entry.begin(), entry.end());
  }
  Bytes packedMap = members.empty() ? Bytes() : pack(map);
  Bytes out(276 + data.size() + packedMap.size(), 0);
  const char id[] = "hostile data";
  std::memcpy(out.data(), id, sizeof id - 1);
  out[sizeof id - 1] = 0x1A;
  std::memcpy(out.data() + 256, "PAKF", 4);
  put32(out, 260, offset + static_cast<uint32_t>(packedMap.size()));
  put32(out, 264, static_cast<uint32_t>(members.size()));
  put32(out, 268, byteSum(packedMap));
  put32(out, 272, offset);
  if (!data.empty()) std::memcpy(out.data() + 276, data.data(), data.size());
  if (!packedMap.empty()) std::memcpy(out.data() + 276 + data.size(), packedMap.data(), packedMap.size());
  return out;
}

const char* const kSceneNames[12] = {
    "X:\\FAST\\SCENES\\BILDE.SCN", "X:\\FAST\\SCENES\\CREDITS.SCN", "X:\\FAST\\SCENES\\A03.SCN",
    "X:\\FAST\\SCENES\\A04.SCN",   "X:\\FAST\\SCENES\\A02.SCN",     "X:\\FAST\\SCENES\\A06.SCN",
    "X:\\FAST\\SCENES\\A01.SCN",   "X:\\FAST\\SCENES\\TUNNEL.SCN",  "X:\\FAST\\SCENES\\NN.SCN",
    "X:\\FAST\\SCENES\\A09.SCN",   "X:\\FAST\\SCENES\\A08.SCN",     "X:\\FAST\\SCENES\\OIOI.SCN"};
const char kRing[] = "X:\\FAST\\OBJECTS\\RING.VEC";
const char kPlate[] = "X:\\FAST\\OBJECTS\\PLATE.VEC";
const char kCheck[] = "X:\\FAST\\MAPS\\CHECK.TGA";
const char kStone[] = "X:\\FAST\\MAPS\\STONE.JPG";

// A textured square of the given drawer kind facing the camera.
Bytes square(int32_t drawer, const std::string& picture) {
  VecPlan plan;
  plan.kind = drawer;
  plan.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  plan.faces = {{0, 2, 1, {0, 1, 1, 0, 1, 1}, 0}, {0, 3, 2, {0, 1, 0, 0, 1, 0}, 0}};
  plan.materials.resize(1);
  plan.materials[0].kind = 1;
  plan.materials[0].pictures[0] = picture;
  return writeVec(plan);
}

Bytes scene(const std::string& object) {
  ScnPlan plan;
  ScnObject o;
  o.name = object;
  o.keys = {motionKey(0, 0, 0, 0), motionKey(60, 0, 0, 0, 1.0f, 2.0f, 0.5f)};
  plan.chunks.push_back(vobjChunk(o));
  ScnLight sun;
  sun.keys = {motionKey(0)};
  plan.chunks.push_back(lghtChunk(sun));
  ScnCamera camera;
  camera.keys = {motionKey(0, 0, 0, -4)};
  plan.chunks.push_back(camrChunk(camera));
  return writeScn(plan);
}

std::vector<Member> production() {
  std::vector<Member> members;
  for (int part = 0; part < 12; part++) members.push_back({kSceneNames[part], scene(part % 2 ? kPlate : kRing)});
  members.push_back({kRing, square(3, kCheck)});
  members.push_back({kPlate, square(10, kStone)});
  vvz::pictures::TgaPicture tga;
  tga.width = tga.height = 16;
  for (int i = 0; i < 256; i++) tga.texels.push_back(i % 3 ? 0xC08040u : 0x2040A0u);
  members.push_back({kCheck, vvz::pictures::writeTga(tga)});
  vvz::pictures::JpegPicture jpg;
  jpg.width = jpg.height = 16;
  for (int i = 0; i < 16 * 16 * 3; i++) jpg.samples.push_back(static_cast<uint8_t>(i * 7));
  members.push_back({kStone, vvz::pictures::writeJpeg(jpg)});
  return members;
}

Bytes song() {
  ItwModule module;
  module.tempo = 150;
  ItwSample& s = module.samples.emplace_back();
  s.frames = {6000, 6000, -6000, -6000};
  s.loop = true;
  s.loopEnd = 4;
  ItwPattern& p = module.patterns.emplace_back(32);
  p.at(0, 0) = {ItwNote(4, 0), 1, 48, 0, 0};
  p.at(8, 0).effect = ItwEffect('Z');
  module.orders = {0};
  Bytes bytes;
  EXPECT_EQ(ITW_Write(module, bytes), 1);
  return bytes;
}

// A ProTracker module: another format the decoder reads, not ours to play.
Bytes protrackerModule() {
  Bytes mod(1084 + 1024, 0);
  std::memcpy(mod.data(), "other format", 12);
  mod[950] = 1;    // song length
  mod[951] = 127;  // restart
  std::memcpy(mod.data() + 1080, "M.K.", 4);
  mod[1084] = 0x01;  // a note on the first row
  mod[1085] = 0xAC;
  return mod;
}

Bytes noise(std::size_t size, uint32_t seed) {
  Bytes b(size);
  for (auto& c : b) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<unsigned char>(seed >> 16);
  }
  return b;
}

class HostileDataTest : public vvz::EngineTest {
 protected:
  void write(const std::vector<Member>& members, const Bytes& music) {
    vvz::writeFileBytes(tempPath("orb.kul"), archiveOf(members));
    vvz::writeFileBytes(tempPath("song2.it"), music);
  }
  // The output after the banner line, then the report of a failed start
  // (which goes to standard error), with the checks every run shares: the
  // player ended by itself, within the time, without a sanitizer report.
  std::string play(PlayerRun* run) {
    *run = runPlayer(tempDir.string(), {"--frames", "3"});
    EXPECT_NE(run->status, -1) << "the player crashed or hung";
    EXPECT_NE(run->status, 86) << run->err;
    EXPECT_EQ(run->err.find("runtime error"), std::string::npos) << run->err;
    EXPECT_EQ(run->err.find("Sanitizer"), std::string::npos) << run->err;
    std::size_t line = run->out.find('\n');
    std::string rest = line == std::string::npos ? run->out : run->out.substr(line + 1);
    return run->status == 0 ? rest : rest + reportOf(run->err);
  }
  // Standard error without the lines of the libraries and the player's own
  // notes: the collected messages alone.
  static std::string reportOf(const std::string& err) {
    std::string report;
    for (std::size_t at = 0; at < err.size();) {
      std::size_t end = err.find('\n', at);
      end = end == std::string::npos ? err.size() : end + 1;
      std::string line = err.substr(at, end - at);
      bool note = false;
      for (const char* head : {"JPEG_", "IMS: ", "vovevazer: ", "display: "}) note = note || line.rfind(head, 0) == 0;
      if (!note) report += line;
      at = end;
    }
    return report;
  }
};

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const char kPartFailure[] = "InitPart1: Error loading scene.\nmain: Error initializing part1.\n";

// A failed load of a member, innermost cause first: a report line of a
// routine, then the scene's and main's.
bool isLoadFailure(const std::string& rest) {
  if (rest.rfind("Loading...\n", 0) != 0 || !endsWith(rest, kPartFailure)) return false;
  std::string first = rest.substr(11, rest.find('\n', 11) - 11);
  std::size_t colon = first.find(": ");
  std::size_t underscore = first.find('_');
  return colon != std::string::npos && underscore != std::string::npos && underscore < colon;
}

TEST_F(HostileDataTest, IntactDataPlays) {
  write(production(), song());
  PlayerRun run;
  EXPECT_EQ(play(&run), "Loading...\n");
  EXPECT_EQ(run.status, 0);
}

// Each member in turn: taken out (which shows whether the player reads it at
// start-up), then damaged in the ways a file breaks.
TEST_F(HostileDataTest, DamagedMembers) {
  const std::vector<Member> intact = production();
  struct Damage {
    const char* what;
    std::function<void(Member&, const std::vector<Member>&)> apply;
    const char* firstLine;  // the exact innermost report, or null: any load failure or a normal run
  };
  auto kindOf = [](const Member& m) { return m.name.substr(m.name.size() - 4); };
  const Damage damages[] = {
      {"packed bytes changed", [](Member& m, auto&) { m.flipPacked = 5; },
       "PAK_ReadFile: Corrupt data (checksum error)\n  (extracting "},
      {"size in the map lies", [](Member& m, auto&) { m.sizeDelta = 3; },
       "PAK_ReadFile: Corrupt data (size error)\n  (extracting "},
      {"cut to half", [](Member& m, auto&) { m.content.resize(m.content.size() / 2); }, nullptr},
      {"cut to nothing", [](Member& m, auto&) { m.content.clear(); }, nullptr},
      {"bytes flipped",
       [](Member& m, auto&) {
         for (std::size_t i = 40; i < m.content.size(); i += 97) m.content[i] ^= 0xA5;
         // Scene and object files get a matching checksum, so that the
         // damage reaches their records.
         bool chunkFile = m.content.size() >= 276 && (std::memcmp(m.content.data() + 256, "SCEN", 4) == 0 ||
                                                      std::memcmp(m.content.data() + 256, "VECF", 4) == 0);
         if (chunkFile) fixChecksum(m.content);
       },
       nullptr},
      {"another kind of file",
       [kindOf](Member& m, const std::vector<Member>& all) {
         std::string kind = kindOf(m);
         const char* other = kind == ".SCN"   ? kCheck
                             : kind == ".VEC" ? kSceneNames[0]
                             : kind == ".TGA" ? kRing
                                              : kCheck;
         for (const Member& o : all) {
           if (o.name == other) m.content = o.content;
         }
       },
       nullptr},
  };
  std::string unread;
  for (std::size_t i = 0; i < intact.size(); i++) {
    SCOPED_TRACE(intact[i].name);
    std::vector<Member> without = intact;
    without.erase(without.begin() + long(i));
    write(without, song());
    PlayerRun run;
    std::string rest = play(&run);
    if (rest == "Loading...\n" && run.status == 0) {
      unread += " " + intact[i].name;
      continue;
    }
    EXPECT_TRUE(isLoadFailure(rest)) << rest;
    EXPECT_EQ(run.status, kStartUpFailure);

    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.what);
      std::vector<Member> damaged = intact;
      damage.apply(damaged[i], intact);
      write(damaged, song());
      rest = play(&run);
      if (damage.firstLine != nullptr) {
        EXPECT_EQ(rest.rfind(std::string("Loading...\n") + damage.firstLine + intact[i].name + " from ", 0), 0u)
            << rest;
      }
      if (damage.firstLine == nullptr && rest == "Loading...\n" && run.status == kJpegFatalExit) {
        // The JPEG library's fatal error ends the program as designed, with
        // the library's message.
        EXPECT_EQ(kindOf(intact[i]), ".JPG");
        EXPECT_NE(run.err.find("JPEG_"), std::string::npos) << run.err;
      } else if (damage.firstLine != nullptr || rest != "Loading...\n") {
        EXPECT_TRUE(isLoadFailure(rest)) << rest;
        EXPECT_EQ(run.status, kStartUpFailure);
      } else {
        EXPECT_EQ(run.status, 0);
      }
    }
  }
  if (!unread.empty()) std::printf("members the player does not read at start-up:%s\n", unread.c_str());
}

// The archive itself damaged: refused by opening, with its reports first.
TEST_F(HostileDataTest, DamagedArchives) {
  const Bytes good = archiveOf(production());
  uint32_t mapOffset = good[272] | good[273] << 8 | good[274] << 16 | uint32_t(good[275]) << 24;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* expected;  // the whole output after "Loading..." is absent, or null for any PAK_ report
  };
  Bytes badMagic = good, badMap = good, hugeMember = good;
  badMagic[257] = 'E';
  badMap[mapOffset + 20] ^= 0xFF;
  std::vector<Member> lying = production();
  lying[0].sizeDelta = 4000000;
  const Case cases[] = {
      {"empty file",
       {},
       "PAK_Verify: Couldn't read PAK-header\n  (orb.kul)\nPAK_OpenFile: PAK_Verify() returned an error\n"
       "  (orb.kul)\nmain: Error opening archive.\n"},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 100),
       "PAK_Verify: Couldn't read PAK-header\n  (orb.kul)\nPAK_OpenFile: PAK_Verify() returned an error\n"
       "  (orb.kul)\nmain: Error opening archive.\n"},
      {"wrong magic", badMagic,
       "PAK_Verify: Invalid PAK-file\n  (orb.kul)\nPAK_OpenFile: PAK_Verify() returned an error\n"
       "  (orb.kul)\nmain: Error opening archive.\n"},
      {"cut inside the members", Bytes(good.begin(), good.begin() + 2000),
       "PAK_Open: Corrupt PAK-header\n  (orb.kul)\nmain: Error opening archive.\n"},
      {"cut inside the map", Bytes(good.begin(), good.end() - 10),
       "PAK_Open: Corrupt PAK-header\n  (orb.kul)\nmain: Error opening archive.\n"},
      {"map bytes changed", badMap, nullptr},
      {"member larger than the unpacking buffer", archiveOf(lying),
       "PAK_Open: Corrupt filemap\n  (orb.kul)\nmain: Error opening archive.\n"},
      {"random bytes", noise(5000, 7),
       "PAK_Verify: Invalid PAK-file\n  (orb.kul)\nPAK_OpenFile: PAK_Verify() returned an error\n"
       "  (orb.kul)\nmain: Error opening archive.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vvz::writeFileBytes(tempPath("orb.kul"), c.bytes);
    vvz::writeFileBytes(tempPath("song2.it"), song());
    PlayerRun run;
    std::string rest = play(&run);
    EXPECT_EQ(run.status, kStartUpFailure);
    if (c.expected != nullptr) {
      EXPECT_EQ(rest, c.expected);
    } else {
      EXPECT_EQ(rest.rfind("PAK_", 0), 0u) << rest;
      EXPECT_TRUE(endsWith(rest, "main: Error opening archive.\n")) << rest;
    }
  }
}

// The music module damaged: the load's error code, then main's report.
TEST_F(HostileDataTest, DamagedModules) {
  const Bytes good = song();
  Bytes flipped = good;
  for (std::size_t i = 200; i < flipped.size(); i += 31) flipped[i] ^= 0x3C;
  struct Case {
    const char* what;
    Bytes bytes;
    bool mayPlay;  // damage the decoder may read past
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"cut after the header", Bytes(good.begin(), good.begin() + 200), false},
      {"cut to half", Bytes(good.begin(), good.begin() + long(good.size() / 2)), true},
      {"another module format", protrackerModule(), false},
      {"random bytes", noise(20000, 3), false},
      {"bytes flipped", flipped, true},
  };
  std::vector<Member> members = production();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(members, c.bytes);
    PlayerRun run;
    std::string rest = play(&run);
    if (c.mayPlay && rest == "Loading...\n") {
      EXPECT_EQ(run.status, 0);
      continue;
    }
    const std::string head = "Loading...\nIMSError: ";
    ASSERT_EQ(rest.rfind(head, 0), 0u) << rest;
    int code = std::atoi(rest.c_str() + head.size());
    EXPECT_NE(code, 0);
    EXPECT_EQ(rest, head + std::to_string(code) + "\nmain: Could not load .it\n");
    EXPECT_EQ(run.status, kStartUpFailure);
    // One more line names the file and the decoder's reason; the data folder
    // is not in question, since the file was there.
    EXPECT_NE(run.err.find("vovevazer: song2.it: not a module "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("looked for orb.kul"), std::string::npos) << run.err;
  }
}

}  // namespace
