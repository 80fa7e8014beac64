#include "updater/update_run.h"

#include "runtime/frame.h"

namespace korantix {

void update_run() { rt::end_program(); }

}  // namespace korantix
