// Both deliverables' log writers: the same file format; the document one also echoes to the console.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/App/Application.h"
#include "Platform/Base/TextFile.h"
#include "Textavia/Log/MVLog.h"
#include "Vivacore/Log/MVLog.h"

namespace fs = std::filesystem;

namespace {

// The log folder is computed once per process, so the documents folder is set before any test runs.
const fs::path& documents() {
    // The lambda runs once, on the first call; the process id in the name keeps test processes
    // running side by side out of each other's folder.
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("mvlog-" + std::to_string(::getpid()));
        fs::create_directories(d);
        platform::Application::shared().setDocumentsDirectory(d.string());
        return d;
    }();
    return dir;
}
// This initialiser makes the call happen before main; a first call from inside a test could come
// after a writer had computed its folder.
const auto kInit = documents();

// Binary mode leaves the bytes as written. A file that cannot be opened gives an empty string, the
// same as an empty file, so tests create the file first where the difference matters.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs each typed test against both writers, starting from an empty log folder. The writers do not
// create a case file themselves, so a test that expects lines calls touch() on it first.
template <typename Log>
class MVLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(documents() / "log");
        fs::create_directories(documents() / "log");
    }
    void TearDown() override { fs::remove_all(documents() / "log"); }
    fs::path caseFile(const std::string& name) { return documents() / "log" / (name + ".txt"); }
    // Opening for output truncates, so this creates the file or empties an existing one.
    void touch(const fs::path& p) { std::ofstream(p).close(); }
};

using Writers = ::testing::Types<vivacore::MVLog, textavia::MVLog>;
TYPED_TEST_SUITE(MVLogTest, Writers);

TYPED_TEST(MVLogTest, LogPathIsTheDocumentsLogFolder) {
    EXPECT_EQ(TypeParam::logPath(), (documents() / "log").string());
}

TYPED_TEST(MVLogTest, AppendsOneTimeStampedLinePerCall) {
    this->touch(this->caseFile("case-1"));
    TypeParam::log("case-1", "MVLivenessSocketManager start");
    // A newline inside a message is written through as it is, so the second line carries no stamp.
    TypeParam::log("case-1", "two\nlines");
    const std::string text = slurp(this->caseFile("case-1"));
    const std::regex format(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z - MVLivenessSocketManager start\n)"
                            R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z - two\nlines\n$)");
    EXPECT_TRUE(std::regex_match(text, format)) << text;
}

TYPED_TEST(MVLogTest, TheStampIsTheTimeOfTheCall) {
    this->touch(this->caseFile("case-1"));
    using namespace std::chrono;
    // The stamp keeps whole milliseconds. Without the floor, a call at 12.3457 s stamped 12.345
    // would seem to precede its own start.
    const auto before = floor<milliseconds>(system_clock::now());
    TypeParam::log("case-1", "m");
    const auto after = system_clock::now();
    const std::string text = slurp(this->caseFile("case-1"));
    // A stamp is 24 characters: 19 for date and time, the dot at index 19, three digits from index
    // 20, then Z.
    ASSERT_GE(text.size(), 24u);
    std::tm tm{};
    ASSERT_NE(strptime(text.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr) << text;
    // timegm reads the fields as UTC; mktime would shift them by the local zone.
    const auto stamp = system_clock::from_time_t(timegm(&tm)) + milliseconds(std::stoi(text.substr(20, 3)));
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST(TimeStamp, GregorianGMTWithMillisecondsWhateverTheTime) {
    using namespace std::chrono;
    const std::vector<std::pair<long long, std::string>> table = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951782400123, "2000-02-29T00:00:00.123Z"},   // a leap day
        {1798761599999, "2026-12-31T23:59:59.999Z"},  // the last millisecond of a year
        {-1, "1969-12-31T23:59:59.999Z"},             // before 1970 the stamp still counts forward
    };
    // For -1 ms the split has to round down: second -1 plus 999 ms, not second 0 minus 1 ms.
    for (const auto& [ms, expected] : table) {
        EXPECT_EQ(platform::formatISO8601Milliseconds(system_clock::time_point(milliseconds(ms))), expected);
    }
}

