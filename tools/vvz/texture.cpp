// `vvz texture`: loads a picture through the texture list, from an archive or
// from disk, and writes the texels the renderer would draw as a PNG (or their
// size as JSON).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

std::string upperCased(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return name;
}

// The texture list reads disk files under the upper-cased name, as the
// engine's case-blind file system would find them. A file on this machine
// whose name has small letters is reached through a link under the
// upper-cased name in a scratch folder.
struct CaseBridge {
  std::filesystem::path folder;
  std::filesystem::path previous;
  ~CaseBridge() {
    std::error_code ignored;
    if (!previous.empty()) std::filesystem::current_path(previous, ignored);
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

void run(const TextureOptions& o) {
  if (o.output.empty() && !o.json) throw CLI::RequiredError("-o");
  // A picture libjpeg cannot decode fails the command like any other.
  JPG_SetFatalHandler(JPG_ReturnOnFatal);

  PAK_Data* archive = nullptr;
  if (!o.archive.empty()) {
    archive = PAK_Open(o.archive.c_str());
    if (archive == nullptr) vvzFailWithMessages();
  }

  std::string name = o.picture;
  CaseBridge bridge;
  bool inArchive = archive != nullptr && PAK_FindFile(archive, name.c_str()) != nullptr;
  std::error_code error;
  if (!inArchive && !std::filesystem::exists(upperCased(name), error) && std::filesystem::exists(name, error)) {
    std::filesystem::path source = std::filesystem::absolute(name);
    char pattern[] = "/tmp/vvz-texture-XXXXXX";
    if (mkdtemp(pattern) == nullptr) vvzFail("cannot make a scratch folder");
    bridge.folder = pattern;
    std::string leaf = source.filename().string();
    std::filesystem::create_symlink(source, bridge.folder / upperCased(leaf), error);
    if (error) vvzFail("cannot link " + source.string() + ": " + error.message());
    bridge.previous = std::filesystem::current_path();
    std::filesystem::current_path(bridge.folder);
    name = leaf;
  }

  TXT_Data* texture = TXT_LoadTexture(name.c_str(), o.variant);
  if (texture == nullptr) vvzFailWithMessages();
  if (o.json) {
    nlohmann::json out = {{"width", texture->width}, {"height", texture->height}, {"depth", texture->depth}};
    std::cout << out.dump(2) << "\n";
  }
  if (!o.output.empty()) {
    std::filesystem::path target = o.output;
    if (!bridge.previous.empty() && target.is_relative()) target = bridge.previous / target;
    std::string message;
    if (!vvzWritePng(target.string(), texture->pixels, texture->width, texture->height, &message)) vvzFail(message);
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
