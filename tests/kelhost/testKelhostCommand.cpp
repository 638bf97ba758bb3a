// The built kelhost binary, end to end: results that survive the text round trip bit for bit,
// the exit status and message of every kind of failure, and -o that never leaves a partial file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <cstdio>
#include <fstream>
#include <thread>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fileContents.h"
#include "hostSupport.h"
#include "matrixOf.h"
#include "testSupport.h"
#include "textReader.h"
#include "textWriter.h"

extern char** environ;

namespace {
struct Outcome {
    int status = -1; // exit status, or -1 when the program did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    std::string out, err;
};

// The names in a folder, other than . and ..
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string name = entry->d_name; name != "." && name != "..")
                names.push_back(name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct FailureCase;

class KelhostCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kelhostTest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        work_ = folder_ + "/work";
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
    }

    void TearDown() override { removeTree(folder_); }

    static void removeTree(const std::string& path)
    {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            return;
        if (S_ISDIR(status.st_mode)) {
            chmod(path.c_str(), 0700);
            for (const std::string& name : folderEntries(path))
                removeTree(path + "/" + name);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

    // A file in the work folder holding text; returns its path.
    std::string file(const std::string& name, const std::string& text)
    {
        const std::string path = work_ + "/" + name;
        writeFile(path, text);
        return path;
    }

    // Starts kelhost with these words, standard input from the file or FIFO at inPath, run by
    // the program and words of prefix when it has any (prlimit, setpriv).
    pid_t startKelhost(const std::vector<std::string>& words, const std::string& inPath,
                       const std::vector<std::string>& prefix = {})
    {
        const std::string out = folder_ + "/out", err = folder_ + "/err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0666);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0666);
        // The signals a test sends end the program as they would from a terminal.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal :
             {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGXCPU, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::vector<std::string> all = prefix;
        all.push_back(program_);
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(),
                                        environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        EXPECT_EQ(spawned, 0);
        return spawned == 0 ? child : -1;
    }

    Outcome finishKelhost(pid_t child)
    {
        Outcome run;
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child) {
            if (WIFEXITED(status))
                run.status = WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                run.signal = WTERMSIG(status);
        }
        const std::string out = folder_ + "/out", err = folder_ + "/err";
        run.out = readFile(out);
        run.err = readFile(err);
        unlink(out.c_str());
        unlink(err.c_str());
        return run;
    }

    // Runs kelhost with these words, standard input from stdinText.
    Outcome kelhost(const std::vector<std::string>& words, const std::string& stdinText = "",
                    const std::vector<std::string>& prefix = {})
    {
        const std::string in = folder_ + "/in";
        writeFile(in, stdinText);
        const Outcome run = finishKelhost(startKelhost(words, in, prefix));
        unlink(in.c_str());
        return run;
    }

    // Runs the case's words, {work} standing for the work folder, and checks its status and
    // standard error; a run that fails writes nothing to standard output, one that succeeds
    // writes its result there.
    void expectOutcome(const FailureCase& c);

    // The words that run kelhost as user 65534, who may not reach the checkout: kelhost, the
    // host's libraries and the module are copied into the test's folder, which that user may
    // enter, and kelhost runs from the copy, the module at module_. Needs root.
    std::vector<std::string> nobodyPrefix()
    {
        const std::string copies = folder_ + "/bin";
        EXPECT_EQ(chmod(folder_.c_str(), 0755), 0);
        if (mkdir(copies.c_str(), 0755) != 0 && errno != EEXIST)
            ADD_FAILURE() << copies << ": " << std::strerror(errno);
        auto copy = [&](const std::string& from) {
            const std::string to = copies + from.substr(from.rfind('/'));
            writeFile(to, readFile(from));
            EXPECT_EQ(chmod(to.c_str(), 0755), 0) << to;
            return to;
        };
        for (const char* library : {TARQUEN_KEL_PATH, TARQUEN_KR_PATH})
            copy(library);
        program_ = copy(KELHOST_BINARY_PATH);
        if (*KELHOST_EMULATOR) {
            // In a cross build the emulator starts the copy, as the emulated kelhost starts the
            // built one.
            const std::string binary = program_;
            program_ = copies + "/kelhostEmulated";
            writeFile(program_, std::string("#!/bin/sh\nexec ") + KELHOST_EMULATOR + " " + binary +
                                    " \"$@\"\n");
            EXPECT_EQ(chmod(program_.c_str(), 0755), 0) << program_;
        }
        module_ = copy(TARQUEN_MODULE_PATH);
        return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                "/usr/bin/env", "LD_LIBRARY_PATH=" + copies};
    }

    std::string folder_, work_;
    std::string program_ = KELHOST_PATH, module_ = TARQUEN_MODULE_PATH;
};

Array hostArrayOf(const Matrix& matrix)
{
    return makeArray(matrix.rows, matrix.columns, matrix.re,
                     matrix.isComplex ? &matrix.im : nullptr);
}

// What kelhost prints must read back to exactly the result of calling the module in this
// process on the same doubles: nothing is lost in reading the inputs or in writing the result.
TEST_F(KelhostCommand, ResultReadsBackToTheModulesOwnBits)
{
    std::mt19937_64 random(3);
    const size_t rows = 400, columns = 3, count = 4;
    LoadedModule module(TARQUEN_MODULE_PATH);
    for (const bool sectionsComplex : {false, true}) {
        for (const bool dataComplex : {false, true}) {
            SCOPED_TRACE(testing::Message() << "complex sections " << sectionsComplex
                                            << ", complex data " << dataComplex);
            const CascadeMatrices cascade = randomCascadeMatrices(random, count, rows, columns,
                                                                  sectionsComplex, dataComplex);
            const Matrix &sections = cascade.sections, &data = cascade.data;
            const std::string sectionsPath = file("sections.txt", formatTextMatrix(sections));
            const std::string dataPath = file("data.txt", formatTextMatrix(data));

            const Outcome run = kelhost({TARQUEN_MODULE_PATH, sectionsPath, dataPath});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            Matrix printed;
            ReadFailure error;
            ASSERT_TRUE(parseTextMatrix(run.out, printed, error)) << error.message;

            const Array sectionsArray = hostArrayOf(sections), dataArray = hostArrayOf(data);
            const CallResult expected = module.call({sectionsArray.get(), dataArray.get()});
            ASSERT_TRUE(expected.result);
            ASSERT_EQ(printed.rows, rows);
            ASSERT_EQ(printed.columns, columns);
            ASSERT_EQ(printed.isComplex, sectionsComplex || dataComplex);
            EXPECT_TRUE(sameBits(realPlane(expected.result.get()), printed.re.data()));
            if (printed.isComplex) {
                EXPECT_TRUE(sameBits(imaginaryPlane(expected.result.get()), printed.im.data()));
            }

            // The same text through -o, with the data read from standard input.
            const std::string outputPath = work_ + "/result.txt";
            const Outcome toFile =
                kelhost({TARQUEN_MODULE_PATH, sectionsPath, "-", "-o", outputPath},
                        readFile(dataPath));
            ASSERT_EQ(toFile.status, 0) << toFile.err;
            EXPECT_EQ(toFile.out, "");
            EXPECT_EQ(readFile(outputPath), run.out);
        }
    }
}