TYPED_TEST(MVLogTest, WritesNothingWithoutTheFileOrTheFolder) {
    TypeParam::log("absent", "lost");
    EXPECT_FALSE(fs::exists(this->caseFile("absent")));
    fs::remove_all(documents() / "log");
    TypeParam::log("absent", "lost");
    EXPECT_FALSE(fs::exists(documents() / "log"));
}

TYPED_TEST(MVLogTest, UnsafeCaseIdentifiersWriteNothing) {
    // Files these names would reach if they were used as paths.
    this->touch(documents() / "escape.txt");
    this->touch(this->caseFile("."));   // "log/..txt"
    this->touch(this->caseFile(".."));  // "log/...txt"
    fs::create_directories(documents() / "log" / "sub");
    this->touch(documents() / "log" / "sub" / "x.txt");
    // The length 3 keeps the null byte inside the string; built from the bare literal it would end
    // after x.
    for (const std::string& name : std::vector<std::string>{"../escape", ".", "..", "sub/x", std::string("x\0y", 3)}) {
        TypeParam::log(name, "must not land");
    }
    EXPECT_EQ(slurp(documents() / "escape.txt"), "");
    EXPECT_EQ(slurp(this->caseFile(".")), "");
    EXPECT_EQ(slurp(this->caseFile("..")), "");
    EXPECT_EQ(slurp(documents() / "log" / "sub" / "x.txt"), "");
    // An empty case identifier is a plain (hidden) file name.
    this->touch(this->caseFile(""));
    TypeParam::log("", "kept");
    EXPECT_NE(slurp(this->caseFile("")).find(" - kept\n"), std::string::npos);
}

TYPED_TEST(MVLogTest, ConcurrentAppendsNeverInterleave) {
    this->touch(this->caseFile("busy"));
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    // Each thread repeats its own letter 300 times. The back-reference below accepts a line only
    // when all 300 letters agree, so a mix of two threads fails the pattern, and the total of 8 *
    // 200 = 1600 lines exposes a lost one.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string payload(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) TypeParam::log("busy", payload);
        });
    }
    for (auto& t : threads) t.join();
    std::istringstream lines(slurp(this->caseFile("busy")));
    const std::regex line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z - ([a-h])\1{299}$)");
    std::string l;
    int count = 0;
    while (std::getline(lines, l)) {
        ++count;
        ASSERT_TRUE(std::regex_match(l, line)) << l.substr(0, 80);
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TYPED_TEST(MVLogTest, ReadingTheFileWhileLinesAreAppendedSeesOnlyWholeLines) {
    this->touch(this->caseFile("busy"));
    // Long lines of two-byte characters: a read that met half an append would end inside one.
    std::string payload;
    for (int i = 0; i < 500000; ++i) payload += "\u00e9";
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Each payload is 500,000 * 2 bytes = 1 MB, which gives the reads a long append to fall
        // into.
        for (int i = 0; i < 20; ++i) TypeParam::log("busy", payload);
        done = true;
    });
    int reads = 0, torn = 0;
    while (!done) {
        const auto text = platform::readUTF8File(this->caseFile("busy").string());
        ++reads;
        // A read without a result counts as torn, as does one that does not end in a newline. An
        // empty file does not, because the reader may come before the first append.
        if (!text || (!text->empty() && text->back() != '\n')) ++torn;
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST(MVLogConsole, OnlyTheDocumentWriterEchoesEachMessage) {
    // No case file exists here, so the echo does not depend on a line being written, and it is the
    // bare message without a stamp.
    testing::internal::CaptureStdout();
    textavia::MVLog::log("no-such-case", "MVTessalOCRManager start");
    vivacore::MVLog::log("no-such-case", "MVLivenessSocketManager start");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MVTessalOCRManager start\n");
}

}  // namespace
