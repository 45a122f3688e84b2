// No form of a session's token or cookie value in either engine's log lines: the secrets hold a quote,
// a backslash and (the token) a control character, so every escaping on their way into a line changes
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Base/TextEscaping.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/URLComponents.h"
#include "Textavia/Log/MVLog.h"
#include "Textavia/Manager/MVTessalOCRSession.h"
#include "Vivacore/Log/MVLog.h"
#include "Vivacore/Manager/MVLivenessManager.h"
#include "tests/Support/EngineSupport.h"
#include "tests/Support/FakeSocket.h"
#include "tests/Support/ManualClockScope.h"

using nlohmann::json;

namespace platform::test {
namespace {

const std::filesystem::path kDocuments = useDocumentsFolder("log-secrets");

const std::string kToken = "tk\"Q\\z\x01X";
// A cookie value can hold no control character.
const std::string kCookieValue = "ck\"W\\y";

// Every form a secret may take in a line: as it is, in an item description, in an event name, as a
// text in JSON (an event name that is no text) and percent-encoded in a URL.
std::vector<std::string> formsOf(const std::string& secret) {
    const std::string described = debugDescription(secret);
    const std::string inJson = json(secret).dump();
    return {secret, described.substr(1, described.size() - 2), escapingControlCharacters(secret),
            inJson.substr(1, inJson.size() - 2), percentEncodeQueryItemValue(secret)};
}

class LogLineSecrets : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(kDocuments / "log");
        ASSERT_EQ(vivacore::MVLog::logPath(), (kDocuments / "log").string());
        ASSERT_EQ(textavia::MVLog::logPath(), (kDocuments / "log").string());
        clearCookieStorage();
        auto& storage = HTTPCookieStorage::shared();
        storage.setCookieAcceptPolicy(HTTPCookieStorage::AcceptPolicy::always);
        storage.setCookie(*HTTPCookie::make({{HTTPCookiePropertyKey::name, std::string("io")},
                                             {HTTPCookiePropertyKey::value, kCookieValue},
                                             {HTTPCookiePropertyKey::domain, std::string("127.0.0.1")},
                                             {HTTPCookiePropertyKey::path, std::string("/")}}));
    }
    void TearDown() override {
        clock.runUntilIdle();
        clearCookieStorage();
        std::filesystem::remove_all(kDocuments);
    }

    auto factory() {
        return [this](const URL& url, const SocketIOClientConfiguration& config) {
            manager = std::make_shared<FakeSocketManager>(url, config);
            return manager;
        };
    }
    // The events the server raises at each engine: the secrets in texts, keys, URLs and event names.
    void deliverEvents() {
        FakeSocket& socket = *manager->fakeSocket();
        socket.deliver("note " + kToken, json::array({kToken,
                                                      "cookie " + kCookieValue,
                                                      {{kToken, kCookieValue}},
                                                      "see /x?t=" + percentEncodeQueryItemValue(kToken),
                                                      "GET /p/?caseId=c&token=" + kToken + "&EIO=4 failed"}));
        socket.deliver(json({{"t", kToken}}).dump());
    }
    std::vector<std::string> messages(const std::string& caseId) {
        return logMessages(kDocuments / "log" / (caseId + ".txt"));
    }

    ManualClockScope clock;
    std::shared_ptr<FakeSocketManager> manager;
};

TEST_F(LogLineSecrets, NoFormOfTheTokenOrACookieValueInEitherEnginesLines) {
    const auto url = *URL::make("http://127.0.0.1:9");
    std::vector<std::string> lines;
    {
        std::ofstream(kDocuments / "log" / "liveness.txt").close();
        auto params = vivacore::MVLivenessConnectionParams(url, kToken, "liveness");
        params.logToFile = true;
        params.secure = false;
        const auto engine = vivacore::MVLivenessManager::make(params, factory());
        engine->start();
        deliverEvents();
        lines = messages("liveness");
    }
    {
        std::ofstream(kDocuments / "log" / "scan.txt").close();
        auto params = textavia::MVTessalOCRConnectionParams(url, kToken, "scan", textavia::MVOCRService::mrz);
        params.logToFile = true;
        params.secure = false;
        const auto engine = textavia::MVTessalOCRSession::make(params, factory());
        engine->start();
        deliverEvents();
        manager->fakeSocket()->deliver("serverError", json::array({"bad " + kToken}));
        for (auto& line : messages("scan")) lines.push_back(std::move(line));
        engine->abandon();
    }
    const std::string note =
        R"(socketIOClient - onEvent Name:note <redacted> data:["<redacted>", "cookie <redacted>", )"
        R"(["<redacted>": "<redacted>"], "see /x?t=<redacted>", "GET /p/?caseId=c&token=<redacted>&EIO=4 failed"])";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), R"(socketIOClient - onEvent Name:{"t":"<redacted>"} data:[])"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "returnScanExeption:server description:bad <redacted>"), 1);
    for (const auto& secret : {kToken, kCookieValue}) {
        for (const auto& form : formsOf(secret)) {
            for (const auto& line : lines) EXPECT_EQ(line.find(form), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace platform::test
