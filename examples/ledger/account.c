/*
 * Keeps the accounts in one growing array, finds them by name and posts signed amounts to their
 * balances. Postings arrive with debits positive, and each account turns them to its own normal
 * side.
 */
#include <stdlib.h>
#include <string.h>

#include "account.h"
#include "util.h"

void chart_init(struct chart *chart)
{
    chart->accounts = NULL;
    chart->count = 0;
    chart->capacity = 0;
}

void chart_free(struct chart *chart)
{
    free(chart->accounts);
    chart_init(chart);
}

static void chart_grow(struct chart *chart)
{
    /* Doubles from 8. The array may move, which leaves account pointers handed out earlier
       dangling. */
    int capacity = chart->capacity ? chart->capacity * 2 : 8;
    chart->accounts = xrealloc(chart->accounts, (size_t)capacity * sizeof *chart->accounts);
    chart->capacity = capacity;
}

account_t *chart_add(struct chart *chart, const char *name, enum account_kind kind)
{
    account_t *account;
    if (chart->count == chart->capacity)
        chart_grow(chart);
    account = &chart->accounts[chart->count++];
    /* realloc leaves new slots uninitialized; this also sets parent to NULL. */
    memset(account, 0, sizeof *account);
    copy_text(account->name, name, sizeof account->name);
    account->kind = kind;
    account->balance = amount_make(0, CUR_EUR);
    return account;
}

account_t *chart_find(struct chart *chart, const char *name)
{
    int i;
    for (i = 0; i < chart->count; i++)
        if (strcmp(chart->accounts[i].name, name) == 0)
            return &chart->accounts[i];
    return NULL;
}

int account_is_debit_normal(const account_t *account)
{
    return account->kind == ACC_ASSET || account->kind == ACC_EXPENSE;
}

void account_post(account_t *account, struct amount amount)
{
    /* Liabilities and income grow on the credit side: a credit of 100.00 arrives as -10000 and
       raises the balance by 10000. */
    if (!account_is_debit_normal(account))
        amount.value = -amount.value;
    account->balance = amount_add(account->balance, amount);
}
