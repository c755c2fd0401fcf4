/* Accounts and the chart they live in. */
#ifndef ACCOUNT_H
#define ACCOUNT_H

#include "money.h"

/* Counts the ending NUL, so chart_add keeps at most 39 characters. */
#define ACCOUNT_NAME_MAX 40

enum account_kind {
    ACC_ASSET,
    ACC_LIABILITY,
    ACC_INCOME,
    ACC_EXPENSE
};

/* One type, two names: struct account and account_t. */
typedef struct account {
    char name[ACCOUNT_NAME_MAX];
    enum account_kind kind;
    /* Positive means the account's normal side: debit for assets and expenses, credit for the
       others. */
    struct amount balance;
    struct account *parent;
} account_t;

struct chart {
    /* Owned by the chart and released by chart_free; NULL while capacity is 0. */
    account_t *accounts;
    int count;
    int capacity;
};

void chart_init(struct chart *chart);
void chart_free(struct chart *chart);
account_t *chart_add(struct chart *chart, const char *name, enum account_kind kind);
account_t *chart_find(struct chart *chart, const char *name);
int account_is_debit_normal(const account_t *account);
void account_post(account_t *account, struct amount amount);

#endif
