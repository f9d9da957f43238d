// PNG output of the toolbox, through libpng's simplified writing interface.

#include "png_out.h"

#include <png.h>

#include <vector>

// Splits each word into red, green and blue bytes, dropping its top byte, and has libpng write the
// whole picture in one call. pixels must hold width * height words, row after row without gaps.
bool vvzWritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, std::string* error) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; i++) {
    uint32_t p = pixels[i];
    rgb[i * 3] = static_cast<uint8_t>(p >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(p);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The stride is one packed row, three bytes a pixel; being positive, it marks the first row in
  // memory as the top one.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr)) {
    if (error) *error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}
