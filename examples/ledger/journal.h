/* The journal: dated entries that move amounts between two accounts. */
#ifndef JOURNAL_H
#define JOURNAL_H

#include <stdio.h>

#include "account.h"

/* Callers only ever hold a pointer; the layout stays in journal.c. */
struct journal;

struct date {
    short year;
    unsigned char month;
    unsigned char day;
};

union entry_ref {
    long number;
    char tag[8];
};

typedef struct entry {
    struct date date;
    account_t *debit;
    account_t *credit;
    struct amount amount;
    union entry_ref ref;
} entry_t;

struct journal *journal_open(void);
void journal_close(struct journal *journal);
int journal_append(struct journal *journal, const entry_t *entry);
int journal_count(const struct journal *journal);
const entry_t *journal_at(const struct journal *journal, int index);
int journal_load(struct journal *journal, struct chart *chart, FILE *in);
int date_parse(const char *text, struct date *out);
int date_compare(struct date a, struct date b);

#endif
