// Counts over C source text that need no parser: comment bytes, braces,
// control keywords and lines.
#pragma once

#include <cstdint>
#include <string_view>

struct TextMetrics {
  uint32_t comment_bytes = 0;  // bytes inside comments, delimiters included
  uint32_t braces = 0;         // '{' outside comments and literals
  uint32_t controls = 0;       // control keywords outside comments and literals
  uint32_t lines = 0;          // line ends, plus an unterminated last line
};

// The text must start outside a comment or literal (a file, or the start of
// a declaration).
TextMetrics measure_text(std::string_view text);
