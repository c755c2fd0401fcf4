/*
 * Passes runa_profile() and the command line to tool_main, whose result becomes the exit status.
 */
#include "funcs/runa.h"
#include "core/run.h"

int main(int argc, char** argv) { return tool_main(runa_profile(), argc, argv); }
