// Writer of JPEG files through libjpeg, for tests and fuzz seeds.

#include "pictures/jpg_writer.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace vvz::pictures {

// Compresses raw 8-bit samples into a JPEG held in memory, in the call order libjpeg requires:
// input description, defaults, overrides, start, rows, finish. The samples must hold width *
// height * components bytes, since rows are read by offset.
std::vector<uint8_t> writeJpeg(const JpegPicture& p) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(p.width);
  cinfo.image_height = JDIMENSION(p.height);
  cinfo.input_components = p.components;
  cinfo.in_color_space = p.components == 1 ? JCS_GRAYSCALE : p.components == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so it is set first; quality, sampling and progression
  // then override them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, p.quality, TRUE);
  if (p.fullChroma) {
    for (int c = 0; c < cinfo.num_components; c++) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  if (p.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  size_t stride = size_t(p.width) * p.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(p.samples.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer and size are final only after finishing; the library allocated the buffer with
  // malloc, so it is copied and freed here.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace vvz::pictures
