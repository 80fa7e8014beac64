// A small terminal for tests: plays the bytes that the console sends to the screen (cursor
// moves, clearing, the scroll region with index, cursor visibility and shape, UTF-8 glyphs)
// into a grid of cells, so that tests can read the screen as a person would see it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"

namespace rt_test {

class VirtualScreen {
 public:
  VirtualScreen(int width, int height)
      : width_(width),
        height_(height),
        bottom_(height),
        cells_(static_cast<std::size_t>(width * height), " ") {}

  /// Plays `bytes` from the current state on.
  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        i = escape(bytes, i + 1);
      } else {
        std::size_t n = glyph_length(static_cast<unsigned char>(bytes[i]));
        put(std::string(bytes.substr(i, n)));
        i += n;
      }
    }
  }

  /// Row `r` (1-based) as UTF-8, trailing blanks removed.
  std::string row(int r) const {
    std::string out;
    for (int c = 1; c <= width_; ++c) out += cell(r, c);
    std::size_t end = out.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : out.substr(0, end + 1);
  }
  const std::string& cell(int r, int c) const {
    return cells_[static_cast<std::size_t>((r - 1) * width_ + (c - 1))];
  }

  int cursor_row = 1;
  int cursor_column = 1;
  bool cursor_visible = true;
  rt::CursorShape shape = rt::CursorShape::underline;

 private:
  static std::size_t glyph_length(unsigned char lead) {
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  }

  void put(const std::string& glyph) {
    if (cursor_column <= width_) {
      cells_[static_cast<std::size_t>((cursor_row - 1) * width_ + (cursor_column - 1))] = glyph;
    }
    ++cursor_column;
  }

  void scroll_up(int top, int bottom) {
    for (int r = top; r < bottom; ++r) {
      for (int c = 1; c <= width_; ++c) at(r, c) = cell(r + 1, c);
    }
    for (int c = 1; c <= width_; ++c) at(bottom, c) = " ";
  }

  std::string& at(int r, int c) {
    return cells_[static_cast<std::size_t>((r - 1) * width_ + (c - 1))];
  }

  // Handles the sequence after an ESC at `i`; returns the index after it.
  std::size_t escape(std::string_view b, std::size_t i) {
    if (i < b.size() && b[i] == 'D') {  // index
      if (cursor_row == bottom_) {
        scroll_up(top_, bottom_);
      } else if (cursor_row < height_) {
        ++cursor_row;
      }
      return i + 1;
    }
    if (i >= b.size() || b[i] != '[') return i;
    ++i;
    bool priv = false;
    std::vector<int> params;
    int current = -1;
    std::string intermediates;
    for (; i < b.size(); ++i) {
      char ch = b[i];
      if (ch >= '0' && ch <= '9') {
        current = (current < 0 ? 0 : current * 10) + (ch - '0');
      } else if (ch == ';') {
        params.push_back(current < 0 ? 0 : current);
        current = -1;
      } else if (ch == '?') {
        priv = true;
      } else if (ch >= 0x20 && ch <= 0x2f) {
        intermediates += ch;
      } else {
        if (current >= 0) params.push_back(current);
        control(ch, priv, params, intermediates);
        return i + 1;
      }
    }
    return i;
  }

  void control(char final, bool priv, const std::vector<int>& p, const std::string& inter) {
    auto param = [&](std::size_t n, int def) { return n < p.size() && p[n] != 0 ? p[n] : def; };
    switch (final) {
      case 'H':
        cursor_row = param(0, 1);
        cursor_column = param(1, 1);
        break;
      case 'J':
        for (auto& c : cells_) c = " ";
        break;
      case 'K':
        for (int c = 1; c <= width_; ++c) at(cursor_row, c) = " ";
        break;
      case 'r':
        top_ = param(0, 1);
        bottom_ = param(1, height_);
        cursor_row = 1;
        cursor_column = 1;
        break;
      case 'l':
      case 'h':
        if (priv && param(0, 0) == 25) cursor_visible = final == 'h';
        break;
      case 'q':
        if (inter == " ")
          shape = param(0, 1) >= 3 ? rt::CursorShape::underline : rt::CursorShape::half_block;
        break;
      case 'c':
        if (priv)
          shape = param(0, 0) == 2 ? rt::CursorShape::underline : rt::CursorShape::half_block;
        break;
      default: break;  // colours and the rest do not change the cells
    }
  }

  int width_;
  int height_;
  int top_ = 1;
  int bottom_;
  std::vector<std::string> cells_;
};

}  // namespace rt_test