TEST_F(KelhostCommand, HelpAndVersionSucceed)
{
    const Outcome help = kelhost({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: kelhost MODULE ARGFILE...", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const Outcome version = kelhost({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelhost " TARQUEN_VERSION "\n");
}

struct FailureCase {
    const char* what;
    std::vector<std::string> words; // {work} stands for the work folder
    int status;
    std::string err; // the same substitution
};

std::string substituted(std::string text, const std::string& work)
{
    for (size_t at; (at = text.find("{work}")) != std::string::npos;)
        text.replace(at, 6, work);
    return text;
}

void KelhostCommand::expectOutcome(const FailureCase& c)
{
    SCOPED_TRACE(c.what);
    std::vector<std::string> words;
    for (const std::string& word : c.words)
        words.push_back(substituted(word, work_));
    const Outcome run = kelhost(words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, substituted(c.err, work_));
    EXPECT_EQ(run.out.empty(), c.status != 0);
}

TEST_F(KelhostCommand, FailuresExitWithTheirStatusAndMessage)
{
    file("sections.txt", "0.5\n0\n1\n0\n0\n");
    file("six.txt", "0.5\n0\n1\n0\n0\n0\n");
    file("data.txt", "1 2\n3 4\n");
    const std::string module = TARQUEN_MODULE_PATH, noEntry = TARQUEN_NO_ENTRY_PATH;
    const std::string tooFew = "kelhost: Corvane:tarquen: Not enough input arguments.\n"
                               "kelhost: hint: the module takes the sections, then the data: "
                               "kelhost MODULE SECTIONS DATA [-o FILE], or --sos FILE for "
                               "scipy's sos\n";
    const FailureCase cases[] = {
        {"one argument", {module, "{work}/data.txt"}, 1, tooFew},
        {"no argument", {module}, 1, tooFew},
        {"a data file for the module", {"{work}/sections.txt", "{work}/data.txt"}, 2,
         "kelhost: {work}/sections.txt is not a module, a shared library that exports "
         "kelFunction; the module comes first\nusage: kelhost MODULE ARGFILE... [-o FILE]\n"
         "Try 'kelhost --help'.\n"},
        {"three arguments", {module, "{work}/sections.txt", "{work}/data.txt", "{work}/data.txt"},
         1, "kelhost: Corvane:tarquen: Too many input arguments.\n"},
        {"six-row sections", {module, "{work}/six.txt", "{work}/data.txt"}, 1,
         "kelhost: Corvane:tarquen: Second-order section matrix must be a non-empty Lx6 matrix\n"
         "kelhost: hint: {work}/six.txt is 6-by-1: scipy's sections [b0 b1 b2 a0 a1 a2] go one "
         "per row, L-by-6, as np.savetxt(path, sos) writes them, given as --sos; transpose this "
         "file\n"},
        {"no module", {}, 2, "kelhost: no MODULE given\nTry 'kelhost --help'.\n"},
        {"unknown option", {"--fast", module}, 2,
         "kelhost: unknown option '--fast'\nTry 'kelhost --help'.\n"},
        {"-o without a name", {module, "-o"}, 2,
         "kelhost: -o needs a file name\nTry 'kelhost --help'.\n"},
        {"standard input twice", {module, "-", "-"}, 2,
         "kelhost: standard input ('-') can be read only once\nTry 'kelhost --help'.\n"},
        {"missing argument file", {module, "{work}/sections.txt", "{work}/missing.txt"}, 2,
         "kelhost: {work}/missing.txt: cannot open: No such file or directory\n"},
        {"folder as argument file", {module, "{work}", "{work}/data.txt"}, 2,
         "kelhost: {work}: cannot read: is a directory\n"},
        {"library without kelFunction", {noEntry, "{work}/data.txt"}, 2,
         "kelhost: " + noEntry + ": the library has no kelFunction\n"},
        {"missing module", {"{work}/none.so"}, 2,
         "kelhost: cannot load module: {work}/none.so: cannot open shared object file: No such "
         "file or directory\n"},
        {"output folder missing", {module, "{work}/sections.txt", "{work}/data.txt", "-o",
                                   "{work}/no/result.txt"},
         2,
         "kelhost: {work}/no/result.txt: cannot create a file beside it: No such file or "
         "directory\n"},
        {"text read as npy", {module, "npy:{work}/sections.txt", "{work}/data.txt"}, 2,
         "kelhost: {work}/sections.txt: not an .npy file: it does not begin with \\x93NUMPY\n"},
        {"--input-format without standard input",
         {module, "--input-format=csv", "{work}/sections.txt", "{work}/data.txt"}, 2,
         "kelhost: --input-format names the format of standard input ('-'), which is not read; "
         "name a file's own format as FMT:FILE, as in csv:data.txt\nTry 'kelhost --help'.\n"},
        {"--keep-columns without a list", {module, "--keep-columns=1,,2"}, 2,
         "kelhost: --keep-columns: expected column numbers and ranges such as 1 or 1,3-4, found "
         "'1,,2'\nTry 'kelhost --help'.\n"},
        {"--keep-columns from 0", {module, "--keep-columns=0-2"}, 2,
         "kelhost: --keep-columns: column numbers count from 1, found '0-2'\n"
         "Try 'kelhost --help'.\n"},
        {"--keep-columns past the last",
         {module, "--keep-columns=2,3", "{work}/sections.txt", "{work}/data.txt"}, 2,
         "kelhost: {work}/data.txt: --keep-columns names column 3, past the last of the data's "
         "2\n"},
        {"--keep-columns past any count",
         {module, "--keep-columns=2-99999999999999999999999", "{work}/sections.txt",
          "{work}/data.txt"},
         2,
         "kelhost: {work}/data.txt: --keep-columns names column 99999999999999999999999, past "
         "the last of the data's 2\n"},
        {"unknown format", {module, "--output-format=xls"}, 2,
         "kelhost: unknown format 'xls'; the formats are text, csv, npy and wav\n"
         "Try 'kelhost --help'.\n"},
        {"format without a name", {module, "--input-format"}, 2,
         "kelhost: --input-format needs a value\nTry 'kelhost --help'.\n"},
    };
    for (const FailureCase& c : cases)
        expectOutcome(c);
    EXPECT_EQ(folderEntries(work_),
              (std::vector<std::string>{"data.txt", "sections.txt", "six.txt"}));
}

struct MalformedCase {
    const char* text;
    const char* where; // line:column
    const char* message;
    const char* name = "data.txt";
};

TEST_F(KelhostCommand, MalformedInputNamesFileLineAndColumn)
{
    const std::string sections = file("sections.txt", "0.5\n0\n1\n0\n0\n");
    const MalformedCase cases[] = {
        {"1 2\n3 x4\n", "2:3", "expected a number, found 'x4'"},
        {"# header\n1 2 3\n4 5\n", "3:4", "row has 2 values; the first row has 3"},
        {"1\n2 3\n", "2:3", "row has more values than the first row, which has 1 value"},
        {"1+2\n", "1:1", "a complex value is written a+bi, found '1+2'"},
        {"1,,2\n", "1:3", "empty value before ','"},
        {"1 2,\n", "1:4", "empty value after ','"},
        {"1.0.0\n", "1:1", "expected a number, found '1.0.0'"},
        {"# exported\nTime\tLeft\n0\t1\n", "2:1",
         "expected a number, found 'Time'; a line of names is a header only in CSV: name the file "
         "csv:FILE"},
        {"1 1.#INF\n", "1:3", "expected a number, found '1.#INF'"},
        {"left\tmid\tright\n1\t\t3\n", "2:3", "empty value before a tab", "data.csv"},
        {"1 234;2 345\n", "1:3", "a blank inside a field; fields are separated by ';'",
         "data.csv"},
        {"t;v\n1,5;2\n", "2:1",
         "expected a number, found '1,5'; the decimal point is '.', not ',': convert the file "
         "first, as tr , . < FILE does for one separated by ';' or tabs",
         "data.csv"},
        {"x,y\n1,2,\n", "2:4", "empty value after ','", "data.csv"},
        {"x,y\n1e5,1e5x\n", "2:5", "expected a number, found '1e5x'", "data.csv"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string data = file(c.name, c.text);
        const Outcome run = kelhost({TARQUEN_MODULE_PATH, sections, data});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "kelhost: " + data + ":" + c.where + ": " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// A run that fails leaves the -o target as it was and nothing beside it; one that succeeds
// replaces it whole.
TEST_F(KelhostCommand, OutputFileIsReplacedOnlyByACompleteResult)
{
    const std::string sections = file("sections.txt", "0.5\n0\n1\n0\n0\n");
    const std::string data = file("data.txt", "1 2\n3 4\n");
    const std::string bad = file("bad.txt", "1 2\n3\n");
    const std::string complexSections = file("complex.txt", "0.5\n0\n1i\n0\n0\n");
    const std::string target = file("result.txt", "old\n");
    const std::vector<std::string> before = folderEntries(work_);
    const std::vector<std::vector<std::string>> failing = {
        {TARQUEN_MODULE_PATH, data, "-o", target},           // the module raises
        {TARQUEN_MODULE_PATH, sections, bad, "-o", target},  // input error
        // a complex result has no WAV form
        {TARQUEN_MODULE_PATH, complexSections, data, "-o", target, "--output-format=wav",
         "--rate=8000"},
    };
    for (const std::vector<std::string>& words : failing) {
        const Outcome run = kelhost(words);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(readFile(target), "old\n");
        EXPECT_EQ(folderEntries(work_), before);
    }
    const Outcome run = kelhost({"-o", target, TARQUEN_MODULE_PATH, sections, data});
    EXPECT_EQ(run.status, 0) << run.err;
    // Each column alone: y0 = v0, y1 = v1 + 0.5 y0.
    EXPECT_EQ(readFile(target), "1 2\n3.5 5\n");
    EXPECT_EQ(folderEntries(work_), before);
}

// The small run most output tests make: one section y = x + 0.5 y[-1] over two columns.
constexpr const char* sectionsText = "0.5\n0\n1\n0\n0\n";
constexpr const char* dataText = "1 2\n3 4\n";
constexpr const char* resultText = "1 2\n3.5 5\n";

struct stat statusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Every name of the work folder that kelhost could have left behind: hidden ones.
size_t hiddenEntries(const std::string& folder)
{
    size_t count = 0;
    for (const std::string& name : folderEntries(folder))
        count += name[0] == '.';
    return count;
}

// -o on what is not a regular file writes through it, as the shell's > does: the device stays
// a device (run as root, -o /dev/null once made /dev/null a file), a FIFO's reader and a
// terminal get the result.
TEST_F(KelhostCommand, DevicesAndFifosAreWrittenThrough)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("data.txt", dataText);
    if (geteuid() == 0) {
        const std::string null = work_ + "/null", full = work_ + "/full";
        ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        const Outcome toNull = kelhost({TARQUEN_MODULE_PATH, sections, data, "-o", null});
        EXPECT_EQ(toNull.status, 0) << toNull.err;
        EXPECT_TRUE(S_ISCHR(statusOf(null).st_mode));
        const Outcome toFull = kelhost({TARQUEN_MODULE_PATH, sections, data, "-o", full});
        EXPECT_EQ(toFull.status, 2);
        EXPECT_EQ(toFull.err, "kelhost: " + full + ": cannot write: No space left on device\n");
        EXPECT_TRUE(S_ISCHR(statusOf(full).st_mode));
    }
    const std::string fifo = work_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    const Outcome toFifo = kelhost({TARQUEN_MODULE_PATH, sections, data, "-o", fifo});
    reader.join();
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_EQ(received, resultText);
    EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
    EXPECT_EQ(hiddenEntries(work_), 0u);

    // A terminal: the other side of a pseudo-terminal sees the result, its line ends as the
    // terminal turns them out.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const Outcome toTerminal = kelhost({TARQUEN_MODULE_PATH, sections, data, "-o", terminal});
    EXPECT_EQ(toTerminal.status, 0) << toTerminal.err;
    std::string shown;
    pollfd ready{master, POLLIN, 0};
    char buffer[256];
    while (shown.size() < 12 && poll(&ready, 1, 5000) == 1) {
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0)
            break;
        shown.append(buffer, size_t(count));
    }
    ::close(master);
    EXPECT_EQ(shown, "1 2\r\n3.5 5\r\n");
}

// A symlink keeps pointing where it did and that file gets the result; a dangling one creates
// the file it names; a hard link is not split.
TEST_F(KelhostCommand, LinksLeadToTheFilesTheyName)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("data.txt", dataText);
    const std::string target = file("target.txt", "old\n");
    const std::string link = work_ + "/link.txt", dangling = work_ + "/dangling.txt";
    const std::string hard = work_ + "/hard.txt";
    ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
    ASSERT_EQ(symlink("made.txt", dangling.c_str()), 0);
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);

    for (const std::string& name : {link, dangling, hard}) {
        SCOPED_TRACE(name);
        const Outcome run = kelhost({TARQUEN_MODULE_PATH, sections, data, "-o", name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(name), resultText);
    }
    EXPECT_TRUE(S_ISLNK(statusOf(link).st_mode));
    EXPECT_TRUE(S_ISLNK(statusOf(dangling).st_mode));
    EXPECT_EQ(readFile(work_ + "/made.txt"), resultText);
    EXPECT_EQ(readFile(target), resultText);
    EXPECT_EQ(statusOf(hard).st_ino, statusOf(target).st_ino);
    EXPECT_EQ(statusOf(hard).st_nlink, 2u);
    EXPECT_EQ(hiddenEntries(work_), 0u);
}

// A replaced file keeps its mode (a private file stays private) and, where kelhost may give it,
// its owner; a name as long as the file system allows still works.
TEST_F(KelhostCommand, ReplacedFileKeepsModeOwnerAndLongName)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("data.txt", dataText);
    const std::string longName = file(std::string(250, 'n'), "old\n");
    const mode_t mode = geteuid() == 0 ? 04751 : 0600;
    for (const std::string& target : {file("private.txt", "old\n"), longName}) {
        SCOPED_TRACE(target.size());
        const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
        ASSERT_EQ(chown(target.c_str(), owner, getegid()), 0);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        const ino_t before = statusOf(target).st_ino;

        const Outcome run = kelhost({TARQUEN_MODULE_PATH, sections, data, "-o", target});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(target), resultText);
        const struct stat after = statusOf(target);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, owner);
        EXPECT_NE(after.st_ino, before) << "written in place, not replaced whole";
    }
    EXPECT_EQ(hiddenEntries(work_), 0u);
}

