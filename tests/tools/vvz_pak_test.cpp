// Tests of `vvz pak` as its users run it: the built toolbox binary, its exit
// statuses, its listing and the reports it passes on.

#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/pak_build.h"
#include "support/tool_test.h"

namespace {

// Drives the built toolbox binary in a temporary folder and checks what each run leaves: the exit
// status that run() returns, and the text in out and err, which later runs replace. Status 0
// stands for finished work, 1 for work that failed or was partly refused, and 2 for a command line
// that makes no sense. A typical test writes small input files, creates an archive, adds members,
// then lists, verifies or extracts them, so the order of the runs matters. Two tests fill their
// archive through the PAK_ functions in this process, because the tool would refuse some of the
// names they need.
class VvzPakTest : public vvz::ToolTest {};

// Takes one archive through its whole life, then changes one bit in it to see that the damage is
// reported for that member alone.
TEST_F(VvzPakTest, BuildsListsExtractsAndVerifies) {
  vvz::writeFileBytes(tempPath("one.txt"), {'o', 'n', 'e'});
  std::vector<unsigned char> scene(20000);
  // The remainder stays below 251, so it fits a byte: i = 15 gives 225, i = 16 gives 256 % 251 =
  // 5. The sequence repeats every 251 bytes.
  for (std::size_t i = 0; i < scene.size(); i++) scene[i] = static_cast<unsigned char>(i * i % 251);
  vvz::writeFileBytes(tempPath("scene.bin"), scene);

  ASSERT_EQ(run("pak create t.pak --id 'Test data'"), 0) << err;
  ASSERT_EQ(run("pak add t.pak one.txt"), 0) << err;
  // The single quotes keep the backslashes as they are. The name is given in lower case but comes
  // back in upper case in the listing.
  ASSERT_EQ(run("pak add t.pak scene.bin --as 'x:\\fast\\scenes\\bilde.scn'"), 0) << err;
  ASSERT_EQ(run("pak verify t.pak"), 0) << err;
  // 20003 is 3 bytes of one.txt plus 20000 of the scene. The archive's own size is read from the
  // disk because it depends on how well the members pack.
  EXPECT_EQ(out, "t.pak: 2 members, 20003 bytes unpacked, " +
                     std::to_string(std::filesystem::file_size(tempPath("t.pak"))) + " bytes, sound\n");

  ASSERT_EQ(run("pak list t.pak --json"), 0) << err;
  nlohmann::json list = nlohmann::json::parse(out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "ONE.TXT");
  EXPECT_EQ(list[0]["size"], 3);
  // Member data starts at 276, which is also the full size of an archive without members.
  EXPECT_EQ(list[0]["offset"], 276);
  EXPECT_EQ(list[1]["name"], "X:\\FAST\\SCENES\\BILDE.SCN");
  EXPECT_EQ(list[1]["size"], 20000);
  // The second member follows directly on the packed bytes of the first, with no gap, so its
  // offset is worked out from packedSize and not from the unpacked size of 3.
  EXPECT_EQ(list[1]["offset"], 276 + list[0]["packedSize"].get<int>());
  ASSERT_EQ(run("pak list t.pak"), 0) << err;
  // The text form holds name, size, packed size and offset, split by tabs. The packed size comes
  // from the JSON list, so the two forms are checked against each other.
  EXPECT_EQ(out.substr(0, out.find('\n')), "ONE.TXT\t3\t" + std::to_string(list[0]["packedSize"].get<int>()) + "\t276");

  // The mixed case differs from both the name given to add and the stored one: members are found
  // whatever the case.
  ASSERT_EQ(run("pak extract t.pak 'x:\\FAST\\scenes\\bilde.SCN' -o got.bin"), 0) << err;
  EXPECT_EQ(vvz::readFileBytes(tempPath("got.bin")), scene);
  // Without -o the member's bytes go to standard output.
  ASSERT_EQ(run("pak extract t.pak one.txt"), 0) << err;
  EXPECT_EQ(out, "one");

  // One byte of the scene's packed data changed.
  std::vector<unsigned char> bytes = vvz::readFileBytes(tempPath("t.pak"));
  // The offsets in list still hold, as nothing has been added since they were read. XOR with 0x40
  // flips one bit, so the byte is sure to differ, whatever it was.
  bytes[list[1]["offset"].get<int>() + 10] ^= 0x40;
  vvz::writeFileBytes(tempPath("t.pak"), bytes);
  std::string report =
      "PAK_ReadFile: Corrupt data (checksum error)\n  (extracting X:\\FAST\\SCENES\\BILDE.SCN from T.PAK)\n";
  EXPECT_EQ(run("pak verify t.pak"), 1);
  EXPECT_NE(err.find(report), std::string::npos) << err;
  EXPECT_EQ(run("pak extract t.pak 'x:\\fast\\scenes\\bilde.scn' -o bad.bin"), 1);
  // The extract run must print this report and nothing else, while for verify it is enough that
  // the report is somewhere in the text.
  EXPECT_EQ(err, report);
  // The damage lies in the second member's data, so the first must still come out.
  EXPECT_EQ(run("pak extract t.pak one.txt"), 0) << err;
}

TEST_F(VvzPakTest, BadUsageAndFailedWork) {
  EXPECT_EQ(run("pak list"), 2);
  // One --as name cannot serve two files. Neither a, b nor t.pak exists here, so status 2 also
  // shows that the usage is judged before any file is missed.
  EXPECT_EQ(run("pak add t.pak a b --as x"), 2);
  EXPECT_EQ(run("pak list missing.pak"), 1);
  // Both levels report, the inner PAK_Verify first and then PAK_OpenFile, which called it. The
  // archive's name appears as typed, not in upper case.
  EXPECT_EQ(err,
            "PAK_Verify: Couldn't open PAK-file\n  (missing.pak)\nPAK_OpenFile: PAK_Verify() returned an error\n  "
            "(missing.pak)\n");
  // The archive has to exist, so that the next failure comes from the absent member and not from a
  // file that cannot be opened.
  ASSERT_EQ(run("pak create t.pak"), 0);
  EXPECT_EQ(run("pak extract t.pak nothing"), 1);
  EXPECT_EQ(run("pak --help"), 0);
}

// Output that cannot be written (a full disk) is a failed run, not a silent
// success.
TEST_F(VvzPakTest, FailedOutputFails) {
  vvz::writeFileBytes(tempPath("one.txt"), {'o', 'n', 'e'});
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  ASSERT_EQ(run("pak add t.pak one.txt"), 0) << err;
  for (const char* command : {"pak list t.pak", "pak list --json t.pak", "pak verify t.pak"}) {
    SCOPED_TRACE(command);
    // The line is put together by hand to send standard output to /dev/full, where writes fail for
    // lack of space. Standard error goes to a file to be read back below.
    std::string line = "cd '" + tempDir.string() + "' && '" + vvz + "' " + command + " >/dev/full 2>full-err";
    int status = std::system(line.c_str());
    // std::system returns a wait status, not the exit code itself, so it has to be taken apart; a
    // shell that was killed by a signal must not pass as status 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::vector<unsigned char> text = vvz::readFileBytes(tempPath("full-err"));
    EXPECT_NE(std::string(text.begin(), text.end()).find("cannot write standard output"), std::string::npos);
  }
}

// Member names made from file names never climb out of the folder they are
// extracted to; --as follows the same rules.
TEST_F(VvzPakTest, MemberNamesFromFileNames) {
  std::filesystem::create_directories(tempPath("w"));
  vvz::writeFileBytes(tempPath("w/a.txt"), {'a'});
  vvz::writeFileBytes(tempPath("empty.txt"), {});
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  ASSERT_EQ(run("pak add t.pak '" + tempPath("w/a.txt") + "'"), 0) << err;
  EXPECT_EQ(err, "vvz pak add: removing leading '/' from the member name of " + tempPath("w/a.txt") + "\n");
  // This path leads out of the folder and straight back to a file that exists, so the failure can
  // only be about the '..' and not about a missing file.
  EXPECT_EQ(run("pak add t.pak ../" + tempDir.filename().string() + "/w/a.txt"), 1);
  EXPECT_NE(err.find("'..'"), std::string::npos) << err;
  // An empty name counts as bad usage (2), unlike a name that breaks the rules, which is failed
  // work (1).
  EXPECT_EQ(run("pak add t.pak w/a.txt --as ''"), 2);
  ASSERT_EQ(run("pak add t.pak w/a.txt --as 'x:\\up'"), 0) << err;
  ASSERT_EQ(run("pak add t.pak empty.txt"), 0) << err;
  ASSERT_EQ(run("pak list t.pak"), 0) << err;
  // Builds the expected member name from the absolute path: substr(1) drops the leading '/', and
  // the loop turns a to z into upper case by taking off 32, as in 'a' (97) to 'A' (65).
  std::string upper = tempPath("w/a.txt").substr(1);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  // The absolute path was the first add that succeeded, so it is the first line; the tab ends the
  // name.
  EXPECT_EQ(out.substr(0, out.find('\t')), upper);
  EXPECT_NE(out.find("X:\\UP\t1\t"), std::string::npos) << out;
  EXPECT_NE(out.find("EMPTY.TXT\t0\t"), std::string::npos) << out;
  ASSERT_EQ(run("pak verify t.pak"), 0) << err;
  ASSERT_EQ(run("pak extract t.pak empty.txt -o got.txt"), 0) << err;
  EXPECT_TRUE(vvz::readFileBytes(tempPath("got.txt")).empty());
}

// --as follows the rules of names made from files: no '..' component, no
// control characters, a leading '/' dropped with a notice.
TEST_F(VvzPakTest, AsFollowsTheRulesOfFileNames) {
  vvz::writeFileBytes(tempPath("m"), {'m'});
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  // Each case gives the name, the exit status and the whole of standard error; an empty message
  // means that nothing may be printed. For "/" the notice comes first, and the error follows
  // because no name is left.
  const struct {
    std::string as;
    int status;
    std::string message;  // standard error
  } cases[] = {
      {"x:\\..\\evil", 1,
       "vvz pak add: --as x:\\..\\evil: a member name with a '..' component would leave the folder it is extracted "
       "to\n"},
      {"a/../b", 1, "vvz pak add: --as a/../b: a member name with a '..' component would leave the folder it is "
                    "extracted to\n"},
      {"..\\up", 1, "vvz pak add: --as ..\\up: a member name with a '..' component would leave the folder it is "
                     "extracted to\n"},
      {"esc\x1b[31m", 1, "vvz pak add: --as esc\\x1B[31m: a member name with control characters\n"},
      {"/", 1, "vvz pak add: removing leading '/' from the member name of --as /\nvvz pak add: --as / gives no member "
               "name\n"},
      {"/abs", 0, "vvz pak add: removing leading '/' from the member name of --as /abs\n"},
      {"x:\\a..b\\c.tga", 0, ""},
  };
  // The cases share one archive, so the listing after the loop shows whether a refused name was
  // stored after all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.as);
    EXPECT_EQ(run("pak add t.pak m --as '" + c.as + "'"), c.status);
    EXPECT_EQ(err, c.message);
  }
  ASSERT_EQ(run("pak list t.pak"), 0) << err;
  EXPECT_EQ(out.substr(0, 4), "ABS\t") << out;
  // Two dots inside a longer component, as in a..b, are allowed; only a component that is exactly
  // '..' is refused. The leading newline in the search ties the name to the start of a line.
  EXPECT_NE(out.find("\nX:\\A..B\\C.TGA\t"), std::string::npos) << out;
  // Two lines for the two accepted cases: the five refused ones left no member.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

// Control characters in member names (a hostile archive can hold any) are
// listed escaped, as JSON escapes in JSON, and refused by extract --all.
TEST_F(VvzPakTest, ControlCharactersInNamesAreShownEscapedAndNotExtracted) {
  vvz::writeFileBytes(tempPath("m"), {'m'});
  PAK_Data* pak = PAK_Create(tempPath("t.pak").c_str(), "");
  ASSERT_NE(pak, nullptr);
  // In the first name the three backslashes are one real backslash followed by the escape byte
  // 0x1B.
  const std::string esc = "x:\\\x1b[2Jclear.txt", tab = "tab\tname", plain = "plain.txt";
  for (const std::string& name : {esc, tab, plain}) ASSERT_EQ(PAK_AddFileAs(pak, tempPath("m").c_str(), name.c_str()), 1);
  PAK_ResetArchives();
  ASSERT_EQ(run("pak list t.pak"), 0) << err;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  std::istringstream lines(out);
  std::vector<std::string> names;
  // Cutting at the first tab gives the full name only because a tab within a name is listed as
  // \x09. Printed raw, the second name would be cut to TAB.
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names, (std::vector<std::string>{"X:\\\\x1B[2JCLEAR.TXT", "TAB\\x09NAME", "PLAIN.TXT"}));
  ASSERT_EQ(run("pak list t.pak --json"), 0) << err;
  EXPECT_NE(out.find("\"X:\\\\\\u001b[2JCLEAR.TXT\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"TAB\\tNAME\""), std::string::npos) << out;
  nlohmann::json list = nlohmann::json::parse(out);
  // Parsing brings back the raw escape byte, so the JSON form keeps the exact name where the text
  // form shows a readable one.
  EXPECT_EQ(list[0]["name"], "X:\\\x1b[2JCLEAR.TXT");

