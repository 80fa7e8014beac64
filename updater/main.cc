// KORANTIX, the usage-screen updater.
#include "runtime/frame.h"
#include "updater/update_run.h"

int main() { return rt::run_program("VELDOR  ", &korantix::update_run); }
