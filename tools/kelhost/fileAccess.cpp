#include "fileAccess.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fileAttributes.h"

namespace {
std::string describeErrno() { return std::strerror(errno); }

// The one temporary file of the process, where a signal handler can find and remove it.
char temporaryPath[PATH_MAX + 1];
volatile sig_atomic_t haveTemporary = 0;
// Every signal whose default is to end the program and that a user, a pipe or a limit sends:
// a closed pipe (SIGPIPE) ends it as it ends any filter, a CPU time limit with SIGXCPU.
constexpr int removalSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP, SIGPIPE,
                                  SIGALRM, SIGXCPU, SIGUSR1, SIGUSR2};

void removeTemporaryAndStop(int signal)
{
    if (haveTemporary)
        unlink(temporaryPath);
    // The handler was reset to the default on entry; the signal, held until the handler
    // returns, then ends the program as it would have.
    raise(signal);
}

void installRemovalHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : removalSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : removalSignals) {
        struct sigaction old {};
        // A signal ignored when the program started (as under nohup) stays ignored.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

// Holds the removal signals back while the temporary file and its name change together.
class RemovalSignalsHeld {
public:
    RemovalSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : removalSignals)
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &old_);
    }
    ~RemovalSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// Creates the file named by path, its last six characters replaced by random letters and digits
// until the name is free. The kernel gives it mode as it gives any new file: less the umask, or
// masked by the folder's default ACL. -1 with errno set when it cannot be made.
int createUniquely(char* path, mode_t mode)
{
    static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    char* const suffix = path + std::strlen(path) - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            for (size_t k = 0; k < sizeof random; ++k)
                random[k] = static_cast<unsigned char>((now >> (5 * k)) + attempt + getpid());
        }
        for (size_t k = 0; k < sizeof random; ++k)
            suffix[k] = symbols[random[k] % (sizeof symbols - 1)];
        const int descriptor =
            ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new descriptor for the file when it is this program's standard output or error (as
// /dev/stdout is) open for writing, which needs no permission to write; else -1.
int standardStreamCopy(const struct stat& file)
{
    for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream;
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(descriptor, &stream) == 0 &&
            sameFile(stream, file))
            return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    }
    return -1;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

void holdClosedStandardStreams()
{
    // Each takes the lowest free number, the closed stream's, and refuses what the stream was
    // for: reading a closed standard input or writing a closed output still fails as it did.
    // An output's placeholder is a folder, so that /dev/stdout leads to no file that could be
    // written instead.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF)
            descriptor == STDIN_FILENO ? ::open("/dev/null", O_WRONLY) : ::open("/", O_PATH);
}

int openForReading(const std::string& path, std::string& reason)
{
    const int descriptor =
        path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        reason = "cannot open: " + describeErrno();
        return -1;
    }
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        closeAfterReading(descriptor);
        reason = "cannot read: is a directory";
        return -1;
    }
    return descriptor;
}

void closeAfterReading(int descriptor)
{
    if (descriptor != STDIN_FILENO)
        ::close(descriptor);
}

ssize_t readOnce(int descriptor, char* into, size_t want, off_t offset)
{
    for (;;) {
        const ssize_t count = offset < 0 ? ::read(descriptor, into, want)
                                         : ::pread(descriptor, into, want, offset);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

ssize_t readFull(int descriptor, char* into, size_t want, off_t offset)
{
    size_t have = 0;
    while (have < want) {
        const ssize_t count =
            readOnce(descriptor, into + have, want - have, offset < 0 ? -1 : offset + off_t(have));
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        have += size_t(count);
    }
    return ssize_t(have);
}

bool readInPieces(int descriptor, const std::function<bool(std::string_view)>& consume,
                  std::string& reason)
{
    constexpr size_t pieceBytes = size_t(1) << 18;
    const std::unique_ptr<char[]> buffer(new char[pieceBytes]);
    for (;;) {
        const ssize_t count = readOnce(descriptor, buffer.get(), pieceBytes);
        if (count == 0)
            return true;
        if (count < 0) {
            reason = "cannot read: " + describeErrno();
            return false;
        }
        if (!consume(std::string_view(buffer.get(), size_t(count)))) {
            reason.clear();
            return false;
        }
    }
}

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(size_t(count));
    }
    return true;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    if (way_ == Way::replace && haveTemporary) {
        RemovalSignalsHeld held;
        ::unlink(temporaryPath);
        haveTemporary = 0;
    }
    way_ = Way::none;
}

