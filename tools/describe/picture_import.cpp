// Picture files into archive members, through libpng and the engine's own
// JPEG and TGA decoders.

#include "describe/picture_import.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "assets/jpg.h"
#include "assets/pak.h"
#include "assets/picture_limits.h"
#include "assets/tga.h"
#include "describe/input_file.h"
#include "pictures/jpg_writer.h"
#include "pictures/tga_writer.h"

namespace vvz::describe {

namespace {

// The largest pictures read, before they are scaled down to fit.
constexpr int kSourceSide = 16384;
// That is 67,108,864 texels, so a 16384x4096 picture just passes while 16384x16384 does not,
// although each of its sides is within kSourceSide.
constexpr uint64_t kSourcePixels = 64ull << 20;

// The cast matters: std::tolower is undefined for negative values, which a plain char above 127
// can be.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// `end` must be given in lower case, since only the tail of `s` is lowered. The size test comes
// first so that the subtraction cannot wrap.
bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && lower(s.substr(s.size() - end.size())) == end;
}

// Uses libpng's simplified interface in two steps: the first reads only the header, so the size is
// judged before memory for the pixels is set aside.
bool readPng(const std::vector<uint8_t>& bytes, const std::string& path, int* w, int* h,
             std::vector<uint32_t>* texels, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *error = path + ": not a PNG picture (" + image.message + ")";
    return false;
  }
  // Asking for plain RGB makes libpng turn palette, grey and 16-bit pictures into 8-bit triples,
  // so that one packing loop serves them all.
  image.format = PNG_FORMAT_RGB;
  if (image.width == 0 || image.height == 0 || image.width > kSourceSide || image.height > kSourceSide ||
      uint64_t(image.width) * image.height > kSourcePixels) {
    // Only this path needs the explicit free: libpng releases the image itself when either read
    // call fails and when the second one finishes.
    png_image_free(&image);
    *error = path + ": pictures from 1 to " + std::to_string(kSourceSide) + " pixels a side are read";
    return false;
  }
  // The buffer starts as zeros, and with no background colour given libpng blends transparent
  // pixels onto what the buffer holds, so they come out over black.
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

std::vector<uint8_t> tgaBytes(int w, int h, const std::vector<uint32_t>& texels, int depth, bool runLength) {
  pictures::TgaPicture t;
  t.width = w;
  t.height = h;
  t.texels = texels;
  t.depth = depth;
  t.runLength = runLength;
  // Texels are kept top row first throughout, and the writer has to be told so or the picture
  // would be upside down.
  t.topDown = true;
  return pictures::writeTga(t);
}

std::vector<uint8_t> jpegBytes(int w, int h, const std::vector<uint32_t>& texels, int quality) {
  pictures::JpegPicture j;
  j.width = w;
  j.height = h;
  j.quality = quality;
  // Each texel is taken apart into red, green and blue bytes, three samples per pixel with no
  // padding between rows.
  j.samples.reserve(texels.size() * 3);
  for (uint32_t t : texels) {
    j.samples.push_back(uint8_t(t >> 16));
    j.samples.push_back(uint8_t(t >> 8));
    j.samples.push_back(uint8_t(t));
  }
  return pictures::writeJpeg(j);
}

// Scales down to at most `side` a side, each new texel the mean of those it
// covers.
void scaleDown(int* width, int* height, std::vector<uint32_t>* texels, int side) {
  int w = *width, h = *height;
  if (w <= side && h <= side) return;
  // The longer side becomes `side` and the other keeps the proportion: 5000x2500 at 4096 gives
  // 4096x2048. The lower bound of 1 serves thin pictures, as 10000x1 would otherwise get a height
  // of 0.
  int nw = w >= h ? side : std::max(1, int(int64_t(w) * side / h));
  int nh = h >= w ? side : std::max(1, int(int64_t(h) * side / w));
  std::vector<uint32_t> out(std::size_t(nw) * std::size_t(nh));
  for (int y = 0; y < nh; y++) {
    // Neighbouring bands share their boundary, so each source row is counted once: 5 rows into 4
    // give 0-1, 1-2, 2-3 and 3-5, ends excluded. A band holds at least one row, which keeps the
    // divisor n above zero.
    int y0 = int(int64_t(y) * h / nh), y1 = std::max(y0 + 1, int(int64_t(y + 1) * h / nh));
    for (int x = 0; x < nw; x++) {
      int x0 = int(int64_t(x) * w / nw), x1 = std::max(x0 + 1, int(int64_t(x + 1) * w / nw));
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int sy = y0; sy < y1; sy++) {
        for (int sx = x0; sx < x1; sx++) {
          uint32_t t = (*texels)[std::size_t(sy) * std::size_t(w) + std::size_t(sx)];
          r += t >> 16 & 255, g += t >> 8 & 255, b += t & 255, n++;
        }
      }
      // Adding n / 2 rounds the mean to the nearest value: a sum of 3 over 2 texels gives 2
      // instead of 1.
      out[std::size_t(y) * std::size_t(nw) + std::size_t(x)] =
          uint32_t((r + n / 2) / n) << 16 | uint32_t((g + n / 2) / n) << 8 | uint32_t((b + n / 2) / n);
    }
  }
  *width = nw, *height = nh;
  *texels = std::move(out);
}

}  // namespace

