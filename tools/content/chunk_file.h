// Chunk files: the shape shared by object and scene files (256 bytes of free
// text, a tag, header size, file length, checksum, header words, chunks).
//
//   std::vector<vvz::content::Chunk> chunks = {vvz::content::rawChunk("MSPC", {1, 2, 3})};
//   vvz::content::ChunkFileHeader header{"VECF", 28, {kind, nv, nf, nm}};
//   std::vector<uint8_t> file = vvz::content::writeChunkFile(header, chunks);
//
// The offsets of every field are named in scene/file_layout.h; the writers
// place their fields with FieldWriter at those offsets.
//
// Damaging a file for a test: change bytes with patchU32 / patchFloat and
// call fixChecksum so the damage gets past the checksum test, or set
// Chunk::sizeField, ChunkFileHeader::fileLength or ::checksum to lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/file_layout.h"

namespace vvz::content {

// Little-endian appends.
struct ByteWriter {
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  void u32(uint32_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v);
  void zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }
  // A zero-terminated text in a field of fieldSize bytes (0: the text and
  // its terminator only). A text that fills the field keeps no terminator.
  void text(const std::string& s, size_t fieldSize = 0);
  void append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
  // Appends values exactly as they are held in memory (the scene keys).
  template <class Record>
  void records(const std::vector<Record>& list) {
    const auto* first = reinterpret_cast<const uint8_t*>(list.data());
    bytes.insert(bytes.end(), first, first + list.size() * sizeof(Record));
  }
};

// A record or chunk whose fixed fields are set at their named offsets:
// `size` bytes, zero-filled, where offset `base` is the first byte held (8
// for a chunk payload, as chunk offsets count from the tag). What has no
// fixed place (keys, a name up to the end) is appended to `w` after them.
struct FieldWriter {
  explicit FieldWriter(size_t size, size_t base = 0);
  void u32(size_t at, uint32_t v);
  void i32(size_t at, int32_t v) { u32(at, static_cast<uint32_t>(v)); }
  void f32(size_t at, float v);
  void u8(size_t at, uint8_t v);
  // A zero-terminated text in a field of fieldSize bytes, as ByteWriter::text.
  void text(size_t at, const std::string& s, size_t fieldSize);
  size_t base;
  ByteWriter w;
};

struct Chunk {
  std::string tag;  // four characters
  std::vector<uint8_t> payload;
  std::optional<uint32_t> sizeField;  // written instead of payload.size()
};

Chunk rawChunk(const std::string& tag, std::vector<uint8_t> payload);

struct ChunkFileHeader {
  std::string tag;                         // "VECF", "SCEN"
  uint32_t headerSize = 0;                 // the chunks start at chunk_layout::kHeaderBase + headerSize
  std::vector<uint32_t> words;             // from chunk_layout::kHeaderWords on
  std::string text = "Vovevazer content";  // the free area (256 bytes)
  std::optional<uint32_t> fileLength;      // written instead of the real length
  std::optional<uint32_t> checksum;        // written instead of the real sum
};

// Header, padding up to kHeaderBase + headerSize, the chunks in order, then
// length and checksum.
std::vector<uint8_t> writeChunkFile(const ChunkFileHeader& header, const std::vector<Chunk>& chunks);

// The 32-bit wrapping byte sum of bytes [0, length) with the checksum field
// counted as 0.
uint32_t checksumOf(const std::vector<uint8_t>& file, size_t length);
// Stores into its field the checksum of the bytes the file's length field
// covers (never past the end): the sum a loader expects.
void fixChecksum(std::vector<uint8_t>& file);

void patchU32(std::vector<uint8_t>& file, size_t offset, uint32_t value);
void patchFloat(std::vector<uint8_t>& file, size_t offset, float value);
uint32_t readU32(const std::vector<uint8_t>& file, size_t offset);

// Offset of the n-th chunk (0 = first) with the given tag in a file whose
// chunks start at `start`, or SIZE_MAX.
size_t findChunk(const std::vector<uint8_t>& file, size_t start, const std::string& tag, int n = 0);

}  // namespace vvz::content
