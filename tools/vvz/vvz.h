// The vvz toolbox: one binary, one file per subcommand. A subcommand file
// registers itself with a static VvzCommand:
//
//   static VvzCommand pak("pak", "Create, fill, list and check archives",
//                         [](CLI::App& app) { ... add options, callbacks ... });
//
// Callbacks report through vvzFail (work failed: exit 1); CLI11 reports bad
// usage (exit 2). Errors go to standard error.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>

struct VvzCommand {
  VvzCommand(const char* name, const char* description, std::function<void(CLI::App&)> setup);
};

// Thrown from a subcommand callback when the work fails: message on standard
// error (the MessageBuffer text, when that is what explains it), exit 1.
struct VvzFailure {
  std::string message;
};
[[noreturn]] void vvzFail(const std::string& message);
// Fails with the collected MessageBuffer text, after an optional first line.
[[noreturn]] void vvzFailWithMessages(const std::string& what = "");

// --size WxH, each side from 1 to the display's limit; anything else is bad
// usage (exit 2).
void vvzParseSize(const std::string& text, int32_t& width, int32_t& height);
