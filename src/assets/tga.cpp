// The TGA decoder: true-colour pictures of 15, 16 or 24 bits, plain or
// run-length, turned top row first. Used by the texture list.

#include "assets/tga.h"

#include <cstdlib>
#include <cstring>

#include "assets/pak.h"
#include "assets/picture_limits.h"
#include "engine/messages.h"

namespace {

constexpr size_t kHeaderSize = 18;
// Texture coordinates walk in 16.16 fixed point: larger sides would overflow.
constexpr uint32_t kMaxSide = 32767;

uint32_t read16(const unsigned char* p) { return p[0] | (uint32_t(p[1]) << 8); }

void reportWithName(const char* line, const char* name) {
  AppendMessages(1, line);
  AppendMessages(3, "  ( ", name, " )\n");
}

// Runs the packets of a type 10 picture into out (count pixels of bpp bytes)
// from data[pos, size). A packet longer than what the picture still needs is
// cut there. Returns 0 when the file ends before the picture is complete.
int unpackRunLength(const unsigned char* data, size_t size, size_t pos, unsigned char* out, size_t count, size_t bpp) {
  size_t done = 0;
  while (done < count) {
    if (pos >= size) return 0;
    unsigned header = data[pos++];
    size_t n = (header & 0x7F) + 1;
    if (n > count - done) n = count - done;
    if (header & 0x80) {
      if (size - pos < bpp) return 0;
      for (size_t i = 0; i < n; i++) std::memcpy(out + (done + i) * bpp, data + pos, bpp);
      pos += bpp;
    } else {
      if ((size - pos) / bpp < n) return 0;
      std::memcpy(out + done * bpp, data + pos, n * bpp);
      pos += n * bpp;
    }
    done += n;
  }
  return 1;
}

}  // namespace

unsigned char* TGA_Decode(const unsigned char* data, size_t size, const char* name, int32_t* width, int32_t* height,
                          int32_t* depth) {
  if (name == nullptr) name = "";
  if (data == nullptr || size < kHeaderSize) {
    reportWithName("TGA_Load: Unexpected end of .tga-file.\n", name);
    return nullptr;
  }
  uint32_t idLength = data[0];
  uint32_t mapType = data[1];
  uint32_t imageType = data[2];
  uint32_t mapLength = read16(data + 5);
  uint32_t mapEntryBits = data[7];
  uint32_t w = read16(data + 12);
  uint32_t h = read16(data + 14);
  uint32_t bits = data[16];
  uint32_t descriptor = data[17];

  if (bits != 15 && bits != 16 && bits != 24) {
    AppendMessages(1, "TGA_Load: Picture type not supported.\n");
    return nullptr;
  }
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || uint64_t(w) * h > kPictureMaxPixels) {
    reportWithName("TGA_Load: Picture size not supported.\n", name);
    return nullptr;
  }
  if (imageType != 2 && imageType != 10) {
    reportWithName("TGA_Load: TGA-type not supported.\n", name);
    return nullptr;
  }
  size_t bpp = (bits + 1) / 8;
  size_t count = size_t(w) * h;
  size_t bytes = count * bpp;
  // A colour map in a true-colour file is skipped; its size counts once per
  // unit of the map type byte, as the format's readers have always taken it.
  uint64_t offset = kHeaderSize + idLength + uint64_t(mapLength) * ((mapEntryBits + 1) / 8) * mapType;
  bool fits;
  if (imageType == 2) {
    fits = offset <= size && size - offset >= bytes;
  } else {
    // Every packet yields at most 128 pixels from 1 + bpp bytes: a file too
    // short for even that is refused before the block is allocated.
    uint64_t fewest = (uint64_t(count) + 127) / 128 * (1 + bpp);
    fits = offset <= size && size - offset >= fewest;
  }
  if (!fits) {
    reportWithName("TGA_Load: Unexpected end of .tga-file.\n", name);
    return nullptr;
  }

  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(bytes));
  if (pixels == nullptr) {
    reportWithName("TGA_Load: Not enough memory for picture.\n", name);
    return nullptr;
  }
  if (imageType == 2) {
    std::memcpy(pixels, data + offset, bytes);
  } else if (!unpackRunLength(data, size, size_t(offset), pixels, count, bpp)) {
    std::free(pixels);
    reportWithName("TGA_Load: Unexpected end of .tga-file.\n", name);
    return nullptr;
  }

  // Bit 5 of the descriptor marks top-down storage; otherwise the last stored
  // row is the top of the picture. Right-to-left storage is not looked at.
  if ((descriptor & 0x20) == 0) {
    size_t stride = size_t(w) * bpp;
    unsigned char* row = static_cast<unsigned char*>(std::malloc(stride));
    if (row == nullptr) {
      std::free(pixels);
      reportWithName("TGA_Load: Not enough memory to flip picture.\n", name);
      return nullptr;
    }
    for (size_t i = 0; i < h / 2; i++) {
      unsigned char* a = pixels + i * stride;
      unsigned char* b = pixels + (h - 1 - i) * stride;
      std::memcpy(row, a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, row, stride);
    }
    std::free(row);
  }

  *width = int32_t(w);
  *height = int32_t(h);
  *depth = int32_t(bits);
  return pixels;
}

unsigned char* TGA_Load(const char* name, int32_t* width, int32_t* height, int32_t* depth) {
  if (name == nullptr) name = "";
  uint32_t size = 0;
  unsigned char* file = PAK_ReadFile(name, &size);
  if (file == nullptr) {
    reportWithName("TGA_Load: Error reading .tga-file.\n", name);
    return nullptr;
  }
  unsigned char* pixels = TGA_Decode(file, size, name, width, height, depth);
  std::free(file);
  return pixels;
}
