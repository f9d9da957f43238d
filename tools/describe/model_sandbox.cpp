// Model files through assimp in a child process with limits, and the small
// binary form the child hands back.

#include "describe/model_sandbox.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "describe/input_file.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces sanitizers by macros and Clang through __has_feature. The result only decides
// whether runChild sets its address-space limit.
#define VVZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VVZ_SANITIZED 1
#endif
#endif

namespace vvz::describe {

namespace {

constexpr char kMagic[4] = {'V', 'V', 'Z', 'M'};
// decodeModel accepts this number alone, so a change of layout has to be made in the write
// functions, encodeModel and decodeModel together.
constexpr uint32_t kVersion = 1;
// Has to differ from the other exit statuses of the child, 0, 1 and 2, because describeStatus
// recognises lack of memory by it.
constexpr int kOutOfMemoryStatus = 86;
// Shared by both sides: Out::text cuts at this length and In::text refuses more, so a text that
// was written can be read again.
constexpr uint32_t kTextLimit = 4096;
// At this side a picture of four bytes per pixel takes 16384 * 16384 * 4 = 2^30 bytes, which still
// fits the u32 byte count.
constexpr uint32_t kTextureSideLimit = 16384;

// --- The hand-back form --------------------------------------------------
//
//   "VVZM", version (u32), status (u8: 0 a model, 1 assimp's message as text)
//   materials (u32 count): name, flags (u8: 1 colour, 2 ambient, 4 opacity),
//     colour (3 f32), ambient (3 f32), opacity (f32), picture (text),
//     embedded picture (i32, -1 for none)
//   textures (u32 count): hint (text), width, height, bytes (u32 count + bytes)
//   meshes (u32 count): material (u32), mirrored (u8), points (u32 count),
//     has uvs (u8), 3 f32 per point, 2 f32 per point when it has uvs,
//     triangles (u32 count), 3 u32 per triangle
// Little-endian throughout; text is a u32 length and its bytes.

class Out {
 public:
  void u8(uint8_t v) { b_.push_back(v); }
  // Shifts rather than a memory copy keep the bytes little-endian on any host.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; i++) b_.push_back(uint8_t(v >> (8 * i)));
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void text(const std::string& s) {
    std::size_t n = std::min<std::size_t>(s.size(), kTextLimit);
    u32(uint32_t(n));
    b_.insert(b_.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
  }
  void raw(const uint8_t* p, std::size_t n) { b_.insert(b_.end(), p, p + n); }
  std::vector<uint8_t> take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
};

// Reader that remembers its first failure. From then on reads no longer advance and give zeros or
// empty text, so decodeModel can read several fields in a row and look at ok() afterwards. It
// holds a reference, so the bytes have to outlive it.
class In {
 public:
  explicit In(const std::vector<uint8_t>& b) : b_(b) {}
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // The first reason is kept, since later failures are mostly its consequences. An empty reason
  // would not count as a failure, because ok() tests the text itself.
  void fail(const std::string& why) {
    if (why_.empty()) why_ = why;
  }
  // Cannot wrap below zero: each read compares its size with this before it moves at_.
  std::size_t left() const { return b_.size() - at_; }
  uint8_t u8() {
    if (!ok() || left() < 1) return fail("cut short"), 0;
    return b_[at_++];
  }
  uint32_t u32() {
    if (!ok() || left() < 4) return fail("cut short"), 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(b_[at_ + std::size_t(i)]) << (8 * i);
    at_ += 4;
    return v;
  }
  float f32() {
    uint32_t v = u32();
    float f;
    std::memcpy(&f, &v, 4);
    if (!std::isfinite(f)) fail("a number that is not finite");
    return f;
  }
  // A count of elements of at least `each` bytes that the rest can hold.
  uint32_t count(std::size_t each, uint32_t limit) {
    uint32_t n = u32();
    if (!ok()) return 0;
    // Refusing here keeps a damaged count from causing a huge allocation. With 100 bytes left and
    // 41 bytes each, 2 passes (82) and 3 fails (123). The product is taken in 64 bits so that it
    // cannot wrap.
    if (n > limit || uint64_t(n) * each > left()) return fail("a count beyond what follows"), 0;
    return n;
  }
  std::string text() {
    uint32_t n = count(1, kTextLimit);
    if (!ok()) return "";
    std::string s(reinterpret_cast<const char*>(&b_[at_]), n);
    at_ += n;
    return s;
  }
  void bytes(std::size_t n, std::vector<uint8_t>* out) {
    if (!ok() || left() < n) return fail("cut short");
    out->assign(b_.begin() + std::ptrdiff_t(at_), b_.begin() + std::ptrdiff_t(at_ + n));
    at_ += n;
  }

