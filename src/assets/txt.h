// Textures: pictures decoded to 32-bit texels (0x00RRGGBB), shared by name and
// variant in one list and counted by reference.
//
//   TXT_Data* t = TXT_LoadTexture("x:\\maps\\g1.jpg", 0);
//   material.texels = t->pixels;  ... width and height beside it ...
//   TXT_FreeTexture(material.texels);   // found again by its texel pointer
#pragma once

#include <cstdint>

struct TXT_Data {
  uint32_t* pixels;  // width * height texels, top row first
  int32_t width;
  int32_t height;
  int32_t depth;     // bits per pixel of the decoded picture: 15, 16 or 24
  int32_t refCount;  // holders; -1 for a texture made by TXT_ForceLoad
  int32_t variant;
  char name[1024];  // upper-cased picture name
  TXT_Data* next;
};

// Resampling factor applied to every texture after loading; 1.0 here.
extern float TXT_ScaleFactor;

TXT_Data* TXT_LoadTexture(const char* name, int32_t variant);
// The same, but the picture is read from file as given (archive first, then
// disk, where the case-insensitive look-up is only a fall-back) while the
// texture is listed and named under name upper-cased. null file: the
// upper-cased name, as TXT_LoadTexture does. A tool handed a disk file by
// its real name reads exactly that file.
TXT_Data* TXT_LoadTextureFrom(const char* name, int32_t variant, const char* file);
void TXT_FreeTexture(uint32_t* pixels);
uint32_t* TXT_ForceLoad(const char* name, int32_t* width, int32_t* height);
uint32_t* TXT_Scale(const uint32_t* texels, float factor, int32_t* width, int32_t* height);

// The head of the texture list, in load order (tests and tools look at it).
TXT_Data* TXT_First();
// Releases every texture at once, whatever its count (tests start with it).
void TXT_FreeAll();
