/*
 * Hands the data type browser's profile to the shared tool driver.
 */
#include "types/loka.h"
#include "core/run.h"

int main(int argc, char** argv) { return tool_main(loka_profile(), argc, argv); }
