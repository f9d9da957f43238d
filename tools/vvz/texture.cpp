// `vvz texture`: loads a picture through the texture list, from an archive or
// from disk, and writes the texels the renderer would draw as a PNG (or their
// size as JSON).

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "assets/jpg.h"
#include "assets/pak.h"
#include "assets/txt.h"
#include "engine/messages.h"
#include "png_out.h"
#include "vvz.h"

namespace {

struct TextureOptions {
  std::string picture;
  std::string archive;
  std::string output;
  int variant = 0;
  bool json = false;
};

// What the decoders take, for the line that follows a refusal of a kind.
const char* const kSupportedPictures =
    "vvz texture: supported are TGA true-colour pictures of 15, 16 or 24 bits, uncompressed (type 2) or run-length "
    "(type 10), and JPEG pictures in colour or greyscale, baseline or progressive; names end in .tga or .jpg; "
    "at most 16777216 pixels, sides up to 32767\n";

[[noreturn]] void failLoading() {
  std::string messages = MessageBuffer != nullptr ? MessageBuffer : "";
  if (messages.find("not supported.") != std::string::npos) AppendMessages(1, kSupportedPictures);
  vvzFailWithMessages();
}

void run(const TextureOptions& o) {
  if (o.output.empty() && !o.json) throw CLI::RequiredError("-o (or --json)");
  // A picture libjpeg cannot decode fails the command like any other.
  JPG_SetFatalHandler(JPG_ReturnOnFatal);

  if (!o.archive.empty()) {
    if (PAK_Open(o.archive.c_str()) == nullptr) vvzFailWithMessages();
  }

  // The texture list names the texture upper-cased; the picture itself is
  // read under the name as given, so that of a.jpg and A.JPG on disk the one
  // named is read. The case-insensitive look-up only finds names that do
  // not exist as written.
  const std::string& name = o.picture;
  TXT_Data* texture = TXT_LoadTextureFrom(name.c_str(), o.variant, name.c_str());
  if (texture == nullptr) failLoading();
  // The picture first: a run that fails prints no JSON.
  if (!o.output.empty()) {
    std::string message;
    if (!vvzWritePng(o.output, texture->pixels, texture->width, texture->height, &message)) vvzFail(message);
  }
  if (o.json) {
    nlohmann::json out = {{"width", texture->width}, {"height", texture->height}, {"depth", texture->depth}};
    std::cout << out.dump(2) << "\n";
  }
  TXT_FreeTexture(texture->pixels);
}

TextureOptions options;

VvzCommand texture("texture", "Decode a picture (TGA, JPEG) into texels and write them as a PNG", [](CLI::App& app) {
  app.add_option("picture", options.picture, "Picture name (.TGA or .JPG), in the archive or on disk")->required();
  app.add_option("--pak", options.archive, "Archive to open first");
  app.add_option("-o,--output", options.output, "PNG file to write (required unless --json)");
  // The object loader asks for 1 for the glass material's bump texture.
  app.add_option("--variant", options.variant, "Variant of the texture: 0 plain, 1 the glass bump texture")
      ->check(CLI::IsMember({0, 1}));
  app.add_flag("--json", options.json, "Print width, height and depth as JSON; with -o the PNG is written too");
  app.footer("One of -o and --json is required.");
  app.callback([]() { run(options); });
});

}  // namespace