  // Two refused members make the run fail, yet the third is still written.
  EXPECT_EQ(run("pak extract t.pak --all dest"), 1);
  EXPECT_EQ(err,
            "vvz pak extract: refused X:\\\\x1B[2JCLEAR.TXT: it holds control characters; nothing is written for it\n"
            "vvz pak extract: refused TAB\\x09NAME: it holds control characters; nothing is written for it\n");
  std::vector<std::string> written;
  // Counting the whole folder also shows that no temporary file stayed behind.
  for (const auto& e : std::filesystem::directory_iterator(tempPath("dest"))) written.push_back(e.path().filename());
  EXPECT_EQ(written, std::vector<std::string>{"PLAIN.TXT"});
}

// Extracted members go to a temporary name and are renamed into place: a
// failure leaves nothing, a link is written through (-o) or replaced (--all,
// which never writes outside its folder), and an old file stays until the
// new one is whole.
TEST_F(VvzPakTest, ExtractedFilesAreWrittenWhole) {
  vvz::writeFileBytes(tempPath("m"), {'m', 'm'});
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  ASSERT_EQ(run("pak add t.pak m"), 0) << err;
  EXPECT_EQ(run("pak extract t.pak m -o missing/m"), 1);
  // The first 44 characters end just after "No ", so the rest of the system's reason is left open.
  EXPECT_EQ(err.substr(0, 44), "vvz pak extract: cannot write missing/m: No ") << err;
  EXPECT_FALSE(std::filesystem::exists(tempPath("missing")));
  std::filesystem::create_directories(tempPath("real"));
  vvz::writeFileBytes(tempPath("real/old"), {'o'});
  // A link's target is read from the folder that holds the link, hence real/old here and
  // ../real/old for the one in dest.
  std::filesystem::create_symlink("real/old", tempPath("link"));
  ASSERT_EQ(run("pak extract t.pak m -o link"), 0) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(tempPath("link")));
  EXPECT_EQ(vvz::readFileBytes(tempPath("real/old")), (std::vector<unsigned char>{'m', 'm'}));
  std::filesystem::create_directories(tempPath("dest"));
  std::filesystem::create_symlink("../real/old", tempPath("dest/M"));
  ASSERT_EQ(run("pak extract t.pak --all dest"), 0) << err;
  // The bytes alone would not tell a replaced link from one written through, since real/old
  // already holds the same two bytes by now.
  EXPECT_FALSE(std::filesystem::is_symlink(tempPath("dest/M")));
  EXPECT_EQ(vvz::readFileBytes(tempPath("dest/M")), (std::vector<unsigned char>{'m', 'm'}));
  // One entry in each folder means that no temporary name was left; the empty braces stand for the
  // end iterator.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tempPath("dest")), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tempPath("real")), {}), 1);
  // pak create over a link empties the file it leads to, and keeps the link.
  std::filesystem::create_symlink("real/t.pak", tempPath("l.pak"));
  // The link leads to a file that does not exist yet, so this run has to make real/t.pak through
  // it. The second create then finds a member to throw away.
  ASSERT_EQ(run("pak create l.pak"), 0) << err;
  ASSERT_EQ(run("pak add l.pak m"), 0) << err;
  ASSERT_EQ(run("pak create l.pak"), 0) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(tempPath("l.pak")));
  EXPECT_EQ(std::filesystem::file_size(tempPath("real/t.pak")), 276u);
}