// As a user other than root, -o refuses a file the user may not write (as >) and keeps it, writes
// a file in a folder it may not write in place, and reaches a null device in that folder and
// /dev/stdout. Root runs kelhost as user 65534; anyone else, as themselves.
TEST_F(KelhostCommand, PermissionsAreTheShells)
{
    const bool root = geteuid() == 0;
    const std::vector<std::string> prefix = root ? nobodyPrefix() : std::vector<std::string>{};
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("data.txt", dataText);
    const std::string locked = file("readOnly.txt", "old\n");
    const std::string open = file("writable.txt", "old\n");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    if (root) {
        ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);
    // A null device of the test's own, so that the machine's /dev/null is never at stake; a user
    // other than root may not make one, nor replace the machine's.
    std::string null = "/dev/null";
    if (root) {
        null = work_ + "/null";
        ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(chmod(null.c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(work_.c_str(), root ? 0755 : 0555), 0); // the user may not add a file here
    const ino_t openInode = statusOf(open).st_ino;
    const std::string module = module_;

    Outcome run = kelhost({module, sections, data, "-o", locked}, "", prefix);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kelhost: " + locked + ": cannot open: Permission denied\n");
    EXPECT_EQ(readFile(locked), "old\n");

    run = kelhost({module, sections, data, "-o", open}, "", prefix);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(open), resultText);
    EXPECT_EQ(statusOf(open).st_ino, openInode);

    run = kelhost({module, sections, data, "-o", work_ + "/new.txt"}, "", prefix);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kelhost: " + work_ +
                           "/new.txt: cannot create a file beside it: Permission denied\n");

    run = kelhost({module, sections, data, "-o", null}, "", prefix);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISCHR(statusOf(null).st_mode));
    run = kelhost({module, sections, data, "-o", "/dev/stdout"}, "", prefix);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, resultText);
    EXPECT_EQ(hiddenEntries(work_), 0u);
}

