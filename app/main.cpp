/*
 * Passes the process arguments on to run, which holds the program.
 */
#include "run.h"

int main(int argc, char** argv) { return larkpin::app::run(argc, argv); }
