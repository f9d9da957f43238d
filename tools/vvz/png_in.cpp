// PNG input of the toolbox, through libpng's simplified reading interface.

#include "png_in.h"

#include <png.h>

// Decodes in libpng's two steps: the begin call reads the header, which gives the size to check
// and the buffer length, and the finish call delivers the pixels. The outputs are written only
// after both succeed, so a refused or broken picture leaves them as they were.
bool vvzReadPng(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // Larger than any Canvas: refused before its memory is asked for.
  if (image.width > kPngMaxSide || image.height > kPngMaxSide) {
    if (error) *error = path + ": the picture is larger than " + std::to_string(kPngMaxSide) + " pixels on a side";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // PNG_FORMAT_RGB has no alpha channel, so libpng blends transparent pixels onto this colour.
  const png_color black = {0, 0, 0};
  if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
    if (error) *error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  width = static_cast<int32_t>(image.width);
  height = static_cast<int32_t>(image.height);
  pixels.resize(rgb.size() / 3);
  for (size_t i = 0; i < pixels.size(); i++) {
    // The bytes 0x12, 0x34, 0x56 become 0x00123456; the top byte stays zero.
    pixels[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  }
  return true;
}
