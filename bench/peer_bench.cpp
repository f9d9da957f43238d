// The whole-frame benchmark's scene drawn side by side by our renderer and by
// Mesa's off-screen library (OSMesa, llvmpipe): the faces as our drawers and
// sort leave them (their screen-space corners, texture coordinates, pictures
// and light), cleared and drawn with a depth test and, where our faces blend,
// blending. Both rates and their ratio per size and thread count, as a table
// and as JSON (--json).
//
//   build/bench/peer_bench [--json] [--seconds S]
//
// Each measurement runs in its own process, as llvmpipe reads LP_NUM_THREADS
// once. Mesa's side is the same work, not the same picture: glass becomes a
// blended textured face, and GL's rasterization rules differ from ours at
// the edges.

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/canvas_setup.h"
#include "engine/bands.h"
#include "engine/commands.h"
#include "engine/messages.h"
#include "render/facequeue.h"
#include "render/raster.h"
#include "render/scene_fixture.h"
#include "runtime/scene_frame.h"
#include "scene/scn.h"

namespace {

// One face as GL draws it: its state and three corners.
struct GlVertex {
  float x, y, z, w;  // clip coordinates
  float s, t;
  uint8_t rgba[4];
};
struct Batch {
  int32_t kind;
  const VEC_Material* material;  // its texture
  int32_t first, count;          // vertices
};

// Faces that blend keep our draw order; opaque ones, whose order the depth
// test makes free, are grouped by kind and picture, as a GL program would.
struct Recorded {
  int32_t kind;
  const VEC_Material* material;
  GlVertex corners[3];
};
std::vector<Recorded> recorded;
std::vector<GlVertex> vertices;
std::vector<Batch> batches;

bool blends(int32_t kind) {
  return kind == kFaceTintBlend || kind == kFaceGlass || kind == kFaceBlendTexture || kind == kFaceAddTexture;
}

// The vertex list and its batches from the recorded faces.
void makeBatches() {
  std::vector<Recorded> opaque, blended;
  for (const Recorded& r : recorded) (blends(r.kind) ? blended : opaque).push_back(r);
  std::stable_sort(opaque.begin(), opaque.end(), [](const Recorded& a, const Recorded& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.material->texels < b.material->texels;
  });
  for (const std::vector<Recorded>* list : {&opaque, &blended}) {
    for (const Recorded& r : *list) {
      if (batches.empty() || batches.back().kind != r.kind || batches.back().material->texels != r.material->texels)
        batches.push_back({r.kind, r.material, int32_t(vertices.size()), 0});
      vertices.insert(vertices.end(), r.corners, r.corners + 3);
      batches.back().count += 3;
    }
  }
}
int32_t width, height;

uint8_t byteOf(double v) { return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0 + 0.5); }
double lit(const VEC_Material* m, float s) { return double(s) * m->diffuse + m->ambient; }

