// Runs a fuzz target once over each input file named, or over every file of
// a directory named, for the test suite: a build without libFuzzer replays
// the seed corpus and the regression inputs.
//
//   TARGET PATH... [--if-present PATH]...
//
// Each PATH must hold an input: a seed corpus moved or emptied fails its
// replay instead of passing on nothing. A path after --if-present (the
// regression inputs, which most targets have none of yet) is replayed when
// it is there. Status 0 when every input ran, 1 when a path named holds no
// input or nothing was replayed, 2 for an option it does not know.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The inputs of a path: the file itself, or the files of the directory in
// the order of their names; none for a path that is not there.
std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& path) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
  } else if (std::filesystem::is_regular_file(path, error)) {
    files.push_back(path);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  bool if_present = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--if-present") {
      if_present = true;
      continue;
    }
    if (arg.starts_with("--")) {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return 2;
    }
    std::vector<std::filesystem::path> files = inputs_of(argv[i]);
    if (files.empty() && !if_present) {
      std::fprintf(stderr, "%s: %s holds no input to replay\n", argv[0], argv[i]);
      return 1;
    }
    if_present = false;
    for (const auto& file : files) replay(file);
    count += files.size();
  }
  std::printf("%zu inputs replayed\n", count);
  if (count == 0) {
    std::fprintf(stderr, "%s: no input replayed\n", argv[0]);
    return 1;
  }
  return 0;
}
