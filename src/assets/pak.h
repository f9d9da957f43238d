// The PAK archive: zlib-compressed members under upper-cased names, a
// compressed file map, and a fall-back to disk files for names no open
// archive holds. Every loader reads its files through PAK_ReadFile.
//
//   PAK_Open("orb.kul");
//   uint32_t size;
//   unsigned char* data = PAK_ReadFile("x:\\fast\\scenes\\bilde.scn", &size);
//   ... free(data);            // returned buffers belong to the caller
//
// Failures return null (or 0) after appending a report to MessageBuffer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kPakNameSize = 1024;
constexpr uint32_t kPakUnpackBufferSize = 3145728;  // 0x300000
constexpr int kPakHeaderSize = 276;
constexpr int kPakEntrySize = 1040;
constexpr int kPakIdSize = 256;             // the free text and its terminator
constexpr unsigned char kPakIdEnd = 0x1A;   // ends the free text; zeros follow
constexpr uint32_t kPakMagic = 0x464B4150;  // "PAKF" read little-endian
// The unpacked file map must fit the unpacking buffer.
constexpr int kPakMaxFiles = static_cast<int>(kPakUnpackBufferSize / kPakEntrySize);  // 3024

struct PAK_Header {
  char IDString[kPakIdSize];
  uint32_t magic;  // "PAKF"
  uint32_t mapEnd;
  int32_t fileCount;
  uint32_t mapChecksum;
  uint32_t mapOffset;
};
static_assert(sizeof(PAK_Header) == kPakHeaderSize);

struct PAK_FileEntry {
  char name[kPakNameSize];  // upper-cased, zero-terminated
  uint32_t size;            // unpacked
  uint32_t packedSize;
  uint32_t checksum;  // byte sum of the packed bytes
  uint32_t offset;
  PAK_FileEntry* next;  // in memory only
};

struct PAK_Data {
  void* file;
  char name[kPakNameSize];
  int32_t fileCount;
  PAK_FileEntry* first;
  PAK_FileEntry* last;
  PAK_Data* next;
};

PAK_Data* PAK_Open(const char* name);
PAK_Data* PAK_Create(const char* name, const char* idString);
int PAK_AddFile(PAK_Data* archive, const char* fileName);
PAK_Header* PAK_Verify(const char* name);
PAK_FileEntry* PAK_FindFile(PAK_Data* archive, const char* name);
unsigned char* PAK_ReadFile(PAK_Data* archive, PAK_FileEntry* entry);
unsigned char* PAK_ReadFile(const char* name);
// The same, and *size receives the length of what it returns, taken from the
// same read, so the two always agree.
unsigned char* PAK_ReadFile(const char* name, uint32_t* size);
uint32_t PAK_FileSize(const char* name);
unsigned char* PAK_Encode(const unsigned char* data, uint32_t size, uint32_t* packedSize);
unsigned char* PAK_Decode(const unsigned char* data, uint32_t* size, uint32_t packedSize);
