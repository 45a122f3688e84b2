// The fault matrix: both engines over both transports against the scripted server, with the TCP
// fault proxy between them. Each row is one session with one fault and the calls the engine must
// make to its delegate: exactly one outcome, or none where the session waits for the user. Real
// threads and real time-outs (5 s connect, 3 s start watchdog, 10 s frame acknowledgement); every
// row is its own test, so ctest runs them side by side.
//
// Each row leaves "held" or "not held" in the build folder's fault-matrix/ directory; the summary
// step after the run (FaultMatrixSummary.cpp) prints "fault matrix: N rows run, M held". Run on its
// own, the program prints the same line for the rows it ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/Integration/FaultRig.h"

using nlohmann::json;

namespace platform::test {
namespace {

using Script = std::function<void(FaultRig&)>;
// An expected call ending in "*" matches every call that starts with the text before it; "a|b" matches
// either.
using Expect = std::optional<Calls>;
const Expect kNotForThisEngine = std::nullopt;

struct Fault {
    std::string name;
    Script script;
    Expect liveness;
    Expect scan;
    std::vector<std::string> serverArgs = {};
    Link link = Link::proxy;
    Camera camera = Camera::running;
    // Seconds watched after the script for a late or a second report.
    double settle = 1.0;
    // Where long-polling ends otherwise than WebSocket.
    Expect livenessPolling = std::nullopt;
    Expect scanPolling = std::nullopt;
    Driver driver = Driver::engine;
    // Rows over polling upgraded to WebSocket (the scan engine only) instead of the two forced ones.
    bool upgrade = false;
};

struct Row {
    std::string name;
    EngineKind engine;
    Transport transport;
    const Fault* fault;
    Calls expected;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

bool matchesOne(const std::string& got, const std::string& want) {
    if (const auto bar = want.find('|'); bar != std::string::npos) {
        return matchesOne(got, want.substr(0, bar)) || matchesOne(got, want.substr(bar + 1));
    }
    if (!want.empty() && want.back() == '*') return got.rfind(want.substr(0, want.size() - 1), 0) == 0;
    return got == want;
}

bool matches(const Calls& got, const Calls& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        if (!matchesOne(got[i], want[i])) return false;
    }
    return true;
}

std::string joined(const Calls& calls) {
    std::string out = "{";
    for (const auto& c : calls) out += (out.size() > 1 ? ", \"" : "\"") + c + "\"";
    return out + "}";
}

json bytes(int n) { return json{{"$bytes", n}}; }
json nest(int depth) { return json{{"$nest", depth}}; }
json utf16(std::vector<int> units) { return json{{"$utf16", units}}; }
std::string huge(size_t n) { return std::string(n, 'x'); }

// ---- Scripts ------------------------------------------------------------------------------------

// Connected, then `then`.
Script connected(Script then = {}) {
    return [then](FaultRig& r) {
        r.start();
        ASSERT_TRUE(r.waitServerEvent("connection"));
        if (then) then(r);
    };
}
// The session is open and frames flow, then `then`.
Script streaming(Script then = {}) {
    return connected([then](FaultRig& r) {
        ASSERT_TRUE(r.open());
        if (then) then(r);
    });
}
Script watch(double seconds) {
    return [seconds](FaultRig& r) { r.pump(seconds); };
}
Script seq(Script a, Script b) {
    return [a, b](FaultRig& r) {
        a(r);
        if (!::testing::Test::HasFatalFailure()) b(r);
    };
}
Script succeed() {
    return [](FaultRig& r) { r.succeed(); };
}
Script waitOutcome(double seconds) {
    return [seconds](FaultRig& r) { r.pumpUntil([&] { return !r.outcomes().empty(); }, seconds); };
}
// The scan engine's two missed acknowledgements take 20 s; the liveness engine has no time-out of its
// own once connected, and 6 s (past the connect time-out) shows that it waits.
Script waitOutcomeOrAcknowledgements() {
    return [](FaultRig& r) { r.pumpUntil([&] { return !r.outcomes().empty(); }, r.liveness() ? 6 : 25); };
}
// The server sends `event` with `args` (once the session is open), then its success.
Script malformed(std::string event, json args) {
    return streaming([event, args](FaultRig& r) {
        r.emit(event, args);
        r.pump(0.2);
        r.succeed();
    });
}
// The same, written as one raw packet (for events the server's library refuses to send, "error").
Script rawThenSucceed(std::string packet) {
    return streaming([packet](FaultRig& r) {
        r.raw(packet);
        r.pump(0.2);
        r.succeed();
    });
}
Script proxy(json command) {
    return [command](FaultRig& r) { r.proxyCommand(command); };
}
Script server(json command) {
    return [command](FaultRig& r) { r.serverCommand(command); };
}

const std::string kNotDictionary =
    "exception server onEvent(name:finalFrameResponse,dataArray:), dataArray[0] is not Dictionary<String, Any>";
const std::string kReplacement = "\xEF\xBF\xBD";

// ---- The faults ---------------------------------------------------------------------------------

std::vector<Fault> makeFaults() {
    std::vector<Fault> f;
    // Server silence and the engines' own clocks.
    f.push_back({"SilentBeforeOnInitLibrary", connected(watch(6)), Calls{}, Calls{}});
    f.push_back({"SilentAfterOnInitLibraryNoAcknowledgements",
                 streaming(waitOutcomeOrAcknowledgements()),
                 Calls{},
                 Calls{"start", "exception connection frameRequest timeout"},
                 {"--ack", "none"}});
    f.push_back({"LensNeverSettlesAfterOnInitLibrary",
                 connected([](FaultRig& r) {
                     r.emit("onInitLibrary");
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 6);
                 }),
                 Calls{},
                 Calls{"start", "exception camera Buffer timeout"},
                 {},
                 Link::proxy,
                 Camera::neverSettles});
    f.push_back({"ServerNeverAnswersConnect",
                 [](FaultRig& r) {
                     r.start();
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 8);
                 },
                 Calls{"exception connection"},
                 Calls{"exception connection socket connect timeout"},
                 {"--connect", "never"}});
    // Acknowledgements.
    f.push_back({"AcknowledgementsLate",
                 streaming([](FaultRig& r) {
                     int frames = 0;
                     r.waitServer([&](const json& j) { return j.value("event", "") == "frame" && ++frames == 3; }, 15);
                     EXPECT_EQ(frames, 3);
                     r.succeed();
                 }),
                 Calls{"succeeded none"},
                 Calls{"start", "succeeded {}"},
                 {"--ack", "late:1500"}});
    f.push_back({"AcknowledgementsTwiceAndUnknown", streaming([](FaultRig& r) {
                     for (const char* p : {"30[]", "30[]", "3999[]", "3[]"}) r.raw(p);
                     r.pump(0.5);
                     r.succeed();
                 }),
                 Calls{"succeeded none"}, Calls{"start", "succeeded {}"}});
    f.push_back({"CancelNeverAcknowledged",
                 streaming([](FaultRig& r) {
                     r.cancel();
                     EXPECT_TRUE(r.waitMessage("report_failure", 5));
                     EXPECT_TRUE(r.waitServerEvent("disconnect", 5)) << "torn down 0.5 s after the report";
                 }),
                 Calls{"canceled"},
                 Calls{"start", "canceled"},
                 {"--ack", "none"}});
    f.push_back({"CancelAcknowledgedLateAfterTheTeardown",
                 streaming([](FaultRig& r) {
                     r.cancel();
                     r.pump(2);
                 }),
                 Calls{"canceled"},
                 Calls{"start", "canceled"},
                 {"--ack", "late:1000"}});
    // Outcomes that meet: still one report.
    f.push_back({"SuccessTwiceThenServerErrorAndCompletion", streaming([](FaultRig& r) {
                     r.succeed();
                     r.succeed();
                     r.emit("serverError", json::array({"late"}));
                     r.emit("process_completed");
                     r.emit("timeout");
                 }),
                 Calls{"succeeded none"}, Calls{"start", "succeeded {}"}});
    f.push_back({"CancelRacingTheServersSuccess", streaming([](FaultRig& r) {
                     r.succeed();  // on its way while the user taps back
                     r.cancel();
                     r.pump(1);
                 }),
                 Calls{"canceled|succeeded none"}, Calls{"start", "canceled|succeeded {}"}});
    f.push_back({"OnInitLibraryAgainMidStream", streaming([](FaultRig& r) {
                     r.emit("onInitLibrary");
                     r.pump(4);  // past the start watchdog of the second opening
                     r.succeed();
                 }),
                 Calls{"succeeded none"}, Calls{"start", "start", "succeeded {}"}});
    // The connection goes.
    f.push_back({"ServerDisconnectsBeforeOnInitLibrary", connected(seq(server({{"cmd", "disconnect"}}), watch(6))),
                 Calls{}, Calls{}});
    f.push_back({"ServerDisconnectsMidStream", streaming(seq(server({{"cmd", "disconnect"}}), waitOutcome(6))),
                 Calls{"exception connection Tried emitting when not connected"},
                 Calls{"start", "exception connection Tried emitting when not connected"}});
    // The frame's acknowledgement is still due when the server disconnects: it is released, and the
    // session ends as it does when none was due (not later, not twice, and not as a missed one).
    f.push_back({"ServerDisconnectsWithAnAcknowledgementDue",
                 streaming(seq(server({{"cmd", "disconnect"}}), waitOutcome(6))),
                 Calls{"exception connection Tried emitting when not connected"},
                 Calls{"start", "exception connection Tried emitting when not connected"},
                 {"--ack", "none"}});
    // The server disconnects the socket, or closes the connection, as the WebSocket upgrade probe
    // arrives.
    for (const char* mode : {"disconnect", "close"}) {
        Fault upgrade{std::string("ServerEndsTheSessionAtTheUpgradeProbe_") + mode,
                      connected(watch(4)),
                      kNotForThisEngine,
                      Calls{},
                      {"--onProbe", mode}};
        upgrade.upgrade = true;
        f.push_back(upgrade);
    }
    // Every loss of the transport raises the client's "error", which ends either session at once.
    // Over long-polling a cut that falls between two requests goes unseen (see the next row): a second
    // cut a moment later finds the next request in flight.
    f.push_back({"ConnectionCutBeforeOnInitLibrary", connected([](FaultRig& r) {
                     r.proxyCommand({{"cmd", "cut"}});
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 0.5);
                     if (r.outcomes().empty()) r.proxyCommand({{"cmd", "cut"}});
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 6);
                 }),
                 Calls{"exception connection*"}, Calls{"exception connection*"}});
    // Over long-polling a cut that falls between two requests goes unseen: the client opens the
    // kept-alive connection again and the session goes on, as the server's success then shows.
    f.push_back({"ConnectionCutMidStream",
                 streaming([](FaultRig& r) {
                     r.proxyCommand({{"cmd", "cut"}});
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 12);
                     if (r.outcomes().empty()) r.succeed();
                 }),
                 Calls{"exception connection*"},
                 Calls{"start", "exception connection*"},
                 {},
                 Link::proxy,
                 Camera::running,
                 1.0,
                 Calls{"exception connection*|succeeded none"},
                 Calls{"start", "exception connection*|succeeded {}"}});
    // A restarted server is there again when the client would reconnect; the session has ended by then
    // and the client does not come back.
    for (const auto& [name, open] :
         {std::pair{"ServerRestartsBeforeOnInitLibrary", false}, std::pair{"ServerRestartsMidStream", true}}) {
        f.push_back({name, (open ? streaming : connected)([](FaultRig& r) {
                         r.restartServer(0.5);
                         r.pumpUntil([&] { return !r.outcomes().empty(); }, 10);
                         EXPECT_FALSE(r.waitServerEvent("connection", 2)) << "a torn-down session stays away";
                     }),
                     Calls{"exception connection*"},
                     open ? Calls{"start", "exception connection*"} : Calls{"exception connection*"}});
    }
    f.push_back({"ConnectError",
                 [](FaultRig& r) {
                     r.start();
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 8);
                 },
                 Calls{"exception connection*"},
                 Calls{"exception connection*"},
                 {"--connect", "reject:not welcome"}});
    // The proxy's faults.
    f.push_back({"StalledBeforeConnect",
                 seq(proxy({{"cmd", "stall"}}),
                     [](FaultRig& r) {
                         r.start();
                         r.pumpUntil([&] { return !r.outcomes().empty(); }, 8);
                     }),
                 Calls{"exception connection"}, Calls{"exception connection socket connect timeout"}});
    // A stalled WebSocket keeps the liveness session waiting (no acknowledgement, no time-out) and ends
    // the scan session at its second missed acknowledgement; over long-polling the server closes the
    // idle request connection after its 5-second keep-alive and the client's "error" ends both.
    f.push_back({"StalledMidStream",
                 streaming(seq(proxy({{"cmd", "stall"}}), waitOutcomeOrAcknowledgements())),
                 Calls{},
                 Calls{"start", "exception connection frameRequest timeout"},
                 {},
                 Link::proxy,
                 Camera::running,
                 1.0,
                 Calls{"exception connection*"},
                 Calls{"start", "exception connection*"}});
    f.push_back({"StalledMidStreamThenResumed", streaming([](FaultRig& r) {
                     r.proxyCommand({{"cmd", "stall"}});
                     r.pump(2);
                     r.proxyCommand({{"cmd", "resume"}});
                     r.pump(0.5);
                     r.succeed();
                 }),
                 Calls{"succeeded none"}, Calls{"start", "succeeded {}"}});
    f.push_back({"DelayedBothWays",
                 seq(proxy({{"cmd", "delay"}, {"ms", 150}}), streaming(succeed())),
                 Calls{"succeeded none"},
                 Calls{"start", "succeeded {}"},
                 {},
                 Link::proxy,
                 Camera::running,
                 2.0});
    f.push_back({"ResponseCarryingOnInitLibraryLost", connected([](FaultRig& r) {
                     r.proxyCommand({{"cmd", "dropResponse"}, {"method", "GET"}, {"contains", "onInitLibrary"}});
                     r.emit("onInitLibrary");
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 6);
                 }),
                 Calls{"exception connection*"}, Calls{"exception connection*"}});
    f.push_back({"TruncatedPacketMidStream", streaming([](FaultRig& r) {
                     r.proxyCommand({{"cmd", "truncate"}, {"bytes", 500}});
                     r.emit("onFaceImage", json::array({huge(100000)}));
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 15);
                 }),
                 Calls{"exception connection*"}, Calls{"start", "exception connection*"}});
    f.push_back({"ConnectionRefused",
                 [](FaultRig& r) {
                     r.start();
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 8);
                 },
                 Calls{"exception connection*"},
                 Calls{"exception connection*"},
                 {},
                 Link::refused});
    // TLS.
    f.push_back({"TlsTrustedCertificate",
                 streaming(succeed()),
                 Calls{"succeeded none"},
                 Calls{"start", "succeeded {}"},
                 {},
                 Link::tlsTrusted});
    for (const auto& [name, link] : {std::pair{"TlsUntrustedCertificate", Link::tlsUntrusted},
                                     std::pair{"TlsCertificateForAnotherHost", Link::tlsWrongHost},
                                     std::pair{"TlsToAPlainServer", Link::tlsToPlainServer}}) {
        f.push_back({name,
                     [](FaultRig& r) {
                         r.start();
                         r.pumpUntil([&] { return !r.outcomes().empty(); }, 8);
                     },
                     Calls{"exception connection*"},
                     Calls{"exception connection*"},
                     {},
                     link});
    }
    // The host dismisses the screen at each stage; nothing reaches it afterwards, whatever the server
    // still sends.
    f.push_back({"DismissedBeforeConnect",
                 [](FaultRig& r) {
                     r.start();
                     r.dismiss();
                     r.pump(6);
                 },
                 Calls{},
                 Calls{},
                 {"--connect", "never"}});
    f.push_back(
        {"DismissedAfterConnect", connected(seq([](FaultRig& r) { r.dismiss(); }, watch(1))), Calls{}, Calls{}});
    f.push_back(
        {"DismissedMidStream", streaming(seq([](FaultRig& r) { r.dismiss(); }, watch(1))), Calls{}, Calls{"start"}});
    f.push_back({"DismissedWhileTheCancelIsUnacknowledged",
                 streaming([](FaultRig& r) {
                     r.cancel();
                     r.pump(0.05);
                     r.dismiss();
                     r.pump(1);
                 }),
                 Calls{"canceled"},
                 Calls{"start", "canceled"},
                 {"--ack", "none"}});
    f.push_back({"DismissedAtTheOutcome", streaming([](FaultRig& r) {
                     r.succeed();
                     r.pumpUntil([&] { return !r.outcomes().empty(); }, 5);
                     r.dismiss();
                     r.pump(0.5);
                 }),
                 Calls{"succeeded none"}, Calls{"start", "succeeded {}"}});

    // The same through the screens: the host hears at most one outcome, none after dismissing the
    // screen before one, and a host call already under way is still made.
    auto screen = [&f](std::string name, Script script, Calls liveness, Calls scan,
                       std::vector<std::string> args = {}) {
        Fault fault{"Screen" + name, std::move(script), std::move(liveness), std::move(scan), std::move(args)};
        fault.driver = Driver::screen;
        f.push_back(std::move(fault));
    };
    screen("DismissedBeforeConnect",
           [](FaultRig& r) {
               r.start();
               r.dismiss();
               r.pump(6);
           },
           Calls{}, Calls{}, {"--connect", "never"});
    screen("DismissedAfterConnect", connected(seq([](FaultRig& r) { r.dismiss(); }, watch(1))), Calls{}, Calls{});
    screen("DismissedMidStream", streaming(seq([](FaultRig& r) { r.dismiss(); }, watch(1))), Calls{}, Calls{});
    // The engine reaches its screen weakly: a screen let go in the turn of the tap hears nothing more.
    screen("BackTappedThenDismissedAndReleasedAtOnce", streaming([](FaultRig& r) {
               r.cancel();
               r.dismiss();
               r.pump(1.5);
           }),
           Calls{}, Calls{}, {"--ack", "none"});
    screen("BackTappedThenDismissed", streaming([](FaultRig& r) {
               r.cancel();
               r.dismiss(false);
               r.pump(1.5);
           }),
           Calls{"aborted userCanceled"}, Calls{"aborted userCanceled"}, {"--ack", "none"});
    // Nothing reaches a host after its screen is gone: a liveness screen let go during its 1-second success
    // sequence ends silently; the scan screen reports its result at once, before the dismissal.
    screen("DismissedWhileTheSuccessIsOnItsWay", streaming([](FaultRig& r) {
               r.succeed();
               r.pumpUntil([&] { return false; }, 0.3);
               r.dismiss();
               r.pump(2);
           }),
           Calls{}, Calls{"succeeded {}"});
    screen("DismissedAtTheOutcome", streaming([](FaultRig& r) {
               r.succeed();
               r.pumpUntil([&] { return !r.outcomes().empty(); }, 5);
               r.dismiss();
               r.pump(0.5);
           }),
           Calls{"completed"}, Calls{"succeeded {}"});
    screen("ServerNeverAnswersConnect",
           [](FaultRig& r) {
               r.start();
               r.pumpUntil([&] { return !r.outcomes().empty(); }, 8);
           },
           Calls{"aborted connectionError"}, Calls{"aborted connectionError socket connect timeout"},
           {"--connect", "never"});
    screen("ServerErrorMidStream", malformed("serverError", json::array({{{"message", "boom"}}})),
           Calls{"aborted serverError boom"}, Calls{"aborted serverError"});

    // Malformed items, liveness: each is one console line and nothing else; the server's success
    // still ends the session once. A face image that does not decode leaves none.
    const std::vector<std::pair<std::string, json>> livenessItems = {
        {"OnFaceImageNoItem", json::array()},
        {"OnFaceImageNumber", json::array({123})},
        {"OnFaceImageBinary", json::array({bytes(64)})},
        {"OnFaceImageObject", json::array({json::object()})},
        {"OnFaceImageHugeText", json::array({huge(2000000)})},
        {"OnFaceImageDeepNesting", json::array({nest(150)})},
        {"OnFaceImageLoneSurrogate", json::array({utf16({0xd800, 0x41})})},
        {"OnTargetUpdateNoItem", json::array()},
        {"OnTargetUpdateText", json::array({"0"})},
        {"OnTargetUpdateDirectionText",
         json::array({{{"direction", "0"}, {"directionProgress", 0}, {"waitProgress", 0}}})},
        {"OnTargetUpdateProgressMissing", json::array({{{"direction", 1}, {"waitProgress", 0}}})},
        {"OnTargetUpdateDirectionHuge",
         json::array({{{"direction", 1e30}, {"directionProgress", 0}, {"waitProgress", 0}}})},
        {"OnTargetUpdateDirectionOutOfRange",
         json::array({{{"direction", 5}, {"directionProgress", 0}, {"waitProgress", 0}}})},
        {"OnTargetUpdateBinary", json::array({bytes(16)})},
        {"StatusNoItem", json::array()},
        {"StatusText", json::array({"0"})},
        {"StatusFraction", json::array({0.5})},
        {"StatusNull", json::array({nullptr})},
        {"StatusList", json::array({json::array({0})})},
        {"StatusBinary", json::array({bytes(4)})},
        {"StatusHugeNumber", json::array({1e300})},
        {"StatusHugeText", json::array({huge(1000000)})},
        {"OnPassiveCheckProgressNoItem", json::array()},
        {"OnPassiveCheckProgressText", json::array({"0.5"})},
        {"OnPassiveCheckProgressBinary", json::array({bytes(8)})},
        {"OnPassiveCheckProgressDeepNesting", json::array({nest(150)})},
    };
    for (const auto& [name, args] : livenessItems) {
        const std::string event = name.rfind("OnFaceImage", 0) == 0      ? "onFaceImage"
                                  : name.rfind("OnTargetUpdate", 0) == 0 ? "onTargetUpdate"
                                  : name.rfind("Status", 0) == 0         ? "status"
                                                                         : "onPassiveCheckProgress";
        f.push_back({"Liveness" + name, malformed(event, args), Calls{"succeeded none"}, kNotForThisEngine});
    }
    // "serverError" and "error" end the session whatever their items; only a text is passed on.
    const std::vector<std::tuple<std::string, json, std::string>> livenessEnds = {
        {"ServerErrorNoItem", json::array(), "exception server"},
        {"ServerErrorText", json::array({"boom"}), "exception server"},
        {"ServerErrorMessageNumber", json::array({{{"message", 5}}}), "exception server"},
        {"ServerErrorMessageHuge", json::array({{{"message", huge(1000000)}}}), "exception server <1000000 chars>"},
        {"ServerErrorMessageLoneSurrogate", json::array({{{"message", utf16({0x61, 0xdc00})}}}),
         "exception server a" + kReplacement},
        {"ServerErrorBinary", json::array({bytes(32)}), "exception server"},
        {"ServerErrorDeepNesting", json::array({nest(150)}), "exception server"},
    };
    for (const auto& [name, args, outcome] : livenessEnds) {
        f.push_back({"Liveness" + name, malformed("serverError", args), Calls{outcome}, kNotForThisEngine});
    }
    for (const auto& [name, packet, outcome] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"ErrorNoItem", "2[\"error\"]", "exception connection"},
             {"ErrorNumber", "2[\"error\",5]", "exception connection"},
             {"ErrorText", "2[\"error\",\"boom\"]", "exception connection boom"},
             {"ErrorObject", "2[\"error\",{\"message\":\"boom\"}]", "exception connection"},
         }) {
        f.push_back({"Liveness" + name, rawThenSucceed(packet), Calls{outcome}, kNotForThisEngine});
        f.push_back({"Scan" + name, rawThenSucceed(packet), kNotForThisEngine, Calls{"start", outcome}});
    }

    // Malformed items, scan: a result that is no dictionary is a server failure; a time-out passes
    // its dictionary on or none.
    const std::vector<std::tuple<std::string, std::string, json, std::string>> scanItems = {
        {"FinalFrameResponseNoItem", "finalFrameResponse", json::array(), kNotDictionary},
        {"FinalFrameResponseList", "finalFrameResponse", json::array({json::array()}), kNotDictionary},
        {"FinalFrameResponseText", "finalFrameResponse", json::array({"ok"}), kNotDictionary},
        {"FinalFrameResponseNumber", "finalFrameResponse", json::array({5}), kNotDictionary},
        {"FinalFrameResponseBinary", "finalFrameResponse", json::array({bytes(32)}), kNotDictionary},
        {"FinalFrameResponseDeepNesting", "finalFrameResponse", json::array({nest(150)}), kNotDictionary},
        {"FinalFrameResponseHugeText", "finalFrameResponse", json::array({{{"t", huge(1000000)}}}), "succeeded <*"},
        {"FinalFrameResponseLoneSurrogateKey", "finalFrameResponse", json::array({{{"k", utf16({0xd800})}}}),
         "succeeded {\"k\":\"" + kReplacement + "\"}"},
        {"TimeoutNoItem", "timeout", json::array(), "timeout none"},
        {"TimeoutText", "timeout", json::array({"late"}), "timeout none"},
        {"TimeoutBinary", "timeout", json::array({bytes(8)}), "timeout none"},
        {"TimeoutNested", "timeout", json::array({{{"a", nest(20)}}}),
         "timeout {\"a\":" + std::string(20, '[') + std::string(20, ']') + "}"},
        {"ServerErrorNoItem", "serverError", json::array(), "exception server"},
        {"ServerErrorObject", "serverError", json::array({json::object()}), "exception server"},
        {"ServerErrorHugeText", "serverError", json::array({huge(1000000)}), "exception server <1000000 chars>"},
        {"ServerErrorBinary", "serverError", json::array({bytes(8)}), "exception server"},
        {"ServerErrorLoneSurrogate", "serverError", json::array({utf16({0xdbff})}), "exception server " + kReplacement},
    };
    for (const auto& [name, event, args, outcome] : scanItems) {
        f.push_back({"Scan" + name, malformed(event, args), kNotForThisEngine, Calls{"start", outcome}});
    }
    // Nesting past the client's limit: the client refuses the packet and says why with an "error",
    // which ends either session as every client error does (the success after it comes too late).
    f.push_back({"NestingPastTheLimit", streaming([](FaultRig& r) {
                     constexpr int kDeep = 100000;
                     r.raw("2[\"serverError\"," + std::string(kDeep, '[') + std::string(kDeep, ']') + "]");
                     r.pump(0.3);
                     r.succeed();
                 }),
                 Calls{"exception connection Dropped a packet nested deeper than 256 levels"},
                 Calls{"start", "exception connection Dropped a packet nested deeper than 256 levels"}});
    return f;
}

