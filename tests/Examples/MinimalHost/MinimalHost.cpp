// The smallest host of both libraries, built against their installed packages: it makes each
// library's connection parameters, sees a URL without a host refused and puts a cookie of its own
// into the storage the sessions send from.
#include <Platform/Base/Error.h>
#include <Platform/Net/HTTPCookie.h>
#include <Platform/Net/HTTPCookieStorage.h>
#include <Textavia/Models/MVTessalOCRConnectionParams.h>
#include <Textavia/Textavia.h>
#include <Vivacore/Models/MVLivenessConnectionParams.h>
#include <Vivacore/Vivacore.h>

#include <iostream>

int main() {
    const auto url = platform::URL::make("https://verify.example/base");
    vivacore::MVLivenessConnectionParams liveness(*url, "case-7");
    textavia::MVTessalOCRConnectionParams scan(*url, "token-1", "case-8", textavia::MVOCRService::mrz);
    std::cout << "liveness case: " << liveness.getCaseId() << " secure=" << liveness.secure << "\n";
    std::cout << "scan case: " << scan.getCaseId()
              << " service=" << textavia::MVTessalOCRConnectionParams::rawValue(scan.service) << "\n";
    try {
        vivacore::MVLivenessConnectionParams refused(*platform::URL::make("no/host/here"), "case-9");
        std::cout << "refused: nothing\n";
    } catch (const platform::ErrorException& e) {
        std::cout << "refused: " << e.error().domain << " " << e.error().code << "\n";
    }
    using Key = platform::HTTPCookiePropertyKey;
    const auto cookie = platform::HTTPCookie::make({{Key::name, std::string("host")},
                                                    {Key::value, std::string("1")},
                                                    {Key::path, std::string("/")},
                                                    {Key::originURL, *url}});
    platform::HTTPCookieStorage::shared().setCookie(*cookie);
    std::cout << "host cookies for the server: " << platform::HTTPCookieStorage::shared().cookiesFor(*url).size()
              << "\n";
    std::cout << "versions: " << VivacoreVersionNumber << " " << TextaviaVersionNumber << "\n";
    return 0;
}
