// vvz pak: creates archives, adds files, lists, extracts and checks members.
// Built on the archive module; verify checks every rule of the format itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "engine/messages.h"
#include "out_file.h"
#include "vvz.h"

namespace {

// Runs the subcommands create, add, list, extract and verify on PAK archives. The parser fills one
// shared PakOptions, and the chosen subcommand's callback hands it to a run function, which opens
// the archive and walks its entries from archive->first. Names are checked on the way in by
// memberNameOf and on the way out by pathBelowFolder, while writeBelow keeps the writes under the
// chosen folder. The archive module reports through the global MessageBuffer, which is emptied
// before a read whose report is wanted alone. vvzFail and vvzFailWithMessages do not return, and
// the code after them depends on that.
struct PakOptions {
  std::string archive;
  std::string id = std::string(kProductName) + " archive";
  std::vector<std::string> files;
  std::string as;
  bool asGiven = false;
  bool json = false;
  std::string member;
  std::string output;
  std::string all;
  bool clean = false;
};

// The result is never null: a failed open ends the run here, so callers use the pointer without a
// test.
PAK_Data* openArchive(const std::string& name) {
  PAK_Data* archive = PAK_Open(name.c_str());
  if (archive == nullptr) vvzFailWithMessages();
  return archive;
}

// What was printed must have reached its reader: a full disk or a closed
// pipe shows only when the buffer is flushed.
void finishOutput(const std::string& command) {
  // ferror also catches a write that failed earlier, when the buffer was sent on part-way and the
  // last flush itself succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    vvzFail("vvz pak " + command + ": cannot write standard output (" + std::strerror(errno) + ")");
  }
}

void runCreate(const PakOptions& o) {
  if (PAK_Create(o.archive.c_str(), o.id.c_str()) == nullptr) vvzFailWithMessages();
}

