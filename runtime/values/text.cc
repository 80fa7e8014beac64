// The text store's accounting and the ownership rules of texts, text variables and the field
// variables of a record buffer.
#include "runtime/values/text.h"

#include <algorithm>
#include <new>
#include <utility>

#include "runtime/base/error.h"

namespace rt {

void TextStore::refuse() { raise_error(err::out_of_string_space); }

namespace {

// `bytes` once they are charged to the store, for a text to be made of them.
std::string_view charged(std::string_view bytes) {
  text_store().charge(bytes.size());
  return bytes;
}

// The same for a text of `length` bytes.
std::size_t charged(std::size_t length) {
  text_store().charge(length);
  return length;
}

}  // namespace

Text::Text(std::string_view bytes) : bytes_(charged(bytes)) {}

Text::Text(std::string_view first, std::string_view second)
    : bytes_(charged(first.size() + second.size()), '\0') {
  first.copy(bytes_.data(), first.size());
  second.copy(bytes_.data() + first.size(), second.size());
}

Text::Text(const Text& other) : Text(other.view()) {}

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    // The copy is charged while the old bytes still are, so both must fit at once; if it raises,
    // this text is unchanged.
    Text copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The text moved from is left empty, with nothing charged: its bytes are this one's now.
Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    if (!bytes_.empty()) text_store().release(bytes_.size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

// An empty text has nothing to give back, and so needs no store: one that outlives its run (a
// variable emptied when its file closed) ends without one.
Text::~Text() {
  if (!bytes_.empty()) text_store().release(bytes_.size());
}

TextVar::~TextVar() {
  if (set_ != nullptr) set_->unbind(*this);
}

void TextVar::assign(std::string_view value) { assign(Text(value)); }

void TextVar::assign(Text value) {
  if (set_ != nullptr) set_->unbind(*this);
  own_ = std::move(value);
}

void FieldSet::bind(TextVar& var, char* slice, std::uint16_t width) {
  if (var.set_ != nullptr) var.set_->unbind(var);
  var.own_.clear();
  if (width == 0) return;
  if (first_count_ < kFirstVars) {
    first_[first_count_++] = &var;
  } else {
    try {
      more_.push_back(&var);
    } catch (const std::bad_alloc&) {
      raise_error(err::out_of_memory);
    }
  }
  var.field_ = slice;
  var.width_ = width;
  var.set_ = this;
}

void FieldSet::unbind(TextVar& var) noexcept {
  TextVar** const first_end = first_.begin() + first_count_;
  if (TextVar** const at = std::find(first_.begin(), first_end, &var); at != first_end) {
    std::copy(at + 1, first_end, at);
    --first_count_;
  } else if (auto it = std::find(more_.begin(), more_.end(), &var); it != more_.end()) {
    more_.erase(it);
  }
  var.field_ = nullptr;
  var.width_ = 0;
  var.set_ = nullptr;
}

void FieldSet::detach_all() noexcept {
  const auto detach = [](TextVar* var) {
    var->own_.clear();
    var->field_ = nullptr;
    var->width_ = 0;
    var->set_ = nullptr;
  };
  std::for_each(first_.begin(), first_.begin() + first_count_, detach);
  std::for_each(more_.begin(), more_.end(), detach);
  first_count_ = 0;
  more_.clear();
}

}  // namespace rt
