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

void run(const TextureOptions& o) {
  if (o.output.empty() && !o.json) throw CLI::RequiredError("-o");
  // A picture libjpeg cannot decode fails the command like any other.
  JPG_SetFatalHandler(JPG_ReturnOnFatal);

  if (!o.archive.empty()) {
    if (PAK_Open(o.archive.c_str()) == nullptr) vvzFailWithMessages();
  }

  // The texture list upper-cases the name; the archive's disk fall-back finds
  // the file whatever the case of its letters.
  const std::string& name = o.picture;
  TXT_Data* texture = TXT_LoadTexture(name.c_str(), o.variant);
  if (texture == nullptr) vvzFailWithMessages();
  if (o.json) {
    nlohmann::json out = {{"width", texture->width}, {"height", texture->height}, {"depth", texture->depth}};
    std::cout << out.dump(2) << "\n";
  }
  if (!o.output.empty()) {
    std::string message;
    if (!vvzWritePng(o.output, texture->pixels, texture->width, texture->height, &message)) vvzFail(message);
  }
  TXT_FreeTexture(texture->pixels);
}

TextureOptions options;

VvzCommand texture("texture", "Decode a picture (TGA, JPEG) into texels and write them as a PNG", [](CLI::App& app) {
  app.add_option("picture", options.picture, "Picture name (.TGA or .JPG), in the archive or on disk")->required();
  app.add_option("--pak", options.archive, "Archive to open first");
  app.add_option("-o,--output", options.output, "PNG file to write");
  app.add_option("--variant", options.variant, "Variant number of the texture (0 plain)");
  app.add_flag("--json", options.json, "Print width, height and depth as JSON instead");
  app.callback([]() { run(options); });
});

}  // namespace
