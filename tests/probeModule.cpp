// A module that exercises the stand-in host's services, one behaviour per scenario number
// (the first element of the first argument).
#include <cstdint>

#include "host/kelServices.h"

extern "C" void kelFunction(int, krArray* results[], int argumentCount, const krArray* arguments[])
{
    const int scenario = argumentCount > 0 ? static_cast<int>(krGetPr(arguments[0])[0]) : 0;
    switch (scenario) {
    case 1: // an allocation that cannot be had
        krCalloc(size_t(1) << 46, 8);
        break;
    case 2: // blocks and an array made, then an error
        krCalloc(10, 8);
        krCreateDoubleMatrix_730(3, 3, 1);
        kelErrMsgIdAndTxt("probe:failed", "the probe failed on purpose");
        break;
    case 3: // a block left unreleased, a stray array, and a result
        krCalloc(4, 8);
        krCreateDoubleMatrix_730(1, 1, 0);
        results[0] = krCreateDoubleMatrix_730(2, 1, 0);
        break;
    case 4: { // zero-filled blocks, a zero-length one, and krFree(NULL)
        auto* block = static_cast<double*>(krCalloc(1000, sizeof(double)));
        double sum = 0;
        for (int i = 0; i < 1000; ++i)
            sum += block[i];
        void* empty = krCalloc(0, 8);
        krFree(empty);
        krFree(nullptr);
        krFree(block);
        results[0] = krCreateDoubleMatrix_730(1, 1, 0);
        krGetPr(results[0])[0] = empty ? sum : -1;
        break;
    }
    case 5: // count·size overflows
        krCalloc(SIZE_MAX / 2 + 2, 2);
        break;
    case 6: // an argument handed back as the result
        results[0] = const_cast<krArray*>(arguments[argumentCount - 1]);
        break;
    case 7: // one new array in the first two slots
        results[0] = results[1] = krCreateDoubleMatrix_730(1, 2, 0);
        krGetPr(results[0])[1] = 5;
        break;
    default:
        results[0] = krCreateDoubleMatrix_730(0, 0, 0);
    }
}
