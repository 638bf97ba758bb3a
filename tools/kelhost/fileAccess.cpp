#include "fileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::string describeErrno() { return std::strerror(errno); }

bool readDescriptor(int descriptor, std::string& text)
{
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        text.reserve(size_t(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.append(buffer, size_t(count));
    }
}
} // namespace

bool readWholeFile(const std::string& path, std::string& text, std::string& reason)
{
    text.clear();
    if (path == "-") {
        if (!readDescriptor(STDIN_FILENO, text)) {
            reason = "cannot read: " + describeErrno();
            return false;
        }
        return true;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = "cannot open: " + describeErrno();
        return false;
    }
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        reason = "cannot read: is a directory";
        return false;
    }
    const bool done = readDescriptor(descriptor, text);
    if (!done)
        reason = "cannot read: " + describeErrno();
    ::close(descriptor);
    return done;
}

bool writeAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t count = ::write(descriptor, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(size_t(count));
    }
    return true;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool ReplacingFile::open(const std::string& target, std::string& reason)
{
    discard();
    target_ = target;
    // The temporary file sits in the target's own folder, so the rename never crosses file
    // systems; its name is hidden and made unique by mkstemp, which also creates it exclusively.
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart == target.size()) {
        reason = "cannot write: not a file name";
        return false;
    }
    const std::string pattern =
        target.substr(0, nameStart) + "." + target.substr(nameStart) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    descriptor_ = mkostemp(buffer.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        reason = "cannot create a file beside it: " + describeErrno();
        return false;
    }
    temporary_ = buffer.data();
    return true;
}

bool ReplacingFile::write(std::string_view text, std::string& reason)
{
    if (!writeAll(descriptor_, text)) {
        reason = "cannot write: " + describeErrno();
        discard();
        return false;
    }
    return true;
}

bool ReplacingFile::commit(std::string& reason)
{
    // mkstemp makes the file private; give it the mode a newly created file would have.
    const mode_t mask = umask(0);
    umask(mask);
    bool done = fchmod(descriptor_, 0666 & ~mask) == 0 && fsync(descriptor_) == 0;
    done = ::close(descriptor_) == 0 && done;
    descriptor_ = -1;
    if (done && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
        temporary_.clear();
        return true;
    }
    reason = "cannot write: " + describeErrno();
    discard();
    return false;
}
