/*
 * Splits lines of CSV text into fields and judges what a line is. Fields are views into the
 * caller's text, valid only while it lives, and keep their quotes and blanks until unquoted and
 * trimmed take them off. The delimiter csvDelimiterOf finds is the one to split with.
 */
#include "csvLines.h"

#include <string>

#include "textNumbers.h"

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> csvFields(std::string_view line, char delimiter)
{
    // Without this, blanks at either end of the line would split off an empty field.
    if (delimiter == ' ')
        line = trimmed(line);
    std::vector<std::string_view> fields;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // A doubled quote flips this twice and so changes nothing; after an unclosed quote the
        // rest of the line stays in one field.
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && delimiter == ' ' && isBlank(line[i])) {
            fields.push_back(line.substr(start, i - start));
            while (i + 1 < line.size() && isBlank(line[i + 1]))
                ++i;
            start = i + 1;
        } else if (!quoted && line[i] == delimiter) {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // Runs even after a final delimiter, so `a,` gives two fields and an empty line gives one
    // empty field.
    fields.push_back(line.substr(start));
    return fields;
}

size_t csvFieldCount(std::string_view line, char delimiter)
{
    return csvFields(line, delimiter).size();
}

char csvDelimiterOf(std::string_view line)
{
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ',' || c == ';' || c == '\t'))
            return c;
    }
    return csvFields(line, ' ').size() > 1 ? ' ' : ',';
}

bool holdsNothing(std::string_view line)
{
    line = trimmed(line);
    return line.empty() || line.front() == '#';
}

std::string_view unquoted(std::string_view field)
{
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        field = field.substr(1, field.size() - 2);
    return field;
}

// A line with a number in it is data, so that any fault in it is reported, never dropped. A
// lone imaginary unit (`i`, `-j`) is taken for a name, as columns are far more often called i
// and j than filled with them.
bool isHeader(std::string_view line, char delimiter)
{
    for (std::string_view field : csvFields(line, delimiter)) {
        field = trimmed(unquoted(trimmed(field)));
        field = field.substr(0, field.find_first_of(" \t\v\f"));
        // An empty field is skipped here too, so a line of nothing but empty fields counts as a
        // header.
        if (field.find_first_not_of("+-ij()") == std::string_view::npos)
            continue;
        double re, im;
        bool hasImaginary;
        std::string message;
        if (readValue(field, re, im, hasImaginary, message))
            return false;
    }
    return true;
}