// Who may read and write a file: its mode, its owner and every extended attribute, its POSIX
// ACL (system.posix_acl_access) among them.
struct Access {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::map<std::string, std::string> attributes;
    bool operator==(const Access& other) const
    {
        return mode == other.mode && owner == other.owner && group == other.group &&
               attributes == other.attributes;
    }
};

std::ostream& operator<<(std::ostream& out, const Access& access)
{
    out << std::oct << access.mode << std::dec << " " << access.owner << ":" << access.group;
    for (const auto& [name, value] : access.attributes)
        out << " " << name << "=" << testing::PrintToString(value);
    return out;
}

Access accessOf(const std::string& path)
{
    Access access;
    const struct stat status = statusOf(path);
    access.mode = status.st_mode;
    access.owner = status.st_uid;
    access.group = status.st_gid;
    std::vector<char> names(size_t(1) << 16);
    const ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(length, 0) << path << ": " << std::strerror(errno);
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names.data() + at)) + 1) {
        const std::string name = names.data() + at;
        std::vector<char> value(size_t(1) << 16);
        const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        EXPECT_GE(size, 0) << path << ": " << name;
        access.attributes[name] = std::string(value.data(), size_t(std::max<ssize_t>(size, 0)));
    }
    return access;
}

// A script for /bin/sh, run by the user of prefix; $0 is kelhost and $1... are words.
std::vector<std::string> asScript(std::vector<std::string> prefix, const std::string& script)
{
    prefix.insert(prefix.end(), {"/bin/sh", "-c", script});
    return prefix;
}

struct AccessCase {
    const char* what;
    bool asNobody;          // run by user 65534 (by root; anyone else runs it as themselves),
                            // who owns the folder and the file
    const char* umask;
    const char* folderAcl;  // a default ACL for the folder (setfacl -d -m), or empty
    const char* fileAcl;    // the file's ACL (setfacl -m), or empty; null: there is no file
    mode_t mode;            // the file's mode before its ACL is set
    const char* attribute;  // a user.* attribute the file carries, or empty
    bool inPlace;           // the file cannot be replaced with what `>` keeps
};

// -o leaves a file that the same user may read and write exactly as after the shell's `> FILE`:
// a replaced file keeps its ACL and extended attributes, one that has none does not take the
// folder's default ACL, a file whose attributes cannot be copied is written in place, and a new
// file gets the umask or the folder's default ACL as `>` gives it. The shell writes a twin of
// each file in the same folder, the same way, and the two must agree. The cases for a user other
// than root run as user 65534 when the test runs as root, and as the test's own user otherwise.
TEST_F(KelhostCommand, OutputKeepsWhoMayReadAndWriteAsTheShellDoes)
{
    ASSERT_EQ(access("/usr/bin/setfacl", X_OK), 0) << "needs setfacl (Debian's acl package)";
    const bool root = geteuid() == 0;
    {
        const std::string probe = file("probe", "");
        ASSERT_EQ(setxattr(probe.c_str(), "user.probe", "1", 1, 0), 0)
            << work_ << " is on a file system without user extended attributes: "
            << std::strerror(errno);
        ASSERT_EQ(std::system(("/usr/bin/setfacl -m u:65534:r '" + probe + "'").c_str()), 0)
            << work_ << " is on a file system without POSIX ACLs";
        unlink(probe.c_str());
    }
    const std::vector<std::string> asNobody = root ? nobodyPrefix() : std::vector<std::string>{};
    if (root) {
        ASSERT_EQ(chmod(work_.c_str(), 0755), 0);
    }
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("data.txt", dataText);
    const std::string result = file("result.txt", resultText);
    for (const std::string& path : {sections, data, result})
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const AccessCase cases[] = {
        // The group bits of a file with an ACL are its mask: without the ACL the owning group
        // would get read and write.
        {"named user", false, "022", "", "u::rw,g::-,u:65534:rw,m::rw,o::-", 0600, "", false},
        {"user attribute", false, "022", "", "", 0640, "user.origin=recorder", false},
        {"ACL and attribute", false, "077", "", "u::rw,g::r,g:65534:rw,m::rw,o::r", 0644,
         "user.origin=recorder", false},
        {"no ACL, folder default", false, "022", "u::rw,g::r,u:65534:rwx,o::-", "", 0640, "",
         false},
        {"new file, folder default", false, "077", "u::rw,g::r,u:65534:rw,m::rw,o::-", nullptr,
         0, "", false},
        {"new file, umask 027", false, "027", "", nullptr, 0, "", false},
        {"nobody's ACL", true, "022", "", "u::rw,u:1234:r,g::-,m::r,o::-", 0600, "", false},
        {"nobody's unreadable file", true, "022", "", "", 0200, "user.origin=recorder", true},
        // Writing a file clears set-user-ID and, with group execute, set-group-ID for a user
        // without the capability to keep them.
        {"nobody's set-ID file", true, "022", "", "", 06755, "", false},
        {"nobody's new file, folder default", true, "022", "u::rwx,g::-,u:1234:rw,o::r",
         nullptr, 0, "", false},
    };
    int number = 0;
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> prefix = c.asNobody ? asNobody : std::vector<std::string>{};
        const std::string folder = work_ + "/case" + std::to_string(++number);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (c.asNobody && root) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        const std::string ours = folder + "/kelhost.txt", shells = folder + "/shell.txt";
        for (const std::string& path : {ours, shells}) {
            if (!c.fileAcl)
                break;
            writeFile(path, "old\n");
            if (c.asNobody && root) {
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
            if (*c.fileAcl) {
                ASSERT_EQ(std::system(("/usr/bin/setfacl -m " + std::string(c.fileAcl) + " '" +
                                       path + "'").c_str()),
                          0);
            }
            if (const std::string attribute = c.attribute; !attribute.empty()) {
                const size_t equals = attribute.find('=');
                const std::string value = attribute.substr(equals + 1);
                ASSERT_EQ(setxattr(path.c_str(), attribute.substr(0, equals).c_str(),
                                   value.data(), value.size(), 0),
                          0);
            }
        }
        if (*c.folderAcl) {
            ASSERT_EQ(std::system(("/usr/bin/setfacl -d -m " + std::string(c.folderAcl) + " '" +
                                   folder + "'").c_str()),
                      0);
        }
        const ino_t before = c.fileAcl ? statusOf(ours).st_ino : 0;
        const std::string umask = std::string("umask ") + c.umask + "; ";
        const Outcome run = kelhost({module_, sections, data, "-o", ours}, "",
                                    asScript(prefix, umask + "exec \"$0\" \"$@\""));
        ASSERT_EQ(run.status, 0) << run.err;
        const Outcome shell = kelhost({result, shells}, "",
                                      asScript(prefix, umask + "cat \"$1\" > \"$2\""));
        ASSERT_EQ(shell.status, 0) << shell.err;
        // A test run by a user other than root reads a file it left unreadable once it has
        // given itself leave to, both files alike; their modes are compared as they were.
        const mode_t ourMode = statusOf(ours).st_mode, shellMode = statusOf(shells).st_mode;
        EXPECT_EQ(ourMode, shellMode);
        if (!root && !(ourMode & S_IRUSR)) {
            ASSERT_EQ(chmod(ours.c_str(), ourMode | S_IRUSR), 0);
            ASSERT_EQ(chmod(shells.c_str(), shellMode | S_IRUSR), 0);
        }
        EXPECT_EQ(readFile(ours), resultText);
        EXPECT_EQ(accessOf(ours), accessOf(shells));
        if (c.fileAcl) {
            EXPECT_EQ(statusOf(ours).st_ino == before, c.inPlace);
        }
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"kelhost.txt", "shell.txt"}));
    }
    // The trap the first case holds: user 65534, in the file's group, may not read it (only
    // root can give the file to that group and run as that user).
    if (root) {
        const std::string named = work_ + "/case1/kelhost.txt";
        ASSERT_EQ(chown(named.c_str(), 0, 65534), 0);
        ASSERT_EQ(std::system(("/usr/bin/setfacl -m u:65534:-,g::- '" + named + "'").c_str()), 0);
        const Outcome run = kelhost({module_, sections, data, "-o", named});
        ASSERT_EQ(run.status, 0) << run.err;
        const Outcome read = kelhost({named}, "", asScript(asNobody, "cat \"$1\""));
        EXPECT_NE(read.status, 0) << "user 65534 could read " << read.out;
    }
}