bool OutputFile::open(const std::string& target, std::string& reason)
{
    discard();
    written_ = false;
    // A write past the file size limit then fails with EFBIG, reported as any failed write,
    // instead of ending the program before the temporary file can be removed.
    signal(SIGXFSZ, SIG_IGN);
    if (target == "-") {
        way_ = Way::standardOutput;
        return true;
    }
    struct stat status;
    if (stat(target.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return openNew(target, reason);
        reason = "cannot open: " + describeErrno();
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = "cannot write: is a directory";
        return false;
    }
    if (S_ISREG(status.st_mode))
        return openRegular(target, status, reason);
    descriptor_ = standardStreamCopy(status);
    if (descriptor_ < 0)
        descriptor_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (descriptor_ < 0) {
        reason = "cannot open: " + describeErrno();
        return false;
    }
    way_ = Way::throughDescriptor;
    return true;
}

bool OutputFile::openRegular(const std::string& target, const struct stat& found,
                             std::string& reason)
{
    // Standard output or error is written in place, as `>` would write that same file.
    descriptor_ = standardStreamCopy(found);
    if (descriptor_ >= 0) {
        way_ = Way::inPlace;
        return true;
    }
    // Opening it for writing, as `>` does, asks the system whether this user may write it;
    // nothing is emptied yet.
    const int inPlace = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat status;
    if (inPlace < 0 || fstat(inPlace, &status) != 0) {
        reason = "cannot open: " + describeErrno();
        if (inPlace >= 0)
            ::close(inPlace);
        return false;
    }
    descriptor_ = inPlace;
    way_ = Way::inPlace;
    // The name to put the temporary file beside is the file's own, after every symlink; a
    // name that does not lead back to the same file (one reached through /proc, say) is left.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(target.c_str(), nullptr),
                                                          &std::free);
    struct stat realStatus;
    if (!real || stat(real.get(), &realStatus) != 0 || !sameFile(realStatus, status) ||
        status.st_nlink > 1)
        return true;
    std::string ignored;
    if (!createTemporary(real.get(), 0600, ignored))
        return true;
    // A new file belongs to whoever made it and takes the folder's default ACL; where it
    // cannot be given the old owner, extended attributes and ACL, the old file is written in
    // place instead. The mode comes last: with an ACL its group bits are the ACL's mask.
    struct stat made;
    const int temporary = descriptor_;
    const bool owned = fstat(temporary, &made) == 0 &&
                       ((made.st_uid == status.st_uid && made.st_gid == status.st_gid) ||
                        fchown(temporary, status.st_uid, status.st_gid) == 0);
    if (!owned || !copyExtendedAttributes(inPlace, temporary) ||
        fchmod(temporary, status.st_mode & 07777) != 0) {
        discard();
        descriptor_ = inPlace;
        way_ = Way::inPlace;
        return true;
    }
    ::close(inPlace);
    target_ = real.get();
    return true;
}

bool OutputFile::openNew(const std::string& target, std::string& reason)
{
    // A dangling symlink is followed to the name it gives, which `>` would create.
    std::string path = target;
    for (int links = 0;; ++links) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT)
                break;
            reason = "cannot open: " + describeErrno();
            return false;
        }
        if (!S_ISLNK(status.st_mode))
            break;
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = readlink(path.c_str(), link.data(), link.size() - 1);
        if (links == 40 || length < 0) {
            errno = length < 0 ? errno : ELOOP;
            reason = "cannot open: " + describeErrno();
            return false;
        }
        const std::string next(link.data(), size_t(length));
        path = next.front() == '/' ? next : folderOf(path) + next;
    }
    // Made as `>` makes a file, so that it has the mode the umask or the default ACL gives.
    if (!createTemporary(path, 0666, reason))
        return false;
    target_ = path;
    return true;
}

bool OutputFile::createTemporary(const std::string& beside, mode_t mode, std::string& reason)
{
    const std::string folder = folderOf(beside);
    const std::string name = beside.substr(folder.size());
    if (name.empty()) {
        reason = "cannot write: not a file name";
        return false;
    }
    // A hidden name in the same folder, so that the rename never crosses file systems, cut
    // short so that it fits the folder's limit however long the target's own name is.
    long longestName = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (longestName <= 0)
        longestName = NAME_MAX;
    const std::string suffix = ".XXXXXX";
    const size_t kept = std::min(name.size(), size_t(std::max(1L, longestName - 8)));
    const std::string pattern = folder + "." + name.substr(0, kept) + suffix;
    if (pattern.size() >= sizeof temporaryPath) {
        errno = ENAMETOOLONG;
        reason = "cannot create a file beside it: " + describeErrno();
        return false;
    }
    installRemovalHandlers();
    RemovalSignalsHeld held;
    std::memcpy(temporaryPath, pattern.c_str(), pattern.size() + 1);
    const int descriptor = createUniquely(temporaryPath, mode);
    if (descriptor < 0) {
        reason = "cannot create a file beside it: " + describeErrno();
        return false;
    }
    haveTemporary = 1;
    descriptor_ = descriptor;
    way_ = Way::replace;
    return true;
}

bool OutputFile::write(std::string_view bytes, std::string& reason)
{
    const int descriptor = way_ == Way::standardOutput ? STDOUT_FILENO : descriptor_;
    if (way_ == Way::inPlace && !written_ &&
        (ftruncate(descriptor, 0) != 0 || lseek(descriptor, 0, SEEK_SET) < 0)) {
        reason = "cannot write: " + describeErrno();
        return false;
    }
    written_ = true;
    if (!writeAll(descriptor, bytes)) {
        reason = "cannot write: " + describeErrno();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& reason)
{
    bool done = true;
    switch (way_) {
    case Way::none:
    case Way::standardOutput:
        return true;
    case Way::inPlace:
        done = written_ || ftruncate(descriptor_, 0) == 0;
        break;
    case Way::replace:
        done = fsync(descriptor_) == 0;
        break;
    case Way::throughDescriptor:
        break;
    }
    done = ::close(descriptor_) == 0 && done;
    descriptor_ = -1;
    if (done && way_ == Way::replace) {
        RemovalSignalsHeld held;
        done = std::rename(temporaryPath, target_.c_str()) == 0;
        if (done)
            haveTemporary = 0;
    }
    if (!done) {
        reason = "cannot write: " + describeErrno();
        discard();
        return false;
    }
    way_ = Way::none;
    return true;
}
