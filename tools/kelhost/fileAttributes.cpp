/*
 * Makes one open file's extended attributes match another's, working on descriptors alone. Both
 * files' names are listed first, then names the source lacks are removed from the target, and only
 * then is each remaining value read and set. The first failure ends the copy, and changes already
 * made to the target stay.
 */
#include "fileAttributes.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Writing a file's data clears its capabilities, so a replacement must not carry them.
constexpr const char* clearedByWriting = "security.capability";

// The names of the open file's extended attributes; false when they cannot be listed, other
// than on a file system that has none.
bool attributeNames(int descriptor, std::vector<std::string>& names)
{
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size = flistxattr(descriptor, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        list.resize(size_t(size));
        // A zero size makes flistxattr report the length needed instead of filling the buffer, so
        // an empty list must skip the second call.
        const ssize_t listed = size == 0 ? 0 : flistxattr(descriptor, list.data(), list.size());
        if (listed >= 0) {
            list.resize(size_t(listed));
            break;
        }
        // The list grew between the two calls.
        if (errno != ERANGE)
            return false;
    }
    // Names lie end to end, each closed by a NUL: "user.a\0user.b\0" gives end 6, then at 7, end
    // 13, and stops at 14.
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::find(list.begin() + std::ptrdiff_t(at), list.end(), '\0') - list.begin();
        names.emplace_back(list.data() + at, end - at);
        at = end + 1;
    }
    return true;
}

// Values may hold NUL bytes, so their length travels in the string's size. ERANGE means the value
// grew after it was measured, and the loop measures again.
bool attributeValue(int descriptor, const std::string& name, std::string& value)
{
    for (;;) {
        const ssize_t size = fgetxattr(descriptor, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size));
        const ssize_t got = size == 0 ? 0 : fgetxattr(descriptor, name.c_str(), value.data(),
                                                      value.size());
        if (got >= 0) {
            value.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}
} // namespace

bool copyExtendedAttributes(int from, int to)
{
    std::vector<std::string> wanted, present;
    if (!attributeNames(from, wanted) || !attributeNames(to, present))
        return false;
    // Dropping the name before the removal loop also strips it from the target if present there.
    wanted.erase(std::remove(wanted.begin(), wanted.end(), clearedByWriting), wanted.end());
    for (const std::string& name : present)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            fremovexattr(to, name.c_str()) != 0)
            return false;
    std::string value;
    for (const std::string& name : wanted)
        if (!attributeValue(from, name, value) ||
            fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    return true;
}
