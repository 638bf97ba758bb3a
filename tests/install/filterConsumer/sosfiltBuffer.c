#include <stdio.h>
#include <tarquen/filter.h>

int main(void)
{
    const double sos[6] = {1.0, 1.0, 0.0, 1.0, -0.5, 0.0}; /* scipy's row b0, b1, b2, a0, a1, a2 */
    double x[8] = {1, 0, 0, 0, 0, 0, 0, 0}, y[8], zi[2] = {0, 0};
    for (size_t first = 0; first < 8; first += 4) { /* zf of one piece is zi of the next */
        int code = tarquenSosfiltReal(sos, 1, x + first, y + first, 4, 1, 1, 4, zi);
        if (code != 0) { fprintf(stderr, "%s\n", tarquenErrorText(code)); return 1; }
    }
    for (int i = 0; i < 8; ++i) printf("%g\n", y[i]);
    printf("zf %g %g\n", zi[0], zi[1]);
    return 0;
}
