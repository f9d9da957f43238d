// Input files: the archive, the module and the disk files the loaders fall
// back on are read only when they are regular files of a bounded size. A FIFO
// would hold the open for ever and a device may never end.
//
//   uint64_t length = 0;  InputFault fault;
//   std::FILE* f = INP_OpenRegular("song2.it", kInputMaxBytes, &length, &fault);
//   if (f == nullptr) ... INP_Describe(fault) ...;   // "not a regular file"
#pragma once

#include <cstdint>
#include <cstdio>

// The largest module or disk file read whole: 256 MiB.
constexpr uint64_t kInputMaxBytes = uint64_t(256) << 20;

enum class InputFault {
  None,
  Missing,     // no such file (or a folder on its way is missing)
  CannotOpen,  // it exists but cannot be opened (errno in the text)
  NotRegular,  // a folder, FIFO, socket or device
  TooLarge,    // above the limit asked for
};

// Opens name for reading when it is a regular file of at most maxBytes, with
// its length in *length; null otherwise, with the reason in *fault. The open
// never waits for a writer.
std::FILE* INP_OpenRegular(const char* name, uint64_t maxBytes, uint64_t* length, InputFault* fault);
// A few words for the fault: "not a regular file".
const char* INP_Describe(InputFault fault);
