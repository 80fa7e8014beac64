// Texts and the text store: every text is an independent copy charged to one bounded store,
// any byte value may occur, and a text that does not fit raises `out_of_string_space` and
// changes nothing.
#include "runtime/values/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "runtime/base/error.h"
#include "support/error_of.h"
#include "support/fake_host_files.h"
#include "support/text_store_capacity.h"

namespace {

using rt_test::error_of;
namespace err = rt::err;

// The store's capacity comes back whatever a test did to it.
class TextStoreTest : public ::testing::Test {
 protected:
  void leave_room(std::size_t bytes) { capacity_.leave_room(bytes); }
  rt_test::ScopedTextStoreCapacity capacity_;
};

TEST_F(TextStoreTest, CopiesAreChargedAndGivenBack) {
  const std::size_t before = rt::text_store().used();
  {
    const rt::Text a("ABCDEFGHIJ");
    EXPECT_EQ(rt::text_store().used(), before + 10);
    rt::Text b(a);  // a copy has bytes of its own
    EXPECT_EQ(rt::text_store().used(), before + 20);
    rt::Text c(std::move(b));  // a move hands the same bytes on
    EXPECT_EQ(rt::text_store().used(), before + 20);
    c = a;
    EXPECT_EQ(rt::text_store().used(), before + 20);
    EXPECT_EQ(c.view(), "ABCDEFGHIJ");
    const rt::Text empty("");
    EXPECT_EQ(rt::text_store().used(), before + 20);
  }
  EXPECT_EQ(rt::text_store().used(), before);
}

TEST_F(TextStoreTest, AnyByteValueIsKept) {
  const std::string bytes("\0\x01\r\n\x1a\x7f\x80\xff", 8);
  const rt::Text text(bytes);
  EXPECT_EQ(text.view(), bytes);
  rt::TextVar var;
  var.assign(text);
  EXPECT_EQ(var.view(), bytes);
}

TEST_F(TextStoreTest, TheLastByteFitsAndOneMoreDoesNot) {
  leave_room(3);
  EXPECT_EQ(error_of([] { rt::Text("ABCD"); }), err::out_of_string_space);
  EXPECT_EQ(error_of([] { rt::Text("ABC"); }), 0);
  const std::size_t used = rt::text_store().used();
  EXPECT_EQ(error_of([] { rt::Text("ABCD"); }), err::out_of_string_space);
  EXPECT_EQ(rt::text_store().used(), used);  // a refused text charges nothing
}

TEST_F(TextStoreTest, CapacityBelowWhatIsInUseTakesNothingMore) {
  const rt::Text held(std::string(100, 'x'));
  capacity_.limit(rt::text_store().used() - 50);
  EXPECT_EQ(error_of([] { rt::Text("A"); }), err::out_of_string_space);
}

TEST_F(TextStoreTest, FullStoreLeavesTheVariableUnchanged) {
  rt::TextVar var;
  var.assign("OLD");
  rt::TextVar other;
  other.assign("ABCDE");
  leave_room(2);
  EXPECT_EQ(error_of([&] { var.assign("NEW TEXT"); }), err::out_of_string_space);
  EXPECT_EQ(var.view(), "OLD");
  EXPECT_EQ(error_of([&] { var.assign(other.view()); }), err::out_of_string_space);
  EXPECT_EQ(var.view(), "OLD");
}

TEST_F(TextStoreTest, StoringAgainGivesTheOldBytesBack) {
  rt::TextVar var;
  const std::size_t before = rt::text_store().used();
  var.assign(std::string(1000, 'a'));
  EXPECT_EQ(rt::text_store().used(), before + 1000);
  var.assign("b");
  EXPECT_EQ(rt::text_store().used(), before + 1);
  var.assign("");
  EXPECT_EQ(rt::text_store().used(), before);
}

// A stored text holds the bytes it was given at that moment: a copy out of a record buffer
// stays when the buffer changes, and a variable stored from a slice of its own bytes (a field
// variable among them, which then leaves its buffer) gets that slice whole.
TEST_F(TextStoreTest, AStoredTextKeepsTheBytesItWasGiven) {
  char record[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
  rt::FieldSet fields;
  rt::TextVar field;
  fields.bind(field, record, 4);
  rt::TextVar copy;
  const std::size_t before = rt::text_store().used();
  copy.assign(field.view());
  EXPECT_EQ(rt::text_store().used(), before + 4);
  record[0] = 'x';  // as a get changes the buffer
  EXPECT_EQ(field.view(), "xBCD");
  EXPECT_EQ(copy.view(), "ABCD");

  field.assign(field.view().substr(1));
  EXPECT_FALSE(field.is_field());
  record[1] = 'y';
  EXPECT_EQ(field.view(), "BCD");
  EXPECT_EQ(std::string_view(record, sizeof record), "xyCDEF");  // nothing written into it

  copy.assign(copy.view().substr(2));
  EXPECT_EQ(copy.view(), "CD");
  EXPECT_EQ(rt::text_store().used(), before + 5);
}

// A record may hold any number of fields: each variable of a set reads its own slice while it is
// bound, one that is assigned leaves the set and keeps its text, and when the set lets go of the
// buffer every variable still bound becomes an empty ordinary text, charged nothing.
TEST_F(TextStoreTest, AFieldSetHoldsAnyNumberOfVariables) {
  char record[14] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'};
  rt::TextVar vars[7];
  const std::size_t before = rt::text_store().used();
  {
    rt::FieldSet fields;
    for (std::size_t i = 0; i < 7; ++i) fields.bind(vars[i], record + 2 * i, 2);
    vars[1].assign("own");
    vars[5].assign(vars[5].view());
    record[0] = 'A';
    record[11] = 'L';
    record[12] = 'M';
    const char* const seen[] = {"Ab", "own", "ef", "gh", "ij", "kl", "Mn"};
    for (std::size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(vars[i].view(), seen[i]);
      EXPECT_EQ(vars[i].is_field(), i != 1 && i != 5);
    }
    fields.bind(vars[0], record + 13, 1);  // bound again in the same set, once
    record[13] = 'N';
    EXPECT_EQ(vars[0].view(), "N");
  }
  const char* const left[] = {"", "own", "", "", "", "kl", ""};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vars[i].view(), left[i]);
    EXPECT_FALSE(vars[i].is_field());
  }
  EXPECT_EQ(rt::text_store().used(), before + 5);
}

}  // namespace
