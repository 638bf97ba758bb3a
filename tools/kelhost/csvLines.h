// The lines of a CSV text: how its fields are split, which delimiter it uses and whether its
// first line is a header of column names.
#ifndef TARQUEN_TOOLS_KELHOST_CSVLINES_H
#define TARQUEN_TOOLS_KELHOST_CSVLINES_H

#include <cstddef>
#include <string_view>
#include <vector>

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The text without the blanks around it.
std::string_view trimmed(std::string_view text);

// The fields of a CSV line, split outside double quotes at delimiter, or at every run of
// blanks when the delimiter is a space.
std::vector<std::string_view> csvFields(std::string_view line, char delimiter);

// The number of fields of a CSV line split at delimiter, a delimiter inside double quotes
// not counting.
size_t csvFieldCount(std::string_view line, char delimiter);

// The delimiter a CSV text's first line says: the first of ',', ';' or a tab outside double
// quotes; failing those a space (runs of blanks separating) when the line holds more than one
// blank-separated field, else ','.
char csvDelimiterOf(std::string_view line);

// Whether a line holds nothing but blanks and a comment.
bool holdsNothing(std::string_view line);

// A field in one pair of double quotes, as spreadsheets quote what they write, without them.
std::string_view unquoted(std::string_view field);

// Whether a line is a header of column names: no field of it begins with a number (`1 234`
// does, `Ch 1` does not).
bool isHeader(std::string_view line, char delimiter);

#endif
