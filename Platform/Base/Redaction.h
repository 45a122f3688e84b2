#pragma once

#include "Platform/Export.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What replaces a secret in a log line.
inline constexpr std::string_view kRedacted = "<redacted>";

// The one policy for secrets (a session's token and cookie values) in log lines, whichever library
// writes them:
// - every occurrence of a secret of kMinFreeTextSecret or more characters is replaced by "<redacted>",
//   and so is every form the secret takes on its way into a line (TextEscaping.h): escaped as in an
//   item description's texts (without the quotes) and in an event name, escaped as a text in JSON
//   (the event name the Socket.IO client makes of a name that is no text), and percent-encoded;
// - a secret of any length is redacted where it stands: the value of a query parameter "token" (after
//   "?" or "&", up to the next "&", "#", quote or white space) and the cookie values of a "Cookie" or
//   "Set-Cookie" header field (redactingHeaderField, for the describers that know a field's name).
// One pass over the original text, the longest match first at each place (a form of a secret, a token
// value, a "<redacted>" already in the text, which is kept as it is), so that no replacement is
// rewritten by another secret and a token value cut short by a quote of its own is still covered by
// the secret's form. A short secret is left alone elsewhere, in every form, so that a one-letter token
// cannot mangle a line.
class PLATFORM_EXPORT Redaction {
  public:
    static constexpr std::size_t kMinFreeTextSecret = 4;

    Redaction() = default;
    // Empty secrets are ignored.
    explicit Redaction(const std::vector<std::string>& secrets);

    // `text` with the secrets replaced as above.
    std::string apply(std::string_view text) const;

    // The value of the header field `name` (any case) as a log line may show it, when the field
    // carries cookies: a "Cookie" value ("a=1; b=2") with every cookie's value replaced by
    // "<redacted>", a "Set-Cookie" value ("a=1; Path=/") with its first pair's. Nothing for other fields.
    static std::optional<std::string> redactingHeaderField(std::string_view name, std::string_view value);

  private:
    // The forms of the secrets of kMinFreeTextSecret or more characters, longest first, each once.
    std::vector<std::string> freeTextSecrets_;
};

}  // namespace platform
