// Loads the installed module through the installed host API, filters an impulse through one
// section and checks every value, and checks that a wrong call is refused with the module's error.
#include <tarquen/kelHostApi.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : TARQUEN_MODULE;
    char reason[512];
    kelModule* module = kelOpenModule(path, reason, sizeof reason);
    if (!module) {
        std::fprintf(stderr, "consumer: %s\n", reason);
        return 1;
    }
    // One section, (c0, c1, c2, c3, c4) = (0.5, -0.25, 1, 0.5, 0.25): by the recurrence the
    // impulse response starts 1, 1, 0.5, 0, every value exact in binary.
    const double section[5] = {0.5, -0.25, 1.0, 0.5, 0.25};
    const double impulse[4] = {1.0, 0.0, 0.0, 0.0};
    const double expected[4] = {1.0, 1.0, 0.5, 0.0};
    krArray* sections = krWrapDoubleMatrix(5, 1, section, nullptr);
    krArray* data = krWrapDoubleMatrix(4, 1, impulse, nullptr);
    const krArray* arguments[2] = {sections, data};
    krArray* results[1] = {nullptr};
    kelOutcome outcome;
    int failures = 0;
    if (!kelCall(module, 1, results, 2, arguments, &outcome)) {
        std::fprintf(stderr, "consumer: %s: %s\n", outcome.identifier, outcome.message);
        failures++;
    } else {
        const double* y = krGetPr(results[0]);
        for (int i = 0; i < 4; ++i)
            if (std::memcmp(&y[i], &expected[i], sizeof(double)) != 0) {
                std::fprintf(stderr, "consumer: y[%d] = %.17g, expected %.17g\n", i, y[i],
                             expected[i]);
                failures++;
            }
        krDestroyArray(results[0]);
    }
    if (kelCall(module, 1, results, 1, arguments, &outcome) ||
        std::strcmp(outcome.identifier, "Corvane:tarquen") != 0 ||
        std::strcmp(outcome.message, "Not enough input arguments.") != 0) {
        std::fprintf(stderr, "consumer: one argument was not refused as it should be\n");
        failures++;
    }
    krDestroyArray(sections);
    krDestroyArray(data);
    kelCloseModule(module);
    if (failures == 0)
        std::printf("consumer: %s filters and refuses as expected\n", path);
    return failures == 0 ? 0 : 1;
}
