/*
 * Both constructors pass the URL through one check in their initialiser lists, so a rejected URL
 * throws before any object exists.
 */
#include "Vivacore/Models/MVLivenessConnectionParams.h"

#include "Platform/Base/Error.h"
#include "Platform/Net/URLComponents.h"

namespace vivacore {

namespace {
// Hands back its own argument, so the reference lives only as long as the caller's URL; url_
// copies it at once.
const platform::URL& validated(const platform::URL& url) {
    if (!platform::URLComponents::make(url.absoluteString()) || !url.host()) {
        throw platform::ErrorException(
            platform::Error{"morvanta.liveness.connection.parms", 505, "wrong url format", {}});
    }
    return url;
}
}  // namespace

MVLivenessConnectionParams::MVLivenessConnectionParams(const platform::URL& url, std::string token, std::string caseId)
    : token(std::move(token)), url_(validated(url)), caseId_(std::move(caseId)) {}

// Leaves token as nullopt, whereas an empty string given to the other constructor counts as
// present.
MVLivenessConnectionParams::MVLivenessConnectionParams(const platform::URL& url, std::string caseId)
    : url_(validated(url)), caseId_(std::move(caseId)) {}

}  // namespace vivacore