// Damage in an old member must not stop an add: the run succeeds with a warning, and the new
// member can be read.
TEST_F(VvzPakTest, AddToAnArchiveWithADamagedMemberSaysSo) {
  vvz::writeFileBytes(tempPath("one.txt"), std::vector<unsigned char>(500, 'o'));
  vvz::writeFileBytes(tempPath("two.txt"), {'t', 'w', 'o'});
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  ASSERT_EQ(run("pak add t.pak one.txt"), 0) << err;
  std::vector<unsigned char> bytes = vvz::readFileBytes(tempPath("t.pak"));
  // Byte 280 is four bytes into the packed data of the first member, which starts at 276.
  bytes[280] ^= 0x10;
  vvz::writeFileBytes(tempPath("t.pak"), bytes);
  ASSERT_EQ(run("pak add t.pak two.txt"), 0) << err;
  EXPECT_EQ(err,
            "vvz pak add: warning: t.pak has damaged members; they are kept as they are:\n"
            "PAK_ReadFile: Corrupt data (checksum error)\n  (extracting ONE.TXT from T.PAK)\n");
  ASSERT_EQ(run("pak extract t.pak two.txt"), 0) << err;
  EXPECT_EQ(out, "two");
}

// Every member lands below the folder at the path its authoring name gives;
// names that would leave it are refused, and nothing is written through a
// link that leads out.
TEST_F(VvzPakTest, ExtractAllStaysInsideTheFolder) {
  vvz::writeFileBytes(tempPath("m"), {'m'});
  // The archive module stores any name; vvz pak add would refuse these.
  PAK_Data* pak = PAK_Create(tempPath("t.pak").c_str(), "");
  ASSERT_NE(pak, nullptr);
  struct Name {
    const char* member;
    const char* path;  // below dest/, or null when refused
  };
  // For accepted names the drive prefix is dropped and each backslash starts a new folder level:
  // X:\MAPS\G1.TGA becomes MAPS/G1.TGA.
  const Name names[] = {
      {"x:\\fast\\scenes\\bilde.scn", "FAST/SCENES/BILDE.SCN"},
      {"x:\\maps\\g1.tga", "MAPS/G1.TGA"},
      {"plain.txt", "PLAIN.TXT"},
      {"x:\\..\\..\\evil", nullptr},
      {"..\\evil", nullptr},
      {"x:\\a\\..\\..\\evil", nullptr},
      {"/tmp/evil", nullptr},
      {"\\\\server\\share\\evil", nullptr},
      {"x:\\dev\\con", nullptr},
      {"x:\\nul.txt", nullptr},
      {"x:\\", nullptr},
      {"x:\\link\\evil", nullptr},
  };
  for (const Name& n : names) ASSERT_EQ(PAK_AddFileAs(pak, tempPath("m").c_str(), n.member), 1) << n.member;
  PAK_ResetArchives();
  std::filesystem::create_directories(tempPath("dest"));
  std::filesystem::create_directories(tempPath("outside"));
  // The link is in upper case to match the stored form of x:\link\evil, whose path below dest
  // would lead through it into outside.
  std::filesystem::create_directory_symlink("../outside", tempPath("dest/LINK"));

  // Status 1 because some members are refused; the loop below checks that the others were written
  // all the same.
  EXPECT_EQ(run("pak extract t.pak --all dest"), 1);
  for (const Name& n : names) {
    SCOPED_TRACE(n.member);
    std::string upper = n.member;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (n.path != nullptr) {
      EXPECT_EQ(vvz::readFileBytes(tempPath(std::string("dest/") + n.path)), std::vector<unsigned char>{'m'});
    } else {
      // Reports use the stored upper case name followed by a colon, so each refused member must be
      // named.
      EXPECT_NE(err.find(upper + ":"), std::string::npos) << err;
    }
  }
  EXPECT_NE(err.find("refused X:\\..\\..\\EVIL: it has a '..' component; nothing is written for it\n"),
            std::string::npos);
  // This name breaks no rule by itself; the link already lying in dest is what stops it, so the
  // report gives the path and the link.
  EXPECT_NE(err.find("X:\\LINK\\EVIL: dest/LINK/EVIL: the way to it passes the link LINK\n"), std::string::npos) << err;
  EXPECT_NE(err.find("refused /TMP/EVIL: it is an absolute path"), std::string::npos) << err;
  EXPECT_NE(err.find("refused X:\\DEV\\CON: it names the device CON"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::is_empty(tempPath("outside")));
  EXPECT_FALSE(std::filesystem::exists(tempPath("evil")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil") && std::filesystem::file_size("/tmp/evil") == 1);
  // --all writes many files and -o names a single one, so the two together are bad usage.
  EXPECT_EQ(run("pak extract t.pak --all dest -o x"), 2);
}

TEST_F(VvzPakTest, VerifyNamesAndCleansWhatAKilledAddLeft) {
  ASSERT_EQ(run("pak create t.pak"), 0) << err;
  vvz::writeFileBytes(tempPath("t.pak.add-Ab12Cd"), {1, 2, 3});
  // What a killed make of an earlier version left: its copy and the copy's
  // temporary.
  ASSERT_EQ(run("pak create t.pak.new"), 0) << err;
  vvz::writeFileBytes(tempPath("t.pak.new.add-Xy34Ef"), {4, 5});
  // Starts with the archive's name like the others but is no leftover of an add, so it must be
  // neither named nor removed.
  vvz::writeFileBytes(tempPath("t.pak.backup"), {4});
  ASSERT_EQ(run("pak verify t.pak"), 0) << err;
  // The order counts, because the reports are joined in it and compared as one text.
  std::string leftovers[] = {tempPath("t.pak.add-Ab12Cd"), tempPath("t.pak.new"), tempPath("t.pak.new.add-Xy34Ef")};
  std::string named, removed;
  for (const std::string& leftover : leftovers) {
    named += "t.pak: " + leftover + " is left from an add that did not finish (--clean removes it)\n";
    removed += "t.pak: removed " + leftover + ", left from an add that did not finish\n";
  }
  // Without --clean the leftovers are only named, on standard error, and the run still succeeds.
  EXPECT_EQ(err, named);
  ASSERT_EQ(run("pak verify --clean t.pak"), 0) << err;
  // With --clean the removals are told on standard output, ahead of the summary. An archive with
  // no members gets a summary without an unpacked size.
  EXPECT_EQ(out, removed + "t.pak: 0 members, 276 bytes, sound\n");
  for (const std::string& leftover : leftovers) EXPECT_FALSE(std::filesystem::exists(leftover)) << leftover;
  EXPECT_TRUE(std::filesystem::exists(tempPath("t.pak.backup")));
}

}  // namespace