// The filler entries' stand-in for one run: every face's triangles (clipped
// as ours clip them) into the vertex list, in draw order.
void recordFace() {
  const auto* face = reinterpret_cast<const VEC_Face*>(CurrentFace);
  const int32_t kind = CurrentFace->kind;
  const VEC_Material* m = face->material;
  if (kind < 1 || kind > kFaceKindCount || m == nullptr) return;
  const double t = m->transparency < 0 ? 0 : m->transparency > 1 ? 1 : m->transparency;
  uint8_t c[4] = {255, 255, 255, 255};
  for (int k = 0; k < 3; k++) {
    if (kind == kFaceLitTexture || kind == kFaceAffineLitTexture || kind == kFaceFlat || kind == kFaceTintBlend ||
        kind == kFaceBlendTexture)
      c[k] = byteOf(lit(m, face->shade[k]) * (kind == kFaceFlat || kind == kFaceTintBlend ? m->colour[k] : 1.0));
    if (kind == kFaceAddTexture) c[k] = byteOf(double(face->shade[k]) * (1.0 - t));
  }
  c[3] = byteOf(1.0 - t);
  const bool affine = kind == kFaceAffineTexture || kind == kFaceAffineLitTexture;
  auto add = [&](ScreenVertex* const* corners, const float* uv) {
    Recorded r{kind, m, {}};
    for (int k = 0; k < 3; k++) {
      const ScreenVertex* v = corners[k];
      const float w = affine ? 1.0f : 1.0f / v->invZ;
      GlVertex g;
      g.x = float(((v->sx + 0.5) / width * 2.0 - 1.0) * w);
      g.y = float(((height - (v->sy + 0.5)) / height * 2.0 - 1.0) * w);
      g.z = float((1.0 - 2.0 * v->invZ) * w);
      g.w = w;
      g.s = float((uv[2 * k] + 0.5) / m->textureWidth);
      g.t = float((uv[2 * k + 1] + 0.5) / m->textureHeight);
      std::memcpy(g.rgba, c, 4);
      r.corners[k] = g;
    }
    recorded.push_back(r);
  };
  if (face->behindCount == 0) return add(face->corners, face->uv);
  static ClipWorkspace work;
  const int made = RND_ClipFace(face, &work);
  if (made == 2) add(work.faces[1].corners, work.faces[1].uv);
  if (made >= 1) add(work.faces[0].corners, work.faces[0].uv);
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Frames per second of draw(), run for at least `seconds` and 10 frames.
template <class Draw>
double rateOf(double seconds, Draw&& draw) {
  draw();
  int frames = 0;
  const auto start = std::chrono::steady_clock::now();
  while (frames < 10 || secondsSince(start) < seconds) {
    draw();
    frames++;
  }
  return frames / secondsSince(start);
}

double oursRate(double seconds) {
  return rateOf(seconds, [&] {
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    auto* colour = reinterpret_cast<unsigned char*>(TheCanvas.frameBuffer);
    auto* depth = reinterpret_cast<unsigned char*>(TheCanvas.depthBuffer);
    BND_Split(bytes, 4096, [&](std::size_t a, std::size_t b) {
      std::memset(colour + a, 0, b - a);
      std::memset(depth + a, 0, b - a);
    });
    GlassFlag = 1;
    FQ_Draw();
  });
}

double mesaRate(double seconds) {
  OSMesaContext gl = OSMesaCreateContextExt(OSMESA_BGRA, 32, 0, 0, nullptr);
  std::vector<uint32_t> buffer(std::size_t(width) * std::size_t(height));
  if (gl == nullptr || !OSMesaMakeCurrent(gl, buffer.data(), GL_UNSIGNED_BYTE, width, height)) return 0;
  // One GL texture per material picture.
  std::vector<GLuint> names(batches.size());
  std::vector<const VEC_Material*> uploaded;
  std::vector<GLuint> uploadedNames;
  for (std::size_t i = 0; i < batches.size(); i++) {
    const VEC_Material* m = batches[i].material;
    std::size_t j = 0;
    while (j < uploaded.size() && uploaded[j]->texels != m->texels) j++;
    if (j == uploaded.size()) {
      GLuint name;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m->textureWidth, m->textureHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                   m->texels);
      uploaded.push_back(m);
      uploadedNames.push_back(name);
    }
    names[i] = uploadedNames[j];
  }
  glViewport(0, 0, width, height);
  glEnable(GL_DEPTH_TEST);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(4, GL_FLOAT, sizeof(GlVertex), &vertices[0].x);
  glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), &vertices[0].s);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlVertex), vertices[0].rgba);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const double rate = rateOf(seconds, [&] {
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (std::size_t i = 0; i < batches.size(); i++) {
      const int32_t kind = batches[i].kind;
      const bool textured = kind != kFaceFlat && kind != kFaceTintBlend;
      const bool blended = blends(kind);
      if (textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, names[i]);
      } else {
        glDisable(GL_TEXTURE_2D);
      }
      glDepthMask(blended ? GL_FALSE : GL_TRUE);
      glDepthFunc(kind == kFaceAffineTexture || kind == kFaceBlendTexture || kind == kFaceAddTexture ? GL_LEQUAL
                                                                                                     : GL_LESS);
      if (blended) {
        glEnable(GL_BLEND);
        if (kind == kFaceAddTexture)
          glBlendFunc(GL_ONE, GL_ONE);
        else
          glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      } else {
        glDisable(GL_BLEND);
      }
      glDrawArrays(GL_TRIANGLES, batches[i].first, batches[i].count);
    }
    glFinish();
  });
  OSMesaDestroyContext(gl);
  return rate;
}

