// Pictures for the archive from files: PNG (read with libpng) becomes a TGA
// or JPEG member as its member name ends; JPEG and TGA files are taken as
// they are when the member is of their kind, converted otherwise. Pictures
// larger than the engine's decoders take (4096 a side) are scaled down to
// fit, with a notice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vvz::describe {

struct PictureImport {
  std::string name;  // member name, ending in .tga or .jpg (any case)
  std::string file;  // PNG, JPEG or TGA on disk
  int depth = 24;    // TGA: 15, 16 or 24 bits
  bool runLength = false;
  int quality = 90;  // JPEG
};

// The largest side the engine's decoders take.
constexpr int kPictureSide = 4096;

// The member's bytes, or null with the reason; a notice of what was done to
// make it fit (scaled down) is added to `notes`.
std::optional<std::vector<uint8_t>> importPicture(const PictureImport& picture, std::string* error,
                                                  std::vector<std::string>* notes = nullptr);

// A picture file as 0x00RRGGBB texels, top row first (PNG, JPEG or TGA).
bool readPictureFile(const std::string& path, int* width, int* height, std::vector<uint32_t>* texels,
                     std::string* error);
// The same from the file's bytes; `label` names it in messages.
bool decodePicture(const std::vector<uint8_t>& bytes, const std::string& label, int* width, int* height,
                   std::vector<uint32_t>* texels, std::string* error);

// Scales a picture down to at most kPictureSide a side (averaging the
// texels each new one covers); the notice, or "" when it fits as it is.
std::string fitPicture(int* width, int* height, std::vector<uint32_t>* texels, const std::string& label);

// A picture as an archive member that fits: a 24-bit TGA, or when that
// would pass the member limit, a JPEG of good quality. `stem` is the member
// name without its extension, `label` names the picture in the notice; the
// name chosen and the bytes come back.
bool pictureMember(const std::string& stem, const std::string& label, int width, int height,
                   const std::vector<uint32_t>& texels, std::string* name, std::vector<uint8_t>* bytes,
                   std::string* notice);

}  // namespace vvz::describe
