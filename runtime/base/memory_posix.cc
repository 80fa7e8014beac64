// The memory reserve on POSIX: an inaccessible anonymous mapping, which costs address space and
// no memory.  Given back with munmap, its room serves the allocator's next request, which is all
// that a limit on the address space (or a full one) leaves to the end of the program.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <new>

#include "runtime/base/memory.h"
#include "runtime/base/system_call.h"

namespace rt {

namespace {

// Room for the allocator to grow its heap once more (with its usual margin) and for everything
// the ends of a program allocate: the exception, the fatal report, the terminal's own state.
constexpr std::size_t kReserveBytes = 256 * 1024;

// Process-wide, as the allocator's new handler that gives it back is: a shortage may come
// anywhere, before the run's context is made as well as inside it.
void* g_reserve = nullptr;

void give_back_reserve() noexcept {
  if (g_reserve != nullptr) ::munmap(g_reserve, kReserveBytes);
  g_reserve = nullptr;
}

void on_failed_allocation() { out_of_memory(); }

}  // namespace

bool reserve_memory() noexcept {
  if (g_reserve == nullptr) {
    void* room = ::mmap(nullptr, kReserveBytes, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
      write_all(STDOUT_FILENO, "\r\nOut of memory\r\n");
      return false;
    }
    g_reserve = room;
  }
  std::set_new_handler(on_failed_allocation);
  return true;
}

void out_of_memory() {
  give_back_reserve();
  std::set_new_handler(nullptr);  // a second shortage is thrown by the allocator itself
  throw std::bad_alloc();
}

}  // namespace rt
