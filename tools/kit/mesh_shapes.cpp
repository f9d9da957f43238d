// Grid-based generators: the parametric surface that most shapes are made
// of, planes, terrain, box, lathe shapes (sphere, cylinder, cone) and torus.

#include <algorithm>
#include <stdexcept>

#include "kit/kit_math.h"
#include "kit/mesh_shapes.h"

namespace vvz::kit {

// Both ends lose the same whole number, so a cell from 1.25 to 1.5 becomes 0.25 to 0.5. One from
// 0.75 to 1 keeps 1 as its end instead of falling back to 0.
void tileCell(double a, double b, double& ua, double& ub) {
  // The small bias keeps a cell that starts on a whole number (up to
  // rounding) from restarting one picture early.
  double base = floorD(a + 1e-9);
  // The bias can put base a hair above a, and the clamp lifts that tiny negative to 0. A cell that
  // runs past a whole number is cut at 1, so cell edges should fall on the picture's repeats.
  ua = std::clamp(a - base, 0.0, 1.0);
  ub = std::clamp(b - base, 0.0, 1.0);
}

namespace {

// Turns grid corners into vertex numbers. It holds a reference to the spec, so it must not outlive
// it.
struct GridIndex {
  const GridSpec& s;
  std::vector<int32_t> rowStart;  // first vertex of each stored row
  int columns;

