// Rounding to 16-bit integers, packing, and the text operations: search, slices, joining,
// measuring, the in-place stores into text variables and field variables, and the full text
// store.
#include "runtime/values/text_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "runtime/base/error.h"
#include "runtime/files/recfile.h"
#include "runtime/values/number_text.h"
#include "support/error_of.h"
#include "support/fake_host_files.h"
#include "support/text_store_capacity.h"

namespace {

using rt_test::error_of;
namespace err = rt::err;

// A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, with the sign making no
// difference. The range applies to the rounded result, not to the argument: -32768.5 lies below
// the smallest value, yet it ties to the even -32768 and is accepted.
TEST(RoundInt16, NearestWithTiesToEven) {
  const struct {
    double number;
    int result;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {32767.4, 32767},
      {-32768.5, -32768},
      {0.5, 0},
      {1.5, 2},
      {-2.5, -2},
      {2.5000001, 3},
      {2.4999999, 2},
      {-2.4999999, -2},
      {-0.0, 0},
      {32767, 32767},
      {-32768, -32768},
      {static_cast<double>(3.7f), 4},
      // From the exact value: narrowed to single first, 2.5 + 2^-30 would be 2.5 and give 2.
      {2.5 + 0x1p-30, 3},
      {-32768.49999999, -32768},
      {32767.49999999, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(rt::round_int16(c.number), c.result);
  }
}

// The two ends are not symmetric. 32767.5 ties to the even 32768, which does not fit, while at the
// lower end the argument has to pass -32768.5 before it fails. Infinities and NaN raise the same
// overflow and yield no value.
TEST(RoundInt16, OverflowOutsideTheRange) {
  for (double x :
       {32767.5, 40000.0, -32768.50001, -40000.0, 1e30, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(error_of([&] { rt::round_int16(x); }), err::overflow);
  }
}

// 250 is 0x00FA, so its bytes are FA 00; -32768 is 0x8000 and gives 00 80. Expected texts holding
// a zero byte are built with an explicit length, since a plain literal would end at the zero.
TEST(Packing, LowByteFirst) {
  EXPECT_EQ(rt::pack_int16(250).view(), std::string("\xFA\x00", 2));
  EXPECT_EQ(rt::pack_int16(-1).view(), "\xFF\xFF");
  EXPECT_EQ(rt::pack_int16(-32768).view(), std::string("\x00\x80", 2));
  EXPECT_EQ(rt::unpack_int16("\xFF\xFF"), -1);
  EXPECT_EQ(rt::unpack_int16(std::string("\x00\x80", 2)), -32768);
  EXPECT_EQ(rt::unpack_int16(std::string("\xFA\x00xyz", 5)), 250);  // further bytes ignored
  // 255 and 256 lie on both sides of the carry into the high byte, and the negative values check
  // that the sign survives the trip through two bytes.
  for (int v : {0, 1, 255, 256, 32767, -32768, -2}) {
    EXPECT_EQ(rt::unpack_int16(rt::pack_int16(static_cast<std::int16_t>(v))), v);
  }
  // Unpacking needs two bytes; a shorter text is an error and is not filled up with zeros.
  EXPECT_EQ(error_of([] { rt::unpack_int16("A"); }), err::illegal_function_call);
  EXPECT_EQ(error_of([] { rt::unpack_int16(""); }), err::illegal_function_call);
}

// Positions count from 1, which leaves 0 free to mean "not found". An empty pattern is found at 1
// in a text that has bytes but gives 0 in an empty one. The cases hold std::string, not const
// char*, so that the zero bytes in one of them take part in the search.
TEST(FindText, FirstOccurrenceByByte) {
  const struct {
    std::string text;
    std::string pattern;
    int position;
  } cases[] = {
      {"AB CD", " ", 3},
      {"abc", "B", 0},
      {"abc", "", 1},
      {"", "", 0},
      {"", "a", 0},
      {"ab", "abc", 0},
      {"abcabc", "bc", 2},
      {"abc", "abc", 1},
      {std::string("a\0b\0c", 5), std::string("\0c", 2), 4},
      {"Upload successful: x", "upload succes", 0},  // case counts
      {"12:00 (MAIL.BAT) door", "(MAIL.BAT)", 7},
      {std::string(80, 'd') + "download succes", "download succes", 81},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.pattern);
    EXPECT_EQ(rt::find_text(c.text, c.pattern), c.position);
  }
}

// The call is wrapped in a function so that it runs inside the test loop, where error_of can catch
// what it raises, and not while the table is being built.
struct SliceCase {
  const char* what;
  std::function<rt::Text()> slice;
  const char* result;  // nullptr: error 5
};

// Too large a count is cut to what the text has: from position 4 of "ABCDE", six bytes give "DE".
// A start beyond the end gives an empty text, but a start of 0 or a negative count is an error,
// and the negative count is refused even when the start is already beyond the end.
TEST(Slices, CountsAndStarts) {
  const SliceCase cases[] = {
      {"left, more than the length", [] { return rt::left_text("ABC", 5); }, "ABC"},
      {"left, all", [] { return rt::left_text("ABC", 3); }, "ABC"},
      {"left, some", [] { return rt::left_text("ABC", 2); }, "AB"},
      {"left, none", [] { return rt::left_text("ABC", 0); }, ""},
      {"left, negative", [] { return rt::left_text("ABC", -1); }, nullptr},
      {"right, some", [] { return rt::right_text(" 12", 2); }, "12"},
      {"right, more", [] { return rt::right_text(" 12", 7); }, " 12"},
      {"right, none", [] { return rt::right_text(" 12", 0); }, ""},
      {"right, negative", [] { return rt::right_text(" 12", -1); }, nullptr},
      {"mid, inside", [] { return rt::mid_text("ABCDE", 2, 3); }, "BCD"},
      {"mid, past the end", [] { return rt::mid_text("ABCDE", 4, 6); }, "DE"},
      {"mid, last", [] { return rt::mid_text("ABCDE", 5, 1); }, "E"},
      {"mid, start beyond", [] { return rt::mid_text("ABCDE", 6, 1); }, ""},
      {"mid, no count", [] { return rt::mid_text("ABCDE", 2, 0); }, ""},
      {"mid, empty text", [] { return rt::mid_text("", 1, 1); }, ""},
      {"mid, start 0", [] { return rt::mid_text("ABCDE", 0, 1); }, nullptr},
      {"mid, negative count", [] { return rt::mid_text("ABCDE", 2, -1); }, nullptr},
      {"mid, negative count beyond", [] { return rt::mid_text("ABCDE", 9, -1); }, nullptr},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.result == nullptr) {
      EXPECT_EQ(error_of([&] { c.slice(); }), err::illegal_function_call);
    } else {
      EXPECT_EQ(c.slice().view(), c.result);
    }
  }
}

TEST(Slices, CopyTheirBytes) {
  std::string source = "ABCDE";
  const rt::Text slice = rt::mid_text(source, 2, 3);
  // This changes the C inside the slice's range; a slice that only referred to the source would
  // now read "BxD".
  source[2] = 'x';
  EXPECT_EQ(slice.view(), "BCD");
}

// An error of 0 means that the store must succeed. The result is compared in either case, so a
// refused store must also leave the target as it was.
struct OverwriteCase {
  std::int16_t start;
  std::int16_t count;
  const char* source;
  const char* result;
  int error;
};

// The bytes stored are the least of the count, the source's length and the room from the start to
// the target's end. Start 7 in eight bytes leaves room for 2, so of "12345" with count 6 only "12"
// goes in. The target's length stays the same.
TEST(OverwriteText, InPlaceWithinTheTarget) {
  const OverwriteCase cases[] = {
      {3, 2, "xyz", "ABxyEFGH", 0},
      {7, 6, "12345", "ABCDEF12", 0},
      {1, 8, "12345678", "12345678", 0},
      {2, 5, "xy", "AxyDEFGH", 0},  // the source is shorter than the count
      {8, 1, "z", "ABCDEFGz", 0},
      {4, 0, "xyz", "ABCDEFGH", 0},
      {4, 3, "", "ABCDEFGH", 0},
      {9, 1, "x", "ABCDEFGH", err::illegal_function_call},
      {0, 1, "x", "ABCDEFGH", err::illegal_function_call},
      {-1, 1, "x", "ABCDEFGH", err::illegal_function_call},
      {2, -1, "x", "ABCDEFGH", err::illegal_function_call},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count << "," << c.source);
    rt::TextVar target;
    target.assign("ABCDEFGH");
    EXPECT_EQ(error_of([&] { rt::overwrite_text(target, c.start, c.count, c.source); }), c.error);
    EXPECT_EQ(target.view(), c.result);
  }
}