// A control character (or DEL) in a name: a terminal would act on it.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A name for a terminal or a listing: control characters as \xHH.
std::string shown(const std::string& name) {
  std::string text;
  // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn
  // negative and pass for control characters. A name of a, newline, b becomes a\x0Ab.
  for (unsigned char c : name) {
    if (isControl(c)) {
      // Four characters, such as \x0A, and the terminator.
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      text += code;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// The member name a file (or --as) gives: the name as given, without a
// leading '/' (a notice says so), and never one that climbs out of the
// folder it would later be extracted to or holds control characters.
// `source` (the file, or "--as NAME") names it in the messages.
std::string memberNameOf(const std::string& given, const std::string& source, bool fromAs) {
  // The advice to use --as is pointless when the name came from --as, so it is left out then.
  const std::string hint = fromAs ? "" : "; choose the name with --as";
  // "/etc/x" gives start 1 and the name "etc/x". A name that is empty or all slashes gives npos,
  // which becomes an empty name and is refused at the end of the function.
  std::size_t start = given.find_first_not_of('/');
  std::string name = start == std::string::npos ? std::string() : given.substr(start);
  if (start != 0)
    std::fprintf(stderr, "vvz pak add: removing leading '/' from the member name of %s\n", shown(source).c_str());
  std::size_t at = 0;
  // Walks the components, with both '/' and '\' as separators. For "a/../b" the pieces start at 0,
  // 2 and 5, and the second is refused. After the last piece at becomes size + 1, which ends the
  // loop; the <= lets an empty last piece through as well.
  while (at <= name.size()) {
    std::size_t end = name.find_first_of("/\\", at);
    if (end == std::string::npos) end = name.size();
    // The whole component has to be "..", so names like "..x" or "a..b" are accepted.
    if (name.compare(at, end - at, "..") == 0 && end - at == 2) {
      vvzFail("vvz pak add: " + shown(source) +
              ": a member name with a '..' component would leave the folder it is extracted to" + hint);
    }
    at = end + 1;
  }
  for (unsigned char c : name) {
    if (isControl(c)) vvzFail("vvz pak add: " + shown(source) + ": a member name with control characters" + hint);
  }
  if (name.empty()) vvzFail("vvz pak add: " + shown(source) + " gives no member name" + hint);
  return name;
}

// Members whose data no longer read back as stored. The add copies them as
// they are without reading them, so it may go on; the user should know.
void warnOfDamagedMembers(PAK_Data* archive, const std::string& archiveName) {
  std::string reports;
  for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
    // Emptied before each read, so what is added to reports is the text of this member alone.
    MessageBuffer[0] = 0;
    unsigned char* data = PAK_ReadFile(archive, e);
    if (data == nullptr) reports += MessageBuffer;
    std::free(data);
  }
  // The reports were copied out; left in the buffer, they could be mixed with the messages of the
  // add that follows.
  MessageBuffer[0] = 0;
  if (reports.empty()) return;
  std::fprintf(stderr, "vvz pak add: warning: %s has damaged members; they are kept as they are:\n%s",
               archiveName.c_str(), reports.c_str());
}

void runAdd(const PakOptions& o) {
  if (o.asGiven && o.files.size() != 1) throw CLI::ValidationError("--as", "needs exactly one FILE");
  if (o.asGiven && o.as.empty()) throw CLI::ValidationError("--as", "the member name must not be empty");
  // All names are settled before the archive is opened, so one bad name ends the run before
  // anything is added, even if other files come before it.
  std::vector<std::string> names;
  for (const std::string& f : o.files)
    names.push_back(o.asGiven ? memberNameOf(o.as, "--as " + o.as, true) : memberNameOf(f, f, false));
  PAK_Data* archive = openArchive(o.archive);
  warnOfDamagedMembers(archive, o.archive);
  // These hold pointers into o.files and names, so neither vector may change before PAK_AddFiles
  // returns.
  std::vector<const char*> disk, members;
  for (std::size_t i = 0; i < o.files.size(); i++) {
    disk.push_back(o.files[i].c_str());
    members.push_back(names[i].c_str());
  }
  // All files go in with one call, and disk[i] is stored under members[i].
  if (!PAK_AddFiles(archive, static_cast<int>(disk.size()), disk.data(), members.data())) vvzFailWithMessages();
  finishOutput("add");
}

void runList(const PakOptions& o) {
  PAK_Data* archive = openArchive(o.archive);
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
      list.push_back({{"name", e->name},
                      {"size", e->size},
                      {"packedSize", e->packedSize},
                      {"checksum", e->checksum},
                      {"offset", e->offset}});
    }
    // Member names are raw bytes and need not be valid UTF-8. The default error handler would
    // throw on such a name; replace writes the replacement character instead.
    std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
  } else {
    for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
      // Tabs separate the columns. shown() turns a tab or newline inside a name into \x09 or \x0A,
      // so each member stays on one line with four fields.
      std::printf("%s\t%u\t%u\t%u\n", shown(e->name).c_str(), e->size, e->packedSize, e->offset);
    }
  }
  finishOutput("list");
}

void runExtractOne(const PakOptions& o) {
  PAK_Data* archive = openArchive(o.archive);
  PAK_FileEntry* entry = PAK_FindFile(archive, o.member.c_str());
  if (entry == nullptr) vvzFail("vvz pak extract: no member " + shown(o.member) + " in " + o.archive);
  unsigned char* data = PAK_ReadFile(archive, entry);
  if (data == nullptr) vvzFailWithMessages();
  // Owns the buffer from here on, so it is freed on the early return after writing a file too.
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(data, &std::free);
  if (!o.output.empty()) {
    std::string error;
    if (!vvzWriteFile(o.output, data, entry->size, &error)) vvzFail("vvz pak extract: " + error);
    return;
  }
  // fwrite returns 0 for an item of size 0, which would look like a failure, so an empty member
  // counts as written without the call.
  bool written = entry->size == 0 || std::fwrite(data, entry->size, 1, stdout) == 1;
  if (std::fflush(stdout) != 0) written = false;
  if (!written) vvzFail("vvz pak extract: cannot write standard output");
}