// One size and thread count, in this process: the scene set up, one frame's
// faces recorded, then both renderers timed. Writes "ours mesa" to out.
bool measure(int32_t w, int32_t h, int32_t threads, double seconds, FILE* out) {
  width = w;
  height = h;
  InitMessages();
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("vvz-peer-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  vvz::fixture::Content content;
  vvz::content::ScnPlan plan = vvz::fixture::mixedScene(content);
  content.add("X:\\BENCH\\FRAME.SCN", vvz::content::writeScn(plan));
  SCN_Scene* scene =
      content.writeArchive(folder, folder + "/frame.pak") ? SCN_LoadFile("X:\\BENCH\\FRAME.SCN") : nullptr;
  std::filesystem::remove_all(folder);
  if (scene == nullptr) return false;
  DisplayOptions display;
  display.kind = DisplayKind::Headless;
  display.keepFrames = false;
  DSP_Configure(display);
  SCN_InstallFrameCommands();
  TheCanvas.width = w;
  TheCanvas.height = h;
  if (!CNV_Setup()) return false;
  SceneFrame frame;
  SCN_BuildFrame(frame, *scene, false);
  scene->startTime = 0;
  // The drawers and the sort run once; the draw pass records the faces, on
  // one thread.
  Routine fillers[kFaceKindCount + 2];
  for (int k = 1; k <= kFaceKindCount + 1; k++) {
    fillers[k] = CommandTable[fillerRow(k)];
    CommandTable[fillerRow(k)] = recordFace;
  }
  SCN_RunFrameAtTime(frame, 65536 / 3);
  for (int k = 1; k <= kFaceKindCount + 1; k++) CommandTable[fillerRow(k)] = fillers[k];
  BND_SetThreads(threads);
  makeBatches();
  const double ours = oursRate(seconds);
  const double mesa = mesaRate(seconds);
  std::fprintf(out, "%.3f %.3f %zu %zu\n", ours, mesa, vertices.size() / 3, batches.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  double seconds = 1.0;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--one") == 0 && i + 3 < argc) {
      // One measurement in this process: --one W H THREADS.
      return measure(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), seconds, stdout) ? 0 : 1;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: peer_bench [--json] [--seconds S]\n");
      return 2;
    }
  }
  struct Size {
    int32_t w, h;
  };
  const Size sizes[] = {{320, 240}, {1280, 960}, {3840, 2160}};
  const int32_t cores = BND_Cores();
  const int32_t threadCounts[] = {1, cores};
  std::string rows;
  if (!json)
    std::printf("%-10s %7s %12s %12s %8s %7s %7s\n", "size", "threads", "ours fps", "mesa fps", "ratio", "tris",
                "draws");
  for (const Size& s : sizes) {
    for (int32_t threads : threadCounts) {
      int fds[2];
      if (pipe(fds) != 0) return 1;
      const pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        FILE* out = fdopen(fds[1], "w");
        const bool ok = measure(s.w, s.h, threads, seconds, out);
        std::fclose(out);
        BND_SetThreads(1);
        _exit(ok ? 0 : 1);
      }
      close(fds[1]);
      char line[128] = {};
      FILE* in = fdopen(fds[0], "r");
      const bool got = std::fgets(line, sizeof line, in) != nullptr;
      std::fclose(in);
      int status = 0;
      waitpid(child, &status, 0);
      double ours = 0, mesa = 0;
      long tris = 0, draws = 0;
      if (!got || std::sscanf(line, "%lf %lf %ld %ld", &ours, &mesa, &tris, &draws) != 4) {
        std::fprintf(stderr, "peer_bench: %dx%d with %d threads failed\n", s.w, s.h, threads);
        return 1;
      }
      const double ratio = mesa > 0 ? ours / mesa : 0;
      char size[32];
      std::snprintf(size, sizeof size, "%dx%d", s.w, s.h);
      if (!json) {
        std::printf("%-10s %7d %12.1f %12.1f %8.2f %7ld %7ld\n", size, threads, ours, mesa, ratio, tris, draws);
        std::fflush(stdout);
      }
      char row[256];
      std::snprintf(row, sizeof row,
                    "%s{\"size\":\"%s\",\"threads\":%d,\"oursFps\":%.1f,\"mesaFps\":%.1f,\"ratio\":%.3f,"
                    "\"triangles\":%ld,\"glDraws\":%ld}",
                    rows.empty() ? "" : ",", size, threads, ours, mesa, ratio, tris, draws);
      rows += row;
    }
  }
  if (json) std::printf("{\"cores\":%d,\"runs\":[%s]}\n", cores, rows.c_str());
  return 0;
}