// With no bytes in the target even start 1 is past its end, so this raises, whereas mid_text of an
// empty text from 1 gives an empty text.
TEST(OverwriteText, EmptyTargetTakesNoStart) {
  rt::TextVar target;
  EXPECT_EQ(error_of([&] { rt::overwrite_text(target, 1, 1, "x"); }), err::illegal_function_call);
  EXPECT_EQ(target.view(), "");
}

TEST(OverwriteText, SourceMayBeTheTargetItself) {
  rt::TextVar target;
  target.assign("ABCDEFGH");
  // Source and destination overlap: the first five bytes, ABCDE, go to positions 3 to 7. A plain
  // forward copy would read bytes it had already replaced and leave "ABABABAH".
  rt::overwrite_text(target, 3, 5, target.view());
  EXPECT_EQ(target.view(), "ABABCDEH");
}

TEST(OverwriteText, CopiesLeaveOtherVariablesAlone) {
  rt::TextVar a;
  a.assign("ABCD");
  rt::TextVar b;
  b.assign(a.view());
  rt::overwrite_text(a, 1, 2, "xy");
  EXPECT_EQ(a.view(), "xyCD");
  EXPECT_EQ(b.view(), "ABCD");
}

// The target's five bytes set the length of the result. Blanks replace the rest of the old
// content, so none of the dashes may remain.
TEST(LeftJustify, CutOrPaddedToTheTarget) {
  const struct {
    const char* source;
    const char* result;
  } cases[] = {{"AB", "AB   "}, {"ABCDEFG", "ABCDE"}, {"12345", "12345"}, {"", "     "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    rt::TextVar target;
    target.assign("-----");
    rt::left_justify(target, c.source);
    EXPECT_EQ(target.view(), c.result);
  }
}

// Field variables change the record buffer in place and nothing else; a text taken from one
// is a copy that later changes of the buffer leave alone.
class FieldStores : public ::testing::Test {
 protected:
  // The ten-byte record is split into count_ over "AB" and name_ over "CDEFGHIJ". The file is
  // opened by its bare name, so the path given to the fake has to lie in the fake's current
  // directory.
  void SetUp() override {
    fs_.add("C:\\ZR30\\FIELDS.DAT", "ABCDEFGHIJ");
    rt::open_random("FIELDS.DAT", 1, 10);
    rt::define_field(1, {{2, &count_}, {8, &name_}});
    rt::get_record(1, 1);
  }
  // Runs while the fake is still installed. error_of keeps an error raised by closing from leaving
  // the teardown, and a test may have closed the files already.
  void TearDown() override {
    error_of([] { rt::close_all_files(); });
  }

  // The fake is declared before the object that installs it: members are destroyed in reverse
  // order, so it is taken out of use before it goes away.
  rt_test::FakeHostFileSystem fs_;
  rt_test::ScopedHostFileSystem installed_{fs_};
  rt::TextVar count_;
  rt::TextVar name_;
};

TEST_F(FieldStores, OverwriteAndLeftJustifyChangeTheBuffer) {
  const rt::Text before = rt::mid_text(name_, 1, 8);
  // Position 7 of name_ is byte 9 of the record. Only two bytes of the field remain, so "xy" is
  // stored and the z dropped.
  rt::overwrite_text(name_, 7, 5, "xyz");
  EXPECT_EQ(rt::file_table().find(1)->buffer(), "ABCDEFGHxy");
  // The field's own length of 8 is the limit for the start, whatever the buffer holds.
  EXPECT_EQ(error_of([&] { rt::overwrite_text(name_, 9, 1, "q"); }), err::illegal_function_call);
  rt::left_justify(count_, rt::pack_int16(250));
  EXPECT_EQ(rt::file_table().find(1)->buffer(), std::string("\xFA\x00", 2) + "CDEFGHxy");
  rt::left_justify(name_, "C:\\");
  EXPECT_EQ(rt::file_table().find(1)->buffer(), std::string("\xFA\x00", 2) + "C:\\     ");
  EXPECT_EQ(name_.size(), 8u);
  EXPECT_EQ(rt::unpack_int16(count_), 250);
  EXPECT_EQ(before.view(), "CDEFGHIJ");
}

// A field variable that cannot take a new text (the store is full) stays bound to its buffer;
// a closed file leaves its field variables empty and the copies taken from them intact.
TEST_F(FieldStores, ErrorsLeaveTheFieldAndCopiesOutliveTheFile) {
  const rt::Text held("h");  // so that the capacity below is not 0, which means the default
  {
    // The inner scope matters: the copy and the slice made further down need room in the store
    // again.
    const rt_test::ScopedTextStoreCapacity full(rt::text_store().used());
    EXPECT_EQ(error_of([&] { name_.assign("X"); }), err::out_of_string_space);
  }
  // An assign that succeeds would have turned name_ into an ordinary variable; the refused one
  // must not unbind it.
  EXPECT_TRUE(name_.is_field());
  EXPECT_EQ(error_of([&] { rt::overwrite_text(name_, 0, 1, "q"); }), err::illegal_function_call);
  EXPECT_EQ(error_of([&] { rt::overwrite_text(name_, 1, -1, "q"); }), err::illegal_function_call);
  EXPECT_EQ(rt::file_table().find(1)->buffer(), "ABCDEFGHIJ");
  rt::TextVar copy;
  copy.assign(name_);
  const rt::Text slice = rt::left_text(name_, 3);
  rt::close_all_files();
  EXPECT_EQ(name_.view(), "");
  EXPECT_FALSE(name_.is_field());
  EXPECT_EQ(copy.view(), "CDEFGHIJ");
  EXPECT_EQ(slice.view(), "CDE");
}

TEST(JoinText, AndLength) {
  EXPECT_EQ(rt::join_text("AB", "CD").view(), "ABCD");
  EXPECT_EQ(rt::join_text("", "").view(), "");
  EXPECT_EQ(rt::join_text(std::string("A\0", 2), std::string("\0B", 2)).view(),
            std::string("A\0\0B", 4));
  EXPECT_EQ(rt::text_length(" 12"), 3);
  EXPECT_EQ(rt::text_length(""), 0);
  // 16384 + 16383 is 32767, the longest text a join may give. Two halves make 32768 and raise
  // illegal_function_call, not out_of_string_space.
  const std::string half(16384, 'a');
  EXPECT_EQ(rt::join_text(half, std::string(16383, 'b')).size(), 32767u);
  EXPECT_EQ(rt::text_length(std::string(32767, 'x')), 32767);
  EXPECT_EQ(error_of([&] { rt::join_text(half, half); }), err::illegal_function_call);
}

// A text store that cannot take another byte: every operation that makes a new text raises 14.
TEST(TextStoreFull, NewTextsRaiseOutOfStringSpace) {
  rt::TextVar target;
  target.assign("ABCDEFGH");
  // Set after the target has its eight bytes, which would no longer fit. One byte is left free,
  // and each maker below needs at least two.
  const rt_test::ScopedTextStoreCapacity full(rt::text_store().used() + 1);
  const std::function<void()> makers[] = {
      [] { rt::number_text(250.0f); },   [] { rt::pack_int16(250); },
      [] { rt::left_text("ABC", 2); },   [] { rt::right_text("ABC", 2); },
      [] { rt::mid_text("ABC", 1, 2); }, [] { rt::join_text("A", "B"); },
  };
  int errors[std::size(makers)];
  for (std::size_t i = 0; i < std::size(makers); ++i) errors[i] = error_of(makers[i]);
  // In-place stores make no new text.
  const int overwrite = error_of([&] { rt::overwrite_text(target, 1, 3, "xyz"); });
  // This also shows that the six refused texts charged nothing, or the free byte would be gone.
  const int small = error_of([] { rt::left_text("ABC", 1); });  // one byte still fits
  for (int e : errors) EXPECT_EQ(e, err::out_of_string_space);
  EXPECT_EQ(overwrite, 0);
  EXPECT_EQ(small, 0);
  EXPECT_EQ(target.view(), "xyzDEFGH");
}

}  // namespace
