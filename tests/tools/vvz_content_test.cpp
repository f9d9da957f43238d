// vvz object and vvz scene print what the writers wrote.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "scene/content_fixture.h"

using namespace vvz::content;

namespace {

// Writes pictures, objects and scenes with the content writers, runs the toolbox on them as a
// child process and compares what it prints, as JSON or as text, with the values put in. run
// returns the exit status and appends standard output to the caller's string; standard error goes
// to stderr.txt, which the failure test reads back. Files are named without a folder, so the test
// and the child must share one working directory.
class VvzContentTest : public vvz::ContentTest {
 protected:
  void SetUp() override {
    // ctest starts the suite in the build's tests folder, beside the toolbox.
    vvz = std::filesystem::absolute("../vvz").string();
    // Comes after the path is made absolute, since ../vvz holds only while the working directory
    // is the one the suite started in.
    vvz::ContentTest::SetUp();
  }
  // Runs the toolbox in the test folder; the exit status and standard output.
  int run(const std::string& arguments, std::string* out) {
    std::string command = "'" + vvz + "' " + arguments + " 2>stderr.txt";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    // The pipe is read to its end before pclose, so the child cannot block on a full pipe. Output
    // is appended, which is why tests that reuse a string clear it between runs.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string vvz;
};

TEST_F(VvzContentTest, ObjectPrintsItsRecords) {
  writePicture("A.TGA", 4, 2);
  VecPlan plan = triangle(10, 1, "A.TGA");
  // Added after the triangle, so its one face does not use this vertex. It still counts among the
  // 4 and stretches the box to -3 in x, 5 in y and 7 in z.
  plan.vertices.push_back({-3, 5, 7});
  // One half is exact in binary, so it passes through float and JSON unchanged and can be compared
  // for equality.
  plan.materials[0].transparency = 0.5f;
  vvz::writeFileBytes("BALL.VEC", writeVec(plan));
  std::string out;
  ASSERT_EQ(run("object BALL.VEC --json", &out), 0) << out;
  nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["kind"], 10);
  EXPECT_EQ(j["vertices"], 4);
  EXPECT_EQ(j["faces"], 1);
  ASSERT_EQ(j["materials"].size(), 1u);
  EXPECT_EQ(j["materials"][0]["kind"], 1);
  EXPECT_EQ(j["materials"][0]["picture"], "A.TGA");
  EXPECT_EQ(j["materials"][0]["width"], 4);
  EXPECT_EQ(j["materials"][0]["transparency"], 0.5);
  EXPECT_EQ(j["boundingBox"]["min"], nlohmann::json({-3.0, 0.0, 0.0}));
  EXPECT_EQ(j["boundingBox"]["max"], nlohmann::json({2.0, 5.0, 7.0}));
  out.clear();
  ASSERT_EQ(run("object BALL.VEC", &out), 0);
  EXPECT_NE(out.find("picture A.TGA (4 x 2)"), std::string::npos) << out;
}

TEST_F(VvzContentTest, ScenePrintsItsRecords) {
  writePicture("F.TGA", 3, 3);
  vvz::writeFileBytes("BALL.VEC", writeVec(triangle(5, 0)));
  ScnObject ball;
  ball.name = "BALL.VEC";
  // Objects are numbered in the order of their chunks, so 1 is the nameless object that follows
  // the ball.
  ball.target = 1;
  ball.keys = {motionKey(0), motionKey(10, 1)};
  ScnObject null;
  ScnLight light;
  light.type = 2;
  light.intensity = 0.75f;
  ScnFlare flare;
  flare.picture = "F.TGA";
  flare.flags = 3;
  ScnEnvelope range;
  range.tag = "LRNG";
  range.keys = {envelopeKey(0, 5), envelopeKey(4, 6), envelopeKey(8, 7)};
  ScnCamera camera;
  camera.zoom = 2.0f;
  camera.target = 0;
  camera.parent = 1;
  camera.keys = {motionKey(0)};
  ScnPlan plan;
  plan.firstFrame = 12;
  plan.framesPerSecond = 25;
  // Neither the flare nor the envelope names a light here; both come after the only light chunk
  // and are reported as belonging to light 0.
  plan.chunks = {vobjChunk(ball),   vobjChunk(null),      lghtChunk(light),
                 flareChunk(flare), envelopeChunk(range), camrChunk(camera)};
  vvz::writeFileBytes("PART.SCN", writeScn(plan));
  std::string out;
  ASSERT_EQ(run("scene PART.SCN --json", &out), 0) << out;
  nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["firstFrame"], 12);
  EXPECT_EQ(j["framesPerSecond"], 25.0);
  ASSERT_EQ(j["objects"].size(), 2u);
  EXPECT_EQ(j["objects"][0]["name"], "BALL.VEC");
  EXPECT_EQ(j["objects"][0]["kind"], 5);
  EXPECT_EQ(j["objects"][0]["target"], 1);
  EXPECT_TRUE(j["objects"][0]["parent"].is_null());
  EXPECT_EQ(j["objects"][0]["keys"], 2);
  EXPECT_EQ(j["objects"][1]["kind"], 1);
  EXPECT_TRUE(j["objects"][1]["parent"].is_null());
  ASSERT_EQ(j["lights"].size(), 1u);
  EXPECT_EQ(j["lights"][0]["type"], 2);
  EXPECT_EQ(j["lights"][0]["intensity"], 0.75);
  EXPECT_EQ(j["lights"][0]["flare"]["picture"], "F.TGA");
  EXPECT_EQ(j["lights"][0]["flare"]["flags"], 3);
  EXPECT_EQ(j["camera"]["zoom"], 2.0);
  EXPECT_EQ(j["camera"]["keys"], 1);
  EXPECT_EQ(j["camera"]["target"], 0);
  EXPECT_EQ(j["camera"]["parent"], 1);
  ASSERT_EQ(j["envelopes"].size(), 1u);
  EXPECT_EQ(j["envelopes"][0]["drives"], "LRNG");
  EXPECT_EQ(j["envelopes"][0]["light"], 0);
  EXPECT_EQ(j["envelopes"][0]["keys"], 3);
  out.clear();
  ASSERT_EQ(run("scene PART.SCN", &out), 0);
  EXPECT_NE(out.find("envelope 0: LRNG of light 0, end 0, 3 keys"), std::string::npos) << out;
}

TEST_F(VvzContentTest, FailuresPrintTheMessages) {
  std::vector<uint8_t> file = writeVec(triangle(5, 0));
  // One flipped bit is enough for the loader to report a checksum failure.
  file[0] ^= 1;
  vvz::writeFileBytes("BAD.VEC", file);
  std::string out;
  EXPECT_EQ(run("object BAD.VEC", &out), 1);
  // Has to be read before the next run, which overwrites the file.
  std::vector<unsigned char> err = vvz::readFileBytes("stderr.txt");
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "VEC_Load: Checksum failure.\nVEC_Load: Error running VEC_Load.\n  ( BAD.VEC )\n");
  EXPECT_EQ(run("scene MISSING.SCN --json", &out), 1);
  // Status 2 is bad usage, here a missing file name; 1 is a file that could not be loaded.
  EXPECT_EQ(run("scene", &out), 2);
}

}  // namespace
