// Printing numbers: the number text and one space as one item under the fit rule, next to
// printed texts, with and without a line end.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/frame.h"
#include "runtime/text.h"
#include "support/console_fixtures.h"
#include "support/text_store_capacity.h"

namespace {

using PrintNumber = rt_test::RedirectedConsoleTest;

TEST_F(PrintNumber, TwoSpacesAroundTheNodeNumber) {
  rt::print_text("Reading  Veldor information from Node: ", false);
  rt::print_number(1.0f, false);
  rt::print_text(" and updating counts.", true);
  EXPECT_EQ(written(), "Reading  Veldor information from Node:  1  and updating counts.\r\n");
}

TEST_F(PrintNumber, TrailingSpaceStandsBeforeTheLineEnd) {
  rt::print_text("Updating VELDOR Door Entries=", false);
  rt::print_number(3.0f, true);
  rt::print_number(-2.5f, true);
  rt::print_number(12345678.0f, false);
  EXPECT_EQ(written(), "Updating VELDOR Door Entries= 3 \r\n-2.5 \r\n 1.234568E+07 ");
}

TEST_F(PrintNumber, TheItemIsNeverSplit) {
  rt::console_write(std::string(76, 'x'));  // next column 77: the 5 characters do not fit
  forget_written();
  rt::print_number(250.0f, false);
  EXPECT_EQ(written(), "\r\n 250 ");
  rt::console_write(std::string(71, 'x'));  // from column 6 back to column 77
  forget_written();
  rt::print_number(25.0f, false);  // 4 characters end exactly in column 80
  EXPECT_EQ(written(), " 25 ");
}

TEST_F(PrintNumber, FullTextStoreWritesNothing) {
  const rt_test::ScopedTextStoreCapacity full(rt::TextStore::used() + 1);
  try {
    rt::print_number(3.0f, true);
    ADD_FAILURE() << "no error";
  } catch (const rt::RunTimeError& e) {
    EXPECT_EQ(e.number, 14);
  }
  EXPECT_EQ(written(), "");
}

}  // namespace
