/*
 * Converts amounts between text and whole cents, and adds them, using integer arithmetic
 * throughout. Structs are passed and returned by value, so nothing here allocates or keeps state.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "money.h"

struct amount amount_make(cents_t value, enum currency currency)
{
    struct amount a;
    a.value = value;
    a.currency = currency;
    return a;
}

struct amount amount_add(struct amount a, struct amount b)
{
    return amount_make(a.value + b.value, a.currency);
}

static int parse_currency(const char *code, enum currency *out)
{
    if (strcmp(code, "EUR") == 0) { *out = CUR_EUR; return 1; }
    if (strcmp(code, "USD") == 0) { *out = CUR_USD; return 1; }
    if (strcmp(code, "GBP") == 0) { *out = CUR_GBP; return 1; }
    return 0;
}

int amount_parse(const char *text, struct amount *out)
{
    /* Three letters, the limit set by %3s, and the NUL. */
    char code[4];
    long units = 0;
    int hundredths = 0;
    if (sscanf(text, "%ld.%2d %3s", &units, &hundredths, code) != 3)
        return 0;
    if (!parse_currency(code, &out->currency))
        return 0;
    /* The hundredths take the sign of the units: "-3.50 USD" gives -300 - 50 = -350. */
    out->value = units * 100 + (units < 0 ? -hundredths : hundredths);
    return 1;
}

const char *currency_code(enum currency currency)
{
    switch (currency) {
    case CUR_EUR: return "EUR";
    case CUR_USD: return "USD";
    case CUR_GBP: return "GBP";
    }
    return "???";
}

void amount_format(struct amount a, char *buf, int size)
{
    /* The sign is printed separately because integer division would lose it: -5 / 100 is 0, yet -5
       must read "-0.05". */
    cents_t v = a.value < 0 ? -a.value : a.value;
    snprintf(buf, (size_t)size, "%s%lld.%02lld %s", a.value < 0 ? "-" : "",
             (long long)(v / 100), (long long)(v % 100), currency_code(a.currency));
}
