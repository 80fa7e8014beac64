// The main of a fuzz target's replay build: every file of the corpus directories given runs
// through the target once, in name order, with the ordinary compiler and without libFuzzer.  A
// broken property aborts as it does under the fuzzer; an empty or missing corpus fails too, so
// that a corpus lost by mistake does not pass as a clean replay.
//
//   fuzz_<target>_replay CORPUS_DIR...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int a = 1; a < argc; ++a) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(argv[a], failed))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    if (failed) {
      std::fprintf(stderr, "replay: cannot read the corpus %s: %s\n", argv[a],
                   failed.message().c_str());
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no input in the corpus\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (!file.eof() && file.fail()) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 1;
    }
    std::fprintf(stderr, "replay: %s\n", path.filename().c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replay: %zu inputs, no finding\n", inputs.size());
  return 0;
}
