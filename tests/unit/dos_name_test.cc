// The DOS form of a host name: the 8.3 component rules applied to names the host gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/files/dos_name.h"

namespace {

struct DosForm {
  const char* host_name;
  const char* form;  // nullptr: no DOS form
};

TEST(DosNameForm, AppliesTheComponentRulesToHostNames) {
  const DosForm cases[] = {
      {"display_files", "DISPLAY_.FIL"},
      {"tmpk3j_2x9q", "TMPK3J_2.X9Q"},
      {"korantix.cfg", "KORANTIX.CFG"},
      {"ACTIVITY.0010", "ACTIVITY.001"},
      {"documents_2023", "DOCUMENT.S_2"},
      {"a.", "A."},
      {".hidden", nullptr},
      {"a.b.c", nullptr},
      {"a+b", nullptr},
      {"back\\slash", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
  };
  for (const DosForm& c : cases) {
    SCOPED_TRACE(c.host_name);
    std::optional<std::string> form = rt::dos_name_form(c.host_name);
    if (c.form == nullptr) {
      EXPECT_FALSE(form.has_value());
    } else {
      EXPECT_EQ(form.value_or("(none)"), c.form);
    }
  }
}

}  // namespace