 private:
  const std::vector<uint8_t>& b_;
  std::size_t at_ = 0;
  std::string why_;
};

// Nine bytes in all, four of magic, four of version and one of status, so the status sits at
// offset 8, where importModel looks for it.
void header(Out& o, uint8_t status) {
  o.raw(reinterpret_cast<const uint8_t*>(kMagic), 4);
  o.u32(kVersion);
  o.u8(status);
}

// --- assimp in the child -------------------------------------------------

// Files the model refers to (an OBJ's MTL, a glTF's buffers) are opened only
// when they are regular files within the limit; the rest is "not there".
class RegularFiles : public Assimp::DefaultIOSystem {
 public:
  bool Exists(const char* file) const override { return regular(file); }
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (!regular(file)) return nullptr;
    return DefaultIOSystem::Open(file, mode);
  }

 private:
  // stat follows symbolic links, so a link to a regular file passes, while pipes and devices,
  // whose opening or reading could block, do not. The size limit holds for each file by itself,
  // not for their sum.
  static bool regular(const char* file) {
    struct stat st {};
    return file != nullptr && ::stat(file, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kModelFileLimit;
  }
};

// Only the upper left 3x3 part counts, as a translation cannot mirror. A scale of (-1, 1, 1) gives
// -1, and writeMesh uses just the sign.
float determinant3(const aiMatrix4x4& m) {
  return m.a1 * (m.b2 * m.c3 - m.b3 * m.c2) - m.a2 * (m.b1 * m.c3 - m.b3 * m.c1) +
         m.a3 * (m.b1 * m.c2 - m.b2 * m.c1);
}

void writeMaterial(Out& o, const aiScene* scene, const aiMaterial* m) {
  o.text(m->GetName().C_Str());
  // These defaults are written even when the material lacks the value, as the record has fixed
  // fields; the flags tell which ones the file really gave.
  aiColor4D c(1, 1, 1, 1), a(0, 0, 0, 1);
  uint8_t flags = 0;
  if (aiGetMaterialColor(m, AI_MATKEY_BASE_COLOR, &c) == AI_SUCCESS ||
      aiGetMaterialColor(m, AI_MATKEY_COLOR_DIFFUSE, &c) == AI_SUCCESS)
    flags |= 1;
  if (aiGetMaterialColor(m, AI_MATKEY_COLOR_AMBIENT, &a) == AI_SUCCESS) flags |= 2;
  float opacity = 1;
  if (aiGetMaterialFloat(m, AI_MATKEY_OPACITY, &opacity) == AI_SUCCESS) flags |= 4;
  // In::f32 fails on a NaN or infinity, so a single one written as it is would cost the whole
  // model.
  auto finite = [](float f) { return std::isfinite(f) ? f : 0.0f; };
  o.u8(flags);
  for (float f : {c.r, c.g, c.b, a.r, a.g, a.b, opacity}) o.f32(finite(f));
  aiString path;
  if (m->GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
      m->GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS)
    path.Clear();
  o.text(path.C_Str());
  int embedded = path.length > 0 ? scene->GetEmbeddedTextureAndIndex(path.C_Str()).second : -1;
  // An index outside the scene's textures becomes -1, because decodeModel would reject the model
  // for it. The -1 travels as 0xFFFFFFFF and is cast back to int32_t there.
  o.u32(uint32_t(embedded >= 0 && unsigned(embedded) < scene->mNumTextures ? embedded : -1));
}

void writeTexture(Out& o, const aiTexture* t) {
  o.text(t->achFormatHint);
  // In assimp a height of 0 marks a picture still in its compressed file form, with the width as
  // its byte count. Otherwise there are four bytes per pixel: 64 by 32 gives 8192.
  uint64_t size = t->mHeight == 0 ? uint64_t(t->mWidth) : uint64_t(t->mWidth) * t->mHeight * 4;
  bool fits = t->pcData != nullptr && size <= (1ull << 30) &&
              (t->mHeight == 0 || (t->mWidth <= kTextureSideLimit && t->mHeight <= kTextureSideLimit));
  // A picture that does not fit is still written, as an empty entry, so that the embedded picture
  // numbers in the materials keep their meaning.
  if (!fits) size = 0;
  o.u32(fits ? t->mWidth : 0);
  o.u32(fits ? t->mHeight : 0);
  o.u32(uint32_t(size));
  if (size > 0) o.raw(reinterpret_cast<const uint8_t*>(t->pcData), std::size_t(size));
}

void writeMesh(Out& o, const aiMesh* mesh, const aiMatrix4x4& place, unsigned materials) {
  // An index out of range falls back to 0, which decodeModel accepts even when there are no
  // materials.
  o.u32(mesh->mMaterialIndex < materials ? mesh->mMaterialIndex : 0);
  // A mirroring placement turns the winding of the triangles. The corners are written in their old
  // order, and this flag leaves the correction to the reader.
  o.u8(determinant3(place) < 0 ? 1 : 0);
  o.u32(mesh->mNumVertices);
  const aiVector3D* uv = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0] : nullptr;
  o.u8(uv != nullptr ? 1 : 0);
  auto finite = [](float f) { return std::isfinite(f) ? f : 0.0f; };
  for (unsigned v = 0; v < mesh->mNumVertices; v++) {
    aiVector3D p = place * mesh->mVertices[v];
    o.f32(finite(p.x)), o.f32(finite(p.y)), o.f32(finite(p.z));
  }
  if (uv != nullptr) {
    for (unsigned v = 0; v < mesh->mNumVertices; v++) o.f32(finite(uv[v].x)), o.f32(finite(uv[v].y));
  }
  // The count precedes the corners in the form, hence two passes. Both have to apply the same
  // test, or the reader would take corners for the next mesh or the reverse.
  uint32_t triangles = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; f++) {
    const aiFace& face = mesh->mFaces[f];
    bool good = face.mNumIndices == 3;
    for (unsigned k = 0; good && k < 3; k++) good = face.mIndices[k] < mesh->mNumVertices;
    triangles += good;
  }
  o.u32(triangles);
  for (unsigned f = 0; f < mesh->mNumFaces; f++) {
    const aiFace& face = mesh->mFaces[f];
    bool good = face.mNumIndices == 3;
    for (unsigned k = 0; good && k < 3; k++) good = face.mIndices[k] < mesh->mNumVertices;
    if (!good) continue;
    for (unsigned k = 0; k < 3; k++) o.u32(face.mIndices[k]);
  }
}

// Every mesh as its nodes place it; a mesh that no node names is left out,
// as the file does not show it.
void writeMeshes(Out& o, const aiScene* scene) {
  // A node waiting on the explicit stack, which replaces recursion. Its place is the product of
  // all transformations from the root down to and including the node.
  struct Visit {
    const aiNode* node;
    aiMatrix4x4 place;
    int depth;
  };
  std::vector<Visit> todo;
  std::vector<std::pair<const aiMesh*, aiMatrix4x4>> placed;
  if (scene->mRootNode != nullptr) todo.push_back({scene->mRootNode, scene->mRootNode->mTransformation, 0});
  while (!todo.empty()) {
    Visit v = todo.back();
    todo.pop_back();
    for (unsigned i = 0; i < v.node->mNumMeshes; i++) {
      unsigned m = v.node->mMeshes[i];
      if (m >= scene->mNumMeshes || scene->mMeshes[m] == nullptr) continue;
      // SortByPType has already split mixed meshes, so this leaves out those made of points or
      // lines.
      if ((scene->mMeshes[m]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
      // A mesh named by two nodes is entered twice, once for each place.
      placed.emplace_back(scene->mMeshes[m], v.place);
    }
    // Bounds the walk: a node at depth 1000 still has its own meshes placed, but its children are
    // not visited.
    if (v.depth >= 1000) continue;
    // Pushed last to first, so that the stack hands the children back in file order: A, B, C go in
    // as C, B, A and A comes out first.
    for (unsigned i = v.node->mNumChildren; i-- > 0;) {
      const aiNode* child = v.node->mChildren[i];
      if (child != nullptr) todo.push_back({child, v.place * child->mTransformation, v.depth + 1});
    }
  }
  // The meshes were collected first because their number has to stand before them.
  o.u32(uint32_t(placed.size()));
  for (auto& [mesh, place] : placed) writeMesh(o, mesh, place, scene->mNumMaterials);
}

// A new-handler that returns without freeing memory makes operator new try again for ever, so this
// one ends the process. _exit runs no exit handlers inherited from the parent.
void onOutOfMemory() { _exit(kOutOfMemoryStatus); }

// A pipe may take only part of a write, so the loop goes on from where the last one stopped; it
// blocks while the pipe is full until the parent reads.
void writeAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(1);
    at += std::size_t(n);
  }
}

// Never returns, so the child cannot run on into the parent's half of runSandboxed. All limits are
// set before the work starts.
[[noreturn]] void runChild(const std::function<std::vector<uint8_t>()>& work, const SandboxLimits& limits, int out) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Handlers of the parent survive the fork. With the defaults back, a crash ends the child by its
  // signal, which describeStatus can report.
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGPIPE, SIGTERM, SIGINT})
    ::signal(s, SIG_DFL);
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  // The soft limit raises SIGXCPU, which is reported as a time-out; the hard one, a second later,
  // kills a child that is still running.
  rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds) + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef VVZ_SANITIZED
  // The sanitizers reserve far more address space than any model needs.
  rlimit memory{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
  ::setrlimit(RLIMIT_AS, &memory);
#endif
  std::set_new_handler(onOutOfMemory);
  // Keeps whatever the library prints out of the parent's streams.
  int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (quiet >= 0) {
    ::dup2(quiet, STDIN_FILENO);
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
  }
  std::vector<uint8_t> bytes;
  try {
    // Nothing is written until the work is complete, so a failure in it hands back no partial
    // data.
    bytes = work();
  } catch (const std::bad_alloc&) {
    _exit(kOutOfMemoryStatus);
  } catch (...) {
    // No exception may leave this function, as it would unwind into the copied stack of the
    // parent.
    _exit(2);
  }
  writeAll(out, bytes);
  _exit(0);
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) {
    int s = WTERMSIG(status);
    if (s == SIGXCPU) return "timed out";
    return "signal " + std::to_string(s);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus) return "out of memory";
  return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