const std::vector<Fault>& faults() {
    static const std::vector<Fault> all = makeFaults();
    return all;
}

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const auto& fault : faults()) {
        for (EngineKind engine : {EngineKind::liveness, EngineKind::scan}) {
            const bool live = engine == EngineKind::liveness;
            if (!(live ? fault.liveness : fault.scan)) continue;
            const auto transports = fault.upgrade ? std::vector<Transport>{Transport::upgrade}
                                                  : std::vector<Transport>{Transport::websocket, Transport::polling};
            for (Transport t : transports) {
                const Expect& polling = live ? fault.livenessPolling : fault.scanPolling;
                const Expect& want =
                    t == Transport::polling && polling ? polling : (live ? fault.liveness : fault.scan);
                const char* path = t == Transport::websocket ? "websocket_"
                                   : t == Transport::polling ? "polling_"
                                                             : "upgrade_";
                out.push_back({std::string(engine == EngineKind::liveness ? "liveness_" : "scan_") + path + fault.name,
                               engine, t, &fault, *want});
            }
        }
    }
    return out;
}

// ---- Running and counting -----------------------------------------------------------------------

struct Tally {
    int run = 0;
    int held = 0;
};
Tally& tally() {
    static Tally t;
    return t;
}

class SummaryLine : public ::testing::Environment {
  public:
    void TearDown() override {
        if (tally().run == 0) return;
        std::printf("fault matrix: %d rows run, %d held\n", tally().run, tally().held);
    }
};
const auto* const kSummary = ::testing::AddGlobalTestEnvironment(new SummaryLine);

