#include "Platform/Net/ClientLogUpload.h"

#include "Platform/Base/TextFile.h"
#include "Platform/Net/URLComponents.h"
#include "Platform/Net/URLSession.h"

namespace platform {

URLRequest makeClientLogRequest(const URL& base, bool secure, const std::string& caseId,
                                const std::optional<std::string>& body) {
    URL url = base.appendingPathComponent("/api/v1/session/" + percentEncodePathSegment(caseId) + "/client/log");
    if (secure && url.scheme() == "http") {
        auto parts = URLComponents::make(url.absoluteString());
        parts->scheme = "https";
        url = *parts->url();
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
    if (isSafeFileNameComponent(upload.caseId)) text = readUTF8File(upload.logFolder + "/" + upload.caseId + ".txt");
    if (!text && !upload.sendWithoutFile) return;
    auto task = URLSession::shared().dataTask(
        makeClientLogRequest(upload.base, upload.secure, upload.caseId, text),
        [onFailure = upload.onFailure](std::optional<Data> data, std::optional<HTTPURLResponse>,
                                       std::optional<Error> error) {
            if ((!data || error) && onFailure) onFailure("sendLogToServer error: " + describe(error));
        });
    task->resume();
}

}  // namespace platform