// Runs the work in a forked copy of the process: changes it makes to captured variables are lost,
// and only the returned bytes come back. True means that the child exited with 0 and its whole
// output is held.
bool runSandboxed(const std::function<std::vector<uint8_t>()>& work, const SandboxLimits& limits,
                  std::vector<uint8_t>* output, std::string* why) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *why = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  // Buffered stdio output would otherwise be copied into the child and could appear twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    *why = std::string("no child process: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    runChild(work, limits, fds[1]);
  }
  ::close(fds[1]);
  output->clear();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wallSeconds);
  std::string stopped;  // why the parent ended the child
  uint8_t chunk[65536];
  // Reads until the child's exit closes the pipe. That end shows only because the parent has
  // closed its own copy of the write end. Reading has to come before waitpid, or a child with more
  // output than the pipe holds would wait for ever.
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      stopped = "timed out";
      break;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{fds[0], POLLIN, 0};
    // The cast rounds down, so with 0.4 ms left the wait would be 0 and the loop would spin; the
    // added 1 prevents that. The cap of 1000 also keeps the value within int.
    int ready = ::poll(&p, 1, int(std::min<long long>(wait + 1, 1000)));
    if (ready < 0 && errno != EINTR) {
      stopped = std::string("poll: ") + std::strerror(errno);
      break;
    }
    // A time-out or an interrupted poll goes back to the deadline check.
    if (ready <= 0) continue;
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    // Tested before appending, so the output never grows past the limit.
    if (output->size() + std::size_t(n) > limits.outputBytes) {
      stopped = "handed back more than " + std::to_string(limits.outputBytes >> 20) + " MB";
      break;
    }
    output->insert(output->end(), chunk, chunk + n);
  }
  ::close(fds[0]);
  // Has to come before waitpid, which would otherwise wait for a child that may still be busy.
  if (!stopped.empty()) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The parent's own reason goes first, since the status would only show the kill signal.
  if (!stopped.empty()) {
    *why = stopped;
    output->clear();
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = describeStatus(status);
    output->clear();
    return false;
  }
  return true;
}

