// Tests of the archive module: layout, lookups, reports, interchange with
// plain zlib, crash-safe adding and the refusal of damaged archives.

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "engine/messages.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Overwrites four bytes in place, lowest first, whatever the machine's byte order; out must
// already reach at + 4. The value 276 (0x114) is stored as 14 01 00 00.
void put32(Bytes& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get32(const Bytes& in, std::size_t at) {
  // The top byte is widened to unsigned before its shift, because 128 or more shifted by 24 does
  // not fit a signed int.
  return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}
// The format's checksum is the plain sum of the bytes, modulo 2^32. It is taken over packed data,
// both for members and for the map, and does not notice bytes that change places.
uint32_t byteSum(const Bytes& b) {
  uint32_t s = 0;
  for (unsigned char c : b) s += c;
  return s;
}

// Plain zlib, independent of the module: what any writer of the format does.
Bytes zlibPack(const Bytes& data) {
  // compress takes the room available in length and leaves the length used there, so the buffer
  // starts at the worst case and is cut afterwards.
  uLongf length = compressBound(data.size());
  Bytes out(length);
  EXPECT_EQ(compress(out.data(), &length, data.data(), data.size()), Z_OK);
  out.resize(length);
  return out;
}
Bytes zlibUnpack(const Bytes& packed, std::size_t size) {
  // Just size is offered as room, so a stream that unpacks to more fails the check instead of
  // being cut. The spare byte gives an empty result a real address.
  uLongf length = size;
  Bytes out(size + 1);
  EXPECT_EQ(uncompress(out.data(), &length, packed.data(), packed.size()), Z_OK);
  out.resize(length);
  return out;
}

// One record of the map before packing. The offset counts from the start of the file, and the
// checksum covers the member's packed bytes, not its content.
struct RawEntry {
  std::string name;
  uint32_t size, packedSize, checksum, offset;
};

Bytes rawMap(const std::vector<RawEntry>& entries) {
  // A record is 1040 bytes: 1024 for the name and four 32-bit numbers. The zero fill ends and pads
  // the name, so a name of 1023 characters is the longest that keeps its terminator.
  Bytes map(entries.size() * 1040, 0);
  for (std::size_t i = 0; i < entries.size(); i++) {
    // There is no length check here: a name of exactly 1024 characters fills the field with no
    // terminator, which one damage case uses, and a longer one would run into the numbers.
    std::memcpy(map.data() + i * 1040, entries[i].name.data(), entries[i].name.size());
    put32(map, i * 1040 + 1024, entries[i].size);
    put32(map, i * 1040 + 1028, entries[i].packedSize);
    put32(map, i * 1040 + 1032, entries[i].checksum);
    put32(map, i * 1040 + 1036, entries[i].offset);
  }
  return map;
}

// The header is 276 bytes: 256 for the id, four for the magic and four 32-bit numbers at 260, 264,
// 268 and 272. mapEnd is also the length of a whole archive, as the map comes last.
Bytes rawHeader(const std::string& id, uint32_t mapEnd, int32_t count, uint32_t mapSum, uint32_t mapOffset) {
  Bytes h(276, 0);
  std::memcpy(h.data(), id.data(), id.size());
  // The id ends with 0x1A, not with zero. An id of 255 characters puts it at 255, the last byte
  // before the magic.
  h[id.size()] = 0x1A;
  std::memcpy(h.data() + 256, "PAKF", 4);
  put32(h, 260, mapEnd);
  put32(h, 264, static_cast<uint32_t>(count));
  put32(h, 268, mapSum);
  put32(h, 272, mapOffset);
  return h;
}

// The archive that a create followed by one add per member produces, built
// with plain zlib: header, packed members in order, packed map.
Bytes zlibArchive(const std::string& id, const std::vector<std::pair<std::string, Bytes>>& members,
                  std::vector<RawEntry>* entriesOut = nullptr) {
  Bytes data;
  std::vector<RawEntry> entries;
  // The first member starts right after the header, and each next one where the packed bytes of
  // the one before end; after the loop this is the map's offset.
  uint32_t offset = 276;
  for (const auto& [name, content] : members) {
    Bytes packed = zlibPack(content);
    entries.push_back(
        {name, static_cast<uint32_t>(content.size()), static_cast<uint32_t>(packed.size()), byteSum(packed), offset});
    offset += packed.size();
    data.insert(data.end(), packed.begin(), packed.end());
  }
  // Without members there is no map at all, not even a packed empty one, so mapOffset and mapEnd
  // are both 276.
  Bytes map = members.empty() ? Bytes() : zlibPack(rawMap(entries));
  // The header comes first in the file but is made last, because it needs the packed map's length
  // and checksum.
  Bytes out = rawHeader(id, offset + map.size(), static_cast<int32_t>(members.size()), byteSum(map), offset);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), map.begin(), map.end());
  if (entriesOut) *entriesOut = entries;
  return out;
}

// The same size and seed give the same bytes again, so a test can call this a second time for the
// expected content instead of keeping a copy.
Bytes sample(std::size_t size, unsigned seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    // Takes the bits from 16 upwards, since the low bits of such a generator repeat after a few
    // steps. The result is one of the letters a to g.
    c = static_cast<unsigned char>((x >> 16) % 7 + 'a');  // compressible, not trivial
  }
  return b;
}

class PakTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The list of open archives and the write hook are global to the process. Both are cleared
    // before and after each test, so that no lookup finds another test's archive and no failure is
    // injected by a hook left behind.
    PAK_ResetArchives();
    PAK_SetWriteFault(nullptr);
  }
  void TearDown() override {
    PAK_ResetArchives();
    PAK_SetWriteFault(nullptr);
    EngineTest::TearDown();
  }
  std::string file(const std::string& leaf, const Bytes& content) {
    std::string path = tempPath(leaf);
    vvz::writeFileBytes(path, content);
    return path;
  }
  // Looks the name up through all open archives and then the disk, as the program does. Failure
  // and an empty member both come back as empty bytes, so a test that must tell them apart calls
  // PAK_ReadFile itself.
  Bytes read(const std::string& name) {
    uint32_t size = 0;
    unsigned char* data = PAK_ReadFile(name.c_str(), &size);
    if (data == nullptr) return {};
    Bytes out(data, data + size);
    std::free(data);
    return out;
  }
};

TEST_F(PakTest, CreatedArchiveIsTheHeaderAloneAndOpensEmpty) {
  std::string path = tempPath("empty.pak");
  ASSERT_NE(PAK_Create(path.c_str(), "Our data"), nullptr);
  // Compared with the whole expected file: mapEnd and mapOffset are both 276 and the count and
  // checksum are 0, so nothing may follow the header.
  EXPECT_EQ(vvz::readFileBytes(path), rawHeader("Our data", 276, 0, 0, 276));
  PAK_Data* pak = PAK_Open(path.c_str());
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->fileCount, 0);
  EXPECT_EQ(pak->first, nullptr);
  EXPECT_EQ(messages(), "");
}

TEST_F(PakTest, IdStringOf255IsAcceptedAnd256Refused) {
  std::string path = tempPath("id.pak");
  ASSERT_NE(PAK_Create(path.c_str(), std::string(255, 'i').c_str()), nullptr);
  Bytes bytes = vvz::readFileBytes(path);
  // The characters fill 0 to 254 and the end mark takes 255, directly before the magic. One more
  // character would leave the mark no place.
  EXPECT_EQ(bytes[254], 'i');
  EXPECT_EQ(bytes[255], 0x1A);
  EXPECT_EQ(PAK_Create(path.c_str(), std::string(256, 'i').c_str()), nullptr);
  EXPECT_EQ(messages(), "PAK_Create: IDString too long.\n  (" + path + ")\n");
}

TEST_F(PakTest, AddsProduceTheFormatByteForByte) {
  std::string path = tempPath("a.pak");
  Bytes one = sample(5000, 1), two = sample(70000, 2);
  std::string f1 = file("one.scn", one), f2 = file("Two.Vec", two);
  PAK_Data* pak = PAK_Create(path.c_str(), "Our data");
  ASSERT_NE(pak, nullptr);
  ASSERT_EQ(PAK_AddFile(pak, f1.c_str()), 1);
  // The first add stores the disk path as the member's name, the second a name of its own; both
  // are stored in upper case.
  ASSERT_EQ(PAK_AddFileAs(pak, f2.c_str(), "x:\\fast\\scenes\\bilde.scn"), 1);
  EXPECT_EQ(pak->fileCount, 2);
  auto upper = [](std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
    return s;
  };
  // Equal bytes need the module to pack just as zlib's compress does at its default level. Another
  // level or strategy in the module would still read back but could fail here.
  EXPECT_EQ(vvz::readFileBytes(path),
            zlibArchive("Our data", {{upper(f1), one}, {"X:\\FAST\\SCENES\\BILDE.SCN", two}}));
  EXPECT_EQ(messages(), "");
}

TEST_F(PakTest, ArchiveBuiltWithPlainZlibReadsBack) {
  Bytes one = sample(3000, 3), two = textBytes("a short member");
  std::string path = file("z.pak", zlibArchive("made elsewhere", {{"X:\\A.TGA", one}, {"X:\\B\\C.JPG", two}}));
  PAK_Data* pak = PAK_Open(path.c_str());
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->fileCount, 2);
  EXPECT_EQ(read("x:\\a.tga"), one);
  EXPECT_EQ(read("X:\\b\\c.jpg"), two);
  EXPECT_EQ(PAK_FileSize("x:\\A.tga"), one.size());
  EXPECT_EQ(messages(), "");
}

// The opposite direction to the test above: what the module packs must be an ordinary zlib stream
// that needs nothing of the module to unpack.
TEST_F(PakTest, ModuleStreamsUnpackWithPlainZlib) {
  Bytes content = sample(12345, 4);
  uint32_t packedSize = 0;
  unsigned char* packed = PAK_Encode(content.data(), static_cast<uint32_t>(content.size()), &packedSize);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(zlibUnpack(Bytes(packed, packed + packedSize), content.size()), content);
  std::free(packed);
}

TEST_F(PakTest, LookupIgnoresTheCaseOfLettersOnly) {
  std::string path = tempPath("c.pak");
  std::string f = file("m.bin", textBytes("member"));
  PAK_Data* pak = PAK_Create(path.c_str(), "");
  ASSERT_EQ(PAK_AddFileAs(pak, f.c_str(), "x:\\fast\\scenes\\bilde.scn"), 1);
  EXPECT_STREQ(pak->first->name, "X:\\FAST\\SCENES\\BILDE.SCN");
  EXPECT_NE(PAK_FindFile(pak, "X:\\Fast\\Scenes\\Bilde.SCN"), nullptr);
  // Only letters are folded. A slash and a backslash are different characters, so this name finds
  // nothing.
  EXPECT_EQ(PAK_FindFile(pak, "x:/fast/scenes/bilde.scn"), nullptr);
  EXPECT_EQ(read("x:\\fast\\scenes\\bilde.scn"), textBytes("member"));
}

