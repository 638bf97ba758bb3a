// The built kelhost binary, end to end: results that survive the text round trip bit for bit,
// the exit status and message of every kind of failure, and -o that never leaves a partial file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hostSupport.h"
#include "testSupport.h"
#include "textMatrix.h"

extern char** environ;

namespace {
struct Outcome {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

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

    void TearDown() override
    {
        for (const std::string& sub : {work_, folder_}) {
            for (const std::string& name : folderEntries(sub))
                unlink((sub + "/" + name).c_str());
            rmdir(sub.c_str());
        }
    }

    // A file in the work folder holding text; returns its path.
    std::string file(const std::string& name, const std::string& text)
    {
        const std::string path = work_ + "/" + name;
        writeFile(path, text);
        return path;
    }

    // Runs kelhost with these words, standard input from stdinText.
    Outcome kelhost(const std::vector<std::string>& words, const std::string& stdinText = "")
    {
        const std::string in = folder_ + "/in", out = folder_ + "/out", err = folder_ + "/err";
        writeFile(in, stdinText);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> all = {KELHOST_PATH};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        Outcome run;
        pid_t child;
        const int spawned = posix_spawn(&child, KELHOST_PATH, &actions, nullptr, argv.data(),
                                        environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
        run.out = readFile(out);
        run.err = readFile(err);
        for (const std::string& path : {in, out, err})
            unlink(path.c_str());
        return run;
    }

    std::string folder_, work_;
};

TextMatrix matrixOf(size_t rows, size_t columns, std::vector<double> re,
                    std::vector<double> im = {})
{
    TextMatrix matrix;
    matrix.rows = rows;
    matrix.columns = columns;
    matrix.isComplex = !im.empty();
    matrix.re = std::move(re);
    matrix.im = std::move(im);
    return matrix;
}

Array hostArrayOf(const TextMatrix& matrix)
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
            const TextMatrix sections = matrixOf(
                5, count, randomStableSections(random, count),
                sectionsComplex ? randomValues(random, 5 * count, 0.1) : std::vector<double>{});
            const TextMatrix data =
                matrixOf(rows, columns, randomValues(random, rows * columns),
                         dataComplex ? randomValues(random, rows * columns)
                                     : std::vector<double>{});
            const std::string sectionsPath = file("sections.txt", formatTextMatrix(sections));
            const std::string dataPath = file("data.txt", formatTextMatrix(data));

            const Outcome run = kelhost({TARQUEN_MODULE_PATH, sectionsPath, dataPath});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            TextMatrix printed;
            TextMatrixError error;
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

TEST_F(KelhostCommand, FailuresExitWithTheirStatusAndMessage)
{
    file("sections.txt", "0.5\n0\n1\n0\n0\n");
    file("six.txt", "0.5\n0\n1\n0\n0\n0\n");
    file("data.txt", "1 2\n3 4\n");
    const std::string module = TARQUEN_MODULE_PATH, noEntry = TARQUEN_NO_ENTRY_PATH;
    const FailureCase cases[] = {
        {"one argument", {module, "{work}/data.txt"}, 1,
         "kelhost: Corvane:tarquen: Not enough input arguments.\n"},
        {"three arguments", {module, "{work}/sections.txt", "{work}/data.txt", "{work}/data.txt"},
         1, "kelhost: Corvane:tarquen: Too many input arguments.\n"},
        {"six-row sections", {module, "{work}/six.txt", "{work}/data.txt"}, 1,
         "kelhost: Corvane:tarquen: Second-order section matrix must be a non-empty Lx6 matrix\n"},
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
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> words;
        for (const std::string& word : c.words)
            words.push_back(substituted(word, work_));
        const Outcome run = kelhost(words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, substituted(c.err, work_));
        EXPECT_EQ(run.out, "");
    }
}

struct MalformedCase {
    const char* text;
    const char* where; // line:column
    const char* message;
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
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string data = file("data.txt", c.text);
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
    const std::string target = file("result.txt", "old\n");
    const std::vector<std::string> before = folderEntries(work_);
    const std::vector<std::vector<std::string>> failing = {
        {TARQUEN_MODULE_PATH, data, "-o", target},           // the module raises
        {TARQUEN_MODULE_PATH, sections, bad, "-o", target},  // input error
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
} // namespace