// Does the import in the calling process with no limits of its own; importModel calls it inside
// runSandboxed. The importer owns the scene and frees it on return, so everything needed is copied
// into the output before.
std::vector<uint8_t> importModelHere(const std::string& file) {
  Assimp::Importer importer;
  // The importer takes ownership of the handler and deletes it.
  importer.SetIOHandler(new RegularFiles);
  const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                     aiProcess_FlipUVs | aiProcess_SortByPType | aiProcess_DropNormals);
  Out o;
  if (scene == nullptr) {
    // A refusal by assimp is still a normal end of the child; the message travels in the output,
    // and decodeModel returns it as the reason.
    header(o, 1);
    o.text(importer.GetErrorString());
    return o.take();
  }
  header(o, 0);
  o.u32(scene->mNumMaterials);
  for (unsigned i = 0; i < scene->mNumMaterials; i++) writeMaterial(o, scene, scene->mMaterials[i]);
  o.u32(scene->mNumTextures);
  for (unsigned i = 0; i < scene->mNumTextures; i++) writeTexture(o, scene->mTextures[i]);
  writeMeshes(o, scene);
  return o.take();
}

// Writes a model already in memory in the form importModelHere produces. The field order has to
// stay in step with writeMaterial, writeTexture and writeMesh.
std::vector<uint8_t> encodeModel(const ImportedModel& model) {
  Out o;
  header(o, 0);
  o.u32(uint32_t(model.materials.size()));
  for (const ImportedMaterial& m : model.materials) {
    o.text(m.name);
    o.u8(uint8_t((m.hasColour ? 1 : 0) | (m.hasAmbient ? 2 : 0) | (m.hasOpacity ? 4 : 0)));
    for (float f : m.colour) o.f32(f);
    for (float f : m.ambient) o.f32(f);
    o.f32(m.opacity);
    o.text(m.picture);
    o.u32(uint32_t(m.embedded));
  }
  o.u32(uint32_t(model.textures.size()));
  for (const ImportedTexture& t : model.textures) {
    o.text(t.hint);
    o.u32(t.width);
    o.u32(t.height);
    o.u32(uint32_t(t.bytes.size()));
    o.raw(t.bytes.data(), t.bytes.size());
  }
  o.u32(uint32_t(model.meshes.size()));
  for (const ImportedMesh& m : model.meshes) {
    o.u32(m.material);
    o.u8(m.mirrored ? 1 : 0);
    uint32_t points = uint32_t(m.points.size() / 3);
    o.u32(points);
    // Texture coordinates are written only when there are exactly two per point, as the reader
    // derives their number from the points.
    bool uvs = m.uvs.size() == 2 * std::size_t(points) && points > 0;
    o.u8(uvs ? 1 : 0);
    for (std::size_t i = 0; i < 3 * std::size_t(points); i++) o.f32(m.points[i]);
    if (uvs) {
      for (float f : m.uvs) o.f32(f);
    }
    o.u32(uint32_t(m.corners.size() / 3));
    // Leftover corners that make no whole triangle are dropped: 8 corners give 2 triangles, and 6
    // are written.
    for (std::size_t i = 0; i < m.corners.size() / 3 * 3; i++) o.u32(m.corners[i]);
  }
  return o.take();
}

