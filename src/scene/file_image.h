// What the object and scene loaders share about their file images: the
// little-endian reads, chunk tags as words, and the check of the common
// header (tag, checksum over the stated length, length equal to the image's).
// Internal to the scene library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/messages.h"
#include "scene/file_layout.h"

namespace scn_detail {

constexpr uint32_t tagWord(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
         uint32_t(uint8_t(t[3])) << 24;
}

inline uint32_t readU32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t readI32(const unsigned char* p) { return static_cast<int32_t>(readU32(p)); }
inline float readF32(const unsigned char* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

inline int fail(const char* message) {
  AppendMessages(1, message);
  return 0;
}

// The reports of the header check, in the loader's own words.
struct FileImageReports {
  const char* badTag;
  const char* tooShort;
  const char* badChecksum;
  const char* badLength;
};

// Checks the tag, that the image holds headerEnd bytes, the checksum (cleared
// in the image, as the sum counts it as 0) and the file length. The sum runs over the length the file states, but never
// past the image: a wrong length then fails the sum or the length test.
inline int checkFileImage(unsigned char* image, size_t length, uint32_t tag, size_t headerEnd,
                          const FileImageReports& reports) {
  using namespace chunk_layout;
  if (image == nullptr || length < kHeaderBase || readU32(image + kTag) != tag) return fail(reports.badTag);
  if (length < headerEnd) return fail(reports.tooShort);
  uint32_t stored = readU32(image + kChecksum);
  std::memset(image + kChecksum, 0, 4);
  uint32_t fileLength = readU32(image + kFileLength);
  size_t summed = fileLength < length ? fileLength : length;
  uint32_t sum = 0;
  for (size_t i = 0; i < summed; i++) sum += image[i];
  if (sum != stored) return fail(reports.badChecksum);
  if (fileLength != length) return fail(reports.badLength);
  return 1;
}

}  // namespace scn_detail
