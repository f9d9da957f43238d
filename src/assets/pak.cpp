// The PAK archive module: opening and checking archives, reading members (or
// disk files), creating archives and adding files to them crash-safely. Every
// loader reads through it; the vvz pak tool builds archives with it.

#include "assets/pak.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak_build.h"
#include "engine/messages.h"
#include "platform/file_links.h"
#include "platform/input_file.h"

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;

static_assert(offsetof(PAK_Header, magic) == 256);
static_assert(offsetof(PAK_Header, mapEnd) == 260);
static_assert(offsetof(PAK_Header, fileCount) == 264);
static_assert(offsetof(PAK_Header, mapChecksum) == 268);
static_assert(offsetof(PAK_Header, mapOffset) == 272);
static_assert(offsetof(PAK_FileEntry, size) == 1024);
static_assert(offsetof(PAK_FileEntry, offset) == 1036);
static_assert(offsetof(PAK_FileEntry, next) >= kPakEntrySize);

// An archive record with the file name as given: on a file system that keeps
// case, the upper-cased name would not reach the file again.
struct PakRecord {
  PAK_Data data;
  char path[kPakNameSize];
};
static_assert(offsetof(PakRecord, data) == 0);

PAK_Data* gFirstArchive = nullptr;
PAK_Data* gLastArchive = nullptr;
PAK_WriteFault gWriteFault = nullptr;

bool faultAt(int step) { return gWriteFault != nullptr && gWriteFault(step) != 0; }

const char* pathOf(const PAK_Data* archive) { return reinterpret_cast<const PakRecord*>(archive)->path; }

bool tooLong(const char* name) { return std::strlen(name) >= static_cast<std::size_t>(kPakNameSize); }

