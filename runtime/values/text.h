// Texts: byte strings of 0 to 32767 bytes, any byte value, compared by byte.  Every text other
// than a field variable is charged to one bounded text store; a text that does not fit raises
// run-time error `out_of_string_space`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/in_use.h"

namespace rt {

class FieldSet;

inline constexpr std::size_t kMaxTextLength = 32767;

/// The text store: a byte budget shared by all texts of the program, the values layer's state
/// of a run.  Texts keep their bytes in ordinary heap blocks; the store only accounts for them,
/// so that a program that keeps piling up texts ends with `out_of_string_space` instead of
/// eating the machine.
class TextStore {
 public:
  /// The size of the store in bytes.
  static constexpr std::size_t kCapacity = 65536;

  /// Charges `bytes` to the store; raises `out_of_string_space` when they do not fit.  Every
  /// text made is charged, so the check is made where the text is.
  void charge(std::size_t bytes) {
    // A capacity lowered below what is in use leaves no room at all (and no wrap-around).
    if (used_ > capacity_ || bytes > capacity_ - used_) refuse();
    used_ += bytes;
  }
  /// Gives `bytes` back to the store.
  void release(std::size_t bytes) noexcept { used_ -= bytes; }
  /// Bytes charged now.
  std::size_t used() const noexcept { return used_; }
  /// Sets the capacity (tests only; 0 is kCapacity).
  void set_capacity_for_test(std::size_t capacity) noexcept {
    capacity_ = capacity == 0 ? kCapacity : capacity;
  }

 private:
  [[noreturn]] static void refuse();

  std::size_t used_ = 0;
  std::size_t capacity_ = kCapacity;
};

/// The text store in use: every text made and dropped is accounted to it.
inline TextStore& text_store() noexcept { return InUse<TextStore>::get(); }

/// The store's charge for a text of `bytes` bytes that lives as long as this object but is kept
/// elsewhere, in a buffer of its own (a printed number's item): charged and given back exactly
/// as a `Text` of that length would be.  Raises `out_of_string_space` when it does not fit.
class TextCharge {
 public:
  explicit TextCharge(std::size_t bytes) : store_(text_store()), bytes_(bytes) {
    store_.charge(bytes);
  }
  ~TextCharge() { store_.release(bytes_); }
  TextCharge(const TextCharge&) = delete;
  TextCharge& operator=(const TextCharge&) = delete;

 private:
  TextStore& store_;
  std::size_t bytes_;
};

/// A text value that owns its bytes, charged to the text store.
class Text {
 public:
  Text() noexcept = default;
  /// Copies `bytes` into the store; raises `out_of_string_space` when they do not fit.
  explicit Text(std::string_view bytes);
  /// `first` followed by `second`, charged once and copied into a text made at their length.
  /// Raises `out_of_string_space` when they do not fit.
  Text(std::string_view first, std::string_view second);
  Text(const Text& other);
  Text& operator=(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  ~Text();

  /// Makes the text empty, giving its bytes back to the store, as assigning an empty text does.
  void clear() noexcept {
    if (bytes_.empty()) return;
    text_store().release(bytes_.size());
    std::string().swap(bytes_);
  }

  std::string_view view() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  /// The bytes, writable in place (the length never changes through this).
  std::span<char> mutable_bytes() noexcept { return {bytes_.data(), bytes_.size()}; }
  operator std::string_view() const noexcept { return bytes_; }

 private:
  std::string bytes_;
};

/// A text variable of a program: an ordinary text, or a field variable bound to a slice of a
/// record file's buffer (see `FieldSet`).  A field variable reads the buffer's current bytes and
/// is changed in place only by `overwrite_text` and `left_justify`; when its file is closed it
/// becomes an empty ordinary text.  Variables are neither copied nor moved: the field set keeps
/// their addresses while they are bound.
class TextVar {
 public:
  TextVar() noexcept = default;
  TextVar(const TextVar&) = delete;
  TextVar& operator=(const TextVar&) = delete;
  ~TextVar();

  /// The current content: the buffer slice of a bound field, else the variable's own text.
  std::string_view view() const noexcept {
    return field_ != nullptr ? std::string_view(field_, width_) : own_.view();
  }
  operator std::string_view() const noexcept { return view(); }
  std::size_t size() const noexcept { return field_ != nullptr ? width_ : own_.size(); }

  /// Ordinary assignment: detaches a field variable from its buffer first, then holds its own
  /// copy of `value` (raises `out_of_string_space` when the store is full; the variable is then
  /// unchanged).
  void assign(std::string_view value);
  void assign(Text value);

  /// The bytes that in-place stores change: the buffer slice of a field, else the own text.
  std::span<char> mutable_bytes() noexcept {
    return field_ != nullptr ? std::span<char>(field_, width_) : own_.mutable_bytes();
  }

  bool is_field() const noexcept { return field_ != nullptr; }

 private:
  friend class FieldSet;
  Text own_;
  char* field_ = nullptr;    // start of the bound slice in the record buffer
  std::uint16_t width_ = 0;  // its width
  FieldSet* set_ = nullptr;  // the field set of the buffer that holds the slice
};

/// The field variables bound to one record buffer.  The record file that owns the buffer binds
/// them; a variable that is assigned or destroyed leaves its set by itself.
class FieldSet {
 public:
  FieldSet() noexcept = default;
  FieldSet(const FieldSet&) = delete;
  FieldSet& operator=(const FieldSet&) = delete;
  /// Every variable still bound becomes an empty ordinary text.
  ~FieldSet() { detach_all(); }

  /// Makes `var` a field variable over the `width` bytes at `slice` (width 0: an empty ordinary
  /// text), detaching it from any buffer first.  Raises `out_of_memory` when the set cannot grow.
  void bind(TextVar& var, char* slice, std::uint16_t width);
  /// `var` leaves the set (it must be bound to it) and holds no slice any more.
  void unbind(TextVar& var) noexcept;
  /// Every bound variable becomes an empty ordinary text.
  void detach_all() noexcept;

 private:
  // A record file binds a few fields as a rule (a node's log one, the configuration two), and a
  // file is opened for every log of a run: its first variables are kept here, without a heap
  // block of their own, and only those beyond them in `more_`.
  static constexpr std::size_t kFirstVars = 4;
  std::array<TextVar*, kFirstVars> first_{};
  std::size_t first_count_ = 0;
  std::vector<TextVar*> more_;
};

}  // namespace rt