  // Accepts i up to nu and j up to nv, the far corners of the last cells. With nu = 8 and wrapU, i
  // = 8 comes back to column 0; in a pole row every i gives the one vertex.
  int32_t at(int i, int j) const {
    if (s.wrapU) i %= s.nu;
    if (s.wrapV) j %= s.nv;
    bool pole = (j == 0 && s.poleV0) || (j == s.nv && s.poleV1);
    return rowStart[size_t(j)] + (pole ? 0 : i);
  }
};

// The picture coordinate at row edge j. A filled rowV takes precedence and repeatV is then
// ignored; otherwise nv = 4 and repeatV = 2 put row 3 at 1.5.
double rowCoordinate(const GridSpec& s, int j) {
  if (!s.rowV.empty()) return s.rowV[size_t(std::min(j, int(s.rowV.size()) - 1))];
  return double(j) / s.nv * s.repeatV;
}

}  // namespace

Mesh gridSurface(const GridSpec& s, const std::function<Vec3(int i, int j)>& point) {
  if (s.nu < (s.wrapU ? 3 : 1) || s.nv < (s.wrapV ? 3 : 1) || (!s.rowV.empty() && s.rowV.size() != size_t(s.nv) + 1)) {
    throw std::invalid_argument("gridSurface: too few cells (3 round a wrapped direction) or rowV of the wrong size");
  }
  Mesh m;
  GridIndex index{s, {}, s.wrapU ? s.nu : s.nu + 1};
  int rows = s.wrapV ? s.nv : s.nv + 1;
  for (int j = 0; j < rows; j++) {
    // The start is noted before the row's vertices are added, because a pole row adds one vertex
    // and the rows therefore differ in size.
    index.rowStart.push_back(static_cast<int32_t>(m.vertices.size()));
    bool pole = (j == 0 && s.poleV0) || (j == s.nv && s.poleV1);
    if (pole) {
      // Only column 0 is asked for at a pole, so point must give the same place there for every i.
      m.addVertex(point(0, j));
      continue;
    }
    for (int i = 0; i < index.columns; i++) m.addVertex(point(i, j));
  }
  if (s.wrapV) index.rowStart.push_back(index.rowStart[0]);

  m.faces.reserve(size_t(s.nu) * size_t(s.nv) * 2);
  for (int j = 0; j < s.nv; j++) {
    double v0, v1;
    tileCell(rowCoordinate(s, j), rowCoordinate(s, j + 1), v0, v1);
    for (int i = 0; i < s.nu; i++) {
      double u0, u1;
      tileCell(double(i) / s.nu * s.repeatU, double(i + 1) / s.nu * s.repeatU, u0, u1);
      int32_t a = index.at(i, j), b = index.at(i + 1, j), c = index.at(i + 1, j + 1), d = index.at(i, j + 1);
      Uv ua{u0, v0}, ub{u1, v0}, uc{u1, v1}, ud{u0, v1};
      // Coordinates belong to face corners, not vertices, so the one pole vertex can take the
      // middle u of each cell it closes: 0.375 for a cell from 0.25 to 0.5.
      double mid = (u0 + u1) * 0.5;
      bool top = j == 0 && s.poleV0, bottom = j == s.nv - 1 && s.poleV1;
      // A single row between two poles has no area: both of its triangles would use a vertex
      // twice.
      if (top && bottom) continue;
      if (top) {
        // At the upper pole a and b are the same vertex, so only the triangle a, c, d remains; at
        // the lower one c and d coincide and a, b, c remains.
        m.addFace(a, c, d, {mid, v0}, uc, ud);
      } else if (bottom) {
        m.addFace(a, b, c, ua, ub, {mid, v1});
      } else if (s.alternate && ((i + j) & 1)) {
        // Cuts from b to d instead of a to c, with the corners in the same turning order, so the
        // facing does not change.
        m.addFace(a, b, d, ua, ub, ud);
        m.addFace(b, c, d, ub, uc, ud);
      } else {
        m.addFace(a, b, c, ua, ub, uc);
        m.addFace(a, c, d, ua, uc, ud);
      }
    }
  }
  return m;
}

Mesh plane(double width, double height, int nx, int ny, double repeatU, double repeatV) {
  GridSpec s{nx, ny, false, false, false, false, repeatU, repeatV, {}};
  return gridSurface(s, [&](int i, int j) {
    return Vec3{-width / 2 + width * i / nx, height / 2 - height * j / ny, 0};
  });
}

Mesh terrain(double sizeX, double sizeZ, int nx, int nz, const std::function<double(double, double)>& height,
             double repeatU, double repeatV) {
  GridSpec s{nx, nz, false, false, false, false, repeatU, repeatV, {}};
  return gridSurface(s, [&](int i, int j) {
    // z falls as j grows: +x crossed with -z gives +y, which makes the faces look up. Running z
    // the other way would turn the ground over.
    double x = -sizeX / 2 + sizeX * i / nx, z = sizeZ / 2 - sizeZ * j / nz;
    return Vec3{x, height(x, z), z};
  });
}

Mesh grid(double sizeX, double sizeZ, int nx, int nz, double repeatU, double repeatV) {
  return terrain(
      sizeX, sizeZ, nx, nz, [](double, double) { return 0.0; }, repeatU, repeatV);
}

Mesh box(double sizeX, double sizeY, double sizeZ, int segments) {
  return box(sizeX, sizeY, sizeZ, segments, segments, segments);
}

Mesh box(double sizeX, double sizeY, double sizeZ, int nx, int ny, int nz) {
  const double x = sizeX / 2, y = sizeY / 2, z = sizeZ / 2;
  // Each side: origin (its top left as seen from outside), across, down, and
  // the cuts along those two.
  struct Side {
    Vec3 origin, across, down;
    int nu, nv;
  };
  // In each row across x down points out of the box, for example +x crossed with -y gives -z for
  // the front. Changing one sign alone turns that side inward.
  const Side sides[6] = {
      {{-x, y, -z}, {sizeX, 0, 0}, {0, -sizeY, 0}, nx, ny},  // front, -z
      {{x, y, z}, {-sizeX, 0, 0}, {0, -sizeY, 0}, nx, ny},   // back, +z
      {{x, y, -z}, {0, 0, sizeZ}, {0, -sizeY, 0}, nz, ny},   // right, +x
      {{-x, y, z}, {0, 0, -sizeZ}, {0, -sizeY, 0}, nz, ny},  // left, -x
      {{-x, y, z}, {sizeX, 0, 0}, {0, 0, -sizeZ}, nx, nz},   // top, +y
      {{-x, -y, -z}, {sizeX, 0, 0}, {0, 0, sizeZ}, nx, nz},  // bottom, -y
  };
  Mesh m;
  for (const Side& side : sides) {
    GridSpec s{side.nu, side.nv, false, false, false, false, 1, 1, {}};
    merge(m, gridSurface(s, [&](int i, int j) {
            double a = double(i) / side.nu, b = double(j) / side.nv;
            return side.origin + side.across * a + side.down * b;
          }));
  }
  // The sides are built apart, each with its own border vertices, and joined here. The tolerance
  // grows with the box, 6e-9 for 1 x 2 x 3, to absorb rounding at any scale.
  return weld(m, 1e-9 * (sizeX + sizeY + sizeZ));
}

Mesh lathe(const std::vector<ProfilePoint>& profile, int segments, double repeatU) {
  if (profile.size() < 2) throw std::invalid_argument("lathe: a profile of two points or more");
  GridSpec s;
  s.nu = segments;
  s.nv = static_cast<int>(profile.size()) - 1;
  s.wrapU = true;
  // The comparison is exact: a radius that is merely tiny makes a full ring of vertices instead of
  // a pole.
  s.poleV0 = profile.front().radius == 0;
  s.poleV1 = profile.back().radius == 0;
  s.repeatU = repeatU;
  for (const ProfilePoint& p : profile) s.rowV.push_back(p.v);
  // u = 0.5 faces -z, towards the default camera; the seam is at the back.
  return gridSurface(s, [&](int i, int j) {
    double phi = kTwoPi * (double(i) / segments - 0.5);
    const ProfilePoint& p = profile[size_t(j)];
    return Vec3{p.radius * sinD(phi), p.y, -p.radius * cosD(phi)};
  });
}

Mesh uvSphere(double radius, int segments, int rings, double repeatU, double repeatV) {
  std::vector<ProfilePoint> profile;
  for (int j = 0; j <= rings; j++) {
    double theta = kPi * j / rings;
    // The ends are set to 0 outright because the sine of a rounded pi need not be exactly 0, and
    // lathe would then miss the lower pole.
    double r = (j == 0 || j == rings) ? 0.0 : radius * sinD(theta);
    profile.push_back({r, radius * cosD(theta), double(j) / rings * repeatV});
  }
  return lathe(profile, segments, repeatU);
}

// The caps take the outer quarter of the picture's height each; the side
// the middle half.
Mesh cylinder(double radius, double height, int segments, int rings, double repeatU) {
  // The centre lies at the same height as the first rim point, which makes the cap flat. Cap and
  // side share the rim's vertices; with rings = 2 the side's rows get v = 0.25, 0.5 and 0.75.
  std::vector<ProfilePoint> profile{{0, height / 2, 0}};
  for (int j = 0; j <= rings; j++) {
    profile.push_back({radius, height / 2 - height * j / rings, 0.25 + 0.5 * j / rings});
  }
  profile.push_back({0, -height / 2, 1});
  return lathe(profile, segments, repeatU);
}

Mesh cone(double radius, double height, int segments, int rings, double repeatU) {
  std::vector<ProfilePoint> profile;
  for (int j = 0; j <= rings; j++) {
    // Row 0 has radius 0 and becomes the apex. The slope takes the upper three quarters of the
    // picture and the base the rest.
    profile.push_back({radius * j / rings, height / 2 - height * j / rings, 0.75 * j / rings});
  }
  profile.push_back({0, -height / 2, 1});
  return lathe(profile, segments, repeatU);
}

Mesh torus(double major, double minor, int segments, int sides, double repeatU, double repeatV) {
  GridSpec s{segments, sides, true, true, false, false, repeatU, repeatV, {}};
  return gridSurface(s, [&](int i, int j) {
    // tau starts at the outer edge and goes down first, so that the faces look out of the tube.
    double phi = kTwoPi * (double(i) / segments - 0.5), tau = kTwoPi * j / sides;
    double ring = major + minor * cosD(tau);
    return Vec3{ring * sinD(phi), -minor * sinD(tau), -ring * cosD(phi)};
  });
}

}  // namespace vvz::kit
