// Tests of the archive module: layout, lookups, reports, interchange with
// plain zlib, crash-safe adding and the refusal of damaged archives.

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "runtime/base/messages.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void put32(Bytes& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
[[maybe_unused]] uint32_t get32(const Bytes& in, std::size_t at) {
  return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}
uint32_t byteSum(const Bytes& b) {
  uint32_t s = 0;
  for (unsigned char c : b) s += c;
  return s;
}

// Plain zlib, independent of the module: what any writer of the format does.
Bytes zlibPack(const Bytes& data) {
  uLongf length = compressBound(data.size());
  Bytes out(length);
  EXPECT_EQ(compress(out.data(), &length, data.data(), data.size()), Z_OK);
  out.resize(length);
  return out;
}
Bytes zlibUnpack(const Bytes& packed, std::size_t size) {
  uLongf length = size;
  Bytes out(size + 1);
  EXPECT_EQ(uncompress(out.data(), &length, packed.data(), packed.size()), Z_OK);
  out.resize(length);
  return out;
}

struct RawEntry {
  std::string name;
  uint32_t size, packedSize, checksum, offset;
};

Bytes rawMap(const std::vector<RawEntry>& entries) {
  Bytes map(entries.size() * 1040, 0);
  for (std::size_t i = 0; i < entries.size(); i++) {
    std::memcpy(map.data() + i * 1040, entries[i].name.data(), entries[i].name.size());
    put32(map, i * 1040 + 1024, entries[i].size);
    put32(map, i * 1040 + 1028, entries[i].packedSize);
    put32(map, i * 1040 + 1032, entries[i].checksum);
    put32(map, i * 1040 + 1036, entries[i].offset);
  }
  return map;
}

Bytes rawHeader(const std::string& id, uint32_t mapEnd, int32_t count, uint32_t mapSum, uint32_t mapOffset) {
  Bytes h(276, 0);
  std::memcpy(h.data(), id.data(), id.size());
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
  uint32_t offset = 276;
  for (const auto& [name, content] : members) {
    Bytes packed = zlibPack(content);
    entries.push_back({name, static_cast<uint32_t>(content.size()), static_cast<uint32_t>(packed.size()),
                       byteSum(packed), offset});
    offset += packed.size();
    data.insert(data.end(), packed.begin(), packed.end());
  }
  Bytes map = members.empty() ? Bytes() : zlibPack(rawMap(entries));
  Bytes out = rawHeader(id, offset + map.size(), static_cast<int32_t>(members.size()), byteSum(map), offset);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), map.begin(), map.end());
  if (entriesOut) *entriesOut = entries;
  return out;
}

Bytes sample(std::size_t size, unsigned seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>((x >> 16) % 7 + 'a');  // compressible, not trivial
  }
  return b;
}

class PakTest : public vvz::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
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
  ASSERT_EQ(PAK_AddFileAs(pak, f2.c_str(), "x:\\fast\\scenes\\bilde.scn"), 1);
  EXPECT_EQ(pak->fileCount, 2);
  auto upper = [](std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
    return s;
  };
  EXPECT_EQ(vvz::readFileBytes(path), zlibArchive("Our data", {{upper(f1), one}, {"X:\\FAST\\SCENES\\BILDE.SCN", two}}));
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
  EXPECT_EQ(PAK_FindFile(pak, "x:/fast/scenes/bilde.scn"), nullptr);
  EXPECT_EQ(read("x:\\fast\\scenes\\bilde.scn"), textBytes("member"));
}

TEST_F(PakTest, DamagedMemberIsRefusedAndItsNeighboursStayReadable) {
  std::vector<RawEntry> entries;
  Bytes archive = zlibArchive("", {{"A", sample(2000, 5)}, {"B", sample(2000, 6)}, {"C", sample(2000, 7)}}, &entries);
  archive[entries[1].offset + 5] ^= 0x01;
  std::string path = file("d.pak", archive);
  PAK_Data* pak = PAK_Open(path.c_str());
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(read("a"), sample(2000, 5));
  EXPECT_EQ(read("c"), sample(2000, 7));
  EXPECT_EQ(read("b"), Bytes());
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
  ASSERT_EQ(PAK_AddFileAs(a2, inSecond.c_str(), onDisk.c_str()), 1);
  EXPECT_EQ(read(onDisk), textBytes("second archive"));
  ASSERT_EQ(PAK_AddFileAs(a1, inFirst.c_str(), onDisk.c_str()), 1);
  EXPECT_EQ(read(onDisk), textBytes("first archive"));
  EXPECT_EQ(PAK_FileSize(onDisk.c_str()), 13u);

  clearMessages();
  EXPECT_EQ(read(tempPath("missing")), Bytes());
  EXPECT_EQ(PAK_FileSize(tempPath("missing").c_str()), 0u);
  EXPECT_EQ(messages(), "PAK_ReadFile: File not found\n  (" + tempPath("missing") + ")\nPAK_FileSize: File not found.\n  (" +
                            tempPath("missing") + ")\n");
}

TEST_F(PakTest, HeaderMustCarryTheMagicAndBeWhole) {
  Bytes good = rawHeader("x", 276, 0, 0, 276);
  Bytes bad = good;
  bad[258] = 'X';
  std::string wrong = file("wrong.pak", bad);
  std::string shortFile = file("short.pak", Bytes(good.begin(), good.begin() + 275));
  EXPECT_EQ(PAK_Open(wrong.c_str()), nullptr);
  EXPECT_EQ(messages(), "PAK_Verify: Invalid PAK-file\n  (" + wrong + ")\nPAK_OpenFile: PAK_Verify() returned an error\n  (" +
                            wrong + ")\n");
  clearMessages();
  EXPECT_EQ(PAK_Open(shortFile.c_str()), nullptr);
  EXPECT_EQ(messages(), "PAK_Verify: Couldn't read PAK-header\n  (" + shortFile +
                            ")\nPAK_OpenFile: PAK_Verify() returned an error\n  (" + shortFile + ")\n");
}

}  // namespace
