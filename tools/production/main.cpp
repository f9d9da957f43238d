// vvzbuild: makes every mesh, picture and scene of the production and packs
// them into the archive the player reads.
//
//   vvzbuild build/data/orb.kul

#include <cstdio>
#include <exception>
#include <string>

#include "engine/messages.h"
#include "production.h"

int main(int argc, char** argv) {
  InitMessages();
  if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "usage: vvzbuild ARCHIVE\n"
                 "Makes the production's scenes, objects and pictures and packs them into ARCHIVE.\n");
    return argc == 2 ? 0 : 2;
  }
  std::string archive = argv[1];
  vvz::production::Production p;
  try {
    vvz::production::buildParts(p);
  } catch (const std::exception& e) {  // a font or picture that could not be made
    std::fprintf(stderr, "vvzbuild: %s\n", e.what());
    return 1;
  }
  std::string error;
  if (!p.writeArchive(archive, &error)) {
    std::fprintf(stderr, "vvzbuild: could not write %s\n%s", archive.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
