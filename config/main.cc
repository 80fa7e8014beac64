// PLOVANTE, the configuration program.
#include "runtime/frame.h"

namespace {
void plovante_procedure() { rt::end_program(); }
}  // namespace

int main() { return rt::run_program("PLOVANTE", &plovante_procedure); }