// Only the letters a to z change; the name must already fit the field.
void upperCase(char* out, const char* name) {
  std::size_t i = 0;
  for (; name[i] != 0; i++) {
    char c = name[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  out[i] = 0;
}

void appendToList(PAK_Data* archive) {
  archive->next = nullptr;
  if (gLastArchive == nullptr) {
    gFirstArchive = archive;
  } else {
    gLastArchive->next = archive;
  }
  gLastArchive = archive;
}

void freeEntries(PAK_FileEntry* entry) {
  while (entry != nullptr) {
    PAK_FileEntry* next = entry->next;
    std::free(entry);
    entry = next;
  }
}

// The engine's names come from a world whose file system ignores case, and the
// loaders pass them on upper-cased ("X:\MAPS\G1.TGA" for maps/g1.tga).
// A disk file whose name does not exist as written is looked for folder by
// folder with the letters a to z matched in either case; the first entry
// that matches wins.
bool sameIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Only a regular file of at most maxBytes opens, with its length; *fault
// says why another did not.
std::FILE* openDiskFile(const char* name, uint64_t maxBytes, uint64_t* length, InputFault* fault) {
  std::FILE* file = INP_OpenRegular(name, maxBytes, length, fault);
  if (file != nullptr || *fault != InputFault::Missing || name[0] == 0) return file;
  std::string path = name[0] == '/' ? "/" : "";
  const char* part = name;
  while (*part != 0) {
    while (*part == '/') part++;
    const char* end = std::strchr(part, '/');
    std::string leaf = end ? std::string(part, end) : std::string(part);
    if (leaf.empty()) break;
    std::string exact = path + leaf;
    struct stat info;
    if (leaf == "." || leaf == ".." || stat(exact.c_str(), &info) == 0) {
      path = exact;
    } else {
      DIR* folder = opendir(path.empty() ? "." : path.c_str());
      if (folder == nullptr) return nullptr;
      std::string found;
      while (dirent* entry = readdir(folder)) {
        if (sameIgnoringCase(entry->d_name, leaf.c_str())) {
          found = entry->d_name;
          break;
        }
      }
      closedir(folder);
      if (found.empty()) {
        errno = ENOENT;
        return nullptr;
      }
      path += found;
    }
    if (end == nullptr) break;
    path += '/';
    part = end + 1;
  }
  return INP_OpenRegular(path.c_str(), maxBytes, length, fault);
}

// The length of an open regular file; -1 for anything else.
long long regularFileLength(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

bool readBlock(std::FILE* file, void* buffer, std::size_t size) {
  return size != 0 && std::fread(buffer, size, 1, file) == 1;
}

void reportAdd(const char* first, const char* fileName, const PAK_Data* archive) {
  AppendMessages(1, first);
  AppendMessages(5, "  (", fileName, " -> ", archive->name, ")\n");
}

void reportExtract(const char* first, const PAK_FileEntry* entry, const PAK_Data* archive) {
  AppendMessages(1, first);
  AppendMessages(5, "  (extracting ", entry->name, " from ", archive->name, ")\n");
}

void reportPlain(const char* first, const char* name) {
  AppendMessages(1, first);
  AppendMessages(3, "  (", name, ")\n");
}

void reportSpaced(const char* first, const char* name) {
  AppendMessages(1, first);
  AppendMessages(3, "  ( ", name, " )\n");
}

// Owning handles for the free-and-report exits: heap blocks of the ordinary
// heap, stdio files, and chains of entries.
struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeBlock>;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, CloseFile>;

struct FreeEntryChain {
  void operator()(PAK_FileEntry* first) const { freeEntries(first); }
};
using OwnedEntries = std::unique_ptr<PAK_FileEntry, FreeEntryChain>;

template <typename T>
Owned<T> allocate(std::size_t bytes) {
  return Owned<T>(static_cast<T*>(std::malloc(bytes != 0 ? bytes : 1)));
}

// Writes in blocks of at most kCopyChunk bytes, asking the fault hook before
// each one, so that a test can stop an add between any two of its writes.
bool writeAll(int fd, const void* data, std::size_t size, int step) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (faultAt(step)) return false;
    std::size_t block = size < kCopyChunk ? size : kCopyChunk;
    while (block > 0) {
      ssize_t done = write(fd, bytes, block);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      bytes += done;
      block -= static_cast<std::size_t>(done);
      size -= static_cast<std::size_t>(done);
    }
  }
  return true;
}

// One member waiting to be written: its entry is already linked to the list.
struct PendingMember {
  PAK_FileEntry* entry;
  Owned<unsigned char> packed;
};

// One stretch of the new archive's member data: bytes in memory, or (data
// null) packed bytes copied as they are from the old archive file.
struct Piece {
  const unsigned char* data;
  uint32_t from;  // offset in the old archive when data is null
  uint32_t size;
};

// The temporary file of a rewrite is the archive's name with this mark and
// six letters or digits after it, so that one left by a killed add is known
// again.
constexpr char kTempMark[] = ".add-";
constexpr std::size_t kTempLetters = 6;

// The temporary file being written, for a tool's signal handler to remove:
// a plain array, read without locks or allocation.
char gPendingTemporary[PATH_MAX + 16];

void setPendingTemporary(const std::string& name) {
  if (name.size() >= sizeof gPendingTemporary) return;
  std::memcpy(gPendingTemporary, name.c_str(), name.size() + 1);
}

// The file an archive's name leads to, following links (one that leads to
// nothing yet too): the rewrite goes over that file, not over a link to it.
std::string resolvedPath(const char* path) {
  std::string target = FIL_LinkTarget(path);
  if (char* resolved = realpath(target.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  return target;
}

bool isTemporaryOf(const std::string& leaf, const std::string& archiveLeaf) {
  std::string prefix = archiveLeaf + kTempMark;
  if (leaf.size() != prefix.size() + kTempLetters || leaf.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < leaf.size(); i++) {
    char c = leaf[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// An archive file: the PAKF tag where the header has it.
bool holdsArchive(const std::string& path) {
  OwnedFile file(std::fopen(path.c_str(), "rb"));
  PAK_Header header;
  return file != nullptr && readBlock(file.get(), &header, sizeof header) &&
         std::memcmp(&header.magic, "PAKF", 4) == 0;
}

// The temporaries of adds beside the archive, and what the toolbox's make of
// earlier versions left when killed: its copy NAME.new (when it holds an
// archive) and that copy's own temporaries.
std::vector<std::string> temporariesOf(const std::string& target) {
  std::vector<std::string> found;
  std::string folder = FIL_FolderOf(target);
  std::string leaf = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    bool copy = name == leaf + ".new";
    if (!copy && !isTemporaryOf(name, leaf) && !isTemporaryOf(name, leaf + ".new")) continue;
    std::string path = (folder == "/" ? "" : folder) + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (copy && !holdsArchive(path)) continue;
    found.push_back(path);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

// The step of a rewrite that failed; kPakWriteStepCount for a failed read of
// the old archive's members.
constexpr int kReadFailed = kPakWriteStepCount;

// Copies packed bytes of the old archive file as they are.
int copyPiece(int fd, std::FILE* old, const Piece& piece, std::vector<unsigned char>& chunk) {
  if (old == nullptr || std::fseek(old, static_cast<long>(piece.from), SEEK_SET) != 0) return kReadFailed;
  uint64_t left = piece.size;
  while (left > 0) {
    std::size_t n = left < kCopyChunk ? static_cast<std::size_t>(left) : kCopyChunk;
    if (!readBlock(old, chunk.data(), n)) return kReadFailed;
    if (!writeAll(fd, chunk.data(), n, kPakWriteData)) return kPakWriteData;
    left -= n;
  }
  return -1;
}

// Header, member data and map into the open file, then synced (a file that
// is not a regular one, such as a pipe, is not). Returns the failed step, or
// -1.
int writeContent(int fd, const char* oldPath, const PAK_Header& header, const std::vector<Piece>& pieces,
                 const unsigned char* map, uint32_t mapSize, bool regular) {
  if (!writeAll(fd, &header, sizeof header, kPakWriteHeader)) return kPakWriteHeader;
  OwnedFile old;
  std::vector<unsigned char> chunk;
  for (const Piece& piece : pieces) {
    if (piece.data != nullptr) {
      if (!writeAll(fd, piece.data, piece.size, kPakWriteMember)) return kPakWriteMember;
      continue;
    }
    if (old == nullptr) {
      old.reset(std::fopen(oldPath, "rb"));
      chunk.resize(kCopyChunk);
    }
    int failed = copyPiece(fd, old.get(), piece, chunk);
    if (failed >= 0) return failed;
  }
  if (!writeAll(fd, map, mapSize, kPakWriteMap)) return kPakWriteMap;
  if (faultAt(kPakWriteSync) || (regular && fsync(fd) != 0)) return kPakWriteSync;
  return -1;
}

// Writes the archive's new content to a temporary file beside the file its
// name leads to and renames it over that file. A new archive (fresh) whose
// name leads to something other than a regular file, such as a pipe, is
// written straight into it. Returns the failed step, or -1.
int rewriteArchive(const char* path, bool fresh, const PAK_Header& header, const std::vector<Piece>& pieces,
                   const unsigned char* map, uint32_t mapSize) {
  // A pipe or a terminal behind the name (as /dev/stdout is) is written
  // straight into; links that the kernel resolves itself are left to it.
  struct stat info;
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    if (!fresh || S_ISDIR(info.st_mode)) return kPakWriteCreate;
    int fd = faultAt(kPakWriteCreate) ? -1 : open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return kPakWriteCreate;
    int failed = writeContent(fd, path, header, pieces, map, mapSize, false);
    if (close(fd) != 0 && failed < 0) failed = kPakWriteSync;
    return failed;
  }
  std::string target = resolvedPath(path);
  bool exists = stat(target.c_str(), &info) == 0;

  // What an add killed before its rename left behind goes first.
  for (const std::string& leftover : temporariesOf(target)) {
    if (leftover.find(kTempMark, target.size()) != std::string::npos) unlink(leftover.c_str());
  }
  std::string tempName = target + kTempMark + std::string(kTempLetters, 'X');
  int fd = faultAt(kPakWriteCreate) ? -1 : mkstemp(tempName.data());
  if (fd < 0) return kPakWriteCreate;
  setPendingTemporary(tempName);
  // A new file gets the mode any new file would get; a rewritten one keeps
  // its own.
  mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, exists ? (info.st_mode & 07777) : (0666 & ~mask));

  int failed = writeContent(fd, path, header, pieces, map, mapSize, true);
  if (close(fd) != 0 && failed < 0) failed = kPakWriteSync;
  if (failed < 0 && (faultAt(kPakWriteRename) || std::rename(tempName.c_str(), target.c_str()) != 0)) {
    failed = kPakWriteRename;
  }
  if (failed >= 0) unlink(tempName.c_str());
  gPendingTemporary[0] = 0;
  if (failed >= 0) return failed;
  // Make the rename itself durable; the rewrite has happened either way.
  if (faultAt(kPakWriteFolderSync)) return -1;
  int dir = open(FIL_FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return -1;
}

// The report of an add's failed step.
const char* addReport(int step) {
  switch (step) {
    case kPakWriteHeader:
    case kPakWriteSync:
    case kPakWriteRename:
      // The rename is the moment the archive changes, so its failures and
      // the sync's take the report of the header write that used to commit
      // an add.
      return "PAK_AddFile: Error writing new fileheader.\n";
    case kPakWriteMap:
      return "PAK_AddFile: Error writing new filemap.\n";
    case kReadFailed:
      return "PAK_AddFile: Error reading PAK-file\n";
    default:
      return "PAK_AddFile: Error writing new file.\n";
  }
}
}  // namespace

uint32_t PAK_Checksum(const unsigned char* data, std::size_t size) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < size; i++) sum += data[i];
  return sum;
}

unsigned char* PAK_Encode(const unsigned char* data, uint32_t size, uint32_t* packedSize) {
  // n x 1.2 + 12 leaves zlib room for incompressible input.
  uint64_t workSize = static_cast<uint64_t>(size) * 6 / 5 + 12;
  unsigned char* work = static_cast<unsigned char*>(std::malloc(workSize));
  if (work == nullptr) {
    AppendMessages(1, "PAK_Encode: Not enough memory for compression\n");
    return nullptr;
  }
  uLongf length = static_cast<uLongf>(workSize);
  int result = compress2(work, &length, data, size, Z_DEFAULT_COMPRESSION);
  if (result != Z_OK) {
    std::free(work);
    AppendMessages(1, "PAK_Encode: zlib returned an error (");
    if (result == Z_BUF_ERROR) AppendMessages(1, "Z_BUF_ERROR)\n");
    if (result == Z_MEM_ERROR) AppendMessages(1, "Z_MEM_ERROR)\n");
    if (result == Z_STREAM_ERROR) AppendMessages(1, "Z_STREAM_ERROR)\n");
    return nullptr;
  }
  unsigned char* packed = static_cast<unsigned char*>(std::malloc(length));
  if (packed == nullptr) {
    std::free(work);
    AppendMessages(1, "PAK_Encode: Not enough memory for compression.\n");
    return nullptr;
  }
  std::memcpy(packed, work, length);
  std::free(work);
  *packedSize = static_cast<uint32_t>(length);
  return packed;
}

unsigned char* PAK_Decode(const unsigned char* data, uint32_t* size, uint32_t packedSize) {
  unsigned char* work = static_cast<unsigned char*>(std::malloc(kPakUnpackBufferSize));
  if (work == nullptr) {
    AppendMessages(1, "PAK_Decode: Not enough memory for decompression.\n");
    return nullptr;
  }
  uLongf length = kPakUnpackBufferSize;
  int result = uncompress(work, &length, data, packedSize);
  if (result != Z_OK) {
    std::free(work);
    AppendMessages(1, "PAK_Decode: zlib returned an error (");
    if (result == Z_BUF_ERROR) AppendMessages(1, "Z_BUF_ERROR)\n");
    if (result == Z_MEM_ERROR) AppendMessages(1, "Z_MEM_ERROR)\n");
    if (result == Z_DATA_ERROR) AppendMessages(1, "Z_DATA_ERROR)\n");
    return nullptr;
  }
  // An empty stream still gets a block of its own.
  unsigned char* unpacked = static_cast<unsigned char*>(std::malloc(length != 0 ? length : 1));
  if (unpacked == nullptr) {
    std::free(work);
    AppendMessages(1, "PAK_Decode: Not enough memory for decompression.\n");
    return nullptr;
  }
  std::memcpy(unpacked, work, length);
  std::free(work);
  *size = static_cast<uint32_t>(length);
  return unpacked;
}

PAK_Header* PAK_Verify(const char* name) {
  PAK_Header* header = static_cast<PAK_Header*>(std::calloc(1, sizeof(PAK_Header)));
  if (header == nullptr) {
    reportPlain("PAK_Verify: Not enough memory to verify PAK-file\n", name);
    return nullptr;
  }
  header->IDString[0] = kPakIdEnd;
  header->magic = kPakMagic;
  header->mapEnd = kPakHeaderSize;
  header->mapOffset = kPakHeaderSize;
  // The archive's offsets are 32-bit: a larger file is no archive of ours.
  InputFault fault = InputFault::None;
  std::FILE* file = INP_OpenRegular(name, UINT32_MAX, nullptr, &fault);
  if (file == nullptr) {
    std::free(header);
    reportPlain(fault == InputFault::NotRegular ? "PAK_Verify: Not a regular file\n"
                : fault == InputFault::TooLarge ? "PAK_Verify: PAK-file too large\n"
                                                : "PAK_Verify: Couldn't open PAK-file\n",
                name);
    return nullptr;
  }
  bool read = readBlock(file, header, sizeof(PAK_Header));
  std::fclose(file);
  if (!read) {
    std::free(header);
    reportPlain("PAK_Verify: Couldn't read PAK-header\n", name);
    return nullptr;
  }
  if (std::memcmp(&header->magic, "PAKF", 4) != 0) {
    std::free(header);
    reportPlain("PAK_Verify: Invalid PAK-file\n", name);
    return nullptr;
  }
  return header;
}

namespace {

// Reads and checks the file map of an archive whose header says it has
// members, into a chain of entries. Returns the first line of the report of
// what failed, or null.
const char* readFileMap(const char* name, const PAK_Header& header, OwnedEntries& first, PAK_FileEntry*& last) {
  // A damaged header must not steer a read outside the file.
  OwnedFile file(INP_OpenRegular(name, UINT32_MAX, nullptr, nullptr));
  if (file == nullptr) return "PAK_Open: Error reading filemap\n";
  long long length = regularFileLength(file.get());
  if (length < 0 || header.mapOffset < static_cast<uint32_t>(kPakHeaderSize) || header.mapOffset > header.mapEnd ||
      header.mapEnd > static_cast<unsigned long long>(length) || header.fileCount < 0 ||
      header.fileCount > kPakMaxFiles) {
    return "PAK_Open: Corrupt PAK-header\n";
  }
  if (header.fileCount == 0) return nullptr;

  uint32_t packedSize = header.mapEnd - header.mapOffset;
  Owned<unsigned char> packed = allocate<unsigned char>(packedSize);
  if (packed == nullptr) return "PAK_Open: Not enough memory\n";
  bool read = std::fseek(file.get(), static_cast<long>(header.mapOffset), SEEK_SET) == 0 &&
              readBlock(file.get(), packed.get(), packedSize);
  file.reset();
  if (!read) return "PAK_Open: Error reading filemap\n";
  uint32_t mapSize = 0;
  Owned<unsigned char> map(PAK_Decode(packed.get(), &mapSize, packedSize));
  packed.reset();
  if (map == nullptr) return "PAK_OpenFile:\n";

  // Every entry must describe a member inside the member data and a name
  // that ends inside its field.
  bool sound = mapSize == static_cast<uint64_t>(header.fileCount) * kPakEntrySize;
  for (int i = 0; sound && i < header.fileCount; i++) {
    PAK_FileEntry probe;
    std::memcpy(&probe, map.get() + static_cast<std::size_t>(i) * kPakEntrySize, kPakEntrySize);
    sound = std::memchr(probe.name, 0, kPakNameSize) != nullptr && probe.packedSize > 0 &&
            probe.offset >= static_cast<uint32_t>(kPakHeaderSize) &&
            static_cast<uint64_t>(probe.offset) + probe.packedSize <= header.mapOffset &&
            probe.size <= kPakUnpackBufferSize;
  }
  if (!sound) return "PAK_Open: Corrupt filemap\n";
  for (int i = 0; i < header.fileCount; i++) {
    PAK_FileEntry* entry = static_cast<PAK_FileEntry*>(std::calloc(1, sizeof(PAK_FileEntry)));
    if (entry == nullptr) return "PAK_Open: Not enough memory\n";
    std::memcpy(entry, map.get() + static_cast<std::size_t>(i) * kPakEntrySize, kPakEntrySize);
    if (last == nullptr) {
      first.reset(entry);
    } else {
      last->next = entry;
    }
    last = entry;
  }
  return nullptr;
}

}  // namespace

PAK_Data* PAK_Open(const char* name) {
  if (tooLong(name)) {
    reportPlain("PAK_Open: Filename too long\n", name);
    return nullptr;
  }
  Owned<PAK_Header> header(PAK_Verify(name));
  if (header == nullptr) {
    reportPlain("PAK_OpenFile: PAK_Verify() returned an error\n", name);
    return nullptr;
  }
  Owned<PakRecord> record(static_cast<PakRecord*>(std::calloc(1, sizeof(PakRecord))));
  if (record == nullptr) {
    reportPlain("PAK_Open: Not enough memory\n", name);
    return nullptr;
  }
  OwnedEntries first;
  PAK_FileEntry* last = nullptr;
  if (const char* failure = readFileMap(name, *header, first, last)) {
    reportPlain(failure, name);
    return nullptr;
  }
  PAK_Data* archive = &record->data;
  std::strcpy(record->path, name);
  upperCase(archive->name, name);
  archive->fileCount = header->fileCount;
  archive->first = first.release();
  archive->last = last;
  appendToList(archive);
  record.release();
  return archive;
}

namespace {

// A new archive record with the empty archive's header, not yet in the list;
// null after a report of the routine named.
PakRecord* newRecord(const char* routine, const char* name, const char* idString, PAK_Header* header) {
  std::string report = std::string(routine) + ": Filename too long.\n";
  if (tooLong(name)) {
    reportPlain(report.c_str(), name);
    return nullptr;
  }
  if (std::strlen(idString) > static_cast<std::size_t>(kPakIdSize - 1)) {
    report = std::string(routine) + ": IDString too long.\n";
    reportPlain(report.c_str(), name);
    return nullptr;
  }
  PakRecord* record = static_cast<PakRecord*>(std::calloc(1, sizeof(PakRecord)));
  if (record == nullptr) {
    report = std::string(routine) + ": Not enough memory.\n";
    reportPlain(report.c_str(), name);
    return nullptr;
  }
  std::strcpy(record->path, name);
  upperCase(record->data.name, name);
  std::memset(header, 0, sizeof *header);
  std::size_t idLength = std::strlen(idString);
  std::memcpy(header->IDString, idString, idLength);
  header->IDString[idLength] = kPakIdEnd;
  std::memcpy(&header->magic, "PAKF", 4);
  header->mapEnd = kPakHeaderSize;
  header->mapOffset = kPakHeaderSize;
  return record;
}

}  // namespace

PAK_Data* PAK_Create(const char* name, const char* idString) {
  PAK_Header header;
  PakRecord* record = newRecord("PAK_Create", name, idString, &header);
  if (record == nullptr) return nullptr;
  // An existing archive is replaced whole, or stays as it was.
  int failed = rewriteArchive(name, true, header, {}, nullptr, 0);
  if (failed >= 0) {
    std::free(record);
    reportSpaced(failed == kPakWriteCreate ? "PAK_Create: Couldn't create PAK-file.\n"
                                           : "PAK_Create: Couldn't write to PAK-file.\n",
                 name);
    return nullptr;
  }
  appendToList(&record->data);
  return &record->data;
}

PAK_FileEntry* PAK_FindFile(PAK_Data* archive, const char* name) {
  if (archive == nullptr || name == nullptr || tooLong(name)) return nullptr;
  char wanted[kPakNameSize];
  upperCase(wanted, name);
  for (PAK_FileEntry* entry = archive->first; entry != nullptr; entry = entry->next) {
    if (std::strcmp(entry->name, wanted) == 0) return entry;
  }
  return nullptr;
}

unsigned char* PAK_ReadFile(PAK_Data* archive, PAK_FileEntry* entry) {
  if (archive == nullptr || entry == nullptr) return nullptr;
  Owned<unsigned char> packed = allocate<unsigned char>(entry->packedSize);
  if (packed == nullptr) {
    reportExtract("PAK_ReadFile: Not enough memory\n", entry, archive);
    return nullptr;
  }
  OwnedFile file(INP_OpenRegular(pathOf(archive), UINT32_MAX, nullptr, nullptr));
  if (file == nullptr) {
    reportExtract("PAK_ReadFile: Couldn't open PAK-file\n", entry, archive);
    return nullptr;
  }
  bool read = std::fseek(file.get(), static_cast<long>(entry->offset), SEEK_SET) == 0 &&
              readBlock(file.get(), packed.get(), entry->packedSize);
  file.reset();
  if (!read) {
    reportExtract("PAK_ReadFile: Error reading compressed data from PAK-file\n", entry, archive);
    return nullptr;
  }
  if (PAK_Checksum(packed.get(), entry->packedSize) != entry->checksum) {
    reportExtract("PAK_ReadFile: Corrupt data (checksum error)\n", entry, archive);
    return nullptr;
  }
  uint32_t size = 0;
  Owned<unsigned char> unpacked(PAK_Decode(packed.get(), &size, entry->packedSize));
  if (unpacked == nullptr) {
    reportExtract("PAK_ReadFile: PAK_Decode returned an error\n", entry, archive);
    return nullptr;
  }
  // Callers read entry->size bytes of what they get.
  if (size != entry->size) {
    reportExtract("PAK_ReadFile: Corrupt data (size error)\n", entry, archive);
    return nullptr;
  }
  return unpacked.release();
}

namespace {

// Members a tool holds in memory, ahead of every archive, by upper-cased name.
std::map<std::string, std::vector<uint8_t>> memoryMembers;

const std::vector<uint8_t>* memoryMember(const char* name) {
  if (memoryMembers.empty()) return nullptr;
  char wanted[kPakNameSize];
  upperCase(wanted, name);
  auto found = memoryMembers.find(wanted);
  return found == memoryMembers.end() ? nullptr : &found->second;
}

}  // namespace

void PAK_SetMemoryMember(const char* name, std::vector<uint8_t> bytes) {
  if (tooLong(name)) return;
  char upper[kPakNameSize];
  upperCase(upper, name);
  memoryMembers[upper] = std::move(bytes);
}

void PAK_ClearMemoryMembers() { memoryMembers.clear(); }

int PAK_Holds(const char* name) {
  if (name == nullptr || tooLong(name)) return 0;
  if (memoryMember(name) != nullptr) return 1;
  for (PAK_Data* archive = gFirstArchive; archive != nullptr; archive = archive->next) {
    if (PAK_FindFile(archive, name) != nullptr) return 1;
  }
  return 0;
}

unsigned char* PAK_ReadFile(const char* name, uint32_t* size) {
  if (tooLong(name)) {
    reportPlain("PAK_ReadFile: Filename too long\n", name);
    return nullptr;
  }
  if (const std::vector<uint8_t>* held = memoryMember(name)) {
    // One byte more, so that an empty member is a buffer too.
    Owned<unsigned char> data = allocate<unsigned char>(held->size() + 1);
    if (data == nullptr) {
      reportPlain("PAK_ReadFile: Not enough memory\n", name);
      return nullptr;
    }
    if (!held->empty()) std::memcpy(data.get(), held->data(), held->size());
    if (size != nullptr) *size = static_cast<uint32_t>(held->size());
    return data.release();
  }
  for (PAK_Data* archive = gFirstArchive; archive != nullptr; archive = archive->next) {
    PAK_FileEntry* entry = PAK_FindFile(archive, name);
    if (entry == nullptr) continue;
    unsigned char* data = PAK_ReadFile(archive, entry);
    if (data == nullptr) {
      reportPlain("PAK_ReadFile: PAK_ReadFile returned an error\n", name);
      return nullptr;
    }
    if (size != nullptr) *size = entry->size;
    return data;
  }
  // Only a regular file is read from disk, and at most kInputMaxBytes of it
  // (which the caller's 32-bit length can always hold).
  uint64_t length = 0;
  InputFault fault = InputFault::None;
  OwnedFile file(openDiskFile(name, kInputMaxBytes, &length, &fault));
  if (file == nullptr) {
    reportPlain(fault == InputFault::NotRegular ? "PAK_ReadFile: Not a regular file\n"
                : fault == InputFault::TooLarge ? "PAK_ReadFile: File too large\n"
                                                : "PAK_ReadFile: File not found\n",
                name);
    return nullptr;
  }
  Owned<unsigned char> data = allocate<unsigned char>(static_cast<std::size_t>(length));
  if (data == nullptr) {
    reportPlain("PAK_ReadFile: Not enough memory\n", name);
    return nullptr;
  }
  if (!readBlock(file.get(), data.get(), static_cast<std::size_t>(length))) {
    reportPlain("PAK_ReadFile: Error reading file\n", name);
    return nullptr;
  }
  if (size != nullptr) *size = static_cast<uint32_t>(length);
  return data.release();
}

unsigned char* PAK_ReadFile(const char* name) { return PAK_ReadFile(name, nullptr); }

uint32_t PAK_FileSize(const char* name) {
  if (tooLong(name)) {
    reportPlain("PAK_FileSize: Filename too long.\n", name);
    return 0;
  }
  if (const std::vector<uint8_t>* held = memoryMember(name)) return static_cast<uint32_t>(held->size());
  for (PAK_Data* archive = gFirstArchive; archive != nullptr; archive = archive->next) {
    PAK_FileEntry* entry = PAK_FindFile(archive, name);
    if (entry != nullptr) return entry->size;
  }
  uint64_t length = 0;
  InputFault fault = InputFault::None;
  std::FILE* file = openDiskFile(name, UINT64_MAX, &length, &fault);
  if (file == nullptr) {
    reportPlain("PAK_FileSize: File not found.\n", name);
    return 0;
  }
  std::fclose(file);
  return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

namespace {

// An add in progress. The new members' entries join the archive's list as
// they are made; unless the add is committed, they are unlinked and freed
// again, so that a failed add leaves the record as it was.
// What an add does with a name the archive already holds: skips it with the
// warning, or (replace) stores the new content in the member's place. A
// create starts from the empty archive, whatever the file holds.
enum class AddMode { kAdd, kReplace, kCreate };

// New content for a member already in the archive.
struct Replacement {
  PAK_FileEntry* entry;
  uint32_t size;
  Owned<unsigned char> packed;
  uint32_t packedSize;
};

struct PendingAdd {
  PendingAdd(PAK_Data* a, AddMode m) : archive(a), savedLast(a->last), mode(m) {}
  ~PendingAdd() {
    if (committed) return;
    if (savedLast != nullptr) {
      freeEntries(savedLast->next);
      savedLast->next = nullptr;
    } else {
      freeEntries(archive->first);
      archive->first = nullptr;
    }
    archive->last = savedLast;
  }
  PendingAdd(const PendingAdd&) = delete;
  PendingAdd& operator=(const PendingAdd&) = delete;

  PAK_Data* archive;
  PAK_FileEntry* savedLast;
  AddMode mode;
  std::vector<PendingMember> members;
  std::vector<Replacement> replacements;
  Owned<PAK_Header> header;  // the archive file's header, read at the first new member
  uint64_t dataEnd = 0;      // end of the member data once every new one is in
  bool committed = false;
};

// The whole content of the disk file, into *content with its length. False
// after a report. An empty file is a valid, empty member.
bool readNewFile(const PendingAdd& add, const char* diskName, const char* upper, const char* reportName,
                 Owned<unsigned char>* content, uint32_t* length) {
  OwnedFile file(std::fopen(diskName, "rb"));
  long long size = file != nullptr ? regularFileLength(file.get()) : -1;
  if (size < 0) {
    reportAdd("PAK_AddFile: Couldn't find new file\n", reportName, add.archive);
    return false;
  }
  // A member must unpack into the reader's buffer.
  if (size > static_cast<long long>(kPakUnpackBufferSize)) {
    reportAdd("PAK_AddFile: File too large\n", upper, add.archive);
    return false;
  }
  *content = allocate<unsigned char>(static_cast<std::size_t>(size));
  if (*content == nullptr) {
    reportAdd("PAK_AddFile: Not enough memory\n", upper, add.archive);
    return false;
  }
  if (size > 0 && !readBlock(file.get(), content->get(), static_cast<std::size_t>(size))) {
    reportAdd("PAK_AddFile: Error reading new file\n", reportName, add.archive);
    return false;
  }
  *length = static_cast<uint32_t>(size);
  return true;
}

// Reads the archive file's header once. The new members go where the map now
// starts: that must be after every member this record knows, or they would be
// overwritten. False after a report.
bool readCurrentHeader(PendingAdd& add, const char* memberName, const char* upper) {
  if (add.header != nullptr) return true;
  PAK_Data* archive = add.archive;
  add.header.reset(PAK_Verify(pathOf(archive)));
  if (add.header == nullptr) {
    AppendMessages(1, "PAK_AddFile: PAK_Verify() returned an error");
    AppendMessages(5, "  (", memberName, " -> ", archive->name, ")\n");
    return false;
  }
  const PAK_Header& header = *add.header;
  bool matches = header.fileCount == archive->fileCount && header.mapOffset >= static_cast<uint32_t>(kPakHeaderSize);
  for (PAK_FileEntry* e = archive->first; matches && e != nullptr; e = e->next) {
    matches = static_cast<uint64_t>(e->offset) + e->packedSize <= header.mapOffset;
  }
  if (!matches) {
    reportAdd("PAK_AddFile: PAK-file changed since it was opened\n", upper, archive);
    return false;
  }
  add.dataEnd = header.mapOffset;
  return true;
}

// Makes the entry of a packed member, after the ones before it, and links it
// to the list. False after a report.
bool linkEntry(PendingAdd& add, const char* upper, uint32_t length, Owned<unsigned char> packed, uint32_t packedSize) {
  // The archive's offsets are 32-bit.
  if (add.dataEnd + packedSize > UINT32_MAX) {
    reportAdd("PAK_AddFile: PAK-file too large\n", upper, add.archive);
    return false;
  }
  PAK_FileEntry* entry = static_cast<PAK_FileEntry*>(std::calloc(1, sizeof(PAK_FileEntry)));
  if (entry == nullptr) {
    reportAdd("PAK_AddFile: Not enough memory\n", upper, add.archive);
    return false;
  }
  std::memcpy(entry->name, upper, std::strlen(upper) + 1);
  entry->size = length;
  entry->packedSize = packedSize;
  entry->checksum = PAK_Checksum(packed.get(), packedSize);
  entry->offset = static_cast<uint32_t>(add.dataEnd);
  add.dataEnd += packedSize;
  PAK_Data* archive = add.archive;
  if (archive->last == nullptr) {
    archive->first = entry;
  } else {
    archive->last->next = entry;
  }
  archive->last = entry;
  add.members.push_back({entry, std::move(packed)});
  return true;
}

// The first entry the add has linked, or null.
PAK_FileEntry* firstPending(const PendingAdd& add) {
  return add.savedLast != nullptr ? add.savedLast->next : add.archive->first;
}

const Replacement* replacementOf(const PendingAdd& add, const PAK_FileEntry* entry) {
  for (const Replacement& r : add.replacements) {
    if (r.entry == entry) return &r;
  }
  return nullptr;
}

// A replacing add takes new content for a member stored before it began, once.
bool replaceable(const PendingAdd& add, const PAK_FileEntry* entry) {
  if (add.mode != AddMode::kReplace || replacementOf(add, entry) != nullptr) return false;
  for (const PAK_FileEntry* e = firstPending(add); e != nullptr; e = e->next) {
    if (e == entry) return false;
  }
  return true;
}

// Everything that can be refused about one file is refused here, before the
// archive file is touched. False after a report; a member already there is
// skipped with the warning.
bool stageFile(PendingAdd& add, const char* diskName, const char* memberName) {
  PAK_Data* archive = add.archive;
  if (tooLong(memberName) || tooLong(diskName)) {
    reportAdd("PAK_AddFile: Filename too long.\n", tooLong(memberName) ? memberName : diskName, archive);
    return false;
  }
  char upper[kPakNameSize];
  upperCase(upper, memberName);
  PAK_FileEntry* existing = PAK_FindFile(archive, upper);
  if (existing != nullptr && !replaceable(add, existing)) {
    std::printf("PAK_AddFile: Warning, file already exists in PAK. Ignoring.\n");
    std::printf("  ( %s )\n", archive->name);
    return true;
  }
  // The disk file is named in its reports only where it differs from the member.
  const char* reportName = std::strcmp(diskName, memberName) == 0 ? upper : diskName;
  if (existing == nullptr && archive->fileCount + static_cast<int>(add.members.size()) >= kPakMaxFiles) {
    reportAdd("PAK_AddFile: Too many files in PAK-file\n", upper, archive);
    return false;
  }
  Owned<unsigned char> content;
  uint32_t length = 0;
  if (!readNewFile(add, diskName, upper, reportName, &content, &length)) return false;
  uint32_t packedSize = 0;
  Owned<unsigned char> packed(PAK_Encode(content.get(), length, &packedSize));
  content.reset();
  if (packed == nullptr) {
    reportAdd("PAK_AddFile: PAK_Encode() returned an error\n", upper, archive);
    return false;
  }
  if (!readCurrentHeader(add, memberName, upper)) return false;
  if (existing != nullptr) {
    add.replacements.push_back({existing, length, std::move(packed), packedSize});
    return true;
  }
  return linkEntry(add, upper, length, std::move(packed), packedSize);
}

// The new member data as pieces, and the entries of the new file map. An add
// copies the stored member data as one stretch and keeps its offsets; a
// replacing add or a create lays every member out again from the header on.
// False when the offsets would pass 32 bits.
bool layOut(PendingAdd& add, std::vector<PAK_FileEntry>& entries, std::vector<Piece>& pieces) {
  PAK_FileEntry* pending = firstPending(add);
  if (add.mode == AddMode::kAdd) {
    for (PAK_FileEntry* e = add.archive->first; e != nullptr; e = e->next) entries.push_back(*e);
    uint32_t stored = add.header->mapOffset;
    if (stored > static_cast<uint32_t>(kPakHeaderSize)) {
      pieces.push_back({nullptr, static_cast<uint32_t>(kPakHeaderSize), stored - static_cast<uint32_t>(kPakHeaderSize)});
    }
    for (const PendingMember& m : add.members) pieces.push_back({m.packed.get(), 0, m.entry->packedSize});
    return true;
  }
  uint64_t end = kPakHeaderSize;
  std::size_t member = 0;
  bool isNew = false;  // from the first pending entry on
  for (PAK_FileEntry* e = add.archive->first; e != nullptr; e = e->next) {
    PAK_FileEntry entry = *e;
    isNew = isNew || e == pending;
    const Replacement* r = isNew ? nullptr : replacementOf(add, e);
    if (isNew) {
      pieces.push_back({add.members[member++].packed.get(), 0, e->packedSize});
    } else if (r != nullptr) {
      entry.size = r->size;
      entry.packedSize = r->packedSize;
      entry.checksum = PAK_Checksum(r->packed.get(), r->packedSize);
      pieces.push_back({r->packed.get(), 0, r->packedSize});
    } else if (!pieces.empty() && pieces.back().data == nullptr &&
               uint64_t{pieces.back().from} + pieces.back().size == e->offset) {
      pieces.back().size += e->packedSize;  // neighbours in the old file copy as one stretch
    } else {
      pieces.push_back({nullptr, e->offset, e->packedSize});
    }
    entry.offset = static_cast<uint32_t>(end);
    end += entry.packedSize;
    if (end > UINT32_MAX) return false;
    entries.push_back(entry);
  }
  add.dataEnd = end;
  return true;
}

// Packs the file map of the new entries and writes the new archive. False
// after a report.
bool commitAdd(PendingAdd& add) {
  PAK_Data* archive = add.archive;
  const char* lastName = !add.members.empty()        ? add.members.back().entry->name
                         : !add.replacements.empty() ? add.replacements.back().entry->name
                                                     : archive->name;
  std::vector<PAK_FileEntry> entries;
  std::vector<Piece> pieces;
  if (!layOut(add, entries, pieces)) {
    reportAdd("PAK_AddFile: PAK-file too large\n", lastName, archive);
    return false;
  }
  // The map is sized from the list itself; an empty archive has none.
  Owned<unsigned char> packedMap;
  uint32_t mapSize = 0;
  if (!entries.empty()) {
    Owned<unsigned char> map = allocate<unsigned char>(entries.size() * kPakEntrySize);
    if (map == nullptr) {
      reportAdd("PAK_AddFile: Not enough memory\n", lastName, archive);
      return false;
    }
    for (std::size_t i = 0; i < entries.size(); i++) std::memcpy(map.get() + i * kPakEntrySize, &entries[i], kPakEntrySize);
    packedMap.reset(PAK_Encode(map.get(), static_cast<uint32_t>(entries.size() * kPakEntrySize), &mapSize));
    if (packedMap == nullptr) {
      reportAdd("PAK_AddFile: Error compressing new data.\n", lastName, archive);
      return false;
    }
  }
  if (add.dataEnd + mapSize > UINT32_MAX) {
    reportAdd("PAK_AddFile: PAK-file too large\n", lastName, archive);
    return false;
  }

  PAK_Header updated = *add.header;
  updated.fileCount = static_cast<int32_t>(entries.size());
  updated.mapOffset = static_cast<uint32_t>(add.dataEnd);
  updated.mapEnd = static_cast<uint32_t>(add.dataEnd + mapSize);
  updated.mapChecksum = PAK_Checksum(packedMap.get(), mapSize);
  int failed = rewriteArchive(pathOf(archive), add.mode == AddMode::kCreate, updated, pieces, packedMap.get(), mapSize);
  if (failed >= 0) {
    reportAdd(addReport(failed), lastName, archive);
    return false;
  }
  std::size_t i = 0;
  for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next, i++) std::memcpy(e, &entries[i], kPakEntrySize);
  archive->fileCount = static_cast<int32_t>(entries.size());
  add.committed = true;
  return true;
}

// Stages every file, then writes once. 1 when written (or nothing was to be
// written), 0 after a report.
int addFiles(PendingAdd& add, int count, const char* const* diskNames, const char* const* memberNames) {
  if (memberNames == nullptr) memberNames = diskNames;
  for (int i = 0; i < count; i++) {
    if (!stageFile(add, diskNames[i], memberNames[i])) return 0;
  }
  if (add.members.empty() && add.replacements.empty() && add.mode != AddMode::kCreate) return 1;
  return commitAdd(add) ? 1 : 0;
}

}  // namespace

int PAK_AddFiles(PAK_Data* archive, int count, const char* const* diskNames, const char* const* memberNames) {
  if (archive == nullptr || count < 0) return 0;
  PendingAdd add(archive, AddMode::kAdd);
  return addFiles(add, count, diskNames, memberNames);
}

int PAK_ReplaceFiles(PAK_Data* archive, int count, const char* const* diskNames, const char* const* memberNames,
                     std::vector<std::string>* replaced) {
  if (archive == nullptr || count < 0) return 0;
  PendingAdd add(archive, AddMode::kReplace);
  if (addFiles(add, count, diskNames, memberNames) == 0) return 0;
  if (replaced != nullptr) {
    for (const Replacement& r : add.replacements) replaced->push_back(r.entry->name);
  }
  return 1;
}

PAK_Data* PAK_CreateFiles(const char* name, const char* idString, int count, const char* const* diskNames,
                          const char* const* memberNames) {
  if (count < 0) return nullptr;
  PAK_Header header;
  Owned<PakRecord> record(newRecord("PAK_Create", name, idString, &header));
  if (record == nullptr) return nullptr;
  {
    PendingAdd add(&record->data, AddMode::kCreate);
    add.header = allocate<PAK_Header>(sizeof(PAK_Header));
    if (add.header == nullptr) {
      reportPlain("PAK_Create: Not enough memory.\n", name);
      return nullptr;
    }
    *add.header = header;
    add.dataEnd = kPakHeaderSize;
    if (addFiles(add, count, diskNames, memberNames) == 0) return nullptr;
  }
  appendToList(&record->data);
  return &record.release()->data;
}

const char* PAK_PendingTemporary() { return gPendingTemporary; }

int PAK_AddFileAs(PAK_Data* archive, const char* diskName, const char* memberName) {
  const char* disk[] = {diskName};
  const char* member[] = {memberName};
  return PAK_AddFiles(archive, 1, disk, member);
}

int PAK_AddFile(PAK_Data* archive, const char* fileName) { return PAK_AddFileAs(archive, fileName, fileName); }

const char* PAK_ArchivePath(const PAK_Data* archive) { return pathOf(archive); }

std::vector<std::string> PAK_LeftoverFiles(const char* archivePath) { return temporariesOf(resolvedPath(archivePath)); }

PAK_Data* PAK_FirstArchive() { return gFirstArchive; }

void PAK_ResetArchives() {
  PAK_Data* archive = gFirstArchive;
  while (archive != nullptr) {
    PAK_Data* next = archive->next;
    freeEntries(archive->first);
    std::free(reinterpret_cast<PakRecord*>(archive));
    archive = next;
  }
  gFirstArchive = nullptr;
  gLastArchive = nullptr;
}

void PAK_SetWriteFault(PAK_WriteFault fault) { gWriteFault = fault; }