// Checks every count and index before the model is used. Whenever it returns false, the model is
// left empty.
bool decodeModel(const std::vector<uint8_t>& bytes, ImportedModel* model, std::string* why) {
  *model = ImportedModel();
  In in(bytes);
  std::vector<uint8_t> magic;
  in.bytes(4, &magic);
  if (!in.ok() || std::memcmp(magic.data(), kMagic, 4) != 0 || in.u32() != kVersion) {
    *why = "not the importer's hand-back form";
    return false;
  }
  uint8_t status = in.u8();
  if (status == 1) {
    std::string message = in.text();
    *why = in.ok() ? message : in.why();
    return false;
  }
  // No return is needed: after a failure the counts read as 0, the loops are skipped and the end
  // of the function reports the reason.
  if (status != 0) in.fail("an unknown status");
  // The smallest material takes 41 bytes: 4 for the name's length, 1 of flags, 24 for two colours,
  // 4 of opacity, 4 for the picture's length and 4 for the embedded number.
  uint32_t materials = in.count(41, 1u << 16);
  for (uint32_t i = 0; i < materials && in.ok(); i++) {
    ImportedMaterial m;
    m.name = in.text();
    uint8_t flags = in.u8();
    if (flags > 7) in.fail("unknown material flags");
    m.hasColour = flags & 1, m.hasAmbient = flags & 2, m.hasOpacity = flags & 4;
    for (float& f : m.colour) f = in.f32();
    for (float& f : m.ambient) f = in.f32();
    m.opacity = in.f32();
    m.picture = in.text();
    m.embedded = int32_t(in.u32());
    model->materials.push_back(std::move(m));
  }
  // The smallest texture is four u32 fields, 16 bytes: hint length, width, height and byte count.
  uint32_t textures = in.count(16, 1u << 12);
  for (uint32_t i = 0; i < textures && in.ok(); i++) {
    ImportedTexture t;
    t.hint = in.text();
    t.width = in.u32();
    t.height = in.u32();
    uint32_t size = in.count(1, UINT32_MAX);
    if (t.height == 0 ? size != t.width
                      : t.width > kTextureSideLimit || t.height > kTextureSideLimit ||
                            uint64_t(t.width) * t.height * 4 != size)
      in.fail("a picture whose size does not match its bytes");
    in.bytes(size, &t.bytes);
    model->textures.push_back(std::move(t));
  }
  // Has to wait until here, because the materials come before the textures they refer to.
  for (const ImportedMaterial& m : model->materials) {
    if (m.embedded < -1 || m.embedded >= int32_t(model->textures.size())) in.fail("a material names no picture held");
  }
  // An empty mesh takes 14 bytes: material 4, mirrored 1, points 4, uv flag 1 and triangles 4.
  uint32_t meshes = in.count(14, UINT32_MAX);
  for (uint32_t i = 0; i < meshes && in.ok(); i++) {
    ImportedMesh m;
    m.material = in.u32();
    if (m.material != 0 && m.material >= model->materials.size()) in.fail("a mesh names no material held");
    uint8_t mirrored = in.u8();
    if (mirrored > 1) in.fail("a mesh flag that is neither 0 nor 1");
    m.mirrored = mirrored == 1;
    uint32_t points = in.u32();
    uint8_t uvs = in.u8();
    if (uvs > 1) in.fail("a mesh flag that is neither 0 nor 1");
    // count() does not fit here, as the size of a point depends on the flag after it: 12 bytes for
    // the position and 8 more with uvs, so 1000 points with uvs need 20000.
    uint64_t need = uint64_t(points) * (uvs ? 20 : 12);
    if (!in.ok() || need > in.left()) {
      in.fail("a count beyond what follows");
      // Leaves before the resize below, which would allocate for a count that was never confirmed.
      break;
    }
    m.points.resize(3 * std::size_t(points));
    for (float& f : m.points) f = in.f32();
    if (uvs) {
      m.uvs.resize(2 * std::size_t(points));
      for (float& f : m.uvs) f = in.f32();
    }
    uint32_t triangles = in.count(12, UINT32_MAX);
    m.corners.resize(3 * std::size_t(triangles));
    for (uint32_t& c : m.corners) {
      c = in.u32();
      if (c >= points) in.fail("a corner beyond its mesh's points");
    }
    model->meshes.push_back(std::move(m));
  }
  if (in.ok() && in.left() != 0) in.fail("bytes after the end");
  if (!in.ok()) {
    *why = in.why();
    *model = ImportedModel();
    return false;
  }
  return true;
}