// The relative path below the output folder that a member's authoring name
// gives: the drive letter and the root after it dropped, backslashes (and
// slashes) as folders. Empty with *why set for a name that would leave the
// folder or reach something other than a file in it.
std::vector<std::string> pathBelowFolder(const std::string& name, std::string* why) {
  // "x:\fast\scenes\bilde.scn" loses "x:" and one separator and gives fast, scenes, bilde.scn. An
  // empty result means refusal to the caller, so each way of returning one sets *why first.
  std::string rest = name;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.erase(0, 2);
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
  }
  // Just one separator is dropped after a drive letter, so "x:\\a" with two of them is refused
  // here, as is "\a" without a drive.
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    *why = "it is an absolute path";
    return {};
  }
  static const std::set<std::string> devices = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", at);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(at, end - at);
    at = end + 1;
    // Doubled separators and "." components add nothing to the path: "a\\b\.\c" gives a, b, c.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      *why = "it has a '..' component";
      return {};
    }
    for (unsigned char c : part) {
      if (isControl(c)) {
        *why = "it holds control characters";
        return {};
      }
    }
    // Windows reserves these names with any extension and in any case, so the part before the
    // first dot is upper-cased and compared: "con.txt" gives CON and is refused, "console.txt"
    // gives CONSOLE and passes.
    std::string base = part.substr(0, part.find('.'));
    for (char& c : base) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (devices.count(base) != 0) {
      *why = "it names the device " + base;
      return {};
    }
    parts.push_back(part);
  }
  // Reached with no parts for an empty name, or for one like "x:\" that has nothing after its
  // root.
  if (parts.empty()) *why = "it names no file";
  return parts;
}

