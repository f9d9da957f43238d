// Picture files into archive members, through libpng and the engine's own
// JPEG and TGA decoders.

#include "describe/picture_import.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "assets/jpg.h"
#include "assets/tga.h"
#include "pictures/jpg_writer.h"
#include "pictures/tga_writer.h"

namespace vvz::describe {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only the tail of s is lowered, so end must be passed in lower case. The length test comes first
// because the subtraction would wrap on a name shorter than the ending.
bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && lower(s.substr(s.size() - end.size())) == end;
}

bool readBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool readPng(const std::string& path, int* w, int* h, std::vector<uint32_t>* texels, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": not a PNG picture (" + image.message + ")";
    return false;
  }
  // Set after the header is read, this asks libpng to convert whatever the file holds to 8-bit
  // RGB. It must come before PNG_IMAGE_SIZE, which works out the buffer size from the format.
  image.format = PNG_FORMAT_RGB;
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    // This exit needs its own free because the read is abandoned half way; png_image_finish_read
    // releases the image itself, whether it succeeds or fails.
    png_image_free(&image);
    *error = path + ": pictures from 1 to 4096 pixels a side are supported";
    return false;
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    *error = path + ": damaged PNG picture (" + image.message + ")";
    return false;
  }
  *w = int(image.width);
  *h = int(image.height);
  texels->resize(std::size_t(*w) * std::size_t(*h));
  for (std::size_t i = 0; i < texels->size(); i++) {
    (*texels)[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  return true;
}

}  // namespace

bool readPictureFile(const std::string& path, int* width, int* height, std::vector<uint32_t>* texels,
                     std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readBytes(path, &bytes)) {
    *error = path + ": cannot be read";
    return false;
  }
  // The content decides the decoder, not the path's ending. The size test guards the eight bytes
  // that png_sig_cmp reads, and its 0 means a match.
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) return readPng(path, width, height, texels, error);
  // FF D8 is the JPEG start marker. TGA has no signature at its start, so whatever is neither PNG
  // nor JPEG goes to the TGA decoder.
  bool jpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  int32_t w = 0, h = 0, depth = 0;
  // A damaged JPEG ends the decode with a report instead of the program.
  JPG_FatalHandler previous = JPG_SetFatalHandler(JPG_ReturnOnFatal);
  unsigned char* px = jpeg ? JPG_Decode(bytes.data(), bytes.size(), path.c_str(), &w, &h, &depth)
                           : TGA_Decode(bytes.data(), bytes.size(), path.c_str(), &w, &h, &depth);
  // Put back before the result is looked at, so that the failing return also leaves the caller's
  // handler in place.
  JPG_SetFatalHandler(previous);
  if (px == nullptr) {
    *error = path + ": not a PNG, JPEG or TGA picture that can be read";
    return false;
  }
  *width = w;
  *height = h;
  texels->resize(std::size_t(w) * std::size_t(h));
  for (std::size_t i = 0; i < texels->size(); i++) {
    // 24-bit pixels are stored blue first, hence p[2] as red. Otherwise a pixel is a
    // low-byte-first word of three 5-bit channels, each shifted to the top of its byte: 0x7FFF
    // becomes 0xF8F8F8, and bit 15 is dropped.
    if (depth == 24) {
      const uint8_t* p = px + 3 * i;
      (*texels)[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    } else {
      uint32_t word = px[2 * i] | uint32_t(px[2 * i + 1]) << 8;
      (*texels)[i] = ((word >> 10) & 31) << 19 | ((word >> 5) & 31) << 11 | (word & 31) << 3;
    }
  }
  std::free(px);
  return true;
}

std::optional<std::vector<uint8_t>> importPicture(const PictureImport& picture, std::string* error) {
  bool toJpeg = endsWith(picture.name, ".jpg") || endsWith(picture.name, ".jpeg");
  if (!toJpeg && !endsWith(picture.name, ".tga")) {
    *error = picture.name + ": a picture member's name ends in .tga or .jpg, which decides how it is read";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  if (!readBytes(picture.file, &bytes)) {
    *error = picture.file + ": cannot be read";
    return std::nullopt;
  }
  bool isJpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  // The only path that returns the file's own bytes: quality is not applied and nothing is lost to
  // a second compression. A TGA file for a .tga member is decoded and written again with the depth
  // and runLength asked for.
  if (toJpeg && isJpeg) return bytes;
  int w = 0, h = 0;
  std::vector<uint32_t> texels;
  if (!readPictureFile(picture.file, &w, &h, &texels, error)) return std::nullopt;
  if (toJpeg) {
    pictures::JpegPicture j;
    j.width = w;
    j.height = h;
    j.quality = picture.quality;
    for (uint32_t t : texels) {
      j.samples.push_back(uint8_t(t >> 16));
      j.samples.push_back(uint8_t(t >> 8));
      j.samples.push_back(uint8_t(t));
    }
    return pictures::writeJpeg(j);
  }
  pictures::TgaPicture t;
  t.width = w;
  t.height = h;
  t.texels = std::move(texels);
  t.depth = picture.depth;
  t.runLength = picture.runLength;
  // readPictureFile gives the top row first, and the texels are handed on in that order.
  t.topDown = true;
  return pictures::writeTga(t);
}

}  // namespace vvz::describe
