#pragma once
// Thread: main. What the Facebook and Instagram providers share: the Graph API
// version and the one call every Graph request goes through, and the sign-in that
// connects the person's Facebook Pages and the Instagram professional accounts
// linked to them (Meta's login dialog in a window of its own, the short-lived token
// from its redirect exchanged for a long-lived one with the app's secret).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "publishing/SocialProvider.h"

namespace brevanto {

namespace MetaProvider {
inline constexpr std::string_view kDefaultGraphVersion = "v24.0";
inline constexpr std::string_view kGraphVersionKey = "publishing.metaGraphVersion";

// The setting when not empty (untrimmed), else "v24.0".
std::string graphVersion(const Settings& settings);
// The Graph API address with the version as its only path segment. Throws
// `rejected` for a version no address can be made of.
QUrl graphBase(const Settings& settings);
std::string graphEndpoint(const Settings& settings);
std::string webHost(const Settings& settings);     // Meta's web site: the dialog, the reel pages
std::string uploadHost(const Settings& settings);  // Meta's resumable upload endpoint
// An upload address below the upload endpoint ("/video-upload/" or
// "/ig-api-upload/", the version, the id); throws `rejected` when none can be made.
QUrl uploadAddress(const Settings& settings, std::string_view kind, const std::string& id);

// The upload of a whole file to Meta's upload endpoint: the address a start answer
// names under `key` when a token may go there (https, or this computer), else the
// endpoint's own `kind` path for `id`; the token and the file's size in its headers.
SocialRequest uploadRequest(const Settings& settings, const Json& started, std::string_view key, std::string_view kind,
                            const std::string& id, const std::string& token, std::int64_t bytes);

// One Graph request: a GET carries the parameters (and "access_token" last) in its
// query, a POST as a form. The answer as a JSON object (anything else: empty).
// Meta's expired-token refusals become `reconnect`.
QCoro::Task<Json> graph(const Settings& settings, std::string path, QByteArray method,
                        std::map<std::string, std::string> params, std::optional<std::string> token,
                        bool isPublish = false);
}  // namespace MetaProvider

namespace MetaLogin {
inline constexpr std::string_view kAppSecretKey = "publishing.metaAppSecret";
inline constexpr std::string_view kScopes =
    "pages_show_list,pages_read_engagement,pages_manage_posts,instagram_basic,instagram_content_publish,"
    "business_management";
inline constexpr std::string_view kWindowTitle = "Connect Facebook and Instagram";
inline constexpr std::string_view kClosedSentence = "Facebook sign-in was closed before it finished.";
inline constexpr int kWindowWidth = 520;
inline constexpr int kWindowHeight = 680;

// The Meta app's secret, from the keyring.
std::optional<std::string> appSecret(SecretStore* secrets);
// The address the dialog sends the browser back to: Meta's login-success page.
std::string redirectURI(const Settings& settings);
// The parameters of a redirect address: its fragment, else its query, split at "&"
// and each piece at its first "=", percent-decoded ("+" stays "+"); a later
// repeat of a name wins.
std::map<std::string, std::string> redirectParameters(const QUrl& address);
// Whether an address is the redirect the sign-in waits for.
bool isRedirect(const QUrl& address, const std::string& redirectURI);

// Signs in and gives one account for every Page and every Instagram account linked
// to one, in the order of the Pages.
QCoro::Task<std::vector<ConnectResult>> connect(PublishingContext context);

// The window as its own program shows it (the page program, so that Chromium never
// starts in this one): "brevanto-web meta-login".
MetaWindow windowProgram();
}  // namespace MetaLogin

}  // namespace brevanto
