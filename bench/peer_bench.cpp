// The whole-frame benchmark's scene, twelve tori, drawn side by side by our
// renderer and by Mesa's off-screen library (OSMesa, llvmpipe), in two forms:
//
// - fair: as a GL program draws it. Each torus is one display list made once
//   (its triangles with normals and texture coordinates in object space), one
//   call per torus a frame with its matrix; Mesa transforms and lights the
//   vertices (a distant and a point light). The opaque tori go first, sorted
//   by state (kind, then picture); the blended ones follow, back to front by
//   their centres. Our side is the whole frame: clear, the scene and the
//   drawers (transform, light, culling, clipping), the sort and the fillers,
//   and its frame time is split into these four.
// - queue order (as before): the faces as our drawers and sort leave them,
//   handed to Mesa already transformed and lit, one draw per run of faces of
//   one kind and picture in our queue's order; our side the clear and the
//   fillers only.
//
// Both rates and their ratio per size and thread count, as a table and as
// JSON (--json).
//
//   build/bench/peer_bench [--json] [--seconds S]
//
// Each measurement runs in its own process, as llvmpipe reads LP_NUM_THREADS
// once. Mesa's side is the same work, not the same picture: glass becomes a
// blended textured face, Mesa's lighting is GL's, and GL's rasterization
// rules differ from ours at the edges.

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <sched.h>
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
#include "mixed_scene.h"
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

// Our whole frame, split: the sort and the draw entries timed on their own,
// the rest of the frame's Timeline (the scene, lights and drawers) as the
// remainder.
struct Split {
  double clear = 0, drawers = 0, sort = 0, fill = 0;
};
Split split;
Routine sortRoutine, drawRoutine;
void timedSort() {
  const auto t = std::chrono::steady_clock::now();
  sortRoutine();
  split.sort += secondsSince(t);
}
void timedDraw() {
  const auto t = std::chrono::steady_clock::now();
  drawRoutine();
  split.fill += secondsSince(t);
}

double oursWholeRate(double seconds, SceneFrame& frame, int32_t at, Split& out) {
  sortRoutine = CommandTable[kCmdFaceSort];
  drawRoutine = CommandTable[kCmdFaceDraw];
  CommandTable[kCmdFaceSort] = timedSort;
  CommandTable[kCmdFaceDraw] = timedDraw;
  double total = 0;
  int frames = 0;
  const double rate = rateOf(seconds, [&] {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    auto* colour = reinterpret_cast<unsigned char*>(TheCanvas.frameBuffer);
    auto* depth = reinterpret_cast<unsigned char*>(TheCanvas.depthBuffer);
    BND_Split(bytes, 4096, [&](std::size_t a, std::size_t b) {
      std::memset(colour + a, 0, b - a);
      std::memset(depth + a, 0, b - a);
    });
    split.clear += secondsSince(t0);
    GlassFlag = 1;
    SCN_RunFrameAtTime(frame, at);
    total += secondsSince(t0);
    frames++;
  });
  CommandTable[kCmdFaceSort] = sortRoutine;
  CommandTable[kCmdFaceDraw] = drawRoutine;
  // Per frame, in milliseconds (the first, untimed frame included in both).
  out.clear = 1000 * split.clear / frames;
  out.sort = 1000 * split.sort / frames;
  out.fill = 1000 * split.fill / frames;
  out.drawers = 1000 * total / frames - out.clear - out.sort - out.fill;
  return rate;
}

// One torus as GL draws it: a display list and its state.
struct GlObject {
  const VEC_Object* object;
  int32_t kind;
  const VEC_Material* material;
  GLuint list;
};

