// Reading single keys from standard input without echo.
#pragma once

// Drops what the stdio buffer of stdin holds (never what the descriptor has
// not delivered yet).
void discard_buffered_input();

// Reads one byte from descriptor 0; on a terminal in non-canonical mode
// without echo (Ctrl-C still interrupts), restoring the terminal afterwards
// and on SIGINT/SIGTERM. False at end of input or on a read error.
bool read_key(unsigned char& key);
