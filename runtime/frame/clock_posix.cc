// The calendar date from the host clock, in local time.
#include <time.h>

#include "runtime/frame/clock.h"

namespace rt {

CalendarDate current_date() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace rt
