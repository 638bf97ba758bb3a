/*
 * Filters an impulse in two calls that share state, so the second continues the first.
 */
#include <stdio.h>
#include <tarquen/filter.h>

int main(void)
{
    const double sections[5] = {0.5, 0.0, 1.0, 1.0, 0.0}; /* (1 + z^-1) / (1 - 0.5 z^-1) */
    double x[8] = {1, 0, 0, 0, 0, 0, 0, 0}, y[8], state[2] = {0, 0};
    for (size_t first = 0; first < 8; first += 4) { /* two pieces, the state carried */
        int code = tarquenFilterReal(sections, 1, x + first, y + first, 4, 1, 1, 4, state);
        if (code != 0) { fprintf(stderr, "%s\n", tarquenErrorText(code)); return 1; }
    }
    /* Prints 1, 1.5, 0.75 and then half the previous value each time. */
    for (int i = 0; i < 8; ++i) printf("%g\n", y[i]);
    return 0;
}
