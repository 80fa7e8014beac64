// A shortage of memory as the frame reports it.  The report of a shortage and the end after it
// need a little memory of their own, and so does the very exception that carries the shortage to
// the frame: a reserve of address space is set aside at the start and given back at the first
// shortage, before anything else is asked of the allocator.
#pragma once

namespace rt {

/// Sets the reserve aside (once; a second call keeps the first one) and makes the first failed
/// allocation give it back and throw std::bad_alloc.  False when there is not even room for the
/// reserve: the start-up failure "Out of memory" has then been written to standard output, with
/// no memory of its own, and nothing else was touched.
[[nodiscard]] bool reserve_memory() noexcept;

/// A shortage outside the allocator (a host call that reports no memory): gives the reserve back
/// and throws std::bad_alloc, as a failed allocation does.
[[noreturn]] void out_of_memory();

}  // namespace rt
