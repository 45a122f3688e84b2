// The connection records of both deliverables validate their URL alike; they differ in the error
// domain and in the document service.
#include <gtest/gtest.h>

#include <unordered_set>

#include "Platform/Base/Error.h"
#include "Textavia/Manager/MVTessalOCRExceptiom.h"
#include "Textavia/Models/MVOCRAbortReason.h"
#include "Textavia/Models/MVTessalOCRConnectionParams.h"
#include "Vivacore/Models/MVLivenessAbortReason.h"
#include "Vivacore/Models/MVLivenessConnectionParams.h"

using platform::URL;
using textavia::MVOCRService;
using textavia::MVTessalOCRConnectionParams;
using vivacore::MVLivenessConnectionParams;

namespace {

// The flag says whether the connection records take the URL, not whether the text parses: every
// row of the table must give a URL.
struct UrlCase {
    const char* text;
    bool accepted;
};

// The rfind at position 0 is a test for the prefix. A file row loses its first five characters and
// goes in as a path: "file:/tmp/x" becomes "/tmp/x".
std::optional<URL> urlOf(const UrlCase& c) {
    if (std::string(c.text).rfind("file:", 0) == 0) return URL::fileURL(std::string(c.text).substr(5));
    return URL::make(c.text);
}

// Acceptance hangs on the host alone. The ftp row passes since the scheme is not checked, and the
// IPv6 row since [::1] is a host; the rejected rows parse but have none.
const UrlCase kUrls[] = {
    {"https://verify.example.com", true},
    {"https://verify.example.com/api/v2/?x=1#f", true},
    {"wss://10.0.0.7:8443", true},
    {"ftp://any-scheme.example", true},
    {"http://[::1]:3000/path", true},
    {"just/a/relative/path", false},  // no base, so no host
    {"file:/tmp/x", false},           // a file URL has no host
    {"mailto:someone@example.com", false},
};

// Takes a callable because the error comes out of a constructor, which has to run inside the try
// block. ADD_FAILURE records a failure without throwing, so the handler below does not swallow it;
// an exception of another type passes through and fails the test.
void expectWrongUrl(const std::function<void()>& make, const std::string& domain) {
    try {
        make();
        ADD_FAILURE() << "no error thrown";
    } catch (const platform::ErrorException& e) {
        EXPECT_EQ(e.error().domain, domain);
        EXPECT_EQ(e.error().code, 505);
        EXPECT_EQ(e.error().localizedDescription, "wrong url format");
    }
}

}  // namespace

TEST(ConnectionParams, UrlTableThroughEveryInitializer) {
    for (const auto& c : kUrls) {
        // Names the URL in each failure message, including those raised inside expectWrongUrl,
        // which would otherwise not tell the row.
        SCOPED_TRACE(c.text);
        const auto url = urlOf(c);
        // Separates the two stages: a row that does not parse is a mistake in the table, not a
        // rejection by the records, and *url below needs a value.
        ASSERT_TRUE(url.has_value());
        if (c.accepted) {
            MVLivenessConnectionParams a(*url, "case-7");
            MVLivenessConnectionParams b(*url, "tok", "case-7");
            MVTessalOCRConnectionParams d(*url, "case-7", MVOCRService::mrz);
            MVTessalOCRConnectionParams e(*url, "tok", "case-7", MVOCRService::cardDetector);
            EXPECT_EQ(a.getCaseId(), "case-7");
            EXPECT_EQ(b.token, "tok");
            EXPECT_EQ(d.service, MVOCRService::mrz);
            EXPECT_EQ(e.service, MVOCRService::cardDetector);
        } else {
            // The error domain is the only part that differs between the two deliverables;
            // expectWrongUrl holds the shared code 505 and text.
            const std::string live = "morvanta.liveness.connection.parms", ocr = "morvanta.ocr.connection.parms";
            expectWrongUrl([&] { MVLivenessConnectionParams(*url, "c"); }, live);
            expectWrongUrl([&] { MVLivenessConnectionParams(*url, "t", "c"); }, live);
            expectWrongUrl([&] { MVTessalOCRConnectionParams(*url, "c", MVOCRService::israeliId); }, ocr);
            expectWrongUrl([&] { MVTessalOCRConnectionParams(*url, "t", "c", MVOCRService::israeliId); }, ocr);
        }
    }
    // Text that is no URL at all never becomes one, so it never reaches the records.
    EXPECT_FALSE(URL::make("http://exa mple.com").has_value());
}