// The fair form: every object one display list, drawn with its matrix.
double mesaFairRate(double seconds, const SCN_Scene& scene) {
  OSMesaContext gl = OSMesaCreateContextExt(OSMESA_BGRA, 32, 0, 0, nullptr);
  std::vector<uint32_t> buffer(std::size_t(width) * std::size_t(height));
  if (gl == nullptr || !OSMesaMakeCurrent(gl, buffer.data(), GL_UNSIGNED_BYTE, width, height)) return 0;
  // The kind of each material's faces, as the drawers gave them.
  auto kindOf = [&](const VEC_Material* m) {
    for (const Recorded& r : recorded)
      if (r.material == m) return r.kind;
    return int32_t(0);
  };
  // The screen's winding of a front face, from a face our drawers kept.
  GLenum front = GL_CCW;
  for (const Recorded& r : recorded) {
    const GlVertex* c = r.corners;
    if (c[0].w <= 0 || c[1].w <= 0 || c[2].w <= 0) continue;
    const double ax = c[0].x / c[0].w, ay = c[0].y / c[0].w, bx = c[1].x / c[1].w, by = c[1].y / c[1].w;
    const double cx = c[2].x / c[2].w, cy = c[2].y / c[2].w;
    front = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0 ? GL_CCW : GL_CW;
    break;
  }
  std::vector<GlObject> objects;
  std::vector<std::pair<const uint32_t*, GLuint>> textures;
  for (int32_t i = 0; i < scene.objectCount; i++) {
    const VEC_Object* o = scene.objects[i].object;
    if (o == nullptr || o->faceCount == 0 || o->materialCount == 0) continue;
    const VEC_Material* m = o->faces[0].material;
    const int32_t kind = kindOf(m);
    if (kind == 0 || m == nullptr) continue;
    std::vector<float> v, n, t;
    for (int32_t f = 0; f < o->faceCount; f++) {
      const VEC_Face& face = o->faces[f];
      for (int k = 0; k < 3; k++) {
        const ScreenVertex* c = face.corners[k];
        v.insert(v.end(), {c->ox, c->oy, c->oz});
        n.insert(n.end(), {c->nx, c->ny, c->nz});
        const int32_t tw = m->textureWidth > 0 ? m->textureWidth : 1, th = m->textureHeight > 0 ? m->textureHeight : 1;
        t.insert(t.end(), {(face.uv[2 * k] + 0.5f) / float(tw), (face.uv[2 * k + 1] + 0.5f) / float(th)});
      }
    }
    if (m->texels != nullptr &&
        std::none_of(textures.begin(), textures.end(), [&](const auto& e) { return e.first == m->texels; })) {
      GLuint name;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      // Our texels' fourth byte is no alpha: GL's is 1, so that the blends
      // take the material's.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, m->textureWidth, m->textureHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                   m->texels);
      textures.emplace_back(m->texels, name);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, v.data());
    glNormalPointer(GL_FLOAT, 0, n.data());
    glTexCoordPointer(2, GL_FLOAT, 0, t.data());
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(v.size() / 3));
    glEndList();
    objects.push_back({o, kind, m, list});
  }
  auto textureOf = [&](const VEC_Material* m) {
    for (const auto& e : textures)
      if (e.first == m->texels) return e.second;
    return GLuint(0);
  };
  // Opaque first, sorted by state; the blended after them.
  std::stable_sort(objects.begin(), objects.end(), [](const GlObject& a, const GlObject& b) {
    if (blends(a.kind) != blends(b.kind)) return !blends(a.kind);
    if (blends(a.kind)) return false;
    return a.kind != b.kind ? a.kind < b.kind : a.material->texels < b.material->texels;
  });
  // Our projection: camera space (x right, y down the screen's rows as
  // scaleY says, z ahead) to clip space.
  const float W = float(width), H = float(height);
  const float projection[16] = {2 * TheCanvas.scaleX / W, 0, 0, 0,
                                0, -2 * TheCanvas.scaleY / H, 0, 0,
                                (2 * TheCanvas.centreX + 1) / W - 1, 1 - (2 * TheCanvas.centreY + 1) / H, 1, 1,
                                0, 0, -2, 0};
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glFrontFace(front);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // A distant light and a point light, in eye space.
  glLoadIdentity();
  const float sun[4] = {0.3f, -0.5f, -0.8f, 0}, lamp[4] = {2, -2, 11, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightfv(GL_LIGHT1, GL_POSITION, lamp);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 1.0f / 30);
  auto matrixOf = [](const Matrix34& m, float out[16]) {
    for (int c = 0; c < 4; c++)
      for (int r = 0; r < 4; r++) out[4 * c + r] = r < 3 ? m.m[r][c] : (c == 3 ? 1.0f : 0.0f);
  };
  const double rate = rateOf(seconds, [&] {
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The blended ones back to front, by their centres' depth this frame.
    auto firstBlended = std::find_if(objects.begin(), objects.end(), [](const GlObject& o) { return blends(o.kind); });
    std::sort(firstBlended, objects.end(), [](const GlObject& a, const GlObject& b) {
      return a.object->toCamera.m[2][3] > b.object->toCamera.m[2][3];
    });
    int32_t kind = -1;
    GLuint texture = ~0u;
    for (const GlObject& o : objects) {
      if (o.kind != kind) {
        kind = o.kind;
        const bool textured = kind != kFaceFlat && kind != kFaceTintBlend, blended = blends(kind);
        if (textured)
          glEnable(GL_TEXTURE_2D);
        else
          glDisable(GL_TEXTURE_2D);
        glDepthMask(blended ? GL_FALSE : GL_TRUE);
        glDepthFunc(kind == kFaceAffineTexture || kind == kFaceBlendTexture || kind == kFaceAddTexture ? GL_LEQUAL
                                                                                                       : GL_LESS);
        if (blended) {
          glEnable(GL_BLEND);
          glBlendFunc(kind == kFaceAddTexture ? GL_ONE : GL_SRC_ALPHA,
                      kind == kFaceAddTexture ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        } else {
          glDisable(GL_BLEND);
        }
      }
      const GLuint name = textureOf(o.material);
      if (name != texture) {
        texture = name;
        glBindTexture(GL_TEXTURE_2D, name);
      }
      const double t = std::clamp(double(o.material->transparency), 0.0, 1.0);
      glColor4f(o.material->colour[0], o.material->colour[1], o.material->colour[2], float(1.0 - t));
      float m[16];
      matrixOf(o.object->toCamera, m);
      glLoadMatrixf(m);
      glCallList(o.list);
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
  SCN_Scene* scene = BENCH_LoadMixedScene("vvz-peer-bench");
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
  Split parts;
  const double oursWhole = oursWholeRate(seconds, frame, 65536 / 3, parts);
  const double mesaFair = mesaFairRate(seconds, *scene);
  const double ours = oursRate(seconds);
  const double mesa = mesaRate(seconds);
  std::fprintf(out, "%.3f %.3f %.3f %.3f %zu %zu %.4f %.4f %.4f %.4f\n", oursWhole, mesaFair, ours, mesa,
               vertices.size() / 3, batches.size(), parts.clear, parts.drawers, parts.sort, parts.fill);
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
  struct Line {
    std::string size;
    int32_t threads;
    double oursWhole, mesaFair, ours, mesa;
    long tris, draws;
    double clear, drawers, sort, fill;
  };
  std::vector<Line> lines;
  for (const Size& s : sizes) {
    for (int32_t threads : threadCounts) {
      int fds[2];
      if (pipe(fds) != 0) return 1;
      const pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        // llvmpipe's own threads: none besides the caller's for one thread,
        // which runs on one core of those allowed (the last).
        setenv("LP_NUM_THREADS", std::to_string(threads == 1 ? 0 : threads).c_str(), 1);
        if (threads == 1) {
          cpu_set_t allowed, one;
          CPU_ZERO(&one);
          if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int c = CPU_SETSIZE - 1; c >= 0; c--) {
              if (CPU_ISSET(c, &allowed)) {
                CPU_SET(c, &one);
                sched_setaffinity(0, sizeof one, &one);
                break;
              }
            }
          }
        }
        FILE* out = fdopen(fds[1], "w");
        const bool ok = measure(s.w, s.h, threads, seconds, out);
        std::fclose(out);
        BND_SetThreads(1);
        _exit(ok ? 0 : 1);
      }
      close(fds[1]);
      char text[512] = {};
      FILE* in = fdopen(fds[0], "r");
      const bool got = std::fgets(text, sizeof text, in) != nullptr;
      std::fclose(in);
      int status = 0;
      waitpid(child, &status, 0);
      Line l;
      char size[32];
      std::snprintf(size, sizeof size, "%dx%d", s.w, s.h);
      l.size = size;
      l.threads = threads;
      if (!got || std::sscanf(text, "%lf %lf %lf %lf %ld %ld %lf %lf %lf %lf", &l.oursWhole, &l.mesaFair, &l.ours,
                              &l.mesa, &l.tris, &l.draws, &l.clear, &l.drawers, &l.sort, &l.fill) != 10) {
        std::fprintf(stderr, "peer_bench: %dx%d with %d threads failed\n", s.w, s.h, threads);
        return 1;
      }
      lines.push_back(l);
      char row[512];
      std::snprintf(row, sizeof row,
                    "%s{\"size\":\"%s\",\"threads\":%d,\"fair\":{\"oursFps\":%.1f,\"mesaFps\":%.1f,"
                    "\"ratio\":%.3f,\"oursMs\":{\"clear\":%.4f,\"drawers\":%.4f,\"sort\":%.4f,\"fill\":%.4f},"
                    "\"glDraws\":%d},\"queueOrder\":{\"oursFps\":%.1f,\"mesaFps\":%.1f,\"ratio\":%.3f,"
                    "\"triangles\":%ld,\"glDraws\":%ld}}",
                    rows.empty() ? "" : ",", size, threads, l.oursWhole, l.mesaFair,
                    l.mesaFair > 0 ? l.oursWhole / l.mesaFair : 0, l.clear, l.drawers, l.sort, l.fill, 12, l.ours,
                    l.mesa, l.mesa > 0 ? l.ours / l.mesa : 0, l.tris, l.draws);
      rows += row;
      if (!json) {
        if (lines.size() == 1)
          std::printf("%-10s %7s %10s %10s %7s  %-29s | %10s %10s %7s %6s\n", "size", "threads", "ours fps",
                      "mesa fps", "ratio", "ours ms: clear/draw/sort/fill", "queue ours", "queue mesa", "ratio",
                      "draws");
        std::printf("%-10s %7d %10.1f %10.1f %7.2f  %6.3f/%6.3f/%6.3f/%7.3f  | %10.1f %10.1f %7.2f %6ld\n",
                    l.size.c_str(), threads, l.oursWhole, l.mesaFair, l.mesaFair > 0 ? l.oursWhole / l.mesaFair : 0,
                    l.clear, l.drawers, l.sort, l.fill, l.ours, l.mesa, l.mesa > 0 ? l.ours / l.mesa : 0, l.draws);
        std::fflush(stdout);
      }
    }
  }
  if (json) std::printf("{\"cores\":%d,\"runs\":[%s]}\n", cores, rows.c_str());
  return 0;
}
