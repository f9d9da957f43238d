// The JPEG decoder: libjpeg reading the whole file from memory, with its
// standard error manager. Used by the texture list.

#include "assets/jpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "assets/pak.h"
#include "assets/picture_limits.h"
#include "engine/messages.h"

namespace {

// Texture coordinates walk in 16.16 fixed point: larger sides would overflow.
constexpr JDIMENSION kMaxSide = 32767;

JPG_FatalHandler fatalHandler = JPG_ExitOnFatal;
uint64_t pixelLimit = kPictureMaxPixels;

// The source record, extended by the file buffer it owns.
struct MemorySource {
  jpeg_source_mgr pub;
  unsigned char* buffer;
  size_t size;
};

// The standard error manager, with the way back into JPG_Load for a fatal
// handler that returns.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

void reportWithName(const char* line, const char* name) {
  AppendMessages(1, line);
  AppendMessages(3, "  ( ", name, " )\n");
}

void initSource(j_decompress_ptr) {}

// The library's code for our own message: the file ends before the
// picture does.
constexpr int kTruncated = JMSG_LASTMSGCODE + 1;

// The whole file is in memory from the start: asking for more means the data
// ran out. An empty file says so in the library's words; one that stops
// part-way is a truncated picture.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
  MemorySource* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (src->size == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  cinfo->err->msg_code = kTruncated;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  return FALSE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    (*src->fill_input_buffer)(cinfo);
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr cinfo) {
  MemorySource* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (src == nullptr) return;
  std::free(src->buffer);
  std::free(src);
  cinfo->src = nullptr;
}

// Takes buffer (size bytes, from malloc) into the object's source; the buffer
// is freed on every path.
int attachSource(j_decompress_ptr cinfo, unsigned char* buffer, size_t size, const char* name) {
  if (cinfo->src == nullptr) {
    MemorySource* src = static_cast<MemorySource*>(std::calloc(1, sizeof(MemorySource)));
    if (src == nullptr) {
      std::free(buffer);
      reportWithName("JPEG_mem_src: Not enough memory to decompress jpeg.\n", name);
      return 0;
    }
    cinfo->src = &src->pub;
  }
  MemorySource* src = reinterpret_cast<MemorySource*>(cinfo->src);
  std::free(src->buffer);
  src->buffer = buffer;
  src->size = size;
  src->pub.init_source = initSource;
  src->pub.fill_input_buffer = fillInputBuffer;
  src->pub.skip_input_data = skipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = termSource;
  src->pub.next_input_byte = buffer;
  src->pub.bytes_in_buffer = size;
  return 1;
}

// Every library message, warnings included, goes to standard error.
void outputMessage(j_common_ptr cinfo) {
  if (cinfo->err->msg_code == kTruncated) {
    std::fputs("JPEG_truncated JPEG: the file ends before the picture does\n", stderr);
    return;
  }
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::fprintf(stderr, "JPEG_%s\n", text);
}

void errorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  fatalHandler();
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->back, 1);
}

// name == null: the file comes from PAK_ReadFile(shownName); otherwise data
// is copied into the source.
unsigned char* decode(const char* shownName, bool fromArchive, const unsigned char* data, size_t size, int32_t* width,
                      int32_t* height, int32_t* depth) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  err.pub.output_message = outputMessage;

  // Set after setjmp, read after longjmp: kept in memory.
  unsigned char* volatile pixels = nullptr;
  JSAMPROW* volatile rows = nullptr;

  if (setjmp(err.back)) {
    std::free(rows);
    std::free(pixels);
    termSource(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    reportWithName("JPG_Load: Error decoding jpeg.\n", shownName);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);

  int attached;
  if (fromArchive) {
    attached = JPEG_mem_src(&cinfo, shownName);
  } else {
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (copy == nullptr) {
      reportWithName("JPEG_mem_src: Not enough memory to decompress jpeg.\n", shownName);
      attached = 0;
    } else {
      if (size) std::memcpy(copy, data, size);
      attached = attachSource(&cinfo, copy, size, shownName);
    }
  }
  if (!attached) {
    termSource(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    reportWithName("JPG_Load: Error initializing jpeg-source.\n", shownName);
    return nullptr;
  }

  jpeg_read_header(&cinfo, TRUE);
  // The header's size is checked before anything is allocated: a few bytes
  // may claim a picture of gigabytes.
  JDIMENSION w = cinfo.image_width;
  JDIMENSION h = cinfo.image_height;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || uint64_t(w) * h > pixelLimit) {
    termSource(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    reportWithName("JPG_Load: Picture size not supported.\n", shownName);
    return nullptr;
  }
  // RGB is asked for before decompression starts, so that the library sizes
  // its output for three components: greyscale converts, and a colour space
  // that cannot become RGB stops in the library's fatal error.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3 || cinfo.output_width != w || cinfo.output_height != h) {
    termSource(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    reportWithName("JPG_Load: Picture type not supported.\n", shownName);
    return nullptr;
  }

  size_t stride = size_t(w) * 3;
  rows = static_cast<JSAMPROW*>(std::malloc(sizeof(JSAMPROW) * h));
  pixels = static_cast<unsigned char*>(std::calloc(size_t(h), stride));
  if (rows == nullptr || pixels == nullptr) {
    std::free(rows);
    std::free(pixels);
    termSource(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    reportWithName("JPG: Not enough memory to decompress picture.\n", shownName);
    return nullptr;
  }
  for (JDIMENSION i = 0; i < h; i++) rows[i] = pixels + i * stride;
  while (cinfo.output_scanline < h) {
    jpeg_read_scanlines(&cinfo, rows + cinfo.output_scanline, h - cinfo.output_scanline);
  }
  jpeg_finish_decompress(&cinfo);

  *width = int32_t(w);
  *height = int32_t(h);
  *depth = 24;
  unsigned char* block = pixels;
  size_t count = size_t(w) * h;
  for (size_t i = 0; i < count; i++) {
    unsigned char r = block[i * 3];
    block[i * 3] = block[i * 3 + 2];
    block[i * 3 + 2] = r;
  }
  std::free(rows);
  jpeg_destroy_decompress(&cinfo);
  return block;
}

}  // namespace

int JPEG_mem_src(jpeg_decompress_struct* cinfo, const char* name) {
  uint32_t size = 0;
  unsigned char* buffer = PAK_ReadFile(name, &size);
  if (buffer == nullptr) {
    reportWithName("JPEG_mem_src: Error loading jpeg.\n", name);
    return 0;
  }
  return attachSource(cinfo, buffer, size, name);
}

unsigned char* JPG_Load(const char* name, int32_t* width, int32_t* height, int32_t* depth) {
  return decode(name ? name : "", true, nullptr, 0, width, height, depth);
}

unsigned char* JPG_Decode(const unsigned char* data, size_t size, const char* name, int32_t* width, int32_t* height,
                          int32_t* depth) {
  return decode(name ? name : "", false, data, size, width, height, depth);
}

void JPG_ExitOnFatal() { std::exit(255); }

void JPG_ReturnOnFatal() {}

JPG_FatalHandler JPG_SetFatalHandler(JPG_FatalHandler handler) {
  JPG_FatalHandler old = fatalHandler;
  fatalHandler = handler ? handler : JPG_ExitOnFatal;
  return old;
}

void JPG_SetPixelLimit(uint64_t pixels) { pixelLimit = pixels; }
