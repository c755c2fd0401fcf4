/* Small helpers every part of the program uses. */
#ifndef UTIL_H
#define UTIL_H

#include <stddef.h>

void *xmalloc(size_t size);
void *xrealloc(void *p, size_t size);
void die(const char *message);
void copy_text(char *dst, const char *src, size_t size);
void trim_line(char *line);
int split_fields(char *line, char **fields, int max);

#endif
