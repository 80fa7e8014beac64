// PLOVANTE, the configuration program.
#include "config/plovante.h"
#include "runtime/frame.h"

int main() { return rt::run_program("PLOVANTE", &plovante::plovante_procedure); }
