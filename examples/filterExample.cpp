// A small program acting as the host: loads the module, filters a signal file through a section
// file and prints the result, one row of channels per line.
//
//     filterExample MODULE SECTIONS SIGNAL
//
// Both files hold one matrix row per line, values separated by white space; '#' starts a comment.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelHostApi.h"

namespace {
struct Matrix {
    size_t rows = 0, columns = 0;
    std::vector<double> rowMajor;
};

// Appends the file's values row by row. On false a message has been printed and matrix may be
// partly filled; a file with no values succeeds with zero rows and columns.
bool readMatrix(const char* path, Matrix& matrix)
{
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "filterExample: cannot open %s\n", path);
        return false;
    }
    std::string line;
    for (size_t lineNumber = 1; std::getline(file, line); ++lineNumber) {
        // Without a '#', find gives npos and substr keeps the whole line.
        std::istringstream values(line.substr(0, line.find('#')));
        size_t count = 0;
        for (double value; values >> value; ++count)
            matrix.rowMajor.push_back(value);
        // Extraction stops both at the end of the text and at a bad token; only the former sets
        // eof, so "1 x" is refused here.
        if (!values.eof()) {
            std::fprintf(stderr, "filterExample: %s:%zu: not a number\n", path, lineNumber);
            return false;
        }
        if (count == 0)
            continue;
        // The first row with values sets the width that later rows must match.
        if (matrix.rows > 0 && count != matrix.columns) {
            std::fprintf(stderr, "filterExample: %s:%zu: expected %zu values\n", path,
                         lineNumber, matrix.columns);
            return false;
        }
        matrix.columns = count;
        ++matrix.rows;
    }
    return true;
}

// Turns row-major values into the host's column-major order: in a 2 by 3 matrix, element (1, 0)
// moves from index 3 to index 1. The caller must destroy the array; null means it could not be
// created.
krArray* toHostArray(const Matrix& matrix)
{
    krArray* array = krCreateDoubleMatrix_730(matrix.rows, matrix.columns, 0);
    if (!array)
        return nullptr;
    double* plane = krGetPr(array);
    for (size_t i = 0; i < matrix.rows; ++i)
        for (size_t j = 0; j < matrix.columns; ++j)
            plane[j * matrix.rows + i] = matrix.rowMajor[i * matrix.columns + j];
    return array;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: filterExample MODULE SECTIONS SIGNAL\n");
        return 2;
    }
    Matrix sections, signal;
    if (!readMatrix(argv[2], sections) || !readMatrix(argv[3], signal))
        return 2;

    char reason[512];
    kelModule* module = kelOpenModule(argv[1], reason, sizeof reason);
    if (!module) {
        std::fprintf(stderr, "filterExample: %s\n", reason);
        return 2;
    }
    const krArray* arguments[2] = {toHostArray(sections), toHostArray(signal)};
    // Left unset here, so it may be read and destroyed only after kelCall succeeds.
    krArray* results[1];
    kelOutcome outcome;
    // Exit status 1 means the call failed; 2 covers bad usage, unreadable input and a module that
    // did not open.
    int status = 0;
    if (kelCall(module, 1, results, 2, arguments, &outcome)) {
        const krArray* result = results[0];
        const size_t rows = krGetM(result), columns = krGetN(result);
        // Seventeen significant digits let each finite double be read back exactly.
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < columns; ++j)
                std::printf("%.17g%c", krGetPr(result)[j * rows + i], j + 1 < columns ? ' ' : '\n');
        krDestroyArray(results[0]);
    } else {
        std::fprintf(stderr, "filterExample: %s: %s\n", outcome.identifier, outcome.message);
        status = 1;
    }
    // Both arguments were created here as non-const and are released whether or not the call
    // succeeded; the casts only undo the const of the argument list.
    krDestroyArray(const_cast<krArray*>(arguments[0]));
    krDestroyArray(const_cast<krArray*>(arguments[1]));
    kelCloseModule(module);
    return status;
}
