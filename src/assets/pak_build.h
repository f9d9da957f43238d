// Building archives, and the archive module's hooks for tools, tests and
// fuzzing.
//
//   PAK_Data* pak = PAK_Create("orb.kul", "Our data");
//   PAK_AddFileAs(pak, "build/bilde.scn", "x:\\fast\\scenes\\bilde.scn");
//   const char* files[] = {"a.vec", "b.tga"};
//   PAK_AddFiles(pak, 2, files, files);   // one rewrite of the archive for both
//
// An add (and PAK_Create) changes the archive file only as a whole: the new
// content is written to a temporary file beside the file the name leads to
// (through links), synced, and renamed over it. After a failure the file and
// the PAK_Data are exactly as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/pak.h"

// Adds the disk file diskName (opened as passed) under the member name
// memberName (stored upper-cased). PAK_AddFile(a, n) is PAK_AddFileAs(a, n, n).
// 1 when added or already there, 0 on failure.
int PAK_AddFileAs(PAK_Data* archive, const char* diskName, const char* memberName);

// Adds count files in one rewrite of the archive; memberNames may be null (the
// members are then named by their disk names). Members already in the archive
// (or earlier in the same call) are skipped with the warning. Either every new
// member is added or none is.
int PAK_AddFiles(PAK_Data* archive, int count, const char* const* diskNames, const char* const* memberNames);

// Like PAK_AddFiles, but a member the archive already holds takes the new
// content in its place in the file map; the upper-cased names of the members
// replaced are appended to *replaced (may be null). One rewrite for all.
int PAK_ReplaceFiles(PAK_Data* archive, int count, const char* const* diskNames, const char* const* memberNames,
                     std::vector<std::string>* replaced);

// Creates the archive with the files as its members in one write, as
// PAK_Create and PAK_AddFiles would make it: the file is replaced only once
// the whole archive is written, or stays as it was. Null after a report.
PAK_Data* PAK_CreateFiles(const char* name, const char* idString, int count, const char* const* diskNames,
                          const char* const* memberNames);

// The archive's file name as it was opened or created (PAK_Data::name is the
// upper-cased form used in reports and lookups).
const char* PAK_ArchivePath(const PAK_Data* archive);

// Temporary files beside the archive (named after it, with ".add-" and six
// letters or digits) that an add stopped before its rename left behind: the
// archive itself is then as it was. The next add removes them. The list also
// holds what a killed make of earlier toolbox versions left: the archive's
// copy NAME.new (when it holds an archive) and its ".add-" files.
std::vector<std::string> PAK_LeftoverFiles(const char* archivePath);

// The temporary file a rewrite is writing, or "": for a signal handler that
// removes it before the process ends (a plain array, safe to read there).
const char* PAK_PendingTemporary();

// Members held in memory (vvz play): PAK_ReadFile and PAK_FileSize find them
// ahead of every open archive. A member set again is replaced.
void PAK_SetMemoryMember(const char* name, std::vector<uint8_t> bytes);
void PAK_ClearMemoryMembers();
// 1 when a memory member or an open archive holds the name.
int PAK_Holds(const char* name);

// The list of open archives, in order of opening (follow PAK_Data::next).
PAK_Data* PAK_FirstArchive();

// Releases every open archive and empties the list (tests, fuzzing).
void PAK_ResetArchives();

// The 32-bit wrapping sum of the bytes, as members and file maps are summed.
uint32_t PAK_Checksum(const unsigned char* data, std::size_t size);

// The steps of writing an add, in order. A fault hook is asked before each
// write call (at most 64 KiB each, so once per block of a step), the sync and
// the rename; a non-zero answer makes that step fail as the real operation
// would. A test can also stop the process from the hook, between two writes.
enum PAK_WriteStep {
  kPakWriteCreate,  // the temporary file
  kPakWriteHeader,
  kPakWriteData,    // the members already in the archive
  kPakWriteMember,  // each new member
  kPakWriteMap,
  kPakWriteSync,        // flush and sync
  kPakWriteRename,      // the rename over the archive
  kPakWriteFolderSync,  // the sync of its folder: the add has happened, a failure changes nothing
  kPakWriteStepCount
};
using PAK_WriteFault = int (*)(int step);
// Null removes the hook.
void PAK_SetWriteFault(PAK_WriteFault fault);