// Writes the content at parts below the open folder, following no link on
// the way, so that nothing lands outside it. An empty text, or the reason.
std::string writeBelow(int folder, const std::vector<std::string>& parts, const unsigned char* data, std::size_t size) {
  // A duplicate, because the walk closes at on each step down while the caller's folder has to
  // stay open for the next member. parts must not be empty, as the last one is the file name.
  int at = dup(folder);
  for (std::size_t i = 0; at >= 0 && i + 1 < parts.size(); i++) {
    if (mkdirat(at, parts[i].c_str(), 0777) != 0 && errno != EEXIST) break;
    // O_NOFOLLOW makes the open fail if this component is a symbolic link. Opening one component
    // at a time, relative to the folder already held, applies that to every folder on the way; one
    // open of the full path would check just its last component.
    int next = openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, since fstatat and close below may change errno; it is put back for the
    // message after the loop.
    int error = errno;
    struct stat info;
    // Looks at the name again just to explain a failed open: a link gets its own message, anything
    // else gets the system's error text.
    bool link = next < 0 && fstatat(at, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    close(at);
    if (link) return "the way to it passes the link " + parts[i];
    errno = error;
    at = next;
  }
  if (at < 0) return std::strerror(errno);
  // The content goes to a new temporary file beside its place, renamed over
  // it once whole: a file already there is replaced, never written through
  // (it may be a link to one outside the folder), and a failure leaves no
  // part of a member.
  std::string temporary;
  int fd = -1;
  // O_EXCL means the file must be new. If the name is taken, the next attempt number is tried, as
  // in ".bilde.scn.tmp-1234-0" and then "-1", up to 100 times; any other error ends the search.
  for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
    temporary = "." + parts.back() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  int error = errno;
  if (fd < 0) {
    close(at);
    return std::strerror(error);
  }
  bool written = true;
  // write may take part of the data, so the pointer moves on and the size shrinks by what was
  // taken. An interrupted call is repeated. An empty member skips the loop and leaves an empty
  // file.
  while (written && size > 0) {
    ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    written = done > 0;
    if (written) {
      data += done;
      size -= static_cast<std::size_t>(done);
    }
  }
  // Taken before close can overwrite it. Later steps replace it just when everything before them
  // succeeded, so the first failure is the one reported.
  error = errno;
  // Some file systems report a failed write only on close, so the rename has to wait for its
  // result.
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  // Both names are relative to the open folder, so the file lands in the folder that was walked
  // to, even if a path leading there has changed since.
  if (written && renameat(at, temporary.c_str(), at, parts.back().c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) unlinkat(at, temporary.c_str(), 0);
  close(at);
  return written ? std::string() : std::strerror(error);
}

// Every member below the folder; refused and unreadable members are reported
// and skipped, and make the run fail.
void runExtractAll(const PakOptions& o) {
  PAK_Data* archive = openArchive(o.archive);
  std::error_code made;
  // The error code is not looked at: if the folder could not be made, the open below fails and
  // gives the reason.
  std::filesystem::create_directories(o.all, made);
  int folder = open(o.all.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) vvzFail("vvz pak extract: cannot open the folder " + o.all + " (" + std::strerror(errno) + ")");
  // Closes the descriptor when the function is left. The pointer refers to the local variable
  // above and does not own memory.
  std::unique_ptr<int, void (*)(int*)> closeFolder(&folder, [](int* fd) { close(*fd); });
  std::string failures;
  // Different members can lead to one path: "x:\a\b" and "y:\a\b" both give a/b. The second is
  // refused here, as its rename would replace the first one's file.
  std::set<std::string> written;
  int count = 0;
  for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
    std::string why;
    std::vector<std::string> parts = pathBelowFolder(e->name, &why);
    if (parts.empty()) {
      failures += "vvz pak extract: refused " + shown(e->name) + ": " + why + "; nothing is written for it\n";
      continue;
    }
    std::string relative;
    for (const std::string& part : parts) relative += (relative.empty() ? "" : "/") + part;
    if (!written.insert(relative).second) {
      failures +=
          "vvz pak extract: refused " + shown(e->name) + ": an earlier member was written to " + relative + "\n";
      continue;
    }
    MessageBuffer[0] = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> data(PAK_ReadFile(archive, e), &std::free);
    if (data == nullptr) {
      failures += MessageBuffer;
      continue;
    }
    std::string error = writeBelow(folder, parts, data.get(), e->size);
    if (!error.empty()) {
      failures +=
          "vvz pak extract: cannot write " + shown(e->name) + ": " + o.all + "/" + relative + ": " + error + "\n";
      continue;
    }
    count++;
  }
  // One bad member does not stop the others: the files of the good ones are in place when the run
  // fails here. The summary line appears only when there was no failure at all.
  if (!failures.empty()) vvzFail(failures);
  std::printf("%s: %d members extracted into %s\n", o.archive.c_str(), count, o.all.c_str());
  finishOutput("extract");
}

void runExtract(const PakOptions& o) {
  // Equal means both are given or neither is, and both cases are refused. This has to be tested
  // here because the parser treats MEMBER and --all as optional.
  if (o.all.empty() == o.member.empty()) throw CLI::ValidationError("extract", "name one MEMBER or give --all DIR");
  if (!o.all.empty() && !o.output.empty())
    throw CLI::ValidationError("-o", "writes one MEMBER; --all writes below DIR");
  if (o.all.empty()) {
    runExtractOne(o);
  } else {
    runExtractAll(o);
  }
}

// The rules of each entry of an unpacked file map: a terminated, upper-cased,
// unique name with zeros after it; a size the reader can unpack; members that
// follow each other without gaps up to mapOffset.
template <typename Defect>
void verifyEntries(const unsigned char* map, int32_t fileCount, uint32_t mapOffset, Defect& defect,
                   uint64_t* unpackedTotal) {
  auto num = [](long long v) { return std::to_string(v); };
  std::set<std::string> names;
  // Tracks where the next member must start. With packed sizes 100 and 50, the offsets have to be
  // kPakHeaderSize and kPakHeaderSize + 100, and mapOffset has to be kPakHeaderSize + 150.
  uint64_t expected = kPakHeaderSize;
  for (int i = 0; i < fileCount; i++) {
    const unsigned char* e = map + static_cast<std::size_t>(i) * kPakEntrySize;
    PAK_FileEntry entry;
    // Copied into a real PAK_FileEntry rather than read through a cast pointer, so alignment of
    // the byte buffer does not matter.
    std::memcpy(&entry, e, kPakEntrySize);
    std::string where = "entry " + num(i);
    // The search is limited to the name field, as a name without a terminator would otherwise run
    // into the fields after it. Such an entry skips the name rules, but its sizes and offset are
    // still checked.
    const void* end = std::memchr(e, 0, kPakNameSize);
    if (end == nullptr) {
      defect(where + ": name has no terminator");
    } else {
      std::size_t n = static_cast<const unsigned char*>(end) - e;
      std::string name(reinterpret_cast<const char*>(e), n);
      where += " (" + shown(name) + ")";
      // Starts at the terminator and covers the rest of the field. The break gives one line per
      // entry, however many bytes are wrong.
      for (std::size_t k = n; k < kPakNameSize; k++) {
        if (e[k] != 0) {
          defect(where + ": bytes after the name's terminator are not 0");
          break;
        }
      }
      for (char c : name) {
        if (c >= 'a' && c <= 'z') {
          defect(where + ": name is not upper-cased");
          break;
        }
      }
      if (!names.insert(name).second) defect(where + ": name appears twice");
    }
    if (entry.size > kPakUnpackBufferSize)
      defect(where + ": size " + num(entry.size) + " exceeds " + num(kPakUnpackBufferSize));
    if (entry.packedSize == 0) defect(where + ": packedSize is 0");
    if (entry.offset != expected) defect(where + ": offset " + num(entry.offset) + ", expected " + num(expected));
    // Computed in 64 bits, because the sum of two 32-bit values could wrap and look small. It
    // continues from the offset the entry states, not the expected one, so a single gap is
    // reported once and not again for each entry after it.
    expected = uint64_t{entry.offset} + entry.packedSize;
    if (expected > mapOffset) defect(where + ": data runs past mapOffset");
    *unpackedTotal += entry.size;
  }
  if (expected != mapOffset)
    defect("member data ends at " + num(static_cast<long long>(expected)) + ", mapOffset is " + num(mapOffset));
}

// Temporary files that a killed add left beside the archive: named, or with
// --clean removed.
void reportLeftovers(const PakOptions& o) {
  // Runs before the archive itself is opened, so leftovers are named even if the checks then fail.
  // Without --clean they are just a notice on standard error and do not count as defects.
  for (const std::string& leftover : PAK_LeftoverFiles(o.archive.c_str())) {
    if (!o.clean) {
      std::fprintf(stderr, "%s: %s is left from an add that did not finish (--clean removes it)\n", o.archive.c_str(),
                   leftover.c_str());
    } else if (std::remove(leftover.c_str()) == 0) {
      std::printf("%s: removed %s, left from an add that did not finish\n", o.archive.c_str(), leftover.c_str());
    } else {
      vvzFail("vvz pak verify: cannot remove " + leftover + " (" + std::strerror(errno) + ")");
    }
  }
}

// The header's rules; a defect that leaves nothing more to check ends the
// run (finish).
template <typename Defect, typename Finish>
PAK_Header verifyHeader(std::FILE* file, long long length, Defect& defect, Finish& finish) {
  auto num = [](long long v) { return std::to_string(v); };
  PAK_Header header;
  // The length is tested first, so a short file is reported as such before any field is used.
  if (length < kPakHeaderSize || std::fread(&header, sizeof header, 1, file) != 1) {
    defect("shorter than the " + num(kPakHeaderSize) + "-byte header");
    finish();
  }
  // finish ends the run here: without the tag, the other fields have no meaning to check.
  if (std::memcmp(&header.magic, "PAKF", 4) != 0) {
    defect("no PAKF tag at offset " + num(offsetof(PAK_Header, magic)));
    finish();
  }
  const unsigned char* id = reinterpret_cast<const unsigned char*>(header.IDString);
  // Steps back over the trailing zeros. For a, b, 0x1A, 0, 0 it stops at index 2, on the end mark.
  // A field of nothing but zeros gives -1, which the next test has to catch before it indexes.
  int last = kPakIdSize - 1;
  while (last >= 0 && id[last] == 0) last--;
  if (last < 0 || id[last] != kPakIdEnd) defect("IDString does not end in 0x1A followed by zeros");
  // The count must be in range before anything is derived from it: it sets the expected size of
  // the map and the number of entries read.
  if (header.fileCount < 0 || header.fileCount > kPakMaxFiles) {
    defect("fileCount " + num(header.fileCount) + " outside 0 to " + num(kPakMaxFiles));
    finish();
  }
  // Past this test mapEnd - mapOffset cannot wrap and the map lies inside the file; unpackMap
  // sizes its buffer from that difference.
  if (header.mapOffset < static_cast<uint32_t>(kPakHeaderSize) || header.mapOffset > header.mapEnd ||
      header.mapEnd > length) {
    defect("mapOffset " + num(header.mapOffset) + " and mapEnd " + num(header.mapEnd) + " do not satisfy " +
           num(kPakHeaderSize) + " <= mapOffset <= mapEnd <= length " + num(length));
    finish();
  }
  return header;
}

// The file map read, summed and unpacked to fileCount entries.
template <typename Defect, typename Finish>
std::unique_ptr<unsigned char, decltype(&std::free)> unpackMap(std::FILE* file, const PAK_Header& header,
                                                               std::string& defects, Defect& defect, Finish& finish) {
  auto num = [](long long v) { return std::to_string(v); };
  // The size is 0 when mapOffset equals mapEnd. Entries without a map are a defect, so the next
  // test treats this like a failed read.
  std::vector<unsigned char> packed(header.mapEnd - header.mapOffset);
  if (packed.empty() || std::fseek(file, header.mapOffset, SEEK_SET) != 0 ||
      std::fread(packed.data(), packed.size(), 1, file) != 1) {
    defect("file map cannot be read");
    finish();
  }
  // Just noted: the map is unpacked all the same, so one run can list further defects.
  if (PAK_Checksum(packed.data(), packed.size()) != header.mapChecksum)
    defect("mapChecksum does not match the file map");
  MessageBuffer[0] = 0;
  uint32_t mapSize = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> map(
      PAK_Decode(packed.data(), &mapSize, static_cast<uint32_t>(packed.size())), &std::free);
  if (map == nullptr) {
    defects += MessageBuffer;
    defect("file map does not unpack");
    finish();
  }
  // verifyEntries reads fileCount entries without testing the map's length, so the size must match
  // exactly before it is called. The product is taken in 64 bits to rule out overflow.
  if (mapSize != static_cast<uint64_t>(header.fileCount) * kPakEntrySize) {
    defect("file map unpacks to " + num(mapSize) + " bytes, not fileCount x " + num(kPakEntrySize) + " = " +
           num(int64_t{header.fileCount} * kPakEntrySize));
    finish();
  }
  return map;
}

// Every rule of the format, then every member read and unpacked.
void runVerify(const PakOptions& o) {
  reportLeftovers(o);
  std::string defects;
  // Collects and goes on, so one run can show several defects; finish reports them all and ends
  // the run. Helpers call finish directly where later checks would rest on bad values.
  auto defect = [&](const std::string& what) { defects += o.archive + ": " + what + "\n"; };
  auto finish = [&]() { vvzFail(defects); };

  std::FILE* file = std::fopen(o.archive.c_str(), "rb");
  if (file == nullptr) vvzFail(o.archive + ": cannot open");
  std::unique_ptr<std::FILE, decltype(&std::fclose)> closer(file, &std::fclose);
  std::fseek(file, 0, SEEK_END);
  long long length = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  PAK_Header header = verifyHeader(file, length, defect, finish);
  // An empty archive has no map to unpack, so it has rules of its own and is done here, before
  // unpackMap would refuse it.
  if (header.fileCount == 0) {
    if (header.mapOffset != static_cast<uint32_t>(kPakHeaderSize) ||
        header.mapEnd != static_cast<uint32_t>(kPakHeaderSize) || header.mapChecksum != 0) {
      defect("an empty archive must have mapOffset = mapEnd = " + std::to_string(kPakHeaderSize) +
             " and mapChecksum 0");
    }
    if (!defects.empty()) finish();
    std::printf("%s: 0 members, %lld bytes, sound\n", o.archive.c_str(), length);
    finishOutput("verify");
    return;
  }
  auto map = unpackMap(file, header, defects, defect, finish);
  uint64_t unpackedTotal = 0;
  verifyEntries(map.get(), header.fileCount, header.mapOffset, defect, &unpackedTotal);

  // Each member through the module's own reader, with its reports.
  MessageBuffer[0] = 0;
  // The module comes last, after the raw bytes were checked, so its reports add to the defects
  // found above and do not hide them if it refuses to open the file.
  PAK_Data* archive = PAK_Open(o.archive.c_str());
  if (archive == nullptr) {
    defects += MessageBuffer;
    finish();
  }
  // Reading each member makes the module unpack its data, which the checks on the map alone do not
  // touch. A failed read adds its report, and the loop goes on to the next member.
  for (PAK_FileEntry* e = archive->first; e != nullptr; e = e->next) {
    MessageBuffer[0] = 0;
    unsigned char* data = PAK_ReadFile(archive, e);
    if (data == nullptr) defects += MessageBuffer;
    std::free(data);
  }
  if (!defects.empty()) finish();
  std::printf("%s: %d members, %llu bytes unpacked, %lld bytes, sound\n", o.archive.c_str(), header.fileCount,
              static_cast<unsigned long long>(unpackedTotal), length);
  finishOutput("verify");
}

VvzCommand pakCommand("pak", "Create, fill, list, extract and check PAK archives", [](CLI::App& app) {
  // One object for all subcommands. The callbacks run after this setup function has returned, and
  // each holds a copy of the pointer, so the fields the parser writes to stay alive.
  auto o = std::make_shared<PakOptions>();
  // Exactly one subcommand per run, so the options that share a field, such as ARCHIVE, cannot get
  // in each other's way.
  app.require_subcommand(1);

  CLI::App* create = app.add_subcommand("create", "Create an empty archive (an existing file is emptied)");
  create->add_option("ARCHIVE", o->archive, "Archive file")->required();
  create->add_option("--id", o->id, "Free header text, at most 255 characters");
  create->callback([o] { runCreate(*o); });

  CLI::App* add = app.add_subcommand("add", "Add files; members already there are skipped with a warning");
  add->add_option("ARCHIVE", o->archive, "Archive file")->required();
  add->add_option("FILE", o->files,
                  "Files to add, stored under their names upper-cased (a leading / dropped; no .. components, "
                  "no control characters)")
      ->required();
  CLI::Option* as =
      add->add_option("--as", o->as,
                      "Member name for the one FILE (such as x:\\fast\\scenes\\bilde.scn), by the same rules");
  add->callback([o, as] {
    // The option's count tells an empty --as from a missing one. o->as is empty in both cases, yet
    // runAdd refuses the first and takes names from the files in the second.
    o->asGiven = as->count() > 0;
    runAdd(*o);
  });

  CLI::App* list = app.add_subcommand(
      "list", "List the members in map order: name (control characters as \\xHH), size, packed size, offset");
  list->add_option("ARCHIVE", o->archive, "Archive file")->required();
  list->add_flag("--json", o->json, "Print a JSON array (name, size, packedSize, checksum, offset)");
  list->callback([o] { runList(*o); });

  CLI::App* extract = app.add_subcommand("extract", "Write one member's content, or every member below a folder");
  extract->add_option("ARCHIVE", o->archive, "Archive file")->required();
  extract->add_option("MEMBER", o->member, "Member name (letters in any case)");
  extract->add_option("-o", o->output, "Output file of MEMBER (standard output without it)");
  extract
      ->add_option("--all", o->all,
                   "Write every member below DIR, at the path its name gives (drive letter dropped, "
                   "backslashes as folders); names that would leave DIR are refused")
      ->type_name("DIR");
  extract->callback([o] { runExtract(*o); });

  CLI::App* verify = app.add_subcommand("verify", "Check every rule of the format and read every member");
  verify->add_option("ARCHIVE", o->archive, "Archive file")->required();
  verify->add_flag("--clean", o->clean, "Remove temporary files left beside the archive by adds that did not finish");
  verify->callback([o] { runVerify(*o); });
});

}  // namespace
