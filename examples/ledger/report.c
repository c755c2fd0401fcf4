/*
 * Prints account balances and journal entries as rows of three columns, and sums balances by
 * account kind. Both printed reports format the amount first and hand it to print_row, which alone
 * decides between aligned text and CSV. The chart and journal are only read.
 */
#include <stdio.h>

#include "report.h"

static const char *kind_name(enum account_kind kind)
{
    switch (kind) {
    case ACC_ASSET: return "asset";
    case ACC_LIABILITY: return "liability";
    case ACC_INCOME: return "income";
    case ACC_EXPENSE: return "expense";
    }
    return "?";
}

static void print_row(FILE *out, const struct report_options *opts, const char *name,
                      const char *kind, const char *amount)
{
    if (opts->style == STYLE_CSV)
        fprintf(out, "%s,%s,%s\n", name, kind, amount);
    else
        fprintf(out, "%-24s %-10s %16s\n", name, kind, amount);
}

void report_balances(FILE *out, const struct chart *chart, const struct report_options *opts)
{
    int i;
    for (i = 0; i < chart->count; i++) {
        const account_t *account = &chart->accounts[i];
        /* Ample: the longest amount has a sign, 17 digits, a point, two decimals, a space and a
           three-letter code, 25 characters in all. */
        char text[48];
        /* Accounts that net to zero are left out too, not just those without postings. */
        if (account->balance.value == 0 && !opts->show_zero)
            continue;
        amount_format(account->balance, text, sizeof text);
        print_row(out, opts, account->name, kind_name(account->kind), text);
    }
}

void report_journal(FILE *out, const struct journal *journal, const struct report_options *opts)
{
    int i;
    for (i = 0; i < journal_count(journal); i++) {
        const entry_t *e = journal_at(journal, i);
        char text[48];
        amount_format(e->amount, text, sizeof text);
        fprintf(out, "%04d-%02d-%02d ", e->date.year, e->date.month, e->date.day);
        /* The credit account's name takes the kind column, so a row reads debit, credit, amount. */
        print_row(out, opts, e->debit->name, e->credit->name, text);
    }
}

struct amount report_total(const struct chart *chart, enum account_kind kind)
{
    /* Gives 0 EUR when no account has this kind. Balances already face their normal side, so
       income adds up as a positive total. */
    struct amount total = amount_make(0, CUR_EUR);
    int i;
    for (i = 0; i < chart->count; i++)
        if (chart->accounts[i].kind == kind)
            total = amount_add(total, chart->accounts[i].balance);
    return total;
}
