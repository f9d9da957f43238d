// Running the built toolbox from tests, and reading its PNGs back.

#include "support/tool_test.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vvz {

namespace {

// Runs the toolbox through the shell with both output streams sent to files in the test's folder,
// then reads those files into members; a separate reader turns PNG pictures into packed colour
// words. SetUp must come first, since run needs the folder and the path of the binary.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void ToolTest::SetUp() {
  EngineTest::SetUp();
  // Made absolute because run changes into the temporary folder, where the relative path would no
  // longer resolve.
  vvz = std::filesystem::absolute("../vvz").string();
  if (!std::filesystem::exists(vvz)) GTEST_SKIP() << "no vvz binary beside the tests";
}

int ToolTest::run(const std::string& arguments) {
  std::string command = "cd '" + tempDir.string() + "' && '" + vvz + "' " + arguments + " >out 2>err";
  int status = std::system(command.c_str());
  out = fileText(tempPath("out"));
  err = fileText(tempPath("err"));
  // -1 stands for a shell that did not exit normally, such as one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint32_t> readPngWords(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = int(image.width);
  *height = int(image.height);
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) words.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return words;
}

}  // namespace vvz
