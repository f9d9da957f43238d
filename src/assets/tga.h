// Truevision TGA pictures (true-colour, uncompressed or run-length) decoded to
// a plain pixel block for the texture list.
//
//   int32_t w, h, depth;
//   unsigned char* px = TGA_Load("x:\\maps\\flare.tga", &w, &h, &depth);
//   // depth 24: bytes blue, green, red; depth 15/16: one 16-bit word as stored
//   ... free(px);
//
// TGA_Decode does the same for a file already in memory (tests, fuzzing).
// Failures return null after appending a report to MessageBuffer.
#pragma once

#include <cstddef>
#include <cstdint>

unsigned char* TGA_Load(const char* name, int32_t* width, int32_t* height, int32_t* depth);

// Decodes size bytes of a TGA file; name is only used in the reports. The
// input stays the caller's.
unsigned char* TGA_Decode(const unsigned char* data, size_t size, const char* name, int32_t* width, int32_t* height,
                          int32_t* depth);
