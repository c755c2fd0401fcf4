/*
 * Provides allocation that ends the program on failure, and in-place text helpers for journal
 * lines.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "util.h"

void die(const char *message)
{
    fprintf(stderr, "ledger: %s\n", message);
    exit(2);
}

void *xmalloc(size_t size)
{
    void *p = malloc(size);
    if (p == NULL)
        die("out of memory");
    return p;
}

void *xrealloc(void *p, size_t size)
{
    /* A NULL p acts like malloc, which the first growth of each array relies on. */
    p = realloc(p, size);
    if (p == NULL)
        die("out of memory");
    return p;
}

void copy_text(char *dst, const char *src, size_t size)
{
    /* size must be at least 1, since size - 1 would wrap at 0. */
    strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

void trim_line(char *line)
{
    size_t n = strlen(line);
    while (n > 0 && isspace((unsigned char)line[n - 1]))
        line[--n] = '\0';
}

int split_fields(char *line, char **fields, int max)
{
    int n = 0;
    /* Runs of blanks count as one separator, so no field is empty. strtok keeps hidden state, so
       calls must not be interleaved. */
    char *token = strtok(line, " \t");
    while (token != NULL && n < max) {
        fields[n++] = token;
        token = strtok(NULL, " \t");
    }
    return n;
}
