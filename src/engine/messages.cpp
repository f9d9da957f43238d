// Start-up services: console state, banner, rounding mode, and the message
// buffer that collects every subsystem's reports. Used by everything.

#include "engine/messages.h"

#include "platform/console.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The version is the project's one, from the top CMakeLists.txt.
#ifndef VVZ_VERSION
#error "VVZ_VERSION: the build gives the project's version"
#endif
const char* const kProductName = "Vovevazer";
const char* const kProductVersion = VVZ_VERSION;

char* MessageBuffer = nullptr;

int InitSystem(int mode) {
  CON_TextMode();
  if (mode == 1) {
    std::fprintf(CON_Stream(), "%s %s: a real-time demo engine and its production.\n", kProductName, kProductVersion);
  }
  std::fflush(CON_Stream());

  // The renderer's working mode: round to nearest, exceptions masked (the
  // default environment). Its other roundings are the named helpers of
  // numbers.h, which never change the mode.
  std::fesetround(FE_TONEAREST);

  if (!InitMessages()) {
    std::fputs("Bubelibub. Couldn't fill quillon\n", CON_Stream());
    return 0;
  }
  return 1;
}

int InitMessages() {
  std::free(MessageBuffer);
  MessageBuffer = static_cast<char*>(std::calloc(kMessageBufferSize, 1));
  return MessageBuffer != nullptr;
}

void AppendMessageList(const char* const* texts, std::size_t count) {
  if (MessageBuffer == nullptr) return;
  std::size_t length = std::strlen(MessageBuffer);
  for (std::size_t i = 0; i < count; i++) {
    std::size_t add = std::strlen(texts[i]);
    // The buffer always keeps room for its terminator: a text that would
    // reach 4096 characters is dropped, and the rest of the call with it.
    if (length + add >= kMessageBufferSize) break;
    std::memcpy(MessageBuffer + length, texts[i], add + 1);
    length += add;
  }
}
