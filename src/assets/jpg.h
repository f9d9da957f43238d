// JPEG pictures decoded by libjpeg from memory into a plain pixel block for
// the texture list: always 24 bits, bytes blue, green, red, top row first.
//
//   int32_t w, h, depth;
//   unsigned char* px = JPG_Load("x:\\maps\\g1.jpg", &w, &h, &depth);
//   ... free(px);
//
// Failures return null after appending a report to MessageBuffer. A picture
// that libjpeg cannot decode is fatal: its message is printed (every libjpeg
// message begins with "JPEG_") and the fatal handler runs, which by default
// ends the program with status 255. Tests and fuzzing install
// JPG_ReturnOnFatal, and the load then fails with a report instead.
#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

unsigned char* JPG_Load(const char* name, int32_t* width, int32_t* height, int32_t* depth);

// Decodes size bytes of a JPEG file (copied); name is only used in reports.
unsigned char* JPG_Decode(const unsigned char* data, size_t size, const char* name, int32_t* width, int32_t* height,
                          int32_t* depth);

// Attaches a memory source holding the whole file read through PAK_ReadFile;
// the source frees the file when the decompression terminates. 1 = done.
int JPEG_mem_src(jpeg_decompress_struct* cinfo, const char* name);

// Runs after libjpeg has printed a fatal message.
using JPG_FatalHandler = void (*)();
// The default: exit(255).
void JPG_ExitOnFatal();
// Returns, so that the load is abandoned and fails with a report.
void JPG_ReturnOnFatal();
// Installs a handler and returns the one it replaces.
JPG_FatalHandler JPG_SetFatalHandler(JPG_FatalHandler handler);

// Pictures of more pixels than this are refused before decoding (default
// kPictureMaxPixels); the fuzz target lowers it to keep its memory small.
void JPG_SetPixelLimit(uint64_t pixels);