TEST_F(PakTest, DamagedMemberIsRefusedAndItsNeighboursStayReadable) {
  std::vector<RawEntry> entries;
  Bytes archive = zlibArchive("", {{"A", sample(2000, 5)}, {"B", sample(2000, 6)}, {"C", sample(2000, 7)}}, &entries);
  // Flips one bit inside B's packed data. The byte sum changes by exactly 1, so the checksum must
  // catch it, and the map and the other members stay as they were.
  archive[entries[1].offset + 5] ^= 0x01;
  std::string path = file("d.pak", archive);
  PAK_Data* pak = PAK_Open(path.c_str());
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(read("a"), sample(2000, 5));
  EXPECT_EQ(read("c"), sample(2000, 7));
  EXPECT_EQ(read("b"), Bytes());
  // The report gives the archive's path in upper case, while its last line repeats the member's
  // name as the caller wrote it.
  std::string upperPath = path;
  for (char& c : upperPath) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
  EXPECT_EQ(messages(), "PAK_ReadFile: Corrupt data (checksum error)\n  (extracting B from " + upperPath +
                            ")\nPAK_ReadFile: PAK_ReadFile returned an error\n  (b)\n");
}

TEST_F(PakTest, DiskFilesServeNamesNoArchiveHolds) {
  std::string onDisk = file("disk.txt", textBytes("from disk"));
  EXPECT_EQ(read(onDisk), textBytes("from disk"));
  EXPECT_EQ(PAK_FileSize(onDisk.c_str()), 9u);

  // The same name inside an archive wins; of two archives, the first opened.
  std::string inFirst = file("in1", textBytes("first archive"));
  std::string inSecond = file("in2", textBytes("second archive"));
  std::string p1 = tempPath("1.pak"), p2 = tempPath("2.pak");
  PAK_Data* a1 = PAK_Create(p1.c_str(), "");
  PAK_Data* a2 = PAK_Create(p2.c_str(), "");
  // The member is stored under the full path of the disk file, so one name can now be served from
  // the disk or from an archive.
  ASSERT_EQ(PAK_AddFileAs(a2, inSecond.c_str(), onDisk.c_str()), 1);
  // The first archive is still empty, so the search goes on to the second, which comes before the
  // disk.
  EXPECT_EQ(read(onDisk), textBytes("second archive"));
  ASSERT_EQ(PAK_AddFileAs(a1, inFirst.c_str(), onDisk.c_str()), 1);
  // The order of opening decides, not the order of the adds: a1 was created first and wins
  // although its member came later.
  EXPECT_EQ(read(onDisk), textBytes("first archive"));
  EXPECT_EQ(PAK_FileSize(onDisk.c_str()), 13u);

  clearMessages();
  EXPECT_EQ(read(tempPath("missing")), Bytes());
  EXPECT_EQ(PAK_FileSize(tempPath("missing").c_str()), 0u);
  EXPECT_EQ(messages(), "PAK_ReadFile: File not found\n  (" + tempPath("missing") +
                            ")\nPAK_FileSize: File not found.\n  (" + tempPath("missing") + ")\n");
}

TEST_F(PakTest, HeaderMustCarryTheMagicAndBeWhole) {
  Bytes good = rawHeader("x", 276, 0, 0, 276);
  Bytes bad = good;
  // The magic stands at 256 to 259, so this breaks its third letter and leaves the rest of the
  // header valid.
  bad[258] = 'X';
  std::string wrong = file("wrong.pak", bad);
  // At 275 bytes the file lacks only the last byte of its header, the nearest case to a whole one.
  std::string shortFile = file("short.pak", Bytes(good.begin(), good.begin() + 275));
  EXPECT_EQ(PAK_Open(wrong.c_str()), nullptr);
  EXPECT_EQ(messages(), "PAK_Verify: Invalid PAK-file\n  (" + wrong +
                            ")\nPAK_OpenFile: PAK_Verify() returned an error\n  (" + wrong + ")\n");
  clearMessages();
  EXPECT_EQ(PAK_Open(shortFile.c_str()), nullptr);
  EXPECT_EQ(messages(), "PAK_Verify: Couldn't read PAK-header\n  (" + shortFile +
                            ")\nPAK_OpenFile: PAK_Verify() returned an error\n  (" + shortFile + ")\n");
}