std::filesystem::path resultsDir() {
    const std::filesystem::path dir = std::filesystem::path(MV_BINARY_DIR) / "fault-matrix";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

void recordRow(const std::string& name, bool held, bool finished) {
    if (finished) {
        ++tally().run;
        tally().held += held;
    }
    std::ofstream(resultsDir() / name) << (held ? "held\n" : "not held\n");
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, Row) {
    const Row& row = GetParam();
    recordRow(row.name, false, false);  // a row that dies on the way is counted as run, not held
    bool held = false;
    {
        FaultRig::Setup setup;
        setup.engine = row.engine;
        setup.transport = row.transport;
        setup.link = row.fault->link;
        setup.camera = row.fault->camera;
        setup.serverArgs = row.fault->serverArgs;
        setup.driver = row.fault->driver;
        FaultRig rig(setup);
        if (!HasFailure()) {
            row.fault->script(rig);
            // A loaded machine (sanitizers, parallel rows) may be slow to deliver: wait for the
            // expected outcomes first, then watch for a late or a second one.
            const auto want = std::count_if(row.expected.begin(), row.expected.end(), CallRecord::isOutcome);
            rig.pumpUntil([&] { return static_cast<long>(rig.outcomes().size()) >= want; }, 20);
            rig.pump(row.fault->settle);
            const Calls got = rig.calls();
            EXPECT_TRUE(matches(got, row.expected))
                << "calls " << joined(got) << ", expected " << joined(row.expected) << "\n"
                << rig.serverTrace();
        }
        held = !HasFailure();
    }
    recordRow(row.name, held && !HasFailure(), true);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace platform::test
