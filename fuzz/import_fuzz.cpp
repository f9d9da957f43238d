// Fuzz target of the sandboxed model import. An input is one of:
//  - a model file: its first byte picks the file's extension (kExtensions),
//    the rest is the file, read by assimp in the child process with short
//    limits, its hand-back read and turned into VEC objects; the hand-back is
//    also read once more cut short and once with one byte changed, where the
//    input's last bytes say;
//  - a hand-back itself ("VVZM" first), read as hostile bytes and, when it
//    passes, turned into VEC objects.
// The child may crash, hang or run out of memory inside assimp: that is a
// failure with a message, not a finding. A finding is this process failing,
// or the child failing in our own code (an exit status the sandbox does not
// give, such as a sanitizer's report).
//
// Seeds: fuzz/import_seeds.sh DIR writes the assimp-testmodels files, each
// with its extension byte in front, to DIR.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "describe/mesh_import.h"
#include "describe/model_sandbox.h"

// Present only in sanitized builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// The order is fixed: import_seeds.sh writes these indices.
const char* const kExtensions[] = {"obj",  "gltf", "glb", "3ds",     "dae", "ply", "stl", "fbx", "x",
                                   "smd",  "ase",  "mdl", "ogex",    "md5mesh", "ms3d", "lwo", "ac",  "off",
                                   "b3d",  "md2",  "md3", "nff",     "irrmesh", "xgl", "3mf", "amf", "cob",
                                   "hmp",  "dxf",  "raw", "x3d",     "iqm", "m3d", "csm", "lws", "q3o",
                                   "ter",  "mdc",  "sib", "irr",     "blend", "bvh", "wrl"};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

// The folder the inputs are written to, removed at exit (never destroyed
// itself, so that the removal can still read its name).
const std::string& folder() {
  static const std::string* dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/vvz-import-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) std::abort();
    auto* made = new std::string(name.data());
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(folder(), e);
    });
    return made;
  }();
  return *dir;
}

vvz::describe::MeshImport fuzzImport(const std::string& file) {
  vvz::describe::MeshImport import;
  import.file = file;
  import.drawer = "flat";
  import.limits.cpuSeconds = 2;
  import.limits.wallSeconds = 4;
  import.limits.memoryBytes = 1ull << 30;
  import.limits.outputBytes = 64ull << 20;
  return import;
}

void convert(const vvz::describe::ImportedModel& model, const std::string& file) {
  std::string error;
  std::vector<vvz::describe::Member> pictures;
  std::vector<std::string> notes;
  vvz::describe::meshFromModel(model, fuzzImport(file), &error, &pictures, &notes);
}

void readHandBack(const std::vector<uint8_t>& bytes, const std::string& file) {
  vvz::describe::ImportedModel model;
  std::string why;
  if (vvz::describe::decodeModel(bytes, &model, &why)) convert(model, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string model = folder() + "/model";
  if (size >= 4 && std::memcmp(data, "VVZM", 4) == 0) {
    readHandBack(std::vector<uint8_t>(data, data + size), model);
    return 0;
  }
  std::string file = model + "." + kExtensions[data[0] % kExtensionCount];
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  // IMPORT_FUZZ_DIRECT=1 reads the file in this process, to see a child's
  // failure with the sanitizer's report.
  if (std::getenv("IMPORT_FUZZ_DIRECT") != nullptr) {
    readHandBack(vvz::describe::importModelHere(file), file);
    return 0;
  }
  vvz::describe::SandboxLimits limits = fuzzImport(file).limits;
  std::vector<uint8_t> bytes;
  std::string why;
  auto work = [&file] {
    // A sanitizer's report inside the child ends the child, not the run:
    // libFuzzer writes no crash file for it (its limit on one allocation
    // still writes an oom- file from the child).
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
    return vvz::describe::importModelHere(file);
  };
  if (!vvz::describe::runSandboxed(work, limits, &bytes, &why)) {
    // The sandbox's own reasons; the sanitizer's report on assimp's own
    // memory faults (status 1: double frees and overruns inside the library
    // end the child there); and libFuzzer's limit on one allocation (status
    // 71) met inside assimp, as the sanitizers leave the child without its
    // limit on address space. Anything else is our code failing there.
    bool known = why.rfind("signal ", 0) == 0 || why == "timed out" || why == "out of memory" ||
                 why.rfind("handed back more than", 0) == 0 || why == "exit status 2" || why == "exit status 1" ||
                 why == "exit status 71";
    if (!known) {
      std::fprintf(stderr, "import_fuzz: the child failed in our code (%s)\n", why.c_str());
      std::abort();
    }
  } else {
    readHandBack(bytes, file);
    if (!bytes.empty() && size >= 3) {
      std::size_t at = (std::size_t(data[size - 1]) << 8 | data[size - 2]) % bytes.size();
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
      readHandBack(cut, file);
      bytes[at] = uint8_t(bytes[at] ^ (data[size - 3] | 1));
      readHandBack(bytes, file);
    }
  }
  std::filesystem::remove(file);
  return 0;
}