// Changes ASCII letters only, whatever the locale; 32 is the distance between the two cases.
std::string upperCased(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

// Injected write failures: which step to fail, and how often each was asked.
int gFailStep = -1;
int gAsked[kPakWriteStepCount];
// The hook installed with PAK_SetWriteFault: the module asks before each step, and a result other
// than 0 makes that step fail. With gFailStep at -1 no step matches, so it just counts.
int failAt(int step) {
  gAsked[step]++;
  return step == gFailStep;
}

// Starts each test with an open archive of two members, a and b, made in one add, and a third file
// c on disk ready to be added. The tests compare the file, the folder and the record in pak with
// this state.
class PakAddTest : public PakTest {
 protected:
  void SetUp() override {
    PakTest::SetUp();
    // These counters outlive a test, so the last chosen step and the old counts must go before the
    // next one.
    gFailStep = -1;
    std::fill(std::begin(gAsked), std::end(gAsked), 0);
    fileA = file("a", a);
    fileB = file("b", b);
    fileC = file("c", c);
    path = tempPath("add.pak");
    pak = PAK_Create(path.c_str(), "adds");
    ASSERT_NE(pak, nullptr);
    const char* disk[] = {fileA.c_str(), fileB.c_str()};
    const char* names[] = {"x:\\a.scn", "x:\\b.vec"};
    ASSERT_EQ(PAK_AddFiles(pak, 2, disk, names), 1);
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> leaves;
    for (const auto& e : std::filesystem::directory_iterator(tempDir)) leaves.push_back(e.path().filename().string());
    // The order in which a folder is listed is not specified; sorting makes two listings
    // comparable.
    std::sort(leaves.begin(), leaves.end());
    return leaves;
  }
  // The three sizes differ, so a mixed-up member also shows in its size. These are filled when the
  // fixture is constructed, before SetUp writes them to disk.
  Bytes a = sample(4000, 10), b = sample(9000, 11), c = sample(6000, 12);
  std::string fileA, fileB, fileC;
  std::string path;
  PAK_Data* pak = nullptr;
};

TEST_F(PakAddTest, SeveralFilesInOneCallRewriteOnceAsSingleAddsWould) {
  // SetUp's own add is not counted, because the hook is installed after it.
  EXPECT_EQ(gAsked[kPakWriteRename], 0);
  PAK_SetWriteFault(failAt);
  const char* disk[] = {fileC.c_str(), fileA.c_str()};
  const char* names[] = {"x:\\c.tga", "x:\\a2.scn"};
  ASSERT_EQ(PAK_AddFiles(pak, 2, disk, names), 1);
  // Two members were written but the archive was replaced once: a batch is one rewrite, however
  // many files it names.
  EXPECT_EQ(gAsked[kPakWriteRename], 1);
  EXPECT_EQ(gAsked[kPakWriteMember], 2);
  EXPECT_EQ(pak->fileCount, 4);
  EXPECT_EQ(vvz::readFileBytes(path),
            zlibArchive("adds", {{"X:\\A.SCN", a}, {"X:\\B.VEC", b}, {"X:\\C.TGA", c}, {"X:\\A2.SCN", a}}));
}

TEST_F(PakAddTest, FailureAtEachWriteLeavesArchiveAndRecordAsTheyWere) {
  // Indexed by the step that fails. The folder's sync is the last step and has no entry, because
  // its failure does not fail the add.
  const char* reports[kPakWriteFolderSync] = {
      "PAK_AddFile: Error writing new file.\n",      "PAK_AddFile: Error writing new fileheader.\n",
      "PAK_AddFile: Error writing new file.\n",      "PAK_AddFile: Error writing new file.\n",
      "PAK_AddFile: Error writing new filemap.\n",   "PAK_AddFile: Error writing new fileheader.\n",
      "PAK_AddFile: Error writing new fileheader.\n"};
  Bytes before = vvz::readFileBytes(path);
  std::vector<std::string> leaves = folder();
  PAK_SetWriteFault(failAt);
  for (int step = 0; step < kPakWriteFolderSync; step++) {
    SCOPED_TRACE(step);
    gFailStep = step;
    clearMessages();
    EXPECT_EQ(PAK_AddFileAs(pak, fileC.c_str(), "x:\\c.tga"), 0);
    EXPECT_EQ(messages(), std::string(reports[step]) + "  (X:\\C.TGA -> " + upperCased(path) + ")\n");
    EXPECT_EQ(vvz::readFileBytes(path), before);
    EXPECT_EQ(folder(), leaves);  // no temporary file left behind
    // The record in memory must be rolled back too: no third member is counted, and the list ends
    // at B again, with nothing hanging on behind it.
    EXPECT_EQ(pak->fileCount, 2);
    EXPECT_STREQ(pak->last->name, "X:\\B.VEC");
    EXPECT_EQ(pak->last->next, nullptr);
  }
  // The rolled-back record adds normally afterwards; once the rename is done,
  // the folder's sync cannot undo the add.
  gFailStep = kPakWriteFolderSync;
  clearMessages();
  ASSERT_EQ(PAK_AddFileAs(pak, fileC.c_str(), "x:\\c.tga"), 1);
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(vvz::readFileBytes(path), zlibArchive("adds", {{"X:\\A.SCN", a}, {"X:\\B.VEC", b}, {"X:\\C.TGA", c}}));
}

// A replacing add rewrites once: the members named again take their new
// content in their places in the map, new names follow, and the reports name
// what was replaced. A failure at any step leaves file and record as they
// were.
TEST_F(PakAddTest, ReplacingAddKeepsTheMapOrderAndFailsWhole) {
  // The first and third names differ only in case. The first one counts, so X:\A.SCN takes the
  // content of c and the third entry, with a, is dropped.
  const char* disk[] = {fileC.c_str(), fileC.c_str(), fileA.c_str()};
  const char* names[] = {"x:\\A.scn", "x:\\c.tga", "X:\\a.SCN"};  // the second a.scn is skipped
  Bytes before = vvz::readFileBytes(path);
  std::vector<std::string> leaves = folder();
  PAK_SetWriteFault(failAt);
  for (int step = 0; step < kPakWriteFolderSync; step++) {
    SCOPED_TRACE(step);
    gFailStep = step;
    std::vector<std::string> replaced;
    EXPECT_EQ(PAK_ReplaceFiles(pak, 3, disk, names, &replaced), 0);
    // Nothing is reported as replaced when the add fails, not even if it failed late.
    EXPECT_TRUE(replaced.empty());
    EXPECT_EQ(vvz::readFileBytes(path), before);
    EXPECT_EQ(folder(), leaves);
    EXPECT_EQ(pak->fileCount, 2);
    // a has 4000 bytes and c has 6000, so the size shows that the old entry is back.
    EXPECT_EQ(pak->first->size, a.size());
    EXPECT_STREQ(pak->last->name, "X:\\B.VEC");
  }
  gFailStep = -1;
  std::vector<std::string> replaced;
  ASSERT_EQ(PAK_ReplaceFiles(pak, 3, disk, names, &replaced), 1) << messages();
  // X:\C.TGA is missing from the list because it was new, and X:\A.SCN appears once although it
  // was named twice.
  EXPECT_EQ(replaced, std::vector<std::string>{"X:\\A.SCN"});
  Bytes expected = zlibArchive("adds", {{"X:\\A.SCN", c}, {"X:\\B.VEC", b}, {"X:\\C.TGA", c}});
  EXPECT_EQ(vvz::readFileBytes(path), expected);
  // The record follows the file: its members read back through it.
  ASSERT_EQ(pak->fileCount, 3);
  // B was not replaced, but it lies behind A, whose packed size changed. Reading it through the
  // old record shows that its offset was brought up to date.
  unsigned char* data = PAK_ReadFile(pak, PAK_FindFile(pak, "x:\\b.vec"));
  ASSERT_NE(data, nullptr) << messages();
  EXPECT_EQ(Bytes(data, data + b.size()), b);
  std::free(data);
  // Opening afresh reads the map from the file, so this checks what was written and not what the
  // record remembers.
  PAK_ResetArchives();
  pak = PAK_Open(path.c_str());
  ASSERT_NE(pak, nullptr);
  data = PAK_ReadFile(pak, PAK_FindFile(pak, "x:\\a.scn"));
  ASSERT_NE(data, nullptr) << messages();
  EXPECT_EQ(Bytes(data, data + c.size()), c);
  std::free(data);
}

// PAK_Create and PAK_CreateFiles replace an old archive only once the new one
// is whole, and write through a link to the file it leads to.
TEST_F(PakAddTest, CreateReplacesWholeAndWritesThroughLinks) {
  Bytes before = vvz::readFileBytes(path);
  std::vector<std::string> leaves = folder();
  PAK_SetWriteFault(failAt);
  const char* disk[] = {fileC.c_str()};
  const char* names[] = {"x:\\c.tga"};
  // An empty archive has neither members nor a map, so these are the steps at which making one can
  // fail before it is in place.
  for (int step : {kPakWriteCreate, kPakWriteHeader, kPakWriteSync, kPakWriteRename}) {
    SCOPED_TRACE(step);
    gFailStep = step;
    clearMessages();
    EXPECT_EQ(PAK_Create(path.c_str(), "again"), nullptr);
    EXPECT_EQ(messages(), std::string(step == kPakWriteCreate ? "PAK_Create: Couldn't create PAK-file.\n"
                                                              : "PAK_Create: Couldn't write to PAK-file.\n") +
                              "  ( " + path + " )\n");
    EXPECT_EQ(PAK_CreateFiles(path.c_str(), "again", 1, disk, names), nullptr);
    EXPECT_EQ(vvz::readFileBytes(path), before);
    EXPECT_EQ(folder(), leaves);
  }
  gFailStep = -1;
  std::string link = tempPath("link.pak");
  // The target is a bare name, which resolves against the folder of the link itself.
  std::filesystem::create_symlink("add.pak", link);
  ASSERT_NE(PAK_CreateFiles(link.c_str(), "again", 1, disk, names), nullptr) << messages();
  // A rename onto the link's own name would put a plain file in its place and leave add.pak old;
  // this and the next check rule out both.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(vvz::readFileBytes(path), zlibArchive("again", {{"X:\\C.TGA", c}}));
  ASSERT_NE(PAK_Create(link.c_str(), "empty"), nullptr) << messages();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(vvz::readFileBytes(path), zlibArchive("empty", {}));
  // A link to a file not there yet makes the file, and stays a link.
  std::string dangling = tempPath("later.pak");
  std::filesystem::create_symlink("made.pak", dangling);
  ASSERT_NE(PAK_Create(dangling.c_str(), "made"), nullptr) << messages();
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(vvz::readFileBytes(tempPath("made.pak")), zlibArchive("made", {}));
}

// What a killed make of earlier toolbox versions left beside an archive is
// known as a leftover: its copy when that holds an archive, and the copy's
// own temporaries; a file of the same name that is no archive is not.
TEST_F(PakAddTest, LeftoversIncludeAKilledMakesCopy) {
  vvz::writeFileBytes(path + ".new.add-Ab12Cd", {1, 2, 3});
  vvz::writeFileBytes(path + ".add-Xy34Ef", {1});
  // The list is in name order, so ".add-" comes before ".new".
  EXPECT_EQ(PAK_LeftoverFiles(path.c_str()), (std::vector<std::string>{path + ".add-Xy34Ef", path + ".new.add-Ab12Cd"}));
  // Three bytes of text are no archive, so the file is not listed and the count stays at 2.
  vvz::writeFileBytes(path + ".new", {'n', 'o', 't'});
  EXPECT_EQ(PAK_LeftoverFiles(path.c_str()).size(), 2u);
  // Overwrites the text with a real archive, after which the same name is listed.
  std::filesystem::copy_file(path, path + ".new", std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(PAK_LeftoverFiles(path.c_str()),
            (std::vector<std::string>{path + ".add-Xy34Ef", path + ".new", path + ".new.add-Ab12Cd"}));
}

TEST_F(PakAddTest, FailedFileInABatchAddsNothing) {
  Bytes before = vvz::readFileBytes(path);
  std::string missing = tempPath("missing");
  // The good file comes first, so the failure falls on the second and the first must be given up
  // with it.
  const char* disk[] = {fileC.c_str(), missing.c_str()};
  // Without a list of names the disk paths become the names, which is why the lookup at the end
  // asks for the path of c.
  EXPECT_EQ(PAK_AddFiles(pak, 2, disk, nullptr), 0);
  EXPECT_EQ(messages(),
            "PAK_AddFile: Couldn't find new file\n  (" + upperCased(missing) + " -> " + upperCased(path) + ")\n");
  EXPECT_EQ(vvz::readFileBytes(path), before);
  EXPECT_EQ(pak->fileCount, 2);
  EXPECT_EQ(PAK_FindFile(pak, fileC.c_str()), nullptr);
}

TEST_F(PakAddTest, ExistingMemberIsSkippedWithTheWarning) {
  Bytes before = vvz::readFileBytes(path);
  testing::internal::CaptureStdout();
  // An add that only skips counts as success. The warning goes to standard output and not to the
  // message buffer, which must stay empty.
  EXPECT_EQ(PAK_AddFileAs(pak, fileC.c_str(), "X:\\A.scn"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PAK_AddFile: Warning, file already exists in PAK. Ignoring.\n  ( " + upperCased(path) + " )\n");
  EXPECT_EQ(vvz::readFileBytes(path), before);
  EXPECT_EQ(pak->fileCount, 2);
  EXPECT_EQ(messages(), "");
}

TEST_F(PakAddTest, RefusesWhatCouldNeverBeReadBackBeforeWriting) {
  Bytes before = vvz::readFileBytes(path);
  // One byte above the unpack buffer: such a member could be packed and stored, but never unpacked
  // again.
  std::string big = file("big", Bytes(kPakUnpackBufferSize + 1, 'x'));
  EXPECT_EQ(PAK_AddFileAs(pak, big.c_str(), "big"), 0);
  EXPECT_EQ(messages(), "PAK_AddFile: File too large\n  (BIG -> " + upperCased(path) + ")\n");
  EXPECT_EQ(vvz::readFileBytes(path), before);

  // The largest member and the largest count still open and read.
  std::string largest = file("largest", Bytes(kPakUnpackBufferSize, 'y'));
  ASSERT_EQ(PAK_AddFileAs(pak, largest.c_str(), "largest"), 1);
  std::vector<std::string> names;
  // Makes m3 to m3023, 3021 names. With a, b and the largest member the archive then holds 3024,
  // the most that a map may have.
  for (int i = 3; i < 3024; i++) names.push_back(std::to_string(i).insert(0, 1, 'm'));
  // The same small file serves for every name, so only the count grows. members points into the
  // strings of names, which must not change while it is in use.
  std::vector<const char*> disk(names.size(), fileA.c_str()), members;
  for (const std::string& n : names) members.push_back(n.c_str());
  ASSERT_EQ(PAK_AddFiles(pak, static_cast<int>(members.size()), disk.data(), members.data()), 1);
  EXPECT_EQ(pak->fileCount, 3024);
  before = vvz::readFileBytes(path);
  clearMessages();
  EXPECT_EQ(PAK_AddFileAs(pak, fileC.c_str(), "one too many"), 0);
  EXPECT_EQ(messages(), "PAK_AddFile: Too many files in PAK-file\n  (ONE TOO MANY -> " + upperCased(path) + ")\n");
  EXPECT_EQ(vvz::readFileBytes(path), before);

  PAK_ResetArchives();
  // Opening again proves that a full archive also passes the checks on its map, not only those of
  // the add.
  ASSERT_NE(PAK_Open(path.c_str()), nullptr);
  EXPECT_EQ(read("largest"), Bytes(kPakUnpackBufferSize, 'y'));
  EXPECT_EQ(read("M3023"), a);
}

// An empty file is a member like any other: its zlib stream is not empty, so
// the map's rule of a packed size above 0 holds.
TEST_F(PakAddTest, EmptyFileIsStoredAndReadBack) {
  std::string empty = file("empty", Bytes());
  ASSERT_EQ(PAK_AddFileAs(pak, empty.c_str(), "x:\\empty.txt"), 1) << messages();
  EXPECT_EQ(vvz::readFileBytes(path), zlibArchive("adds", {{"X:\\A.SCN", a}, {"X:\\B.VEC", b}, {"X:\\EMPTY.TXT", {}}}));
  PAK_ResetArchives();
  PAK_Data* reopened = PAK_Open(path.c_str());
  ASSERT_NE(reopened, nullptr) << messages();
  EXPECT_GT(reopened->last->packedSize, 0u);
  // Starts at a value that cannot be right, so a 0 afterwards shows that the call set it.
  uint32_t size = 99;
  unsigned char* data = PAK_ReadFile("X:\\EMPTY.TXT", &size);
  // An empty member gives a pointer that is not null, with size 0. An empty file on disk is a
  // failure instead.
  ASSERT_NE(data, nullptr) << messages();
  EXPECT_EQ(size, 0u);
  std::free(data);
  // A size of 0 is also what a failed lookup returns; the empty message buffer below is what tells
  // the two apart.
  EXPECT_EQ(PAK_FileSize("x:\\empty.txt"), 0u);
  EXPECT_EQ(messages(), "");
}

TEST_F(PakAddTest, RecordThatNoLongerMatchesTheFileIsRefused) {
  // A second record of the same file, left behind by an add through the first.
  PAK_Data* stale = PAK_Open(path.c_str());
  ASSERT_NE(stale, nullptr);
  ASSERT_EQ(PAK_AddFileAs(pak, fileC.c_str(), "c"), 1);
  Bytes before = vvz::readFileBytes(path);
  // Adding through the stale record would write a map without c and so lose it. The file must
  // therefore be compared with the record before anything is written.
  EXPECT_EQ(PAK_AddFileAs(stale, fileA.c_str(), "d"), 0);
  EXPECT_EQ(messages(), "PAK_AddFile: PAK-file changed since it was opened\n  (D -> " + upperCased(path) + ")\n");
  EXPECT_EQ(vvz::readFileBytes(path), before);

  // Members that are no longer all there cannot be carried over.
  before.resize(before.size() - 200);
  // The header is untouched, so the record still agrees with it and the add fails later, while
  // reading the old contents.
  vvz::writeFileBytes(path, before);
  clearMessages();
  EXPECT_EQ(PAK_AddFileAs(pak, fileA.c_str(), "d"), 0);
  EXPECT_EQ(messages(), "PAK_AddFile: Error reading PAK-file\n  (D -> " + upperCased(path) + ")\n");
  EXPECT_EQ(vvz::readFileBytes(path), before);
  EXPECT_EQ(pak->fileCount, 3);

  // The header line of this report runs on into its detail.
  std::filesystem::remove(path);
  clearMessages();
  EXPECT_EQ(PAK_AddFileAs(pak, fileA.c_str(), "d"), 0);
  // Here the new member's name appears as the caller gave it, not in upper case as in the two
  // reports above.
  EXPECT_EQ(messages(), "PAK_Verify: Couldn't open PAK-file\n  (" + path +
                            ")\nPAK_AddFile: PAK_Verify() returned an error  (d -> " + upperCased(path) + ")\n");
  EXPECT_EQ(pak->fileCount, 3);
}

TEST_F(PakTest, UnpackedLengthMustMatchTheEntry) {
  std::vector<RawEntry> entries;
  // Called only to fill entries; the archive it returns is good and is not used.
  zlibArchive("", {{"A", sample(500, 1)}}, &entries);
  Bytes packed = zlibPack(sample(500, 1));
  // The stream unpacks to 500 bytes and the entry now says 499. Its checksum still fits the packed
  // bytes, so nothing but the comparison of lengths can refuse it.
  entries[0].size = 499;
  Bytes map = zlibPack(rawMap(entries));
  // mapEnd and the map's checksum are worked out from the changed map, so opening succeeds and the
  // error comes at reading.
  Bytes archive = rawHeader("", 276 + packed.size() + map.size(), 1, byteSum(map), 276 + packed.size());
  archive.insert(archive.end(), packed.begin(), packed.end());
  archive.insert(archive.end(), map.begin(), map.end());
  std::string path = file("size.pak", archive);
  ASSERT_NE(PAK_Open(path.c_str()), nullptr);
  EXPECT_EQ(read("a"), Bytes());
  EXPECT_EQ(messages(), "PAK_ReadFile: Corrupt data (size error)\n  (extracting A from " + upperCased(path) +
                            ")\nPAK_ReadFile: PAK_ReadFile returned an error\n  (a)\n");
}

TEST_F(PakTest, DecodeFitsTheUnpackBufferExactly) {
  for (uint32_t size : {kPakUnpackBufferSize, kPakUnpackBufferSize + 1}) {
    Bytes packed = zlibPack(Bytes(size, 0));
    uint32_t unpacked = 0;
    unsigned char* data = PAK_Decode(packed.data(), &unpacked, static_cast<uint32_t>(packed.size()));
    // A member that fills the buffer exactly must unpack, and one byte more must not; the single
    // message below comes from the second round.
    EXPECT_EQ(data != nullptr, size == kPakUnpackBufferSize);
    if (data) {
      EXPECT_EQ(unpacked, size);
    }
    std::free(data);
  }
  EXPECT_EQ(messages(), "PAK_Decode: zlib returned an error (Z_BUF_ERROR)\n");
}

TEST_F(PakTest, ZeroLengthDiskFileCannotBeRead) {
  std::string empty = file("empty", Bytes());
  // The disk is treated differently from an archive here: an empty file cannot be read, although
  // PAK_FileSize reports no error for it.
  EXPECT_EQ(PAK_ReadFile(empty.c_str()), nullptr);
  EXPECT_EQ(PAK_FileSize(empty.c_str()), 0u);
  EXPECT_EQ(messages(), "PAK_ReadFile: Error reading file\n  (" + empty + ")\n");
}

// A name of 1023 characters passes every operation; 1024 is refused by each.
TEST_F(PakTest, NamesUpTo1023Characters) {
  // Builds a path of exactly the given length. One part of a path is limited to far less, so
  // folders of 100 characters with their slash fill it up and last keeps two such paths apart.
  auto longPath = [&](std::size_t length, char last) {
    std::string p = tempDir.string();
    // Stops while at least a slash and the last letter still fit. From a folder of 20 characters
    // the path grows to 1020 for a length of 1023; then come the slash, one n and last.
    while (p.size() + 101 < length) {
      p.append(1, '/').append(99, 'd');
      std::filesystem::create_directories(p);
    }
    p.append(1, '/');
    p.append(length - p.size() - 1, 'n').append(1, last);
    return p;
  };
  std::string member = longPath(1023, 'm'), archive = longPath(1023, 'p');
  ASSERT_EQ(member.size(), 1023u);
  vvz::writeFileBytes(member, textBytes("long"));
  PAK_Data* pak = PAK_Create(archive.c_str(), "");
  ASSERT_NE(pak, nullptr);
  ASSERT_EQ(PAK_AddFile(pak, member.c_str()), 1);
  PAK_ResetArchives();
  ASSERT_NE(PAK_Open(archive.c_str()), nullptr);
  EXPECT_EQ(read(upperCased(member)), textBytes("long"));  // from the archive: no such disk file
  EXPECT_EQ(PAK_FileSize(member.c_str()), 4u);
  EXPECT_EQ(messages(), "");

  std::string name = std::string(1024, 'n');
  const char* n = name.c_str();
  std::string p = "  (" + name + ")\n";
  // The call is kept as a function so that it runs after the messages are cleared, and its report
  // can be compared alone.
  struct Refusal {
    std::function<bool()> refused;
    std::string report;
  };
  // The long-named archive opened above is the only one in the list; the add needs an open archive
  // for its refusal.
  PAK_Data* open = PAK_FirstArchive();
  Refusal refusals[] = {
      {[&] { return PAK_Open(n) == nullptr; }, "PAK_Open: Filename too long\n" + p},
      {[&] { return PAK_Create(n, "") == nullptr; }, "PAK_Create: Filename too long.\n" + p},
      {[&] { return PAK_AddFile(open, n) == 0; },
       "PAK_AddFile: Filename too long.\n  (" + name + " -> " + upperCased(archive) + ")\n"},
      {[&] { return PAK_ReadFile(n) == nullptr; }, "PAK_ReadFile: Filename too long\n" + p},
      {[&] { return PAK_FileSize(n) == 0; }, "PAK_FileSize: Filename too long.\n" + p},
  };
  for (Refusal& r : refusals) {
    clearMessages();
    EXPECT_TRUE(r.refused());
    EXPECT_EQ(messages(), r.report);
  }
}

// Damaged headers and maps, each refused by opening with a clear report.
struct Damage {
  const char* what;
  // Changes the header or the entries before the map is packed. Filling rawMapBytes instead puts
  // those bytes in place of the packed map.
  std::function<void(Bytes& header, std::vector<RawEntry>& entries, Bytes& rawMapBytes)> apply;
  // The text before the path; the test adds the line with the path itself.
  const char* report;
};

// GoogleTest finds this function by its name and uses it to print the parameter; without it the
// object's raw bytes would be shown.
void PrintTo(const Damage& d, std::ostream* out) { *out << d.what; }

class PakDamageTest : public PakTest, public testing::WithParamInterface<Damage> {};

TEST_P(PakDamageTest, IsRefusedByOpening) {
  std::vector<RawEntry> entries;
  Bytes good = zlibArchive("", {{"A", sample(800, 1)}, {"B", sample(900, 2)}}, &entries);
  uint32_t mapOffset = get32(good, 272);
  // Keeps the packed members apart from the old map, because the archive is put together again
  // with a map made after the damage.
  Bytes members(good.begin() + 276, good.begin() + mapOffset);
  Bytes header(good.begin(), good.begin() + 276);
  Bytes raw;
  GetParam().apply(header, entries, raw);
  // An empty raw means that the case did not supply a map, so one is packed from the entries,
  // damaged or not.
  if (raw.empty()) raw = zlibPack(rawMap(entries));
  Bytes archive = header;
  archive.insert(archive.end(), members.begin(), members.end());
  archive.insert(archive.end(), raw.begin(), raw.end());
  // A changed entry can alter the packed map's length, which would make mapEnd wrong as well. It
  // is corrected unless the case itself changed it, so each case tests its own damage.
  if (get32(header, 260) == get32(good, 260)) put32(archive, 260, static_cast<uint32_t>(archive.size()));
  std::string path = file("damaged.pak", archive);
  EXPECT_EQ(PAK_Open(path.c_str()), nullptr);
  // A refused archive must not stay in the list, where later lookups would search it.
  EXPECT_EQ(PAK_FirstArchive(), nullptr);
  EXPECT_EQ(messages(), std::string(GetParam().report) + "  (" + path + ")\n");
}

// Opening reports a header whose numbers cannot be right apart from a map that does not fit them,
// so the cases also show which check refused the file.
const char* const kHeader = "PAK_Open: Corrupt PAK-header\n";
const char* const kMap = "PAK_Open: Corrupt filemap\n";

// The cases sit close to their limits: offset 275 is the header's last byte and 3025 is one file
// above the most allowed. The two members make a map of 2080 bytes, while a count of 3 asks for
// 3120 and a count of 1 for 1040.
INSTANTIATE_TEST_SUITE_P(
    Cases, PakDamageTest,
    testing::Values(
        Damage{"mapOffset inside the header", [](Bytes& h, auto&, auto&) { put32(h, 272, 275); }, kHeader},
        Damage{"mapOffset past mapEnd",
               [](Bytes& h, auto&, auto&) {
                 // Both values lie behind the header and inside the file, so only their order is
                 // wrong.
                 put32(h, 260, 300);
                 put32(h, 272, 301);
               },
               kHeader},
        Damage{"mapEnd past the file", [](Bytes& h, auto&, auto&) { put32(h, 260, 0xFFFFFFF0u); }, kHeader},
        Damage{"negative fileCount", [](Bytes& h, auto&, auto&) { put32(h, 264, 0xFFFFFFFFu); }, kHeader},
        Damage{"fileCount past the buffer", [](Bytes& h, auto&, auto&) { put32(h, 264, 3025); }, kHeader},
        Damage{"map shorter than fileCount", [](Bytes& h, auto&, auto&) { put32(h, 264, 3); }, kMap},
        Damage{"map longer than fileCount", [](Bytes& h, auto&, auto&) { put32(h, 264, 1); }, kMap},
        Damage{"name without terminator", [](Bytes&, auto& e, auto&) { e[1].name = std::string(1024, 'B'); }, kMap},
        Damage{"empty member", [](Bytes&, auto& e, auto&) { e[0].packedSize = 0; }, kMap},
        Damage{"member inside the header", [](Bytes&, auto& e, auto&) { e[0].offset = 275; }, kMap},
        Damage{"member past the map", [](Bytes&, auto& e, auto&) { e[1].offset = 0xFFFFFFF0u; }, kMap},
        Damage{"member larger than the buffer", [](Bytes&, auto& e, auto&) { e[1].size = kPakUnpackBufferSize + 1; },
               kMap},
        Damage{"map not a zlib stream", [](Bytes&, auto&, Bytes& raw) { raw = textBytes("not a zlib stream"); },
               "PAK_Decode: zlib returned an error (Z_DATA_ERROR)\nPAK_OpenFile:\n"}),
    [](const testing::TestParamInfo<Damage>& info) {
      std::string n;
      // GoogleTest allows letters, digits and underscores in a test's name, so "mapEnd past the
      // file" becomes mapEnd_past_the_file. The cast is needed because isalnum is undefined for
      // negative values.
      for (const char* c = info.param.what; *c; c++) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

}  // namespace