bool importModel(const std::string& file, ImportedModel* model, std::string* error, const SandboxLimits& limits) {
  if (!checkInputFile(file, kModelFileLimit, error)) {
    // Drops the leading file name and the two characters after it, as the new message names the
    // file itself. The min keeps substr from throwing on a shorter text.
    std::string why = error->substr(std::min(error->size(), file.size() + 2));
    // The prefix has 16 characters, and 17 also counts the closing bracket: "cannot be read (no
    // such file)" has 29, which leaves the 12 of "no such file".
    if (why.rfind("cannot be read (", 0) == 0) why = why.substr(16, why.size() - 17);
    *error = file + ": cannot be read as a mesh (" + why + ")";
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!runSandboxed([&file] { return importModelHere(file); }, limits, &bytes, &why)) {
    *error = file + ": the importer failed (" + why + ")";
    return false;
  }
  if (!decodeModel(bytes, model, &why)) {
    // Offset 8 holds the status: 1 means that assimp refused the file, anything else that the data
    // itself did not decode.
    bool assimp = bytes.size() > 8 && bytes[8] == 1;
    *error = file + (assimp ? ": cannot be read as a mesh (" : ": the importer handed back damaged data (") + why + ")";
    return false;
  }
  return true;
}

}  // namespace vvz::describe
