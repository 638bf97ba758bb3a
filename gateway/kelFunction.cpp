// The module's entry point: checks the arguments, makes the result, and hands raw planes and
// sizes to the one kernel that matches the arguments' real or complex nature.
#include "../host/kelServices.h"
#include "../kernels/cascade.h"
#include "../kernels/saturatingProduct.h"

namespace {
constexpr const char* errorIdentifier = "Corvane:tarquen";
constexpr size_t coefficientsPerSection = 5;
} // namespace

extern "C" void kelFunction(int /*resultCount*/, krArray* results[], int argumentCount,
                            const krArray* arguments[])
{
    // Every check comes before the first allocation, so a refused call leaves nothing behind.
    // kelErrMsgIdAndTxt does not return; the returns only make that plain.
    if (argumentCount < 2) {
        kelErrMsgIdAndTxt(errorIdentifier, "Not enough input arguments.");
        return;
    }
    if (argumentCount > 2) {
        kelErrMsgIdAndTxt(errorIdentifier, "Too many input arguments.");
        return;
    }
    const krArray* sectionArray = arguments[0];
    const krArray* data = arguments[1];
    const size_t sectionCount = krGetN(sectionArray);
    if (krGetM(sectionArray) != coefficientsPerSection || sectionCount == 0) {
        kelErrMsgIdAndTxt(errorIdentifier,
                          "Second-order section matrix must be a non-empty Lx6 matrix");
        return;
    }
    const size_t rows = krGetM(data);
    const size_t columns = krGetN(data);
    const bool sectionsAreComplex = krIsComplex(sectionArray);
    const bool dataIsComplex = krIsComplex(data);

    krArray* result =
        krCreateDoubleMatrix_730(rows, columns, sectionsAreComplex || dataIsComplex ? 1 : 0);
    results[0] = result;
    // With no rows there is no sample to filter and no state to keep: the kernel gets no columns,
    // asks for a zero-length state block and releases it. Otherwise the 2·L·C doubles of state
    // for 0-by-2^59 data could not be had, and the kernel would walk every empty column.
    const size_t filteredColumns = rows == 0 ? 0 : columns;
    const size_t stateCount =
        saturatingProduct(saturatingProduct(2, sectionCount), filteredColumns);

    if (!sectionsAreComplex && !dataIsComplex) {
        cascadeReal(krGetPr(data), krGetPr(result), krGetPr(sectionArray), stateCount,
                    filteredColumns, rows, sectionCount);
    } else if (!sectionsAreComplex) {
        cascadeSplit(krGetPr(data), krGetPi(data), krGetPr(result), krGetPi(result),
                     krGetPr(sectionArray), stateCount, filteredColumns, rows,
                     sectionCount);
    } else if (!dataIsComplex) {
        // Real data has no imaginary plane to pass; a zero block stands in, though the kernel
        // does not read it.
        auto* zero = static_cast<double*>(krCalloc(1, sizeof(double)));
        cascadeComplex(krGetPr(data), zero, krGetPr(result), krGetPi(result),
                       krGetPr(sectionArray), krGetPi(sectionArray), false, stateCount,
                       filteredColumns, rows, sectionCount);
        krFree(zero);
    } else {
        cascadeComplex(krGetPr(data), krGetPi(data), krGetPr(result), krGetPi(result),
                       krGetPr(sectionArray), krGetPi(sectionArray), true, stateCount,
                       filteredColumns, rows, sectionCount);
    }
}
