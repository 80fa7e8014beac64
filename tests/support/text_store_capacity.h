// The capacity of the text store in use lowered for a part of a test, and the full store back
// after it however it ends.
#pragma once

#include <cstddef>

#include "runtime/values/text.h"

namespace rt_test {

class ScopedTextStoreCapacity {
 public:
  ScopedTextStoreCapacity() noexcept = default;
  explicit ScopedTextStoreCapacity(std::size_t capacity) noexcept { limit(capacity); }
  ~ScopedTextStoreCapacity() { rt::text_store().set_capacity_for_test(0); }
  ScopedTextStoreCapacity(const ScopedTextStoreCapacity&) = delete;
  ScopedTextStoreCapacity& operator=(const ScopedTextStoreCapacity&) = delete;

  /// Makes the store `capacity` bytes large (not 0: that is the full store).
  void limit(std::size_t capacity) noexcept { rt::text_store().set_capacity_for_test(capacity); }
  /// Leaves room for exactly `bytes` more bytes in the store.
  void leave_room(std::size_t bytes) noexcept { limit(rt::text_store().used() + bytes); }
};

}  // namespace rt_test
