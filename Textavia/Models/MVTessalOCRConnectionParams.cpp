/*
 * Converts document services to and from their text values and builds connection parameters around
 * a checked URL. Both conversions read one table, so they stay inverse to each other, and both
 * constructors run the same URL check.
 */
#include "Textavia/Models/MVTessalOCRConnectionParams.h"

#include <array>
#include <utility>

#include "Platform/Base/Error.h"
#include "Platform/Net/URLComponents.h"

namespace textavia {

namespace {
// A new service needs an entry and a larger array size here; without the entry rawValue returns an
// empty string for it.
constexpr std::array<std::pair<MVOCRService, const char*>, 4> kRawValues{{
    {MVOCRService::israeliId, "IL_ID"},
    {MVOCRService::israeliDrivingLicense, "IL_DL"},
    {MVOCRService::mrz, "MRZ"},
    {MVOCRService::cardDetector, "GENERAL_CARD_DETECTOR"},
}};

// Hands back its argument so that it can run inside the initializer lists: a throw there means no
// object comes into being.
const platform::URL& validated(const platform::URL& url) {
    if (!platform::URLComponents::make(url.absoluteString()) || !url.host()) {
        throw platform::ErrorException(platform::Error{"morvanta.ocr.connection.parms", 505, "wrong url format", {}});
    }
    return url;
}
}  // namespace

std::string MVTessalOCRConnectionParams::rawValue(MVOCRService service) {
    for (const auto& [s, raw] : kRawValues) {
        if (s == service) return raw;
    }
    return {};
}

std::optional<MVOCRService> MVTessalOCRConnectionParams::serviceFromRawValue(const std::string& raw) {
    for (const auto& [s, text] : kRawValues) {
        if (raw == text) return s;
    }
    return std::nullopt;
}

MVTessalOCRConnectionParams::MVTessalOCRConnectionParams(const platform::URL& url, std::string token,
                                                         std::string caseId, MVOCRService service)
    : token(std::move(token)), service(service), url_(validated(url)), caseId_(std::move(caseId)) {}

// Leaves token without a value, which is not the same as passing an empty string above.
MVTessalOCRConnectionParams::MVTessalOCRConnectionParams(const platform::URL& url, std::string caseId,
                                                         MVOCRService service)
    : service(service), url_(validated(url)), caseId_(std::move(caseId)) {}

}  // namespace textavia
