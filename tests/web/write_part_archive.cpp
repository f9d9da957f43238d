// Writes the stand-in production (twelve coloured scenes under the parts'
// member names) into an archive, for the web page's test while the built
// archive holds no scenes.
//
//   write_part_archive OUT.kul WORKDIR

#include <cstdio>

#include "support/part_archive.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_part_archive OUT.kul WORKDIR\n");
    return 2;
  }
  if (!vvz::writePartArchive(argv[1], argv[2], 1, 1, true)) {
    std::fprintf(stderr, "write_part_archive: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