bool decodePicture(const std::vector<uint8_t>& bytes, const std::string& path, int* width, int* height,
                   std::vector<uint32_t>* texels, std::string* error) {
  // The content decides the decoder, not the name. PNG and JPEG are known by their first bytes;
  // whatever is left is tried as a TGA, which has no signature at its start.
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) return readPng(bytes, path, width, height, texels, error);
  bool jpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  int32_t w = 0, h = 0, depth = 0;
  // A damaged JPEG ends the decode with a report instead of the program;
  // a large one is read whole and scaled down afterwards.
  JPG_FatalHandler previous = JPG_SetFatalHandler(JPG_ReturnOnFatal);
  JPG_SetPixelLimit(kSourcePixels);
  unsigned char* px = jpeg ? JPG_Decode(bytes.data(), bytes.size(), path.c_str(), &w, &h, &depth)
                           : TGA_Decode(bytes.data(), bytes.size(), path.c_str(), &w, &h, &depth);
  // Both decoder settings are put back before the result is looked at, so the failing return below
  // leaves them restored too. The limit goes back to kPictureMaxPixels, not to a value saved
  // beforehand.
  JPG_SetPixelLimit(kPictureMaxPixels);
  JPG_SetFatalHandler(previous);
  if (px == nullptr) {
    *error = path + ": not a PNG, JPEG or TGA picture that can be read";
    return false;
  }
  *width = w;
  *height = h;
  texels->resize(std::size_t(w) * std::size_t(h));
  for (std::size_t i = 0; i < texels->size(); i++) {
    // A depth of 24 means three bytes per pixel, blue first; any other depth is unpacked as two
    // bytes per pixel.
    if (depth == 24) {
      const uint8_t* p = px + 3 * i;
      (*texels)[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    } else {
      // The low byte comes first, with five bits each for red, green and blue below an ignored top
      // bit. The shifts leave the low three bits of each channel zero, so 0x7FFF becomes 0xF8F8F8.
      uint32_t word = px[2 * i] | uint32_t(px[2 * i + 1]) << 8;
      (*texels)[i] = ((word >> 10) & 31) << 19 | ((word >> 5) & 31) << 11 | (word & 31) << 3;
    }
  }
  std::free(px);
  return true;
}

bool readPictureFile(const std::string& path, int* width, int* height, std::vector<uint32_t>* texels,
                     std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readInputFile(path, kPictureFileLimit, &bytes, error)) return false;
  return decodePicture(bytes, path, width, height, texels, error);
}

std::string fitPicture(int* width, int* height, std::vector<uint32_t>* texels, const std::string& label) {
  if (*width <= kPictureSide && *height <= kPictureSide) return "";
  // Taken now because scaleDown overwrites both sizes.
  std::string from = std::to_string(*width) + "x" + std::to_string(*height);
  scaleDown(width, height, texels, kPictureSide);
  return label + ": scaled down from " + from + " to " + std::to_string(*width) + "x" + std::to_string(*height) +
         " (the engine reads pictures of up to " + std::to_string(kPictureSide) + " a side)";
}