// The caller's standard streams stay out of the result: a closed one lends its number to no
// file (a message would land in a target written in place), and a standard output open on the
// target for reading only does not stop -o from writing it. A result past the file size limit
// is a failed write that leaves the target and nothing beside it.
TEST_F(KelhostCommand, StandardStreamsAndFileSizeLimitKeepTheTarget)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("data.txt", dataText);
    const std::string bad = file("bad.txt", "1 2\n3 x\n");
    const std::string target = file("target.txt", "old\n");
    ASSERT_EQ(::link(target.c_str(), (work_ + "/hard.txt").c_str()), 0);
    auto redirected = [](const std::string& redirection) {
        return std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirection};
    };
    const std::string module = TARQUEN_MODULE_PATH;

    Outcome run = kelhost({module, sections, bad, "-o", target}, "", redirected("2>&-"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(target), "old\n");
    run = kelhost({module, sections, "-", "-o", target}, "", redirected("<&-"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kelhost: -: cannot read: Bad file descriptor\n");
    EXPECT_EQ(readFile(target), "old\n");

    // A closed standard output is not a place to write: /dev/stdout leads nowhere.
    run = kelhost({module, sections, data, "-o", "/dev/stdout"}, "", redirected(">&-"));
    EXPECT_EQ(run.status, 2);

    run = kelhost({module, sections, data, "-o", target}, "", redirected("1<" + target));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(target), resultText);

    if (access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "needs prlimit to set a file size limit";
    const std::string single = file("single.txt", "old\n");
    std::string big;
    for (int row = 0; row < 1000; ++row)
        big += "1 2\n";
    const std::string bigData = file("big.txt", big);
    for (const std::string& output : {single, target}) {
        SCOPED_TRACE(output);
        writeFile(output, "old\n");
        run = kelhost({module, sections, bigData, "-o", output}, "",
                      {"/usr/bin/prlimit", "--fsize=1000"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "kelhost: " + output + ": cannot write: File too large\n");
        if (output == single) {
            EXPECT_EQ(readFile(output), "old\n");
        }
    }
    EXPECT_EQ(hiddenEntries(work_), 0u);
}

// Standard output that cannot take the result, the usage text or the version (a full disk, a
// pipe whose reader has gone while SIGPIPE is ignored) fails the run with status 2 and a
// message; with SIGPIPE as it comes by default a closed pipe ends kelhost quietly by that
// signal, as it ends any filter.
TEST_F(KelhostCommand, StandardOutputErrorsFailTheRun)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("data.txt", dataText);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ::close(ends[0]);
    const std::string closedPipe = ">&" + std::to_string(ends[1]);
    const std::string full = "kelhost: standard output: cannot write: No space left on device\n";
    const std::string broken = "kelhost: standard output: cannot write: Broken pipe\n";
    struct Case {
        std::string script; // the shell's redirection and traps around kelhost
        int status, signal;
        std::string err;
    };
    const Case cases[] = {
        {"exec \"$0\" \"$@\" >/dev/full", 2, 0, full},
        {"exec \"$0\" \"$@\" " + closedPipe, -1, SIGPIPE, ""},
        {"trap '' PIPE; exec \"$0\" \"$@\" " + closedPipe, 2, 0, broken},
    };
    const std::vector<std::vector<std::string>> runs = {
        {"--help"}, {"--version"}, {TARQUEN_MODULE_PATH, sections, data}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& words : runs) {
            SCOPED_TRACE(c.script + " " + words[0]);
            const Outcome run = kelhost(words, "", {"/bin/sh", "-c", c.script});
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.signal, c.signal);
            EXPECT_EQ(run.err, c.err);
        }
    }
    ::close(ends[1]);
}

