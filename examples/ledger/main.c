/* ledger: reads a journal of double-entry bookings and prints balances. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "account.h"
#include "journal.h"
#include "report.h"
#include "util.h"

/* These are the only names a journal can use, because loading looks accounts up and never adds
   them. Six accounts fit the first allocation of 8, so the array doesn't move. */
static void default_chart(struct chart *chart)
{
    chart_add(chart, "bank", ACC_ASSET);
    chart_add(chart, "cash", ACC_ASSET);
    chart_add(chart, "card", ACC_LIABILITY);
    chart_add(chart, "salary", ACC_INCOME);
    chart_add(chart, "rent", ACC_EXPENSE);
    chart_add(chart, "food", ACC_EXPENSE);
}

static void usage(void)
{
    fputs("usage: ledger [-c] [-z] [-j] FILE\n", stderr);
    exit(1);
}

/* Exits with 1 on wrong usage, 2 through die, and 0 once the reports are printed. */
int main(int argc, char **argv)
{
    struct chart chart;
    struct journal *journal;
    struct report_options opts = { STYLE_PLAIN, 0 };
    int show_journal = 0;
    const char *path = NULL;
    FILE *in;
    int i;

    for (i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-c") == 0)
            opts.style = STYLE_CSV;
        else if (strcmp(argv[i], "-z") == 0)
            opts.show_zero = 1;
        else if (strcmp(argv[i], "-j") == 0)
            show_journal = 1;
        else if (path == NULL)
            path = argv[i];
        else
            usage();
    }
    if (path == NULL)
        usage();

    in = fopen(path, "r");
    if (in == NULL)
        die("cannot open journal");
    chart_init(&chart);
    /* Has to come before journal_load, which rejects a line naming an unknown account. */
    default_chart(&chart);
    journal = journal_open();
    /* Only a negative result is an error; 0 means the journal held no entries. */
    if (journal_load(journal, &chart, in) < 0)
        die("journal has errors");
    fclose(in);

    if (show_journal)
        report_journal(stdout, journal, &opts);
    report_balances(stdout, &chart, &opts);

    /* Not before the reports: report_journal reads account names through the entries' pointers. */
    journal_close(journal);
    chart_free(&chart);
    return 0;
}
