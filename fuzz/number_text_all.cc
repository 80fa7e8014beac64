// The number_text target's properties checked for every one of the 2^32 single-precision bit
// patterns, not only those the fuzzer happens to try: the range is split over worker processes
// (the text store is one per process), each running the target on its slice.  A broken property
// aborts its worker, and the run fails with the worker's report.
//
//   fuzz_number_text_all [workers]      default: one per processor
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long workers = argc > 1 ? std::atol(argv[1]) : (processors > 0 ? processors : 1);
  const std::uint64_t total = std::uint64_t{1} << 32;
  std::vector<pid_t> pids;
  for (long w = 0; w < workers; ++w) {
    const auto slice = static_cast<std::uint64_t>(w), slices = static_cast<std::uint64_t>(workers);
    const std::uint64_t from = total * slice / slices, to = total * (slice + 1) / slices;
    const pid_t pid = fork();
    if (pid == 0) {
      for (std::uint64_t bits = from; bits < to; ++bits) {
        const auto b = static_cast<std::uint32_t>(bits);
        std::uint8_t data[4];
        std::memcpy(data, &b, 4);
        LLVMFuzzerTestOneInput(data, 4);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  std::printf("number_text: %s for all 2^32 bit patterns (%ld workers, %d failed)\n",
              failed == 0 ? "properties hold" : "PROPERTIES BROKEN", workers, failed);
  return failed == 0 ? 0 : 1;
}
