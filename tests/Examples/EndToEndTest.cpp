// Whole sessions: both example host programs against the demo server (tests/Server/demoServer.js) on
// 127.0.0.1, each run as its own process, judged by the outcome line it prints, its exit status and
// what the server received. Real time and real processes; generous limits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Platform/Graphics/Image.h"
#include "tests/Support/NodeProcess.h"

extern char** environ;

namespace {

using nlohmann::json;

struct HostRun {
    int exitCode = -1;  // -1: killed at the time-out
    std::string output;
    // The line starting with `prefix`, without it; empty when none.
    std::string line(const std::string& prefix) const {
        std::istringstream in(output);
        for (std::string l; std::getline(in, l);) {
            if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
        }
        return {};
    }
};

// Runs `program` with `args`, its standard output and error together, for at most `seconds`, with
// `env` ("NAME=value") added to this process's environment.
HostRun runHost(const std::string& program, const std::vector<std::string>& args, double seconds = 90,
                const std::vector<std::string>& env = {}) {
    HostRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        run.output = "cannot start " + program;
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool killed = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200))) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        run.output.append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Host {
    std::string name;
    std::string program;
    std::vector<std::string> args;  // the camera and the host's own flags
};

const Host kLiveness{"LivenessHost", MV_LIVENESS_HOST, {"--camera", MV_TEST_FIXTURES_DIR "/Faces"}};
const Host kScan{"ScanHost", MV_SCAN_HOST, {"--camera", MV_TEST_FIXTURES_DIR "/Cards", "--service", "MRZ"}};

class EndToEndTest : public ::testing::Test {
  protected:
    void startServer(const std::string& scenario) {
        server = std::make_unique<platform::test::NodeProcess>("demoServer.js",
                                                               std::vector<std::string>{"--scenario", scenario});
        ASSERT_GT(server->port(), 0) << server->error();
    }
    std::string out(const Host& host) const {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(MV_BINARY_DIR) + "/e2e/" + info->name() + "/" + host.name;
    }
    HostRun run(const Host& host, std::vector<std::string> extra) {
        std::vector<std::string> args{"--url",
                                      "http://127.0.0.1:" + std::to_string(server->port()),
                                      "--insecure",
                                      "--case",
                                      "e2e-" + host.name,
                                      "--out",
                                      out(host)};
        args.insert(args.end(), host.args.begin(), host.args.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return runHost(host.program, args);
    }
    // The server's line of the event `name` that the client sent.
    std::optional<json> received(const std::string& name) {
        return server->waitFor(
            [&](const json& j) { return j.value("event", "") == "message" && j.value("name", "") == name; },
            std::chrono::seconds(5));
    }
    // The server's line of the step `name` that the script played.
    std::optional<json> played(const std::string& name) {
        return server->waitFor(
            [&](const json& j) { return j.value("event", "") == "demo" && j.value("step", "") == name; },
            std::chrono::seconds(5));
    }

    std::unique_ptr<platform::test::NodeProcess> server;
};

// The pictures a run kept: every path it printed exists, and the contact sheet too.
void expectPictures(const HostRun& run, size_t atLeast) {
    size_t count = 0;
    std::istringstream in(run.output);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("snapshot: ", 0) != 0) continue;
        ++count;
        EXPECT_TRUE(std::filesystem::is_regular_file(l.substr(10))) << l;
    }
    EXPECT_GE(count, atLeast) << run.output;
    const std::filesystem::path sheet = run.line("contact sheet: ");
    EXPECT_TRUE(std::filesystem::is_regular_file(sheet)) << run.output;
    // Nothing an earlier run left stays beside them.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sheet.parent_path())) {
        files += entry.path().filename().string().find("state-") != std::string::npos;
    }
    EXPECT_EQ(files, count);
}