// A run stopped by any signal that ends a program by default and that users, pipes and limits
// send (SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, ...) while it waits for its input removes the
// temporary file it made beside the -o target, and ends by that signal.
TEST_F(KelhostCommand, StoppingSignalRemovesTheTemporaryFile)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string target = file("result.txt", "old\n");
    const std::string feed = folder_ + "/feed";
    ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
    // Held open for writing and never written, so kelhost waits for its data.
    const int writer = ::open(feed.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // SIGQUIT and SIGXCPU would leave a core file.
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    core.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    for (const int signal :
         {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGXCPU, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(signal);
        const pid_t child =
            startKelhost({TARQUEN_MODULE_PATH, sections, "-", "-o", target}, feed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (hiddenEntries(work_) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(hiddenEntries(work_), 1u) << "no temporary file appeared";
        kill(child, signal);
        const Outcome run = finishKelhost(child);
        EXPECT_EQ(run.signal, signal);
        EXPECT_EQ(hiddenEntries(work_), 0u);
        EXPECT_EQ(readFile(target), "old\n");
    }
    ::close(writer);
}

// The reader parses as it reads: a bad byte on a pipe that stays open is refused at once,
// without waiting for the rest.
TEST_F(KelhostCommand, BadByteIsRefusedBeforeTheInputEnds)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string feed = folder_ + "/feed";
    ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
    const int writer = ::open(feed.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "1 2\n3 x", 7), 7);
    const pid_t child = startKelhost({TARQUEN_MODULE_PATH, sections, "-"}, feed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(writer);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_EQ(ended, child) << "kelhost waited for the end of its input";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_EQ(finishKelhost(-1).err, "kelhost: -:2:3: expected a number, found 'x'\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define KELHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELHOST_SANITIZED 1
#endif
#endif

// Under a memory limit: a file that is not a text matrix, however large (the endless
// /dev/zero, a 100 GB sparse file, a shared library), is refused at its first byte without
// being read whole; a matrix too large for the memory is an input error naming the file, not
// an abort, and the -o target is left as it was.
TEST_F(KelhostCommand, MemoryIsBoundedAndRunningOutIsAnInputError)
{
#ifdef KELHOST_SANITIZED
    GTEST_SKIP() << "the sanitizer's runtime needs more address space than the limit allows";
#endif
    if (access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "needs prlimit to set a memory limit";
    // 64 MB for the data, beside the code kelhost maps itself: the C library's kernels, linked
    // in, are many times larger unoptimised. The file's size bounds what it maps.
    struct stat program {};
    ASSERT_EQ(stat(program_.c_str(), &program), 0);
    const size_t limit = (size_t(64) << 20) + size_t(program.st_size);
    const std::vector<std::string> limited = {"/usr/bin/prlimit",
                                              "--as=" + std::to_string(limit)};
    const std::string sections = file("sections.txt", sectionsText);
    const std::string target = file("result.txt", "old\n");
    const std::string sparse = work_ + "/sparse.txt";
    {
        const int descriptor = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(ftruncate(descriptor, off_t(100) << 30), 0);
        ::close(descriptor);
    }
    std::string nulBytes;
    for (int k = 0; k < 40; ++k)
        nulBytes += "\\x00";
    for (const std::string& path : {std::string("/dev/zero"), sparse}) {
        SCOPED_TRACE(path);
        const Outcome run =
            kelhost({TARQUEN_MODULE_PATH, sections, path, "-o", target}, "", limited);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "kelhost: " + path + ":1:1: expected a number, found '" + nulBytes + "...'\n");
    }
    const Outcome library =
        kelhost({TARQUEN_MODULE_PATH, sections, TARQUEN_MODULE_PATH}, "", limited);
    EXPECT_EQ(library.status, 2);
    EXPECT_EQ(library.err.rfind("kelhost: " TARQUEN_MODULE_PATH ":1:1: expected a number", 0),
              0u)
        << library.err;
    unlink(sparse.c_str());

    // 6 million values take 48 MB as doubles, and more than 64 MB on their way to a host array;
    // as many more as the limit is above 64 MB.
    std::string big;
    const size_t bigRows = size_t(3000000) * (limit >> 20) / 64;
    for (size_t row = 0; row < bigRows; ++row)
        big += "0.25 -1.5\n";
    const std::string data = file("big.txt", big);
    big.clear();
    const Outcome run = kelhost({TARQUEN_MODULE_PATH, sections, data, "-o", target}, "", limited);
    EXPECT_EQ(run.status, 2);
    const std::string prefix = "kelhost: " + data + ": out of memory while ";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_TRUE(run.err.compare(prefix.size(), 7, "reading") == 0 ||
                run.err.compare(prefix.size(), 10, "converting") == 0)
        << run.err;
    EXPECT_EQ(readFile(target), "old\n");

    // 100000 sections on 100 channels need a state block of 160 MB in the call.
    std::string many;
    for (int row = 0; row < 5; ++row) {
        for (int section = 0; section < 100000; ++section)
            many += "0 ";
        many += "\n";
    }
    const std::string manySections = file("many.txt", many);
    std::string wideRow;
    for (int column = 0; column < 100; ++column)
        wideRow += "1 ";
    const std::string wide = file("wide.txt", wideRow + "\n");
    const Outcome call =
        kelhost({TARQUEN_MODULE_PATH, manySections, wide, "-o", target}, "", limited);
    EXPECT_EQ(call.status, 2);
    EXPECT_EQ(call.err, "kelhost: " TARQUEN_MODULE_PATH
                        ": out of memory while calling it (kr:outOfMemory)\n");
    EXPECT_EQ(readFile(target), "old\n");
    EXPECT_EQ(hiddenEntries(work_), 0u);
}

// A CSV data file's header is skipped on reading and written above a CSV result, with the data
// file's delimiter; formats follow the extension unless an option names them.
TEST_F(KelhostCommand, CsvResultTakesTheDataFilesHeaderAndDelimiter)
{
    const std::string sections = file("sections.csv", "0.5\n0\n1\n0\n0\n");
    const std::string comma = file("data.csv", "left,right\r\n1,2\r\n3,4\r\n");
    const std::string semicolon = file("semi.csv", "\"l;1\";r\n1;2\n3;4\n");
    const std::string headed = file("headed.txt", "left,right\n1,2\n3,4\n");
    const std::string spaced = file("spaced.csv", "1 2\n3 4\n");
    const std::string twoSections = file("two.txt", "0.5 0.5\n0 0\n1 1\n0 0\n0 0\n");
    const std::string namedSections = file("named.csv", "a,b\n0.5\n0\n1\n0\n0\n");
    const std::string plain = file("plain.txt", "1 2\n3 4\n");
    const std::string module = TARQUEN_MODULE_PATH, out = work_ + "/out.csv";
    struct Case {
        std::vector<std::string> words;
        std::string written; // to out.csv, or to standard output when there is no -o
    };
    const Case cases[] = {
        {{module, sections, comma}, resultText},
        {{module, sections, comma, "-o", out}, "left,right\n1,2\n3.5,5\n"},
        {{module, sections, semicolon, "-o", out}, "\"l;1\";r\n1;2\n3.5;5\n"},
        {{module, sections, comma, "--output-format=csv"}, "left,right\n1,2\n3.5,5\n"},
        {{module, sections, "csv:" + headed, "--output-format=csv"}, "left,right\n1,2\n3.5,5\n"},
        // The first line of a blank-separated .csv file is data, as np.savetxt writes it.
        {{module, sections, spaced, "-o", out}, "1 2\n3.5 5\n"},
        // --input-format is standard input's only, and the header is the data file's only.
        {{module, twoSections, "-", "--input-format=csv", "-o", out}, "x,y\n1,2\n4,6\n"},
        {{module, twoSections, "csv:-", "-o", out}, "x,y\n1,2\n4,6\n"},
        {{module, namedSections, plain, "--output-format=csv"}, "1,2\n3.5,5\n"},
        {{module, sections, comma, "--output-format=text", "-o", out}, resultText},
        {{module, sections, "-", "--input-format=csv", "-o", out}, "x,y\n1,2\n3.5,5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        unlink(out.c_str());
        const Outcome run = kelhost(c.words, "x,y\n1,2\n3,4\n");
        EXPECT_EQ(run.status, 0) << run.err;
        const bool toFile = std::find(c.words.begin(), c.words.end(), "-o") != c.words.end();
        EXPECT_EQ(toFile ? readFile(out) : run.out, c.written);
    }
}

// scipy's sos rows through --sos give the result of the columns converted by hand; a sections
// file that is not what its user meant gets a hint, unstable sections and a result gone to Inf
// from finite values a warning with the exit status kept.
TEST_F(KelhostCommand, SectionsAsUsersHaveThem)
{
    const std::string module = TARQUEN_MODULE_PATH;
    file("data.txt", "1 2\n3 4\n-1 0.5\n");
    file("tens.txt", "10 20\n30 40\n");
    file("sos.txt", "1 0.5 0.25 1 -0.5 0.25\n0.5 0 0 1 0.1 0\n");
    file("columns.txt", "0.5 -0.1\n-0.25 -0\n1 0.5\n0.5 0\n0.25 0\n");
    file("a0.txt", "1 0 0 1 0 0\n1 0 0 2 0 0\n");
    file("lines.txt", "0.5 -0.25 1 0 0\n0.5 -0.25 1 0 0\n0.5 -0.25 1 0 0\n");
    file("square.txt", "0.5 -0.25 1 0 0\n0.5 -0.25 1 0 0\n0.5 -0.25 1 0 0\n"
                           "0.5 -0.25 1 0 0\n0.5 -0.25 1 0 0\n");
    file("onCircle.txt", "0 1\n-1 0\n1 1\n0 0\n0 0\n");
    file("large.txt", "0\n0\n1e308\n0\n0\n");
    file("sections.txt", sectionsText);
    const std::string shape =
        "kelhost: Corvane:tarquen: Second-order section matrix must be a non-empty Lx6 matrix\n";
    const std::string unstable = " the unit circle: the filter is unstable, and its output will "
                                 "grow or be NaN\n";
    const FailureCase cases[] = {
        {"scipy's sos as sections", {module, "{work}/sos.txt", "{work}/data.txt"}, 1,
         shape + "kelhost: hint: {work}/sos.txt is 2-by-6, as scipy's sos is; kelhost converts "
                 "such a file to the module's sections (5 rows, one section per column) when it "
                 "is given as --sos {work}/sos.txt\n"},
        {"one section per line", {module, "{work}/lines.txt", "{work}/data.txt"}, 1,
         shape + "kelhost: hint: {work}/lines.txt is 3-by-5: the module takes one section per "
                 "column (-a1, -a2, b0, b1, b2), so a file with one section per line is to be "
                 "transposed\n"},
        {"five sections a line each", {module, "{work}/square.txt", "{work}/data.txt"}, 0,
         "kelhost: warning: {work}/square.txt: sections 1 and 3 of 5 have a pole on or outside" +
             unstable +
             "kelhost: hint: {work}/square.txt read row by row holds five stable sections: each "
             "column is one section (-a1, -a2, b0, b1, b2), so a file with one section per line "
             "is to be transposed\n"},
        {"a0 not 1", {module, "--sos", "{work}/a0.txt", "{work}/data.txt"}, 2,
         "kelhost: {work}/a0.txt: row 2: a0 is 2, not 1; divide the row by its a0, as scipy's "
         "sos has a0 = 1\n"},
        {"--sos of another shape", {module, "--sos={work}/sections.txt", "{work}/data.txt"}, 2,
         "kelhost: {work}/sections.txt: --sos takes L rows of 6 values, [b0 b1 b2 a0 a1 a2] as "
         "scipy writes them; the file holds a 5-by-1 matrix\n"
         "kelhost: hint: {work}/sections.txt is 5-by-1, as the module's own sections are (one "
         "section per column, -a1, -a2, b0, b1, b2): give it without --sos\n"},
        {"poles on the unit circle", {module, "{work}/onCircle.txt", "{work}/data.txt"}, 0,
         "kelhost: warning: {work}/onCircle.txt: sections 1 and 2 of 2 have a pole on or outside" +
             unstable},
        {"past the range of a double", {module, "{work}/large.txt", "{work}/tens.txt"}, 0,
         "kelhost: warning: the result holds 4 NaN or infinite values, though every argument is "
         "finite: the sections are unstable or the values grew past the range of a double\n"},
    };
    for (const FailureCase& c : cases)
        expectOutcome(c);
    // Either form, the sections converted from scipy's rows or given as the module's columns.
    for (const char* form : {"--form=direct", "--form=transposed"}) {
        SCOPED_TRACE(form);
        const Outcome sos =
            kelhost({module, "--sos", work_ + "/sos.txt", work_ + "/data.txt", form});
        const Outcome columns =
            kelhost({module, work_ + "/columns.txt", work_ + "/data.txt", form});
        EXPECT_EQ(sos.status, 0) << sos.err;
        EXPECT_EQ(sos.err, "");
        EXPECT_EQ(sos.out, columns.out);
        EXPECT_EQ(columns.out.empty(), false);
    }
}

// The mistakes new users make get a hint that names the way out, or a refusal where the run
// would otherwise give a useless result with status 0.
TEST_F(KelhostCommand, UsualMistakesGetAHint)
{
    const std::string module = TARQUEN_MODULE_PATH;
    const std::string stableRow = "1 0 0 1 -0.5 0.25\n";
    std::string fiveRows;
    for (int k = 0; k < 5; ++k)
        fiveRows += stableRow;
    file("sos5.txt", fiveRows);                            // scipy's design of order 9 or 10
    file("sos1.txt", stableRow);                           // scipy's one section
    file("sos1t.txt", "1\n0\n0\n1\n-0.5\n0.25\n");         // the same, transposed
    file("sections.txt", "0.5\n-0.25\n1\n0\n0\n");         // the module's one section
    file("four.txt", "0.5 0\n-0.25 0\n1 1\n0 0\n");          // a row left out
    file("data.txt", "1 2\n3 4\n-1 0.5\n5 6\n7 8\n2 1\n");  // six rows, two channels
    file("comma.csv", "Zeit;Wert\n0,000000;1,5\n0,001000;2,5\n");
    file("comma.txt", "0,5\t1\n1,5\t2\n");
    struct Mistake {
        const char* what;
        std::vector<std::string> words; // {work} stands for the work folder
        int status;
        std::vector<std::string> inErr;
    };
    const Mistake mistakes[] = {
        {"scipy's 5-by-6 design without --sos", {module, "{work}/sos5.txt", "{work}/data.txt"},
         2, {"5-by-6 reads as scipy's sos", "sections 1 and 4 are unstable",
             "give it as --sos {work}/sos5.txt"}},
        {"the data before the module's sections",
         {module, "{work}/data.txt", "{work}/sections.txt"}, 1,
         {"Second-order section matrix must be a non-empty Lx6 matrix",
          "hint: {work}/sections.txt (5-by-1) reads as sections and {work}/data.txt (6-by-2) as "
          "data: the sections come first"}},
        {"the data before scipy's sections", {module, "{work}/data.txt", "{work}/sos1.txt"}, 1,
         {"hint: {work}/sos1.txt (1-by-6) reads as sections", "--sos SOS DATA"}},
        {"four rows of sections", {module, "{work}/four.txt", "{work}/data.txt"}, 1,
         {"hint: {work}/four.txt has 4 rows: the module's sections are 5 rows",
          "scipy's sos, L rows of 6 values, goes with --sos"}},
        {"four rows in the transposed form",
         {module, "{work}/four.txt", "{work}/data.txt", "--form=transposed"}, 2,
         {"--form transposed takes the module's sections, 5 rows by L; the file holds a 4-by-2 "
          "matrix", "has 4 rows"}},
        {"a transposed --sos file", {module, "--sos", "{work}/sos1t.txt", "{work}/data.txt"}, 2,
         {"the file holds a 6-by-1 matrix", "hint: {work}/sos1t.txt is 6-by-1", "transpose"}},
        {"the module's sections with --sos",
         {module, "--sos", "{work}/sections.txt", "{work}/data.txt"}, 2,
         {"the file holds a 5-by-1 matrix", "give it without --sos"}},
        {"decimal commas", {module, "--sos", "{work}/sos1.txt", "{work}/comma.csv"}, 2,
         {"comma.csv:2:1: expected a number, found '0,000000'",
          "the decimal point is '.', not ','", "tr , ."}},
        {"decimal commas in a text file, read as more columns",
         {module, "--sos", "{work}/sos1.txt", "{work}/comma.txt"}, 0,
         {"warning: {work}/comma.txt:1: values separated both by blanks and by a ',' with no "
          "blank beside it: if ',' is a decimal comma there, each value was read as two"}},
        {"-o FMT:FILE naming another format than --output-format",
         {module, "{work}/sections.txt", "{work}/data.txt", "-o", "csv:{work}/o.csv",
          "--output-format=npy"},
         2, {"-o csv:{work}/o.csv and --output-format=npy name two formats"}},
        {"one argument in the transposed form", {module, "{work}/sections.txt", "--form",
                                                 "transposed"},
         2, {"--form transposed takes two arguments, the sections and the data; 1 is given"}},
        {"an unknown form", {module, "--form=fast"}, 2,
         {"unknown form 'fast'; the forms are direct, transposed and exact"}},
    };
    for (const Mistake& m : mistakes) {
        SCOPED_TRACE(m.what);
        std::vector<std::string> words;
        for (const std::string& word : m.words)
            words.push_back(substituted(word, work_));
        const Outcome run = kelhost(words);
        EXPECT_EQ(run.status, m.status);
        EXPECT_EQ(run.out.empty(), m.status != 0);
        for (const std::string& expected : m.inErr)
            EXPECT_NE(run.err.find(substituted(expected, work_)), std::string::npos)
                << run.err << "lacks: " << expected;
    }

    // -o takes FMT:FILE as the arguments do; standard output (the shell's > FILE) is text, so
    // "-o text:a.csv" writes its bytes, and "-o a.csv" those of --output-format=csv.
    const std::string sections = work_ + "/sections.txt", data = work_ + "/data.txt";
    const Outcome toStandardOutput = kelhost({module, sections, data});
    const Outcome asText = kelhost({module, sections, data, "-o", "text:" + work_ + "/a.csv"});
    EXPECT_EQ(asText.status, 0) << asText.err;
    EXPECT_EQ(readFile(work_ + "/a.csv"), toStandardOutput.out);
    const Outcome asCsv = kelhost({module, sections, data, "-o", "csv:" + work_ + "/b.txt"});
    const Outcome csvOut = kelhost({module, sections, data, "--output-format=csv"});
    EXPECT_EQ(asCsv.status, 0) << asCsv.err;
    EXPECT_EQ(readFile(work_ + "/b.txt"), csvOut.out);
    EXPECT_NE(csvOut.out, toStandardOutput.out);
    EXPECT_EQ(folderEntries(work_),
              (std::vector<std::string>{"a.csv", "b.txt", "comma.csv", "comma.txt", "data.txt",
                                        "four.txt", "sections.txt", "sos1.txt", "sos1t.txt",
                                        "sos5.txt"}));
}

// Kept columns come through unfiltered in their places, under the data file's header.
TEST_F(KelhostCommand, KeptColumnsPassThroughInPlace)
{
    const std::string module = TARQUEN_MODULE_PATH;
    const std::string data = file("data.csv", "Time (s),L,R\n0,1,2\n1,3,4\n");
    const std::string half = file("half.txt", "0\n0\n0.5\n0\n0\n");
    const std::string complexHalf = file("complex.txt", "0\n0\n0.5+1i\n0\n0\n");
    const std::string out = work_ + "/out.csv";
    struct Case {
        std::string list, sections, written;
    };
    const Case cases[] = {
        {"1", half, "Time (s),L,R\n0,0.5,1\n1,1.5,2\n"},
        {"-1,3", half, "Time (s),L,R\n0,0.5,2\n1,1.5,4\n"},
        {"2-", half, "Time (s),L,R\n0,1,2\n0.5,3,4\n"},
        {"1-3", half, "Time (s),L,R\n0,1,2\n1,3,4\n"},
        {"1", complexHalf, "Time (s),L,R\n0+0j,0.5+1j,1+2j\n1+0j,1.5+3j,2+4j\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const Outcome run =
            kelhost({module, c.sections, data, "--keep-columns", c.list, "-o", out});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(out), c.written);
    }
}

// The option forms getopt_long gives, and --timing's report with the steps' names.
TEST_F(KelhostCommand, OptionsTakeEveryUsualForm)
{
    const std::string sections = file("sections.txt", sectionsText);
    const std::string data = file("-data.txt", dataText);
    const std::string module = TARQUEN_MODULE_PATH, out = work_ + "/out.txt";
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {module, sections, "--output=" + out, "--", data},
             {"-o" + out, module, sections, "--", data},
             {module, "--output", out, sections, "--", data},
         }) {
        SCOPED_TRACE(testing::PrintToString(words));
        unlink(out.c_str());
        const Outcome run = kelhost(words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(out), resultText);
    }
    const Outcome dash = kelhost({module, sections, "-o", "-", "-"}, dataText);
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(dash.out, resultText);

    const Outcome timed = kelhost({module, sections, "--timing", "--", data});
    EXPECT_EQ(timed.status, 0);
    double read, convert, call, format, write;
    char end = 0;
    EXPECT_EQ(std::sscanf(timed.err.c_str(),
                          "kelhost: timing (ms): read %lf, convert %lf, call %lf, format %lf, "
                          "write %lf%c",
                          &read, &convert, &call, &format, &write, &end),
              6)
        << timed.err;
    EXPECT_EQ(end, '\n');
    const Outcome help = kelhost({"--help"});
    EXPECT_NE(help.out.substr(0, help.out.find("\n\n")).find("[--timing]"), std::string::npos);

    const Outcome twice = kelhost({module, "-o", out, "--output=" + out});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err, "kelhost: -o given twice\nTry 'kelhost --help'.\n");
}
} // namespace
