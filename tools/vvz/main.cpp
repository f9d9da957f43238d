// The vvz toolbox entry: gathers the subcommands and maps outcomes to exit
// statuses (0 done, 1 the work failed, 2 bad usage).

#include "vvz.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "engine/messages.h"
#include "kit/scratch.h"
#include "platform/cpu.h"
#include "platform/display.h"

namespace {

struct Registered {
  const char* name;
  const char* description;
  std::function<void(CLI::App&)> setup;
};

std::vector<Registered>& registry() {
  static std::vector<Registered> commands;
  return commands;
}

// A missing or unknown subcommand, at any level: CLI11 only says that one is
// required. Names the word it did not know and lists the valid ones; false
// when the error is another one.
bool reportSubcommand(CLI::App& app, const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr) return false;
  CLI::App* at = &app;
  std::string path = app.get_name();
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    path += " " + at->get_name();
  }
  if (at->get_require_subcommand_min() == 0 || !at->get_subcommands().empty()) return false;
  std::string valid;
  for (const CLI::App* sub : at->get_subcommands([](CLI::App*) { return true; })) {
    valid += (valid.empty() ? "" : ", ") + sub->get_name();
  }
  std::string unknown;
  for (const std::string& word : at->remaining()) {
    if (!word.empty() && word[0] != '-') {
      unknown = word;
      break;
    }
  }
  if (unknown.empty()) {
    std::fprintf(stderr, "%s: a subcommand is required: %s\n", path.c_str(), valid.c_str());
  } else {
    std::fprintf(stderr, "%s: unknown subcommand \"%s\"; the subcommands are: %s\n", path.c_str(), unknown.c_str(),
                 valid.c_str());
  }
  std::fprintf(stderr, "Run with --help for more information.\n");
  return true;
}

// Output that could not be written is a failed command, not a success: the
// status of a run whose standard output did not reach its file becomes 1.
int finish(int status) {
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    std::fputs("vvz: error writing standard output\n", stderr);
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace

VvzCommand::VvzCommand(const char* name, const char* description, std::function<void(CLI::App&)> setup) {
  registry().push_back({name, description, std::move(setup)});
}

void vvzFail(const std::string& message) { throw VvzFailure{message}; }

void vvzFailWithMessages(const std::string& what) {
  std::string text = what;
  if (MessageBuffer != nullptr) text += MessageBuffer;
  throw VvzFailure{text};
}

void vvzParseSize(const std::string& text, int32_t& width, int32_t& height) {
  std::string bad = DSP_ParseSize("--size", text, kDisplayMaxSide, kDisplayMaxSide, width, height);
  if (!bad.empty()) throw CLI::ValidationError(bad);
}

int main(int argc, char** argv) {
  // The tools leave the console alone; they only need the message buffer.
  if (!InitMessages()) return 1;
  // Temporary files and the run's scratch folder go at every exit.
  vvz::kit::installScratchCleanup();
  // An instruction set the environment forces is checked before any command
  // draws.
  if (std::string refusal; !CPU_Start(refusal)) {
    std::fprintf(stderr, "vvz: %s\n", refusal.c_str());
    return finish(2);
  }

  CLI::App app{std::string(kProductName) + " toolbox", "vvz"};
  app.set_version_flag("--version", std::string("vvz ") + kProductVersion);
  app.require_subcommand(1);
  for (Registered& command : registry()) {
    CLI::App* sub = app.add_subcommand(command.name, command.description);
    command.setup(*sub);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (reportSubcommand(app, e)) return 2;
    int status = app.exit(e);
    return finish(status == 0 ? 0 : 2);
  } catch (const VvzFailure& failure) {
    std::fputs(failure.message.c_str(), stderr);
    if (!failure.message.empty() && failure.message.back() != '\n') std::fputc('\n', stderr);
    return finish(1);
  } catch (const std::filesystem::filesystem_error& e) {
    // What a library call refused, with the file it names.
    std::fprintf(stderr, "vvz: %s\n", e.what());
    return finish(1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vvz: the work failed: %s\n", e.what());
    return finish(1);
  } catch (...) {
    std::fputs("vvz: the work failed with an unexpected error\n", stderr);
    return finish(1);
  }
  return finish(0);
}
