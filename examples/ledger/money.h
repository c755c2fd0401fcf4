/* Fixed-point amounts: cents in a 64-bit integer, never floating point. */
#ifndef MONEY_H
#define MONEY_H

#include <stdint.h>

typedef int64_t cents_t;

/* A new currency needs a case in both parse_currency and currency_code, or it can't be read or
   printed. */
enum currency {
    CUR_EUR,
    CUR_USD,
    CUR_GBP
};

struct amount {
    /* Hundredths of the currency's unit: 1234 with CUR_EUR is 12.34 EUR. */
    cents_t value;
    enum currency currency;
};

struct amount amount_make(cents_t value, enum currency currency);
struct amount amount_add(struct amount a, struct amount b);
int amount_parse(const char *text, struct amount *out);
void amount_format(struct amount a, char *buf, int size);
const char *currency_code(enum currency currency);

#endif
