// Members of the production's archive, through the toolkit's writers.

#include "production.h"

#include <stdexcept>

#include "assets/pak.h"

namespace vvz::production {

// The returned string is exactly the name stored in the archive, so scenes and materials should
// use it instead of building the path themselves.
std::string Production::object(const std::string& name, const Mesh& mesh) {
  std::string member = "x:\\fast\\objects\\" + name + ".vec";
  members.add(member, mesh.vecFile());
  return member;
}

std::string Production::tga(const std::string& name, const Picture& p, int depth, bool runLength) {
  std::string member = "x:\\fast\\maps\\" + name + ".tga";
  TgaOptions o;
  o.depth = depth;
  o.runLength = runLength;
  o.topDown = true;
  o.dither = false;  // an ordered pattern shows on a picture drawn larger than its texels
  members.add(member, encodeTga(p, o));
  return member;
}

std::string Production::jpeg(const std::string& name, const Picture& p, int quality) {
  std::string member = "x:\\fast\\maps\\" + name + ".jpg";
  members.add(member, encodeJpeg(p, quality));
  return member;
}

std::string Production::scene(const std::string& name, const Scene& s) {
  std::string member = "x:\\fast\\scenes\\" + name + ".scn";
  members.add(member, s.scnFile());
  return member;
}

// Regular and bold are opened separately, and isOpen() is tested first so that an open font is not
// opened again. The reference points to a member, so it must not outlive this Production.
const Font& Production::font(bool bold) {
  Font& f = bold ? sansBold : sans;
  std::string error;
  if (!f.isOpen() && !f.open(bold ? kFontSansBold : kFontSans, &error)) throw std::runtime_error(error);
  return f;
}

bool Production::writeArchive(const std::string& archivePath, std::string* error) const {
  PAK_Data* pak = members.write(archivePath, "Vovevazer data", error);
  return pak != nullptr;
}

// All parts fill the same archive and share its fonts; members are added in the order of these
// calls, so moving one changes that order.
void buildParts(Production& p) {
  buildBilde(p);
  buildCredits(p);
  buildA03(p);
  buildA04(p);
  buildA02(p);
  buildA06(p);
  buildA01(p);
  buildTunnel(p);
  buildNn(p);
  buildA09(p);
  buildA08(p);
  buildOioi(p);
}

}  // namespace vvz::production
