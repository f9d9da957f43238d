// Fuzz target of the production reader: any bytes as a description, read
// and, when they read, written back, read again and their music positions
// resolved against a module that has only some of them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/production.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<ProductionTable> p = PRD_Parse(text, "fuzz.json", &error);
  if (!p) return 0;
  std::optional<ProductionTable> again = PRD_Parse(PRD_Describe(*p), "again.json", &error);
  if (!again) __builtin_trap();  // what is written must read
  PRD_ResolveTimes(
      *again, [](int32_t order, int32_t row) { return order < 8 ? order * 400000 + row * 6000 : -1; }, &error);
  (void)PRD_EndTime(*again);
  return 0;
}