TEST_F(EndToEndTest, LivenessSessionSucceedsWithTheFaceImageMadeFromASentFrame) {
    startServer("demo");
    const auto r = run(kLiveness, {"--time-limit", "60", "--texts", "en"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The face image is the server's copy of one full camera frame (640x480, held upright).
    EXPECT_EQ(r.line("outcome: "), "succeeded faceImage=480x640") << r.output;
    // Each picture is told in words, here with the English texts set through the customization.
    EXPECT_NE(r.output.find("  shows: Turn your head slightly to the left"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  shows: check mark: Great! All done"), std::string::npos) << r.output;
    EXPECT_TRUE(played("onFaceImage"));
    // A whole session: loading, hints, three targets and their check marks, processing, success.
    expectPictures(r, 12);
}

TEST_F(EndToEndTest, ScanSucceedsWithTheResultOfTheRequestedService) {
    startServer("demo");
    const auto r = run(kScan, {"--time-limit", "60", "--frame", "corners"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.line("outcome: "),
              "succeeded service=MRZ keys=confidence,dateOfBirth,dateOfExpiry,documentNumber,documentType,"
              "givenNames,issuingCountry,mrz,nationality,scanId,service,surname")
        << r.output;
    // The result's fields follow the outcome line.
    EXPECT_NE(r.output.find("\n  documentNumber: 12345678\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  givenNames: ISRAEL\n"), std::string::npos) << r.output;
    const auto connection = server->waitForEvent("connection");
    ASSERT_TRUE(connection);
    EXPECT_EQ((*connection)["query"]["ocrService"], "MRZ");
    EXPECT_EQ((*connection)["query"]["caseId"], "e2e-ScanHost");
    expectPictures(r, 3);
}

struct EndCase {
    const char* name;
    const Host* host;
    const char* scenario;
    std::vector<std::string> flags;
    std::string outcome;
    // What the server must have received, when the session reported a failure to it.
    std::optional<json> reportFailure;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndToEndEnds : public EndToEndTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndToEndEnds, PrintsTheOutcomeAndTellsTheServer) {
    const auto& c = GetParam();
    startServer(c.scenario);
    const auto r = run(*c.host, c.flags);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.line("outcome: "), c.outcome) << r.output;
    if (c.reportFailure) {
        const auto report = received("report_failure");
        ASSERT_TRUE(report) << "no report_failure";
        EXPECT_EQ((*report)["args"], json::array({*c.reportFailure}));
    }
    expectPictures(r, 1);
}

const json kUserCanceled = {{"error_message", "userCanceled"}};

INSTANTIATE_TEST_SUITE_P(
    Sessions, EndToEndEnds,
    ::testing::Values(
        EndCase{"LivenessUserCancel",
                &kLiveness,
                "demo",
                {"--cancel-after", "3"},
                "aborted reason=userCanceled",
                kUserCanceled},
        EndCase{
            "ScanUserCancel", &kScan, "demo", {"--cancel-after", "2"}, "aborted reason=userCanceled", kUserCanceled},
        EndCase{"LivenessServerError",
                &kLiveness,
                "serverError",
                {},
                "aborted reason=serverError description=\"Face analysis is not available\"",
                std::nullopt},
        EndCase{"ScanServerError",
                &kScan,
                "serverError",
                {},
                "aborted reason=serverError description=\"The document reader is not available\"",
                std::nullopt},
        // A silent server ends neither session: the host's time limit does, or the user.
        EndCase{"LivenessSilentServer",
                &kLiveness,
                "silent",
                {"--time-limit", "4"},
                "none (no outcome within 4 s)",
                std::nullopt},
        EndCase{
            "ScanSilentServer", &kScan, "silent", {"--time-limit", "4"}, "none (no outcome within 4 s)", std::nullopt},
        EndCase{"LivenessSilentServerUserCancel",
                &kLiveness,
                "silent",
                {"--cancel-after", "2"},
                "aborted reason=userCanceled",
                kUserCanceled},
        EndCase{"ScanSilentServerUserCancel",
                &kScan,
                "silent",
                {"--cancel-after", "2"},
                "aborted reason=userCanceled",
                kUserCanceled}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    const Host* host;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class HostUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostUsage, BadFlagsGiveTheUsageAndExitTwo) {
    const auto& c = GetParam();
    const auto r = runHost(c.host->program, c.args, 20);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    // One line says what is wrong; the usage follows it.
    const std::string first = r.output.substr(0, r.output.find('\n'));
    EXPECT_EQ(first.rfind(c.host->name + ": " + c.message, 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("\n\nusage: " + c.host->name + " "), first.size()) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, HostUsage,
    ::testing::Values(UsageCase{"UnknownFlag",
                                &kLiveness,
                                {"--url", "http://h", "--case", "c", "--colour", "red"},
                                "unknown argument \"--colour\""},
                      UsageCase{"MissingUrl", &kScan, {"--case", "c"}, "--url is required"},
                      UsageCase{"MissingValue", &kScan, {"--url", "http://h", "--case"}, "--case needs a value"},
                      UsageCase{"BadChoice",
                                &kLiveness,
                                {"--url", "http://h", "--case", "c", "--banner", "middle"},
                                "--banner wants one of top|bottom, not \"middle\""},
                      UsageCase{"BadService",
                                &kScan,
                                {"--url", "http://h", "--case", "c", "--service", "mrz"},
                                "--service: unknown service \"mrz\""},
                      UsageCase{"BadSeconds",
                                &kScan,
                                {"--url", "http://h", "--case", "c", "--time-limit", "soon"},
                                "--time-limit wants a positive number of seconds"},
                      // A scheme the transport does not speak, and empty values that would stand for
                      // none (an empty case, the default folder), are refused before any session.
                      UsageCase{"OtherScheme",
                                &kLiveness,
                                {"--url", "ftp://127.0.0.1:1/", "--case", "c"},
                                "--url wants an http://, https://, ws:// or wss:// URL, not \"ftp://127.0.0.1:1/\""},
                      UsageCase{"NoScheme",
                                &kScan,
                                {"--url", "no-host-here", "--case", "c"},
                                "--url wants an http://, https://, ws:// or wss:// URL, not \"no-host-here\""},
                      UsageCase{"NotAUrl",
                                &kLiveness,
                                {"--url", "http://127.0.0.1:99999", "--case", "c"},
                                "--url is not a URL: \"http://127.0.0.1:99999\""},
                      UsageCase{"EmptyCase",
                                &kScan,
                                {"--url", "http://127.0.0.1:1", "--case", ""},
                                "--case needs a value (ID), not an empty one"},
                      UsageCase{"EmptyOut",
                                &kLiveness,
                                {"--url", "http://127.0.0.1:1", "--case", "c", "--out", ""},
                                "--out needs a value (DIR), not an empty one"}),
    [](const auto& info) { return std::string(info.param.name); });

// A URL the connection parameters refuse ends before any screen is made; --help tells how the URL's
// scheme and the secure switch choose the transport and what the exit statuses mean, within 80
// columns, each flag's help in one column.
TEST(HostSetup, RefusedUrlExitsTwoAndHelpTellsTheTransport) {
    const auto refused = runHost(MV_LIVENESS_HOST, {"--url", "http:///no-host", "--case", "c"}, 20);
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find("LivenessHost: --url http:///no-host: wrong url format"), std::string::npos)
        << refused.output;

    for (const char* program : {MV_LIVENESS_HOST, MV_SCAN_HOST}) {
        const auto help = runHost(program, {"--help"}, 20);
        EXPECT_EQ(help.exitCode, 0) << help.output;
        EXPECT_NE(help.output.find("so an http:// server needs --insecure"), std::string::npos) << help.output;
        EXPECT_NE(help.output.find("\n  --texts he|en "), std::string::npos) << help.output;
        EXPECT_NE(help.output.find("\nexit status:\n  0  the session succeeded"), std::string::npos) << help.output;
        EXPECT_NE(help.output.find("\n  2  a bad command line"), std::string::npos) << help.output;
        const size_t kColumn = 32;
        std::istringstream in(help.output);
        bool inFlags = false;
        for (std::string l; std::getline(in, l);) {
            EXPECT_LE(l.size(), 80u) << l;
            if (l == "flags:" || l.empty()) inFlags = l == "flags:";
            if (!inFlags || l == "flags:") continue;
            if (l.rfind("  --", 0) == 0) {
                // A flag with its help beside it: the help starts at the column.
                if (const auto gap = l.find("  ", 2); gap != std::string::npos) {
                    EXPECT_EQ(l.find_first_not_of(' ', gap), kColumn) << l;
                }
            } else {
                // The help's further lines, and that of a flag too long for its column, start at it.
                EXPECT_EQ(l.find_first_not_of(' '), kColumn) << l;
            }
        }
    }
}

// Each camera folder without a picture to play says why, before any screen is made.
TEST(HostSetup, CameraFolderWithoutAPictureSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(MV_BINARY_DIR) / "e2e" / "cameras";
    fs::remove_all(root);
    fs::create_directories(root / "empty");
    fs::create_directories(root / "text-only");
    std::ofstream(root / "text-only" / "notes.txt") << "no picture";
    std::ofstream(root / "plain-file") << "a file";
    fs::create_directories(root / "broken");
    std::ofstream(root / "broken" / "frame.jpg") << "not a JPEG";
    fs::create_directories(root / "huge");
    std::ofstream(root / "huge" / "frame.png").close();
    fs::resize_file(root / "huge" / "frame.png", (32u << 20) + 1);
    // A PNG header (signature, IHDR length, "IHDR", width, height, then depth, colour type, methods and
    // CRC) of a picture of `width` x `height`: enough for its size to be read, never to decode.
    const auto pngHeader = [&](const std::string& folder, uint32_t width, uint32_t height) {
        fs::create_directories(root / folder);
        std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (uint32_t v : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
        }
        bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
        std::ofstream(root / folder / "frame.png", std::ios::binary) << bytes;
    };
    pngHeader("wide", 9000, 100);
    pngHeader("many-pixels", 6000, 6000);
    fs::create_directories(root / "cut-short");
    {
        std::ifstream in(MV_TEST_FIXTURES_DIR "/Cards/card-0.jpg", std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(root / "cut-short" / "frame.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {"missing", "no such folder"},
        {"plain-file", "not a folder"},
        {"empty", "no .jpg, .jpeg or .png file in that folder"},
        {"text-only", "no .jpg, .jpeg or .png file in that folder"},
        // Each file that gives no picture says which way it fails: not a picture, too many bytes, too
        // large a picture (a side, or the pixels), damaged.
        {"broken", "no picture the camera can play: frame.jpg is not a JPEG or PNG picture"},
        {"huge", "no picture the camera can play: frame.png is 33554433 bytes, over the limit of 33554432 bytes"},
        {"wide",
         "no picture the camera can play: frame.png is a picture of 9000x100 pixels, over the limit of 8192 pixels a "
         "side"},
        {"many-pixels",
         "no picture the camera can play: frame.png is a picture of 6000x6000 pixels, over the limit of 32000000 "
         "pixels"},
        {"cut-short",
         "no picture the camera can play: frame.jpg is a picture of 960x540 pixels that does not decode (damaged or "
         "cut short)"},
    };
    for (const auto& [folder, why] : cases) {
        const std::string camera = (root / folder).string();
        const auto r = runHost(MV_SCAN_HOST, {"--url", "http://127.0.0.1:1", "--case", "c", "--camera", camera}, 20);
        EXPECT_EQ(r.exitCode, 2) << folder << ": " << r.output;
        EXPECT_NE(r.output.find("ScanHost: --camera " + camera + ": " + why), std::string::npos)
            << folder << ": " << r.output;
    }
}

// Output the host cannot write is an error before the session: an existing folder that takes no
// file, a folder that cannot be made (with the reason it could not), and a case log whose folder
// cannot be made.
TEST(HostSetup, UnwritableOutputExitsOneWithTheReason) {
    namespace fs = std::filesystem;
    const auto unwritable = runHost(MV_LIVENESS_HOST, {"--url", "http://127.0.0.1:1", "--insecure", "--case", "c",
                                                       "--out", "/proc"}, 20);
    EXPECT_EQ(unwritable.exitCode, 1) << unwritable.output;
    EXPECT_NE(unwritable.output.find("LivenessHost: cannot write into the snapshot folder /proc: "), std::string::npos)
        << unwritable.output;
    EXPECT_EQ(unwritable.output.find("snapshots:"), std::string::npos) << unwritable.output;
    // A folder that cannot be made: the reason is why making it failed (here sysfs takes no folder).
    const fs::path unmade = "/sys/mv-snapshots";
    std::error_code why;
    ASSERT_FALSE(fs::create_directories(unmade, why));
    const auto refused = runHost(MV_LIVENESS_HOST, {"--url", "http://127.0.0.1:1", "--insecure", "--case", "c",
                                                    "--out", unmade.string()}, 20);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("LivenessHost: cannot make the snapshot folder " + unmade.string() + ": " +
                                  why.message()),
              std::string::npos)
        << refused.output;

    const fs::path out = fs::path(MV_BINARY_DIR) / "e2e" / "blocked-log";
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(out / "documents") << "a file where the documents folder goes";
    const auto log = runHost(MV_SCAN_HOST, {"--url", "http://127.0.0.1:1", "--insecure", "--case", "c", "--out",
                                            out.string(), "--log-to-file"}, 20);
    EXPECT_EQ(log.exitCode, 1) << log.output;
    EXPECT_NE(log.output.find("ScanHost: --log-to-file: cannot make the case log " +
                              (out / "documents" / "log" / "c.txt").string() + ": "),
              std::string::npos)
        << log.output;
    EXPECT_EQ(log.output.find("case log: "), std::string::npos) << log.output;
}

// A snapshot folder that stops taking files in the middle of a session (here a file takes its place)
// is told in one line, however many pictures are lost; the session runs to its outcome and the host
// exits 1, as for any output it cannot write.
TEST_F(EndToEndTest, SnapshotFolderLostMidRunIsToldOnce) {
    namespace fs = std::filesystem;
    startServer("demo");
    const fs::path folder = out(kLiveness);
    fs::remove_all(folder.parent_path());
    std::thread blocker([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(folder / "liveness-state-02.png") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::error_code ec;
        fs::rename(folder, folder.string() + "-before", ec);
        std::ofstream(folder) << "a file where the snapshot folder was";
    });
    const auto r = run(kLiveness, {"--time-limit", "60"});
    blocker.join();
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.line("outcome: "), "succeeded faceImage=480x640") << r.output;
    const std::regex told("LivenessHost: cannot write into the snapshot folder " + folder.string() +
                          ": Not a directory \\(([0-9]+) pictures not written\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, told)) << r.output;
    // The states after the loss and the contact sheet.
    EXPECT_GE(std::stoi(m[1]), 5) << r.output;
    size_t lines = 0;
    for (size_t at = r.output.find("cannot write"); at != std::string::npos;
         at = r.output.find("cannot write", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << r.output;
    EXPECT_EQ(r.line("contact sheet: "), "") << r.output;
}

// The contact sheet sets each caption whole, wrapped to its thumbnail: a caption of many lines (here
// a long instruction on screen, then the outcome) makes the sheet taller instead of being cut short.
TEST_F(EndToEndTest, ContactSheetSetsLongCaptionsWhole) {
    startServer("demo");
    const auto sheetHeight = [&](const std::string& instruction) -> std::int64_t {
        const auto r = run(kScan, {"--instruction", instruction, "--cancel-after", "2"});
        EXPECT_EQ(r.line("outcome: "), "aborted reason=userCanceled") << r.output;
        EXPECT_NE(r.output.find("  shows: " + instruction + "\n"), std::string::npos) << r.output;
        std::ifstream in(r.line("contact sheet: "), std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto size = platform::Image::headerSize(png);
        return size ? size->height : 0;
    };
    const auto oneLine = sheetHeight("Scan");
    const auto manyLines = sheetHeight(
        "Place the whole card inside the frame, hold it still and flat under even light, keep your fingers off "
        "its face and wait until the scan line has passed over it twice before you move it away again");
    ASSERT_GT(oneLine, 0);
    // Four more lines of 12-point text at least.
    EXPECT_GT(manyLines - oneLine, 4 * 12) << oneLine << " " << manyLines;
}

// A refused connection names where it tried and how; an http:// URL with secure on (TLS against a
// plain server) is told to use --insecure. A case ID that cannot be a file name is told once.
TEST_F(EndToEndTest, ConnectionErrorsNameTheAddressAndTheTransport) {
    startServer("silent");
    const std::string plain = "http://127.0.0.1:" + std::to_string(server->port());
    const auto tls = runHost(MV_LIVENESS_HOST, {"--url", plain, "--case", "..", "--log-to-file", "--out",
                                                out(kLiveness), "--time-limit", "30"});
    EXPECT_EQ(tls.exitCode, 1) << tls.output;
    EXPECT_EQ(tls.line("outcome: ").rfind("aborted reason=connectionError", 0), 0u) << tls.output;
    EXPECT_NE(tls.output.find("LivenessHost: could not connect to " + plain + "/liveness/v1/ (WebSocket over TLS)"),
              std::string::npos)
        << tls.output;
    EXPECT_NE(tls.output.find("but secure is on, so TLS was used: for a server without TLS pass --insecure"),
              std::string::npos)
        << tls.output;
    const std::string unsafe = "the case ID \"..\" cannot be a file name, so no case log is written";
    const auto once = tls.output.find(unsafe);
    EXPECT_NE(once, std::string::npos) << tls.output;
    EXPECT_EQ(tls.output.find(unsafe, once + 1), std::string::npos) << tls.output;

    const auto refused = runHost(MV_SCAN_HOST, {"--url", "http://127.0.0.1:1", "--insecure", "--force-polling",
                                                "--case", "c", "--out", out(kScan), "--time-limit", "30"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_EQ(refused.line("outcome: ").rfind("aborted reason=connectionError", 0), 0u) << refused.output;
    EXPECT_NE(refused.output.find("ScanHost: could not connect to http://127.0.0.1:1/ocr/v1/ (HTTP long-polling, plain)"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("pass --insecure"), std::string::npos) << refused.output;
}

// The libraries copied without (all of) their resource folders: each host stops before any session
// with the library's line naming what it missed and where, and its own, and exits 1.
struct MissingCase {
    const char* name;
    std::vector<std::string> keep;  // files of the real bundles that the copy keeps
    std::string liveness;           // what Vivacore's line must name
    std::string scan;               // what Textavia's line must name
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingResources : public ::testing::TestWithParam<MissingCase> {};

// A folder e2e/libraries-<name> holding copies of the built libraries and the given files of their
// bundles (paths relative to the build folder).
std::filesystem::path copyLibraries(const std::string& name, const std::vector<std::string>& keep) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(MV_BINARY_DIR) / "e2e" / ("libraries-" + name);
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(MV_BINARY_DIR)) {
        const auto file = entry.path().filename().string();
        if (file.rfind("lib", 0) == 0 && file.find(".so") != std::string::npos) {
            fs::copy_file(entry.path(), copy / file);  // follows the version links
        }
    }
    for (const auto& file : keep) {
        fs::create_directories((copy / file).parent_path());
        fs::copy_file(fs::path(MV_BINARY_DIR) / file, copy / file);
    }
    return copy;
}

std::vector<std::string> refusedHostArgs(const std::filesystem::path& copy) {
    return {"--url", "http://127.0.0.1:1", "--insecure", "--case", "c", "--out", (copy / "out").string()};
}

TEST_P(MissingResources, BothHostsNameWhatIsMissingAndExitOne) {
    const auto& c = GetParam();
    const auto copy = copyLibraries(c.name, c.keep);
    const std::vector<std::string> env{"LD_LIBRARY_PATH=" + copy.string()};
    const auto args = refusedHostArgs(copy);
    // Each host, the library's line it must print (after "no "), and the screen's full name.
    const std::vector<std::tuple<const Host*, std::string, std::string>> hosts{
        {&kLiveness, c.liveness, "Vivacore: MVLivenessVC::make"},
        {&kScan, c.scan, "Textavia: MVOCRScanViewController::make"}};
    for (const auto& [host, missing, maker] : hosts) {
        if (missing.empty()) continue;
        const std::string library = maker.substr(0, maker.find(':'));
        const auto r = runHost(host->program, args, 30, env);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(maker + ": no " + missing + " in " + (copy / (library + ".bundle")).string()),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(host->name + ": " + library + " cannot make its screen"), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("outcome:"), std::string::npos) << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, MissingResources,
    ::testing::Values(MissingCase{"NoResourceFolders", {}, "MVLivenessVC.json, mv_v_sound.wav, Assistant-SemiBold.ttf",
                                  "MVOCRScanViewController.json"},
                      MissingCase{"NoSound",
                                  {"Vivacore.bundle/MVLivenessVC.json", "Vivacore.bundle/Assistant-SemiBold.ttf"},
                                  "mv_v_sound.wav",
                                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Interface files that do not load or lack the views a screen needs: the library names the file and
// the reason, the host stops before any session and exits 1, as for a missing file.
TEST(BrokenInterfaceFile, BothHostsNameTheFileAndExitOne) {
    const std::vector<std::string> bundles{"Vivacore.bundle/MVLivenessVC.json", "Vivacore.bundle/mv_v_sound.wav",
                                           "Vivacore.bundle/Assistant-SemiBold.ttf",
                                           "Textavia.bundle/MVOCRScanViewController.json"};
    struct Case {
        const Host* host;
        std::string library, file, text;
    };
    for (const auto& c : {Case{&kScan, "Textavia", "MVOCRScanViewController.json", R"({"broken": )"},
                          Case{&kLiveness, "Vivacore", "MVLivenessVC.json", "{}"}}) {
        SCOPED_TRACE(c.file);
        const auto copy = copyLibraries("broken-" + c.library, bundles);
        const auto file = copy / (c.library + ".bundle") / c.file;
        std::ofstream(file, std::ios::trunc) << c.text;
        const auto r = runHost(c.host->program, refusedHostArgs(copy), 30, {"LD_LIBRARY_PATH=" + copy.string()});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("interface file " + file.string() + ": "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.host->name + ": " + c.library + " cannot make its screen"), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("outcome:"), std::string::npos) << r.output;
    }
}

// A TCP socket bound to an ephemeral port of 127.0.0.1 (fd -1 when none), its address and port.
struct LoopbackSocket {
    int fd = -1;
    sockaddr_in address{};
    std::string port;
};
LoopbackSocket boundLoopbackSocket() {
    LoopbackSocket s;
    s.fd = socket(AF_INET, SOCK_STREAM, 0);
    s.address.sin_family = AF_INET;
    s.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof s.address;
    if (s.fd < 0 || bind(s.fd, reinterpret_cast<sockaddr*>(&s.address), sizeof s.address) != 0 ||
        getsockname(s.fd, reinterpret_cast<sockaddr*>(&s.address), &length) != 0) {
        if (s.fd >= 0) close(s.fd);
        s.fd = -1;
        return s;
    }
    s.port = std::to_string(ntohs(s.address.sin_port));
    return s;
}

// The demo server as a README command: on the port asked for, serving until stopped (also with its
// standard input closed), with 404 at once for a path that is neither Socket.IO's nor the log
// upload, a WebSocket upgrade to one too.
TEST(DemoServer, RunsOnItsOwnOnTheGivenPortAndAnswersUnknownPathsWith404) {
    // A port that was free a moment ago.
    const auto probe = boundLoopbackSocket();
    ASSERT_GE(probe.fd, 0);
    close(probe.fd);
    const std::string& port = probe.port;
    sockaddr_in address = probe.address;

    platform::test::NodeProcess server("demoServer.js", {"--port", port});
    ASSERT_EQ(std::to_string(server.port()), port) << server.error();
    const auto statusOf = [&](const std::string& request) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::string("no connection");
        const timeval patience{1, 0};  // an answer comes at once, or counts as none
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        (void)!write(fd, request.data(), request.size());
        char buf[64] = {};
        (void)!read(fd, buf, sizeof buf - 1);
        close(fd);
        const std::string answer(buf);
        return answer.substr(0, answer.find("\r\n"));
    };
    EXPECT_EQ(statusOf("GET /socket.io/?EIO=4&transport=polling HTTP/1.1\r\nHost: x\r\n\r\n"), "HTTP/1.1 404 Not Found");
    const std::string upgrade =
        " HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    EXPECT_EQ(statusOf("GET /socket.io/?EIO=4&transport=websocket" + upgrade), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusOf("GET /liveness/v1/?EIO=4&transport=websocket" + upgrade), "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ(statusOf("POST /api/v1/session/c1/client/log HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi"),
              "HTTP/1.1 200 OK");

    // Started with its standard input closed, it still serves when its time is up.
    const auto alone = runHost("/usr/bin/env", {"node", MV_TEST_SERVER_DIR "/demoServer.js"}, 2);
    EXPECT_EQ(alone.exitCode, -1) << alone.output;
    EXPECT_NE(alone.output.find("{\"port\":"), std::string::npos) << alone.output;
    EXPECT_NE(alone.output.find("Ctrl-C stops it"), std::string::npos) << alone.output;
}

// The demo server's command line: --help and -h print the usage, an unknown argument or a bad value
// prints it after one line saying what is wrong and exits 2, and a port already taken is one line
// and exit 1, all without starting a server.
TEST(DemoServer, UsageBadArgumentsAndAPortInUse) {
    const auto server = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"node", MV_TEST_SERVER_DIR "/demoServer.js"});
        return runHost("/usr/bin/env", args, 10);
    };
    const std::string usage = "usage: node demoServer.js [--scenario demo|serverError|silent] [--pace F] [--port N]\n";
    for (const char* help : {"--help", "-h"}) {
        const auto r = server({"--port", "1", help});
        EXPECT_EQ(r.exitCode, 0) << help << ": " << r.output;
        EXPECT_EQ(r.output.rfind(usage, 0), 0u) << help << ": " << r.output;
        EXPECT_NE(r.output.find("exit status:\n  0  "), std::string::npos) << help << ": " << r.output;
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"--colour", "red"}, "unknown argument \"--colour\""},
        {{"8080"}, "unknown argument \"8080\""},
        {{"--port"}, "--port needs a value"},
        {{"--port", "http"}, "--port wants a port number from 0 to 65535, not \"http\""},
        {{"--scenario", "loud"}, "--scenario wants demo, serverError or silent, not \"loud\""},
    };
    for (const auto& [args, why] : refused) {
        const auto r = server(args);
        EXPECT_EQ(r.exitCode, 2) << why << ": " << r.output;
        EXPECT_EQ(r.output.substr(0, r.output.find(usage)), "demo server: " + why + "\n\n") << r.output;
        EXPECT_EQ(r.output.find("{\"port\":"), std::string::npos) << r.output;
    }

    const auto taken = boundLoopbackSocket();
    ASSERT_GE(taken.fd, 0);
    ASSERT_EQ(listen(taken.fd, 1), 0);
    const std::string& port = taken.port;
    const auto inUse = server({"--port", port});
    close(taken.fd);
    EXPECT_EQ(inUse.exitCode, 1) << inUse.output;
    EXPECT_EQ(inUse.output, "demo server: cannot listen on 127.0.0.1:" + port + ": the port is in use\n");
}

}  // namespace
