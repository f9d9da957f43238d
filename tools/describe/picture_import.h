// Pictures for the archive from files: PNG (read with libpng) becomes a TGA
// or JPEG member as its member name ends; JPEG and TGA files are taken as
// they are when the member is of their kind, converted otherwise.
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

// The member's bytes, or null with the reason.
std::optional<std::vector<uint8_t>> importPicture(const PictureImport& picture, std::string* error);

// A picture file as 0x00RRGGBB texels, top row first (PNG, JPEG or TGA).
bool readPictureFile(const std::string& path, int* width, int* height, std::vector<uint32_t>* texels,
                     std::string* error);

}  // namespace vvz::describe
