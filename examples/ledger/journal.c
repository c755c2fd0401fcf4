/*
 * Reads journal lines into entries and keeps them in a growing array, posting each one to its two
 * accounts as it is appended. Balances are therefore up to date after every append, with no
 * separate posting pass. Entries point at accounts in the chart's array, so the chart must outlive
 * their use and must not grow once entries exist.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "journal.h"
#include "util.h"

struct journal {
    entry_t *entries;
    int count;
    int capacity;
};

struct journal *journal_open(void)
{
    struct journal *journal = xmalloc(sizeof *journal);
    journal->entries = NULL;
    journal->count = 0;
    journal->capacity = 0;
    return journal;
}

void journal_close(struct journal *journal)
{
    if (journal == NULL)
        return;
    free(journal->entries);
    free(journal);
}

int journal_append(struct journal *journal, const entry_t *entry)
{
    if (journal->count == journal->capacity) {
        journal->capacity = journal->capacity ? journal->capacity * 2 : 16;
        journal->entries = xrealloc(journal->entries,
                                    (size_t)journal->capacity * sizeof *journal->entries);
    }
    /* Stores a copy, so the caller may reuse its entry, as journal_load does for each line. */
    journal->entries[journal->count++] = *entry;
    account_post(entry->debit, entry->amount);
    {
        /* The same amount goes out with opposite signs. For 500.00 from bank to rent, rent gets
           +50000 and bank -50000. */
        struct amount credit = entry->amount;
        credit.value = -credit.value;
        account_post(entry->credit, credit);
    }
    return journal->count;
}

int journal_count(const struct journal *journal)
{
    return journal->count;
}

const entry_t *journal_at(const struct journal *journal, int index)
{
    if (index < 0 || index >= journal->count)
        return NULL;
    /* Points into the array, so a later journal_append that grows it makes the pointer invalid. */
    return &journal->entries[index];
}

int date_parse(const char *text, struct date *out)
{
    int y, m, d;
    /* The literal dashes are consumed before each number, so "2024-03-05" gives month 3, not -3.
       On failure out stays unchanged. */
    if (sscanf(text, "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return 0;
    out->year = (short)y;
    out->month = (unsigned char)m;
    out->day = (unsigned char)d;
    return 1;
}

int date_compare(struct date a, struct date b)
{
    /* Negative, zero or positive as a is earlier, equal or later. The operands are promoted to
       int, so the subtraction can't overflow. */
    if (a.year != b.year)
        return a.year - b.year;
    if (a.month != b.month)
        return a.month - b.month;
    return a.day - b.day;
}

/* One line: DATE DEBIT CREDIT AMOUNT CURRENCY [REF] */
static int parse_line(char *line, struct chart *chart, entry_t *entry)
{
    char *fields[6];
    /* Cuts the line up in place; the fields point into it and live no longer than the caller's
       buffer. */
    int n = split_fields(line, fields, 6);
    if (n < 5 || !date_parse(fields[0], &entry->date))
        return 0;
    entry->debit = chart_find(chart, fields[1]);
    entry->credit = chart_find(chart, fields[2]);
    if (entry->debit == NULL || entry->credit == NULL)
        return 0;
    {
        char text[64];
        snprintf(text, sizeof text, "%s %s", fields[3], fields[4]);
        if (!amount_parse(text, &entry->amount))
            return 0;
    }
    /* Clears the whole union, so an entry without REF has an empty tag. Tags keep 7 characters:
       "INV-00123" becomes "INV-001". */
    memset(&entry->ref, 0, sizeof entry->ref);
    if (n == 6)
        copy_text(entry->ref.tag, fields[5], sizeof entry->ref.tag);
    return 1;
}

int journal_load(struct journal *journal, struct chart *chart, FILE *in)
{
    char line[256];
    int lineno = 0;
    while (fgets(line, sizeof line, in) != NULL) {
        entry_t entry;
        lineno++;
        trim_line(line);
        /* Trimming first makes a line of blanks count as empty. Skipped lines still advance
           lineno, so messages match the file. */
        if (line[0] == '\0' || line[0] == '#')
            continue;
        if (!parse_line(line, chart, &entry)) {
            fprintf(stderr, "line %d: cannot read entry\n", lineno);
            /* Stops at the first bad line; entries before it remain appended and posted. */
            return -lineno;
        }
        journal_append(journal, &entry);
    }
    return journal_count(journal);
}
