/*
 * Builds the POST that carries one case's log and sends it through the shared URL session.
 * sendClientLog reads the text file, passes the text to makeClientLogRequest and starts the task.
 * The outcome comes back through onFailure alone, so a success makes no call.
 */
#include "Platform/Net/ClientLogUpload.h"

#include <cctype>

#include "Platform/Base/TextFile.h"
#include "Platform/Net/URLComponents.h"
#include "Platform/Net/URLSession.h"

namespace platform {

std::optional<URLRequest> makeClientLogRequest(const URL& base, bool secure, const std::string& caseId,
                                               const std::optional<std::string>& body) {
    // The identifier is encoded first, and appendingPathComponent keeps those escapes instead of
    // encoding their "%" again.
    URL url = base.appendingPathComponent("/api/v1/session/" + percentEncodePathSegment(caseId) + "/client/log");
    std::string scheme = url.scheme().value_or("");
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (secure && scheme == "http") {  // schemes compare without case
        auto parts = URLComponents::make(url.absoluteString());
        if (!parts) return std::nullopt;
        parts->scheme = "https";
        auto secureURL = parts->url();
        // Never the plain URL instead.
        if (!secureURL) return std::nullopt;
        url = std::move(*secureURL);
    }
    URLRequest request(std::move(url), URLRequest::CachePolicy::useProtocolCachePolicy, 10.0);
    request.httpMethod = "POST";
    request.setValue("application/json", "content-type");
    request.setValue("no-cache", "cache-control");
    if (body) request.httpBody = Data(body->begin(), body->end());
    return request;
}

void sendClientLog(const ClientLogUpload& upload) {
    std::optional<std::string> text;
    // The identifier becomes part of a file path here, so it is checked before the join. A refused
    // identifier leaves `text` unset, just as an unreadable file does.
    if (isSafeFileNameComponent(upload.caseId)) text = readUTF8File(upload.logFolder + "/" + upload.caseId + ".txt");
    if (!text && !upload.sendWithoutFile) return;
    auto request = makeClientLogRequest(upload.base, upload.secure, upload.caseId, text);
    if (!request) {
        if (upload.onFailure) upload.onFailure("sendLogToServer error: " + describe(std::optional<Error>()));
        return;
    }
    // The callback is copied into the handler, because `upload` is the caller's and may be gone
    // when the exchange ends.
    auto task = URLSession::shared().dataTask(
        std::move(*request), [onFailure = upload.onFailure](std::optional<Data> data, std::optional<HTTPURLResponse>,
                                                            std::optional<Error> error) {
            if ((!data || error) && onFailure) onFailure("sendLogToServer error: " + describe(error));
        });
    task->resume();
}

}  // namespace platform
