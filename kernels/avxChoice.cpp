#include "avxChoice.h"

#include "kernelPaths.h"
#include "saturatingProduct.h"

namespace {
constexpr size_t avxWorthAsking = size_t(1) << 14; // section·samples
} // namespace

bool takeAvx(size_t rows, size_t columns, size_t sectionCount)
{
    return saturatingProduct(saturatingProduct(rows, columns), sectionCount) >= avxWorthAsking &&
           avxUsable();
}
