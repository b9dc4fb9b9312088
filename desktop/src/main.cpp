/*
 * Enters run, which ends the process itself with the application's exit code.
 */
#include "glyfo_lib/run.hpp"

int main() { glyfo_lib::run(); }