bool pictureMember(const std::string& stem, const std::string& label, int width, int height,
                   const std::vector<uint32_t>& texels, std::string* name, std::vector<uint8_t>* bytes,
                   std::string* notice) {
  notice->clear();
  // A working copy, since the caller's texels are const and may be shrunk several times below; the
  // final size is told only in the notice.
  std::vector<uint32_t> fitted = texels;
  std::string scaled = fitPicture(&width, &height, &fitted, label);
  // Three bytes per texel and the 18-byte TGA header give the size ahead, which spares building a
  // TGA that cannot fit. The size really written is checked again afterwards.
  if (uint64_t(width) * uint64_t(height) * 3 + 18 <= kPakUnpackBufferSize) {
    *bytes = tgaBytes(width, height, fitted, 24, false);
    if (bytes->size() <= kPakUnpackBufferSize) {
      *name = stem + ".TGA";
      *notice = scaled;
      return true;
    }
  }
  // Too large as a TGA: a JPEG, at lower qualities or halved only when it
  // must be.
  for (;;) {
    for (int quality : {90, 80, 70}) {
      *bytes = jpegBytes(width, height, fitted, quality);
      if (bytes->size() <= kPakUnpackBufferSize) {
        *name = stem + ".JPG";
        *notice = (scaled.empty() ? label : scaled) + (scaled.empty() ? ": " : "; ") + std::to_string(width) + "x" +
                  std::to_string(height) + " is too large for a TGA member, made " + *name +
                  ", a JPEG of quality " + std::to_string(quality);
        return true;
      }
    }
    if (width <= 1 && height <= 1) return false;
    std::string from = std::to_string(width) + "x" + std::to_string(height);
    // Each round at least halves the longer side, so the loop ends at 1x1 at the latest: 3000x2000
    // is followed by 1500x1000, again tried from quality 90 down.
    scaleDown(&width, &height, &fitted, std::max(width, height) / 2);
    scaled = label + ": scaled down from " + from + " to " + std::to_string(width) + "x" + std::to_string(height) +
             " to fit one member";
  }
}

std::optional<std::vector<uint8_t>> importPicture(const PictureImport& picture, std::string* error,
                                                  std::vector<std::string>* notes) {
  bool toJpeg = endsWith(picture.name, ".jpg") || endsWith(picture.name, ".jpeg");
  if (!toJpeg && !endsWith(picture.name, ".tga")) {
    *error = picture.name + ": a picture member's name ends in .tga or .jpg, which decides how it is read";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  if (!readInputFile(picture.file, kPictureFileLimit, &bytes, error)) return std::nullopt;
  bool isJpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  int w = 0, h = 0;
  std::vector<uint32_t> texels;
  if (!decodePicture(bytes, picture.file, &w, &h, &texels, error)) return std::nullopt;
  std::string notice = fitPicture(&w, &h, &texels, picture.file);
  if (!notice.empty() && notes != nullptr) notes->push_back(notice);
  // An unscaled JPEG goes through byte for byte, which avoids a second lossy pass and leaves
  // `quality` unused. It was still decoded above, so a damaged one is refused. A TGA source is
  // written anew, so that depth and runLength take effect.
  if (toJpeg && isJpeg && notice.empty()) return bytes;
  std::vector<uint8_t> out = toJpeg ? jpegBytes(w, h, texels, picture.quality)
                                    : tgaBytes(w, h, texels, picture.depth, picture.runLength);
  if (out.size() > kPakUnpackBufferSize) {
    *error = picture.file + ": " + std::to_string(w) + "x" + std::to_string(h) + " makes a member of " +
             std::to_string(out.size()) + " bytes, beyond the archive's " + std::to_string(kPakUnpackBufferSize) +
             (toJpeg ? " (give it a lower quality)" : " (name the member .jpg, or give it a depth of 16)");
    return std::nullopt;
  }
  return out;
}

}  // namespace vvz::describe
