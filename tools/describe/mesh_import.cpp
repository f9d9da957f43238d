// Mesh files through the sandboxed assimp import into VEC objects.

#include "describe/mesh_import.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "assets/pak.h"
#include "content/vec_writer.h"
#include "describe/input_file.h"
#include "describe/model_sandbox.h"
#include "describe/picture_import.h"
#include "scene/vec.h"

namespace vvz::describe {

namespace {

namespace fs = std::filesystem;

struct DrawerName {
  const char* name;
  int32_t row;
};

// The rows are fixed numbers with gaps, not positions in this table. None may be 0, which
// drawerRow() returns for an unknown name, and row 21 is tested by number in pictureKind().
constexpr DrawerName kDrawers[] = {
    {"copyTexture", 3},    {"flat", 5},
    {"litTexture", 10},    {"tintBlend", 12},
    {"affineTexture", 13}, {"affineLitTexture", 14},
    {"mixed", 20},         {"glass", 21},
    {"blendTexture", 22},  {"blendTextureEnvironment", 23},
    {"addTexture", 24},    {"addTextureEnvironment", 25},
};

// Faces whose texture coordinates span more pictures than this are clamped
// instead of cut, and so is every face once the cuts have made this many.
constexpr int kMostRepeats = 64;
constexpr std::size_t kMostCutFaces = 2000000;
// An ambient from here on leaves the lighting next to nothing to show.
constexpr float kAmbientWarning = 0.75f;

std::string upper(std::string s) {
  // toupper() is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isRegular(const fs::path& p) {
  std::error_code e;
  // The overload with an error code gives false for a missing or unreadable path where the other
  // would throw.
  return fs::is_regular_file(p, e);
}

// The entry of `dir` whose name matches `name` in any letter case, or "".
fs::path anyCase(const fs::path& dir, const std::string& name) {
  std::error_code e;
  // The exact spelling wins over one that differs in case. Otherwise the first match in directory
  // order is taken, with its real spelling, and the search ends after 100000 entries.
  if (fs::exists(dir / name, e)) return dir / name;
  std::string want = lower(name);
  int seen = 0;
  for (fs::directory_iterator it(dir, e), end; !e && it != end && seen < 100000; it.increment(e), seen++) {
    if (lower(it->path().filename().string()) == want) return it->path();
  }
  return {};
}

// A file name cut to eight letters and three (a trailing "~1" and all)
// matches the one file of the folder whose name begins the same way.
fs::path shortName(const fs::path& dir, const std::string& name) {
  fs::path n(lower(name));
  std::string stem = n.stem().string(), ext = n.extension().string();
  std::size_t tilde = stem.find('~');
  // "TEXTUR~1.JPG" leaves the stem "textur", which then matches "texture_wall.jpg".
  if (tilde != std::string::npos) stem = stem.substr(0, tilde);
  // The length is measured with the "~1" still in place: "textur~1" has just the eight letters
  // allowed, and a longer stem is no shortened name.
  if (stem.empty() || n.stem().string().size() > 8) return {};
  std::error_code e;
  fs::path found;
  int seen = 0;
  for (fs::directory_iterator it(dir, e), end; !e && it != end && seen < 100000; it.increment(e), seen++) {
    fs::path f(lower(it->path().filename().string()));
    // Extensions match by their beginning too, so ".JPE" finds ".jpeg". A name without an
    // extension matches files of any extension.
    if (f.extension().string().substr(0, ext.size()) != ext || f.stem().string().rfind(stem, 0) != 0) continue;
    if (!found.empty()) return {};  // more than one: no guess
    found = it->path();
  }
  return found;
}

// The picture a model names, looked for as written (with "\" as "/"), in any
// letter case, and by its file name alone in the model's folder; every place
// looked is listed in `looked`.
fs::path findPicture(const std::string& given, const fs::path& dir, std::vector<std::string>* looked) {
  std::string s = given;
  std::replace(s.begin(), s.end(), '\\', '/');
  while (s.rfind("./", 0) == 0) s = s.substr(2);
  // On POSIX "D:/work/x.jpg" is a relative path whose first part is "D:". Such a path skips the
  // tries as written and is looked for only by its file name and its last parts.
  bool windows = s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
  fs::path path(s);
  auto tryPlace = [&](const fs::path& p) {
    // Every real try is recorded before it is tested, so a failed search can tell the user all the
    // places.
    if (p.empty()) return false;
    looked->push_back(p.string());
    return isRegular(p);
  };
  // As written, then (a path written from the root, "\..\maps\x.jpg", is
  // often meant from the model's folder) from the model's folder; each also
  // in any letter case, one part at a time.
  std::vector<fs::path> starts;
  if (!windows && !s.empty()) {
    // "/maps/x.jpg" is tried from the root first and then as "maps/x.jpg" in the model's folder.
    if (path.is_absolute()) starts.push_back("/");
    starts.push_back(dir);
  }
  for (const fs::path& start : starts) {
    // The root is stripped because joining an absolute path to a folder would replace the folder.
    fs::path p = start / path.relative_path();
    if (tryPlace(p)) return p;
    fs::path at = start;
    bool whole = true;
    for (const fs::path& part : path.relative_path()) {
      if (part == ".") continue;
      fs::path next = part == ".." ? at / part : anyCase(at, part.string());
      // One part without a match ends this walk, since nothing below it can exist.
      if (next.empty()) {
        whole = false;
        break;
      }
      at = next;
    }
    // When every part was already spelled right, the walk ends at the path tried above, which is
    // not tried or listed twice.
    if (whole && at != p && tryPlace(at)) return at;
  }
  std::string name = path.filename().string();
  if (name.empty()) return {};
  fs::path alone = anyCase(dir, name);
  // With no match in any case, the plain name is still tried so that the error message lists this
  // place.
  if (alone.empty()) alone = dir / name;
  if (std::find(looked->begin(), looked->end(), alone.string()) == looked->end() && tryPlace(alone)) return alone;
  fs::path cut = shortName(dir, name);
  if (!cut.empty() && tryPlace(cut)) return cut;
  // A path from another machine ("D:\work\models\maps\x.jpg") may still
  // end in folders below or beside the model's: its last two or three parts
  // from the model's folder, its parent and its grandparent.
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) parts.push_back(part.string());
  fs::path above = dir;
  for (int up = 0; up < 3; up++) {
    if (up > 0) above = above.empty() ? fs::path("..") : above / "..";
    // A model named without a folder has an empty one, which cannot be listed; "." can.
    if (above.empty()) above = ".";
    // For D:/work/models/maps/x.jpg there are five parts: first is 3 for maps/x.jpg, then 2 for
    // models/maps/x.jpg, and the break below ends it at three parts. Part 0 is not used, which
    // keeps a drive letter out.
    for (std::size_t first = parts.size() >= 2 ? parts.size() - 2 : parts.size(); first > 0 && parts.size() >= 2;
         first--) {
      fs::path at = above;
      for (std::size_t k = first; k < parts.size() && !at.empty(); k++) at = anyCase(at, parts[k]);
      if (!at.empty() && tryPlace(at)) return at;
      if (parts.size() - first >= 3) break;
    }
  }
  return {};
}

// The texels of an embedded picture; false with the reason.
bool embeddedTexels(const ImportedTexture& t, const std::string& label, int* w, int* h, std::vector<uint32_t>* texels,
                    std::string* error) {
  // A height of 0 marks a compressed picture, whose bytes are a whole picture file to decode;
  // otherwise they are plain texels of four bytes.
  if (t.height == 0) return decodePicture(t.bytes, label, w, h, texels, error);
  if (t.width == 0) {
    *error = label + ": an empty picture";
    return false;
  }
  *w = int(t.width), *h = int(t.height);
  texels->resize(std::size_t(t.width) * t.height);
  // The texels become 0x00RRGGBB and alpha is dropped: the bytes 10 20 30 FF (hex) give 0x302010.
  for (std::size_t i = 0; i < texels->size(); i++) {
    const uint8_t* p = &t.bytes[4 * i];  // b, g, r, a
    (*texels)[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  return true;
}

// Turns one imported model into VEC files: it makes the materials and their pictures, adds each
// mesh's faces to one plan, then writes the plan whole or in pieces. The face counters are not
// reset, so a builder serves a single build.
class MeshBuilder {
 public:
  MeshBuilder(const MeshImport& import, int32_t row, std::vector<Member>* pictures, std::vector<std::string>* notes)
      : import_(import), row_(row), pictures_(pictures), notes_(notes), dir_(fs::path(import.file).parent_path()) {}

  // The model is taken by value because simplifying replaces the meshes' corner lists.
  std::optional<std::vector<std::vector<uint8_t>>> build(ImportedModel model, std::string* error) {
    content::VecPlan plan;
    plan.kind = row_;
    std::set<uint32_t> used;
    for (const ImportedMesh& m : model.meshes) {
      // Only materials of meshes with corners count, so a missing picture in a material nobody
      // uses does not stop the import.
      if (!m.corners.empty()) used.insert(m.material);
    }
    if (used.empty()) {
      *error = import_.file + ": holds no triangles";
      return std::nullopt;
    }
    // Unused materials are still added, without a picture, so that the meshes' material indexes
    // keep their meaning. A model without materials gets one default.
    for (uint32_t i = 0; i < std::max<std::size_t>(model.materials.size(), 1); i++) {
      ImportedMaterial none;
      const ImportedMaterial& m = i < model.materials.size() ? model.materials[i] : none;
      std::string picture;
      if (used.count(i) != 0 && !materialPicture(model, m, &picture, error)) return std::nullopt;
      plan.materials.push_back(material(m, picture));
    }
    // An ambient given with the import replaces that of every material, so one warning without a
    // material name covers them all.
    if (import_.ambient && *import_.ambient >= kAmbientWarning) ambientWarning(*import_.ambient, "");
    if (!import_.ambient) {
      for (uint32_t i : used) {
        if (plan.materials[i].ambient >= kAmbientWarning && i < model.materials.size())
          ambientWarning(plan.materials[i].ambient, model.materials[i].name);
      }
    }
    // Counted before any mesh is added, because simplify() shrinks the corner lists and each
    // mesh's share is taken from the original total.
    std::size_t total = 0;
    for (const ImportedMesh& m : model.meshes) total += m.corners.size() / 3;
    for (ImportedMesh& m : model.meshes) addMesh(m, total, &plan);
    if (import_.maxFaces > 0 && uint64_t(import_.maxFaces) < total) {
      notes_->push_back(import_.file + ": simplified from " + std::to_string(total) + " to " +
                        std::to_string(simplifiedFaces_) + " faces");
    }
    if (clamped_ > 0) {
      notes_->push_back(import_.file + ": " + std::to_string(clamped_) +
                        " faces that repeat their picture too often (more than " + std::to_string(kMostRepeats) +
                        " times, or beyond " + std::to_string(kMostCutFaces) +
                        " faces made by cuts) have their texture coordinates clamped");
    }
    // Can still happen after the first check: a corner list shorter than three makes no face, and
    // cutting leaves out slivers.
    if (plan.faces.empty()) {
      *error = import_.file + ": holds no triangles";
      return std::nullopt;
    }
    if (drawerNeedsPicture(row_)) {
      // Goes by faces, so a material without any is not blamed. A named picture that could not be
      // had has already failed in materialPicture(); what is caught here is a material that names
      // none.
      for (const content::VecFace& f : plan.faces) {
        if (!plan.materials[std::size_t(f.material)].pictures[0].empty()) continue;
        std::string name =
            std::size_t(f.material) < model.materials.size() ? model.materials[std::size_t(f.material)].name : "";
        *error = "the " + import_.drawer + " drawer needs a picture, and " + import_.file + " gives material \"" +
                 name + "\" none (give it a base colour or diffuse picture, or choose a drawer such as \"flat\")";
        return std::nullopt;
      }
    }
    return pieces(plan);
  }

 private:
  void ambientWarning(float ambient, const std::string& material) {
    notes_->push_back("warning: " + import_.file + (material.empty() ? "" : ": material \"" + material + "\"") +
                      ": ambient " + std::to_string(ambient).substr(0, 4) +
                      " leaves the lighting next to nothing to show (faces are drawn near full light; "
                      "give \"ambient\" to set it)");
  }

  // The member name of a material's picture, converted once; "" when it has
  // none, or when it cannot be found under a drawer that needs none.
  bool materialPicture(const ImportedModel& model, const ImportedMaterial& m, std::string* name, std::string* error) {
    name->clear();
    int32_t embedded = m.embedded;
    // "*3" is assimp's way of naming embedded texture 3. It counts only if the rest is a whole
    // number below the number of textures; otherwise it is looked for as a file name.
    if (embedded < 0 && m.picture.size() > 1 && m.picture[0] == '*') {
      char* end = nullptr;
      long n = std::strtol(m.picture.c_str() + 1, &end, 10);
      if (*end == 0 && n >= 0 && std::size_t(n) < model.textures.size()) embedded = int32_t(n);
    }
    if (embedded < 0 && m.picture.empty()) return true;
    // The folder is joined directly to the stem, so a given pictureDir has to end with its own
    // separator.
    std::string folder = import_.pictureDir.empty() ? "x:\\maps\\" : import_.pictureDir;
    std::string stem, label;
    fs::path file;
    if (embedded >= 0) {
      // The model's name and the index make the member name: picture 2 of car.glb becomes
      // X:\MAPS\CAR_2 in the default folder.
      stem = upper(folder + fs::path(import_.file).stem().string() + "_" + std::to_string(embedded));
      label = import_.file + ": embedded picture " + std::to_string(embedded);
    } else {
      std::vector<std::string> looked;
      file = findPicture(m.picture, dir_, &looked);
      if (file.empty()) {
        std::string places;
        for (const std::string& p : looked) places += (places.empty() ? "" : ", ") + p;
        std::string what = import_.file + ": material \"" + m.name + "\" names the picture \"" + m.picture +
                           "\", which is not at " + (places.empty() ? "any place" : places);
        if (drawerNeedsPicture(row_)) {
          *error = what;
          return false;
        }
        // The name stays empty, so material() gives kind 0 and the model is still imported.
        notes_->push_back("warning: " + what + " (the " + import_.drawer + " drawer draws without it)");
        return true;
      }
      stem = upper(folder + file.stem().string());
      label = file.string();
    }
    // A picture already in the list, from this import or an earlier one sharing the list, is used
    // again by its member name. The stem has no extension yet, so both are tried.
    for (const Member& p : *pictures_) {
      if (p.name == stem + ".TGA" || p.name == stem + ".JPG") return *name = p.name, true;
    }
    int w = 0, h = 0;
    std::vector<uint32_t> texels;
    bool read = embedded >= 0 ? embeddedTexels(model.textures[std::size_t(embedded)], label, &w, &h, &texels, error)
                              : readPictureFile(file.string(), &w, &h, &texels, error);
    if (!read) {
      if (drawerNeedsPicture(row_)) return false;
      notes_->push_back("warning: " + *error + " (the " + import_.drawer + " drawer draws without it)");
      // The message has become a note. It is cleared because returning true means success to the
      // caller.
      error->clear();
      return true;
    }
    std::vector<uint8_t> bytes;
    std::string notice;
    // Failing here ends the import under any drawer, unlike a picture that cannot be found or
    // read.
    if (!pictureMember(stem, label, w, h, texels, name, &bytes, &notice)) {
      *error = label + ": cannot be made small enough for one member";
      return false;
    }
    if (!notice.empty()) notes_->push_back(notice);
    pictures_->push_back({*name, std::move(bytes)});
    return true;
  }

  // The file's own values come first and those given with the import are written over them, so the
  // order of the two groups matters. Only the file's values are clamped here.
  content::VecMaterial material(const ImportedMaterial& m, const std::string& picture) {
    content::VecMaterial v;
    v.kind = pictureKind(row_, !picture.empty());
    if (m.hasColour) {
      for (int c = 0; c < 3; c++) v.colour[c] = std::clamp(m.colour[c], 0.0f, 1.0f);
    }
    // A material has one ambient number, so the three channels are averaged: 0.2, 0.3 and 0.4 give
    // 0.3.
    if (m.hasAmbient) v.ambient = std::clamp((m.ambient[0] + m.ambient[1] + m.ambient[2]) / 3.0f, 0.0f, 1.0f);
    // Opacity is turned round: 0.25 becomes a transparency of 0.75.
    if (m.hasOpacity) v.transparency = std::clamp(1.0f - m.opacity, 0.0f, 1.0f);
    if (import_.colour) {
      for (int c = 0; c < 3; c++) v.colour[c] = (*import_.colour)[std::size_t(c)];
    }
    if (import_.ambient) v.ambient = *import_.ambient;
    if (import_.diffuse) v.diffuse = *import_.diffuse;
    if (import_.transparency) v.transparency = *import_.transparency;
    v.pictures = {picture, picture, picture};
    return v;
  }

  // meshoptimizer's simplifier, to this mesh's share of the faces asked for.
  void simplify(ImportedMesh& m, std::size_t total) {
    std::size_t faces = m.corners.size() / 3;
    // The limit holds for the whole model, so a total at or below it leaves every mesh as it is.
    // The faces are still counted for the note in build().
    if (import_.maxFaces <= 0 || uint64_t(import_.maxFaces) >= total || faces == 0) {
      simplifiedFaces_ += faces;
      return;
    }
    // With 1000 faces asked for out of 4000, a mesh of 600 gets 150. The share is at least one
    // face, so a tiny mesh does not vanish, and many tiny meshes can push the sum above the limit.
    std::size_t target = std::max<std::size_t>(1, std::size_t(double(import_.maxFaces) * double(faces) / double(total)));
    std::vector<unsigned> out(m.corners.size());
    // Sizes are in indexes, three to a face, and 12 is the stride in bytes of three floats. The
    // error limit of 0.02 can stop the simplifier well above the target.
    std::size_t n = meshopt_simplify(out.data(), m.corners.data(), m.corners.size(), m.points.data(),
                                     m.points.size() / 3, 12, target * 3, 0.02f, 0, nullptr);
    // More than one and a half times the target, over 675 indexes for 150 faces, is too far off.
    // The sloppy variant starts again from the original corners and ignores the mesh's connections
    // to get closer.
    if (n > target * 3 * 3 / 2) {
      n = meshopt_simplifySloppy(out.data(), m.corners.data(), m.corners.size(), m.points.data(),
                                 m.points.size() / 3, 12, target * 3, 1.0f, nullptr);
    }
    // If nothing is left, the mesh keeps its original corners.
    if (n >= 3) {
      out.resize(n);
      m.corners = std::move(out);
    }
    simplifiedFaces_ += m.corners.size() / 3;
  }

  void addMesh(ImportedMesh& m, std::size_t total, content::VecPlan* plan) {
    simplify(m, total);
    // Each mesh numbers its points from 0. The base is read before they are added, and from the
    // plan itself, because cuts in earlier meshes have added vertices too.
    int32_t base = int32_t(plan->vertices.size());
    // Right-handed files become left-handed by turning z around. The mirror
    // turns each face's normal inwards, so two corners swap places to give
    // our back-face test its outward normals again; a piece placed by a
    // mirroring transform, or a file wound the other way, is already turned
    // once more.
    float s = float(import_.scale);
    std::size_t points = m.points.size() / 3;
    for (std::size_t v = 0; v < points; v++) {
      plan->vertices.push_back(
          {m.points[3 * v] * s, m.points[3 * v + 1] * s, -m.points[3 * v + 2] * s});
    }
    // Two corners swap when mirrored and flip are equal. Exactly one of them being set means the
    // face is already turned, and a second swap would undo that.
    bool swap = !(m.mirrored != import_.flip);
    // An index past the end falls on the last material, which is also how a model without
    // materials reaches its default.
    int32_t material = std::min<int32_t>(int32_t(m.material), int32_t(plan->materials.size()) - 1);
    bool textured = !plan->materials[std::size_t(material)].pictures[0].empty();
    for (std::size_t f = 0; f + 2 < m.corners.size(); f += 3) {
      Corner c[3];
      for (int k = 0; k < 3; k++) {
        uint32_t i = m.corners[f + std::size_t(k)];
        c[k].vertex = base + int32_t(i);
        c[k].u = m.uvs.empty() ? 0.0f : m.uvs[2 * i];
        c[k].v = m.uvs.empty() ? 0.0f : m.uvs[2 * i + 1];
      }
      // Whole corners are swapped, so the texture coordinates stay with their vertices.
      if (swap) std::swap(c[1], c[2]);
      // Without a picture nothing repeats, so cutting would only add faces.
      if (import_.clampUV || !textured) {
        addFace(c, material, plan);
      } else {
        addCut(c, material, plan);
      }
    }
  }

  struct Corner {
    int32_t vertex;
    float u, v;
  };

  void addFace(const Corner c[3], int32_t material, content::VecPlan* plan) {
    content::VecFace out{};
    out.a = c[0].vertex, out.b = c[1].vertex, out.c = c[2].vertex;
    for (int k = 0; k < 3; k++) {
      // Pieces from addCut() already lie in 0 to 1 apart from rounding. For other faces this clamp
      // really moves the coordinates.
      out.uv[2 * k] = std::clamp(c[k].u, 0.0f, 1.0f);
      out.uv[2 * k + 1] = std::clamp(c[k].v, 0.0f, 1.0f);
    }
    out.material = material;
    plan->faces.push_back(out);
  }

  // A face cut at every edge of the repeated picture that crosses it, each
  // piece moved by whole pictures to map inside 0...1.
  void addCut(const Corner c[3], int32_t material, content::VecPlan* plan) {
    float lo[2] = {c[0].u, c[0].v}, hi[2] = {c[0].u, c[0].v};
    for (int k = 1; k < 3; k++) {
      lo[0] = std::min(lo[0], c[k].u), hi[0] = std::max(hi[0], c[k].u);
      lo[1] = std::min(lo[1], c[k].v), hi[1] = std::max(hi[1], c[k].v);
    }
    // The pictures the face spans; a face on a picture's edge stays in the
    // picture it closes.
    double u0 = std::floor(lo[0]), v0 = std::floor(lo[1]);
    // A u from 0.25 to 2.5 gives u0 = 0 and u1 = 3, three pictures wide.
    double u1 = std::ceil(hi[0]), v1 = std::ceil(hi[1]);
    // If all three corners have u = 1, floor and ceil are both 1 and the span would be empty.
    // Moving u0 to 0 maps the face to the far edge, u = 1, of the picture before.
    if (u1 == u0) u0 -= 1;
    if (v1 == v0) v0 -= 1;
    // Inside one picture a shift is enough and no vertices are added: 3.2 to 3.9 becomes 0.2 to
    // 0.9.
    if (u1 - u0 == 1 && v1 - v0 == 1) {
      Corner moved[3] = {c[0], c[1], c[2]};
      for (Corner& m : moved) m.u = float(m.u - u0), m.v = float(m.v - v0);
      return addFace(moved, material, plan);
    }
    // The face count is tested before cutting, so the last face cut may still carry the plan past
    // the limit.
    if (u1 - u0 > kMostRepeats || v1 - v0 > kMostRepeats || plan->faces.size() >= kMostCutFaces) {
      clamped_++;
      return addFace(c, material, plan);
    }
    struct Point {
      double p[3], u, v;
      int32_t vertex;  // -1 for a point made by a cut
    };
    // The positions are copied, because the vertices pushed below can move the plan's storage and
    // would invalidate references into it.
    std::vector<Point> face;
    for (int k = 0; k < 3; k++) {
      const content::VecVertex& x = plan->vertices[std::size_t(c[k].vertex)];
      face.push_back({{x.x, x.y, x.z}, c[k].u, c[k].v, c[k].vertex});
    }
    // Keeps the part of the polygon where (axis value) * sign >= limit * sign.
    auto clip = [](const std::vector<Point>& in, bool vAxis, double limit, bool below) {
      std::vector<Point> out;
      // A point on the limit is inside for either direction, so neighbouring cells both keep the
      // edge they share.
      auto inside = [&](const Point& q) { return below ? (vAxis ? q.v : q.u) <= limit : (vAxis ? q.v : q.u) >= limit; };
      for (std::size_t i = 0; i < in.size(); i++) {
        const Point& a = in[i];
        const Point& b = in[(i + 1) % in.size()];
        bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        // One end is inside and the other is not, so ta and tb differ and the division is defined.
        // From 0.5 to 1.5 with the limit 1, t is 0.5.
        if (ia != ib) {
          double ta = vAxis ? a.v : a.u, tb = vAxis ? b.v : b.u;
          double t = (limit - ta) / (tb - ta);
          Point q;
          for (int k = 0; k < 3; k++) q.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t;
          // On the cut axis the limit itself is stored, so rounding cannot push the new point over
          // the edge.
          q.u = vAxis ? a.u + (b.u - a.u) * t : limit;
          q.v = vAxis ? limit : a.v + (b.v - a.v) * t;
          q.vertex = -1;
          out.push_back(q);
        }
      }
      return out;
    };
    // Each column of pictures is clipped out first and then divided into rows, so the rows work on
    // what is left in that column.
    for (double cu = u0; cu < u1; cu++) {
      std::vector<Point> column = clip(clip(face, false, cu, false), false, cu + 1, true);
      if (column.size() < 3) continue;
      for (double cv = v0; cv < v1; cv++) {
        std::vector<Point> cell = clip(clip(column, true, cv, false), true, cv + 1, true);
        if (cell.size() < 3) continue;
        std::vector<Corner> corners;
        for (const Point& q : cell) {
          int32_t vertex = q.vertex;
          if (vertex < 0) {
            // Only corners of the original face keep their index. Points made by cuts become new
            // vertices in each cell, so cells do not share them.
            vertex = int32_t(plan->vertices.size());
            plan->vertices.push_back({float(q.p[0]), float(q.p[1]), float(q.p[2])});
          }
          corners.push_back({vertex, float(q.u - cu), float(q.v - cv)});
        }
        // A triangle clipped by straight edges stays convex, so a fan from the first corner covers
        // it: five corners make three triangles.
        for (std::size_t k = 1; k + 1 < corners.size(); k++) {
          Corner t[3] = {corners[0], corners[k], corners[k + 1]};
          // A sliver with no area at the picture's edge is left out.
          double du1 = t[1].u - t[0].u, dv1 = t[1].v - t[0].v, du2 = t[2].u - t[0].u, dv2 = t[2].v - t[0].v;
          if (std::fabs(du1 * dv2 - dv1 * du2) < 1e-12) continue;
          addFace(t, material, plan);
        }
      }
    }
  }

  // The plan as one VEC file, or as pieces that each fit one member.
  std::vector<std::vector<uint8_t>> pieces(const content::VecPlan& plan) {
    std::vector<uint8_t> whole = content::writeVec(plan);
    if (whole.size() <= kPakUnpackBufferSize) return {whole};
    // Each face brings at most three vertices of 12 bytes and 40 bytes of
    // its own.
    std::size_t room = kPakUnpackBufferSize - 65536 - plan.materials.size() * 1024;
    std::size_t perPiece = room / (40 + 36);
    std::vector<std::vector<uint8_t>> out;
    for (std::size_t first = 0; first < plan.faces.size(); first += perPiece) {
      content::VecPlan piece;
      piece.kind = plan.kind;
      // Every piece carries all materials, so the faces' material indexes need no renumbering.
      piece.materials = plan.materials;
      std::map<int32_t, int32_t> renumber;
      // Gives a vertex its number within this piece and copies it on first use: faces (7, 9, 12)
      // and (9, 12, 15) become (0, 1, 2) and (1, 2, 3). A vertex used by two pieces is copied into
      // both.
      auto vertex = [&](int32_t v) {
        auto it = renumber.find(v);
        if (it != renumber.end()) return it->second;
        int32_t n = int32_t(piece.vertices.size());
        piece.vertices.push_back(plan.vertices[std::size_t(v)]);
        renumber[v] = n;
        return n;
      };
      for (std::size_t f = first; f < std::min(plan.faces.size(), first + perPiece); f++) {
        content::VecFace face = plan.faces[f];
        face.a = vertex(face.a), face.b = vertex(face.b), face.c = vertex(face.c);
        piece.faces.push_back(face);
      }
      out.push_back(content::writeVec(piece));
    }
    notes_->push_back(import_.file + ": " + std::to_string(plan.faces.size()) +
                      " faces are too many for one member, made " + std::to_string(out.size()) + " pieces");
    return out;
  }

  // Held by reference, so the MeshImport has to outlive the builder; both callers finish the build
  // within one statement.
  const MeshImport& import_;
  int32_t row_;
  std::vector<Member>* pictures_;
  std::vector<std::string>* notes_;
  fs::path dir_;
  std::size_t simplifiedFaces_ = 0;
  std::size_t clamped_ = 0;
};

}  // namespace

// The match is exact, letter case included, and 0 means there is no such drawer.
int32_t drawerRow(const std::string& name) {
  for (const DrawerName& d : kDrawers) {
    if (name == d.name) return d.row;
  }
  return 0;
}

std::vector<std::string> drawerNames() {
  std::vector<std::string> names;
  for (const DrawerName& d : kDrawers) names.emplace_back(d.name);
  return names;
}

bool drawerNeedsPicture(int32_t row) { return VEC_IsTexturedKind(row); }

// Without a picture the kind is 0 for every row, glass included; with one it is 5 for row 21 and 1
// for the rest.
int8_t pictureKind(int32_t row, bool picture) { return !picture ? 0 : row == 21 ? 5 : 1; }

std::optional<std::vector<std::vector<uint8_t>>> importMesh(const MeshImport& import, std::string* error,
                                                            std::vector<Member>* pictures,
                                                            std::vector<std::string>* notes) {
  int32_t row = drawerRow(import.drawer);
  // Tested before the model is loaded, so a misspelt drawer fails without importing the file.
  if (row == 0) {
    std::string list;
    for (const std::string& n : drawerNames()) list += (list.empty() ? "" : ", ") + n;
    *error = "drawer \"" + import.drawer + "\": expected one of " + list;
    return std::nullopt;
  }
  ImportedModel model;
  if (!importModel(import.file, &model, error, import.limits)) return std::nullopt;
  return MeshBuilder(import, row, pictures, notes).build(std::move(model), error);
}

// For a model already in memory. build() works on a copy, so the same model can be used again with
// another drawer. The file name is not opened here; it serves for messages, for embedded pictures'
// names and for the folder in which pictures are sought.
std::optional<std::vector<std::vector<uint8_t>>> meshFromModel(const ImportedModel& model, const MeshImport& import,
                                                               std::string* error, std::vector<Member>* pictures,
                                                               std::vector<std::string>* notes) {
  int32_t row = drawerRow(import.drawer);
  if (row == 0) {
    *error = "drawer \"" + import.drawer + "\": unknown";
    return std::nullopt;
  }
  return MeshBuilder(import, row, pictures, notes).build(model, error);
}

}  // namespace vvz::describe
