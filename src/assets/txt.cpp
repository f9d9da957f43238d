// The texture list: pictures decoded through the JPEG and TGA decoders,
// converted to 32-bit texels and shared by name and variant. Used by the
// object loader and the flare set-up.

#include "assets/txt.h"

#include <cstdlib>
#include <cstring>

#include "assets/jpg.h"
#include "assets/tga.h"
#include "engine/messages.h"
#include "engine/numbers.h"

float TXT_ScaleFactor = 1.0f;

namespace {

// Texture coordinates walk in 16.16 fixed point: larger sides would overflow.
constexpr int32_t kMaxSide = 32767;
constexpr size_t kNameSize = sizeof(TXT_Data::name);

TXT_Data* first = nullptr;

void reportWithName(const char* line, const char* name) {
  AppendMessages(1, line);
  AppendMessages(3, "  ( ", name, " )\n");
}

void append(TXT_Data* record) {
  TXT_Data** link = &first;
  while (*link != nullptr) link = &(*link)->next;
  record->next = nullptr;
  *link = record;
}

void unlink(TXT_Data* record) {
  for (TXT_Data** link = &first; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

enum PictureKind { kUnknown, kTga, kJpg };

// Chosen by the last four characters, compared as they stand.
PictureKind kindOf(const char* name) {
  size_t length = std::strlen(name);
  if (length < 4) return kUnknown;
  if (std::memcmp(name + length - 4, ".TGA", 4) == 0) return kTga;
  if (std::memcmp(name + length - 4, ".JPG", 4) == 0) return kJpg;
  return kUnknown;
}

// Decodes, converts to texels and scales by TXT_ScaleFactor. The fields of
// record are set on success; on failure its reports are appended and null is
// returned with nothing left allocated.
uint32_t* loadTexels(TXT_Data* record, const char* name, PictureKind kind) {
  int32_t width = 0, height = 0, depth = 0;
  unsigned char* block =
      kind == kTga ? TGA_Load(name, &width, &height, &depth) : JPG_Load(name, &width, &height, &depth);
  if (block == nullptr) return nullptr;

  size_t count = size_t(width) * size_t(height);
  uint32_t* texels = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
  if (texels == nullptr) {
    std::free(block);
    reportWithName(depth == 24 ? "TXT_Load: Not enough memory to convert picture (24->32).\n"
                               : "TXT_Load: Not enough memory to convert picture (15/16->32).\n",
                   name);
    return nullptr;
  }
  if (depth == 24) {
    for (size_t i = 0; i < count; i++) {
      const unsigned char* p = block + i * 3;
      texels[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
  } else {
    // 16-bit pictures are read with the same 5-5-5 rule; bit 15 is dropped
    // and the low three bits of every channel stay 0.
    for (size_t i = 0; i < count; i++) {
      uint32_t w = block[i * 2] | (uint32_t(block[i * 2 + 1]) << 8);
      uint32_t b = (w & 0x1F) << 3;
      uint32_t g = ((w >> 5) & 0x1F) << 3;
      uint32_t r = ((w >> 10) & 0x1F) << 3;
      texels[i] = b | (g << 8) | (r << 16);
    }
  }
  std::free(block);

  if (TXT_ScaleFactor != 1.0f) {
    uint32_t* scaled = TXT_Scale(texels, TXT_ScaleFactor, &width, &height);
    std::free(texels);
    if (scaled == nullptr) {
      reportWithName("TXT_Load: Error scaling picture.\n", name);
      return nullptr;
    }
    texels = scaled;
  }
  record->pixels = texels;
  record->width = width;
  record->height = height;
  record->depth = depth;
  return texels;
}

}  // namespace

TXT_Data* TXT_LoadTexture(const char* name, int32_t variant) { return TXT_LoadTextureFrom(name, variant, nullptr); }

TXT_Data* TXT_LoadTextureFrom(const char* name, int32_t variant, const char* file) {
  if (name == nullptr) name = "";
  size_t length = std::strlen(name);
  if (length >= kNameSize) {
    AppendMessages(1, "TXT_LoadTexture: Filename too long.\n");
    return nullptr;
  }
  char upper[kNameSize];
  for (size_t i = 0; i <= length; i++) {
    char c = name[i];
    upper[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }

  // Records made by TXT_ForceLoad have a single owner and are never shared.
  for (TXT_Data* t = first; t != nullptr; t = t->next) {
    if (t->refCount != -1 && t->variant == variant && std::strcmp(t->name, upper) == 0) {
      t->refCount++;
      return t;
    }
  }

  TXT_Data* record = static_cast<TXT_Data*>(std::calloc(1, sizeof(TXT_Data)));
  if (record == nullptr) {
    AppendMessages(1, "TXT_LoadTexture: Not enough memory for TXT_Data-structure.\n");
    return nullptr;
  }
  record->refCount = 1;
  record->variant = variant;
  append(record);

  PictureKind kind = kindOf(upper);
  const char* failure = nullptr;
  if (kind == kUnknown) {
    failure = "TXT_LoadTexture: Picture type not supported.\n";
  } else if (loadTexels(record, file != nullptr ? file : upper, kind) == nullptr) {
    failure = "TXT_LoadTexture: Error loading picture.\n";
  }
  if (failure != nullptr) {
    unlink(record);
    std::free(record);
    reportWithName(failure, upper);
    return nullptr;
  }
  std::memcpy(record->name, upper, length + 1);
  return record;
}

void TXT_FreeTexture(uint32_t* pixels) {
  if (pixels == nullptr) return;
  for (TXT_Data* t = first; t != nullptr; t = t->next) {
    if (t->pixels != pixels) continue;
    if (t->refCount > 1) {
      t->refCount--;
    } else {
      unlink(t);
      std::free(t->pixels);
      std::free(t);
    }
    return;
  }
}

uint32_t* TXT_ForceLoad(const char* name, int32_t* width, int32_t* height) {
  if (name == nullptr) name = "";
  size_t length = std::strlen(name);
  if (length >= kNameSize) {
    AppendMessages(1, "TXT_ForceLoad: Filename too long.\n");
    return nullptr;
  }
  TXT_Data* record = static_cast<TXT_Data*>(std::calloc(1, sizeof(TXT_Data)));
  if (record == nullptr) {
    AppendMessages(1, "TXT_ForceLoad: Not enough memory for new TXT_Data-structure.\n");
    return nullptr;
  }
  // One owner: the first release frees it.
  record->refCount = -1;
  append(record);

  PictureKind kind = kindOf(name);
  const char* failure = nullptr;
  if (kind == kUnknown) {
    failure = "TXT_ForceLoad: Picture type not supported.\n";
  } else if (loadTexels(record, name, kind) == nullptr) {
    failure = "TXT_ForceLoad: Error loading picture.\n";
  }
  if (failure != nullptr) {
    unlink(record);
    std::free(record);
    reportWithName(failure, name);
    return nullptr;
  }
  std::memcpy(record->name, name, length + 1);
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return record->pixels;
}

uint32_t* TXT_Scale(const uint32_t* texels, float factor, int32_t* width, int32_t* height) {
  int32_t w = *width;
  int32_t h = *height;
  int32_t newWidth = truncate(double(float(w) * factor) + 0.5);
  int32_t newHeight = truncate(double(float(h) * factor) + 0.5);
  if (texels == nullptr || w <= 0 || h <= 0 || newWidth <= 0 || newHeight <= 0 || newWidth > kMaxSide ||
      newHeight > kMaxSide) {
    AppendMessages(1, "TXT_Scale: Picture size not supported.\n");
    return nullptr;
  }
  uint32_t* out = static_cast<uint32_t*>(std::malloc(size_t(newWidth) * size_t(newHeight) * sizeof(uint32_t)));
  if (out == nullptr) {
    AppendMessages(1, "TXT_Scale: Not enough memory to scale picture.\n");
    return nullptr;
  }
  float sx = float(w) / float(newWidth);
  float sy = float(h) / float(newHeight);
  float y = 0.5f;
  uint32_t* dst = out;
  for (int32_t j = 0; j < newHeight; j++) {
    // Enlarging steps by less than a texel, and the walk's last sample can
    // land one past the edge: the index is held inside.
    int32_t row = truncate(y);
    if (row > h - 1) row = h - 1;
    const uint32_t* src = texels + size_t(row) * size_t(w);
    float x = 0.5f;
    for (int32_t i = 0; i < newWidth; i++) {
      int32_t column = truncate(x);
      if (column > w - 1) column = w - 1;
      *dst++ = src[column];
      x = x + sx;
    }
    y = y + sy;
  }
  *width = newWidth;
  *height = newHeight;
  return out;
}

TXT_Data* TXT_First() { return first; }

void TXT_FreeAll() {
  while (first != nullptr) {
    TXT_Data* next = first->next;
    std::free(first->pixels);
    std::free(first);
    first = next;
  }
}
