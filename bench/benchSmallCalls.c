/* The C library's own calls behind the small Python calls that bench_python_overhead.py --small
 * times: tarquenSosfiltReal on one channel from zero state, the two passes of a sosfiltfilt over
 * the channel extended at both ends, and a stereo block of interleaved samples with the state
 * carried. Reads the sections and the data from a file the benchmark writes:
 *
 *     benchSmallCalls FILE [SAMPLES]
 *
 * FILE holds int64 L, n, edge, block, then L sos rows of 6 doubles, n samples and block-by-2
 * interleaved samples, native order. Prints the median microseconds of each call, one a line:
 * "call", "passes" and "block", each median over SAMPLES (default 101) averages of 200 calls. */
#define _POSIX_C_SOURCE 199309L /* clock_gettime */
#include <tarquen/filter.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { CALLS = 200 };

static double now(void)
{
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec + 1e-9 * (double)at.tv_nsec;
}

static int ascending(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static void *read_all(FILE *file, size_t bytes)
{
    void *values = malloc(bytes ? bytes : 1);
    if (values == NULL || fread(values, 1, bytes, file) != bytes) {
        fprintf(stderr, "benchSmallCalls: the file is short\n");
        exit(2);
    }
    return values;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: benchSmallCalls FILE [SAMPLES]\n");
        return 2;
    }
    int samples = argc > 2 ? atoi(argv[2]) : 101;
    FILE *file = fopen(argv[1], "rb");
    if (file == NULL || samples < 1) {
        perror(argv[1]);
        return 2;
    }
    int64_t *sizes = read_all(file, 4 * sizeof(int64_t));
    size_t count = (size_t)sizes[0], n = (size_t)sizes[1], edge = (size_t)sizes[2];
    size_t block = (size_t)sizes[3], extended = n + 2 * edge;
    double *sos = read_all(file, count * 6 * sizeof(double));
    double *x = read_all(file, n * sizeof(double));
    double *stereo = read_all(file, 2 * block * sizeof(double));
    fclose(file);
    double *y = malloc((extended + 2 * block) * sizeof(double));
    double *padded = calloc(extended, sizeof(double));
    double *state = calloc(4 * count, sizeof(double));
    memcpy(padded + edge, x, n * sizeof(double));
    double *spent = malloc((size_t)samples * sizeof(double));
    const char *names[] = {"call", "passes", "block"};
    int failed = 0;
    for (int which = 0; which < 3; which++) {
        for (int s = 0; s < samples; s++) {
            double start = now();
            for (int c = 0; c < CALLS; c++) {
                if (which == 0) {
                    memset(state, 0, 2 * count * sizeof(double));
                    failed |= tarquenSosfiltReal(sos, count, x, y, n, 1, 1, 0, state);
                } else if (which == 1) {
                    failed |= tarquenSosfiltReal(sos, count, padded, y, extended, 1, 1, 0, state);
                    failed |= tarquenSosfiltReal(sos, count, y, y, extended, 1, 1, 0, state);
                } else {
                    failed |= tarquenSosfiltReal(sos, count, stereo, y, block, 2, 2, 1, state);
                }
            }
            spent[s] = (now() - start) / CALLS;
        }
        qsort(spent, (size_t)samples, sizeof *spent, ascending);
        printf("%s %.4f\n", names[which], spent[samples / 2] * 1e6);
    }
    if (failed) {
        fprintf(stderr, "benchSmallCalls: the library refused a call\n");
        return 1;
    }
    return 0;
}
