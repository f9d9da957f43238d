// Start-up services and the message buffer through which every subsystem
// reports its failures.
//
//   if (!InitSystem(1)) return 0;            // banner, rounding, buffer
//   AppendMessages(1, "PAK_Verify: Invalid PAK-file\n");
//   AppendMessages(3, "  ( ", name, " )\n"); // a detail line: one call
//   fputs(MessageBuffer, stdout);            // printed once, at exit
//
// Reports are collected, never printed where they happen; the text printed at
// the end reads from the innermost cause outward.
#pragma once

#include <cstddef>
#include <type_traits>

constexpr std::size_t kMessageBufferSize = 4096;

// Zero-terminated, at most 4095 characters; null until InitSystem succeeds.
extern char* MessageBuffer;

// Leaves the console as it is (nothing is cleared), prints the banner on the
// console's stream when mode is 1, selects the working rounding mode and
// creates MessageBuffer. 1 = ready.
int InitSystem(int mode);

// Creates (or empties) MessageBuffer alone, without touching the console: the
// tools and the tests start with it. 1 = ready.
int InitMessages();

// The count of an AppendMessages call. Its constructor runs at compile time
// and accepts only the number of texts that follow, so a call whose count is
// wrong does not build: AppendMessages(2, "a", "b", "c") is an error.
template <std::size_t Texts>
struct MessageCount {
  consteval MessageCount(int count) : value(count) {
    if (count != static_cast<int>(Texts)) throw "AppendMessages: the count is not the number of texts";
  }
  int value;
};

// Appends count zero-terminated texts in order. A text that would make the
// buffer's text 4096 characters or longer is dropped, with every later text
// of the same call.
void AppendMessageList(const char* const* texts, std::size_t count);

// The call shape of every report: AppendMessages(3, "  ( ", name, " )\n").
// The count is checked against the texts when the call is compiled.
template <class... Texts>
  requires(std::is_convertible_v<Texts, const char*> && ...)
void AppendMessages(MessageCount<sizeof...(Texts)> count, Texts... texts) {
  static_cast<void>(count);
  if constexpr (sizeof...(Texts) > 0) {
    const char* const list[] = {static_cast<const char*>(texts)...};
    AppendMessageList(list, sizeof...(Texts));
  }
}

// Product identity, for banners, window titles and --version.
extern const char* const kProductName;
extern const char* const kProductVersion;
