/* Printed reports over the chart and the journal. */
#ifndef REPORT_H
#define REPORT_H

#include <stdio.h>

#include "account.h"
#include "journal.h"

enum report_style {
    STYLE_PLAIN,
    STYLE_CSV
};

/* Both reports take this struct, but show_zero affects report_balances only; report_journal prints
   every entry. */
struct report_options {
    enum report_style style;
    int show_zero;
};

void report_balances(FILE *out, const struct chart *chart, const struct report_options *opts);
void report_journal(FILE *out, const struct journal *journal, const struct report_options *opts);
/* Adds up the current balances, so call it after the journal is loaded. */
struct amount report_total(const struct chart *chart, enum account_kind kind);

#endif