TEST(ConnectionParams, DefaultsTokensAndCaseIdentifiers) {
    const auto url = *URL::make("https://verify.example.com");
    // An empty case identifier is accepted. The form without a token leaves it absent, which is
    // not the same as the empty token passed below.
    MVLivenessConnectionParams live(url, "");
    EXPECT_EQ(live.getCaseId(), "");
    EXPECT_FALSE(live.token.has_value());
    EXPECT_TRUE(live.secure);
    EXPECT_FALSE(live.forcePolling);
    EXPECT_FALSE(live.devMode);
    EXPECT_FALSE(live.logToFile);

    // The case identifier comes back exactly as given: the record neither trims the outer blanks
    // nor escapes the slash.
    MVTessalOCRConnectionParams ocr(url, "", " odd case/id ", MVOCRService::israeliDrivingLicense);
    EXPECT_EQ(ocr.token, std::optional<std::string>(""));  // an empty token is present, and sent
    EXPECT_EQ(ocr.getCaseId(), " odd case/id ");
    EXPECT_TRUE(ocr.secure);
    EXPECT_FALSE(ocr.forcePolling);
    EXPECT_FALSE(ocr.devMode);
    EXPECT_FALSE(ocr.logToFile);
    EXPECT_FALSE(ocr.socketIOClientConfiguration.has_value());

    // A value: a copy does not follow later changes.
    MVLivenessConnectionParams copy = live;
    // The copy was taken while devMode was false and must keep that value.
    live.devMode = true;
    EXPECT_FALSE(copy.devMode);
}

TEST(OCRService, RawValues) {
    using P = MVTessalOCRConnectionParams;
    const std::pair<MVOCRService, const char*> table[] = {{MVOCRService::israeliId, "IL_ID"},
                                                          {MVOCRService::israeliDrivingLicense, "IL_DL"},
                                                          {MVOCRService::mrz, "MRZ"},
                                                          {MVOCRService::cardDetector, "GENERAL_CARD_DETECTOR"}};
    // Checks both directions for each pair, so a raw value changed on one side only is caught.
    for (const auto& [service, raw] : table) {
        EXPECT_EQ(P::rawValue(service), raw);
        EXPECT_EQ(P::serviceFromRawValue(raw), service);
    }
    // Matching is exact: another case, a trailing blank, the empty text and a mere beginning of a
    // raw value all give no service instead of a nearest match.
    for (const char* bad : {"mrz", "IL_ID ", "", "GENERAL_CARD"}) EXPECT_EQ(P::serviceFromRawValue(bad), std::nullopt);
}

TEST(AbortReasons, DescriptionsEqualityAndHashing) {
    using L = vivacore::MVLivenessAbortReason;
    const std::vector<std::pair<L, const char*>> live = {
        {L::userCanceled, "userCanceled"},       {L::livenessFailed, "livenessFailed"},
        {L::livenessTimeout, "livenessTimeout"}, {L::cannotOpenCamera, "cannotOpenCamera"},
        {L::appGoesToBackground, "appGoesToBackground"}, {L::serverError, "serverError"},
        {L::connectionError, "connectionError"}};
    std::unordered_set<L> liveSet;
    for (size_t i = 0; i < live.size(); ++i) {
        // The row index doubles as the expected number, so the rows must stay in enum order. The
        // two enums number their cases separately: appGoesToBackground is 4 here but 1 in the OCR
        // enum.
        EXPECT_EQ(static_cast<size_t>(live[i].first), i);  // declaration order
        EXPECT_EQ(vivacore::description(live[i].first), live[i].second);
        // Inserted twice on purpose: 14 insertions must leave 7 keys. A larger set would mean that
        // equal cases differ, a smaller one that two cases count as equal.
        liveSet.insert(live[i].first);
        liveSet.insert(live[i].first);
    }
    EXPECT_EQ(liveSet.size(), live.size());

    using O = textavia::MVOCRAbortReason;
    const std::vector<std::pair<O, const char*>> ocr = {
        {O::userCanceled, "userCanceled"}, {O::appGoesToBackground, "appGoesToBackground"},
        {O::cannotOpenCamera, "cannotOpenCamera"}, {O::serverError, "serverError"},
        {O::connectionError, "connectionError"}, {O::sessionTimeout, "sessionTimeout"}};
    // Hashable: each case is its own key, and equal cases are one key.
    std::unordered_set<O> ocrSet;
    for (size_t i = 0; i < ocr.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(ocr[i].first), i);
        // These descriptions are compared as exact text, so renaming a case without its
        // description, or the reverse, fails here.
        EXPECT_EQ(textavia::description(ocr[i].first), ocr[i].second);
        ocrSet.insert(ocr[i].first);
        ocrSet.insert(ocr[i].first);
    }
    EXPECT_EQ(ocrSet.size(), ocr.size());
    EXPECT_EQ(textavia::description(textavia::MVTessalOCRExceptiom::camera), "camera");
}
