// The calendar date of the system clock.
#pragma once

namespace rt {

struct CalendarDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

/// Today's date in the local time zone.
CalendarDate current_date();

}  // namespace rt
