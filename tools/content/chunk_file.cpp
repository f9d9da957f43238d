// Chunk-file assembly shared by the object and scene writers; used by the
// tests, the fuzz seeds and the content builder.

#include "content/chunk_file.h"

#include <cstring>
#include <stdexcept>

namespace vvz::content {

void ByteWriter::u32(uint32_t v) {
  // Shifting out the low byte first gives little-endian order whatever the host: 0x01020304 is
  // stored as 04 03 02 01.
  for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::f32(float v) {
  uint32_t bits;
  // Copies the bit pattern, not the number, so u32 alone decides the byte order: 1.0f is
  // 0x3F800000 and is stored as 00 00 80 3F.
  std::memcpy(&bits, &v, 4);
  u32(bits);
}

void ByteWriter::text(const std::string& s, size_t fieldSize) {
  if (fieldSize == 0) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return;
  }
  // A longer text is cut to the field, so the fields behind it keep their offsets; a shorter one
  // is filled up with zeros.
  size_t n = s.size() < fieldSize ? s.size() : fieldSize;
  bytes.insert(bytes.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  zeros(fieldSize - n);
}

// Offsets keep counting from the record's start while the buffer starts at `base`: size 20 with
// base 8 holds 12 bytes, and offset 8 is index 0. `size` must not be below `base`, as the unsigned
// difference would wrap.
FieldWriter::FieldWriter(size_t size, size_t base) : base(base) { w.zeros(size - base); }

void FieldWriter::u32(size_t at, uint32_t v) { patchU32(w.bytes, at - base, v); }

void FieldWriter::f32(size_t at, float v) { patchFloat(w.bytes, at - base, v); }

void FieldWriter::u8(size_t at, uint8_t v) {
  // An offset below `base` wraps to a huge unsigned value, so this one comparison refuses both
  // ends.
  if (at - base >= w.bytes.size()) throw std::out_of_range("FieldWriter outside the record");
  w.bytes[at - base] = v;
}

void FieldWriter::text(size_t at, const std::string& s, size_t fieldSize) {
  if (at - base + fieldSize > w.bytes.size()) throw std::out_of_range("FieldWriter outside the record");
  size_t n = s.size() < fieldSize ? s.size() : fieldSize;
  // Only the text's own bytes are written. The rest of the field is zero from the constructor, so
  // a second, shorter text would leave the tail of the first.
  std::memcpy(w.bytes.data() + (at - base), s.data(), n);
}

Chunk rawChunk(const std::string& tag, std::vector<uint8_t> payload) { return Chunk{tag, std::move(payload), {}}; }

// Four characters, padded with spaces.
static std::string tagText(const std::string& tag) { return (tag + "    ").substr(0, 4); }

std::vector<uint8_t> writeChunkFile(const ChunkFileHeader& header, const std::vector<Chunk>& chunks) {
  using namespace chunk_layout;
  // The file length and checksum are set below, once the chunks are in.
  FieldWriter head(kHeaderWords);
  head.text(kText, header.text, kTextSize);
  head.text(kTag, tagText(header.tag), 4);
  head.u32(kHeaderSize, header.headerSize);
  ByteWriter& w = head.w;
  // `head` was made exactly kHeaderWords long, so the first appended word lands at that offset.
  for (uint32_t word : header.words) w.u32(word);
  size_t chunkStart = kHeaderBase + static_cast<size_t>(header.headerSize);
  // Pads but never cuts: words that already reach past chunkStart stay whole, and the chunks
  // follow them.
  if (w.bytes.size() < chunkStart) w.zeros(chunkStart - w.bytes.size());
  for (const Chunk& chunk : chunks) {
    FieldWriter c(kChunkPayload);
    c.text(kChunkTag, tagText(chunk.tag), 4);
    // The size leaves out the tag and the size field itself. A false sizeField changes only this
    // number; the whole payload is still appended.
    c.u32(kChunkSize, chunk.sizeField ? *chunk.sizeField : static_cast<uint32_t>(chunk.payload.size()));
    w.append(c.w.bytes);
    w.append(chunk.payload);
  }
  std::vector<uint8_t> file = std::move(w.bytes);
  // The length has to be in place before fixChecksum, which reads it to know how far to sum and
  // also counts its bytes.
  patchU32(file, kFileLength, header.fileLength ? *header.fileLength : static_cast<uint32_t>(file.size()));
  if (header.checksum) {
    patchU32(file, kChecksum, *header.checksum);
  } else {
    fixChecksum(file);
  }
  return file;
}

uint32_t checksumOf(const std::vector<uint8_t>& file, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length && i < file.size(); i++) {
    // Leaving the field out makes the sum independent of what it holds, so fixChecksum can be
    // repeated on a finished file.
    if (i >= chunk_layout::kChecksum && i < chunk_layout::kChecksum + 4) continue;
    sum += file[i];
  }
  return sum;
}

void fixChecksum(std::vector<uint8_t>& file) {
  patchU32(file, chunk_layout::kChecksum, checksumOf(file, readU32(file, chunk_layout::kFileLength)));
}

void patchU32(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  if (offset + 4 > file.size()) throw std::out_of_range("patchU32 outside the file");
  for (int i = 0; i < 4; i++) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void patchFloat(std::vector<uint8_t>& file, size_t offset, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  patchU32(file, offset, bits);
}

uint32_t readU32(const std::vector<uint8_t>& file, size_t offset) {
  if (offset + 4 > file.size()) throw std::out_of_range("readU32 outside the file");
  // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
  // would not fit.
  return uint32_t(file[offset]) | uint32_t(file[offset + 1]) << 8 | uint32_t(file[offset + 2]) << 16 |
         uint32_t(file[offset + 3]) << 24;
}

size_t findChunk(const std::vector<uint8_t>& file, size_t start, const std::string& tag, int n) {
  size_t offset = start;
  while (offset + chunk_layout::kChunkPayload <= file.size()) {
    // n drops only when the tag matches, so n = 1 passes the first match and returns the second.
    // Tags are compared as given, without tagText's padding.
    if (std::memcmp(file.data() + offset, tag.data(), 4) == 0 && n-- == 0) return offset;
    // Steps by the stored size, so a false sizeField leads the search astray.
    offset += chunk_layout::kChunkPayload + static_cast<size_t>(readU32(file, offset + chunk_layout::kChunkSize));
  }
  return SIZE_MAX;
}

}  // namespace vvz::content
