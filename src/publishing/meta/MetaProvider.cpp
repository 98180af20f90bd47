/*
 * Builds and sends Graph requests for the Facebook and Instagram providers, and signs a person in
 * to Meta for both at once. Each address is put together from settings and checked before a token
 * goes with it. The sign-in opens a dialog in a separate window program, checks the returned
 * state, trades the short token for a long-lived one and lists the person's Pages. Each usable
 * Page becomes one account, plus one for an Instagram account linked to it; the extras stored
 * there are what the two publish methods look up.
 */
#include "publishing/meta/MetaProvider.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/HelperProcess.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "publishing/Loopback.h"

namespace brevanto {

namespace {

constexpr std::string_view kDeveloperSite = "https://developers.facebook.com/apps";
// Covers the person's whole stay in the sign-in window, typing included; when it is over,
// windowProgram kills the window.
constexpr std::chrono::minutes kLongestSignIn{10};

// The length is passed along because a string_view need not end in a null character.
bool containsIgnoringCase(const std::string& text, std::string_view part) {
  return QString::fromStdString(text).contains(QString::fromUtf8(part.data(), qsizetype(part.size())),
                                               Qt::CaseInsensitive);
}

// The sentence blames the Graph version because that is the part of the address a person types in
// the settings. The port, path and query are not looked at here.
QUrl checkedAddress(const std::string& text) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    throw PublishError::rejected(
        "The Meta Graph version in Settings \u203A Accounts doesn't make a web address; clear it to use " +
        std::string(MetaProvider::kDefaultGraphVersion) + ".");
  return url;
}

}  // namespace

namespace MetaProvider {

// An empty setting counts as unset, so clearing the field, as checkedAddress advises, brings back
// the default.
std::string graphVersion(const Settings& settings) {
  const std::string stored = settings.text(kGraphVersionKey, "");
  return stored.empty() ? std::string(kDefaultGraphVersion) : stored;
}

std::string graphEndpoint(const Settings& settings) {
  return publishingEndpoint(settings, "meta.graph", "https://graph.facebook.com");
}
std::string webHost(const Settings& settings) {
  return publishingEndpoint(settings, "meta.web", "https://www.facebook.com");
}
std::string uploadHost(const Settings& settings) {
  return publishingEndpoint(settings, "meta.upload", "https://rupload.facebook.com");
}

// The version must stay a single path segment. A "/" would add another one, and a "?" or "#" would
// turn the path appended later into a query or fragment. The blank passed to checkedAddress is
// never an address, so it just raises that function's error.
QUrl graphBase(const Settings& settings) {
  const std::string version = graphVersion(settings);
  if (version.find_first_of("/?#") != std::string::npos) return checkedAddress(" ");
  return checkedAddress(graphEndpoint(settings) + "/" + version);
}

// The upload host puts the kind before the version: kind "video-upload" and id "42" give the host,
// "/video-upload/", the version and "/42". The id is encoded so that it can't add segments.
QUrl uploadAddress(const Settings& settings, std::string_view kind, const std::string& id) {
  const std::string version = graphVersion(settings);
  if (version.find_first_of("/?#") != std::string::npos) return checkedAddress(" ");
  return checkedAddress(uploadHost(settings) + "/" + std::string(kind) + "/" + version + "/" +
                        QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString());
}

// Serves both providers: `key` is where the start answer names the upload address, "upload_url"
// for Facebook and "uri" for Instagram, and `kind` is used only when the address has to be built
// here.
SocialRequest uploadRequest(const Settings& settings, const Json& started, std::string_view key, std::string_view kind,
                            const std::string& id, const std::string& token, std::int64_t bytes) {
  SocialRequest upload;
  upload.method = "POST";
  upload.url = [&] {
    if (const auto named = textAt(started, key)) {
      QUrl url(QString::fromStdString(*named), QUrl::StrictMode);
      // The address comes from an answer and the request will carry the token, so it must be
      // absolute and pass tokenMayGoTo. Otherwise the address built from the settings is used,
      // without an error.
      if (url.isValid() && !url.isRelative() && tokenMayGoTo(url)) return url;
    }
    return uploadAddress(settings, kind, id);
  }();
  // This endpoint takes the token with the word "OAuth", which is why SocialRequest's bearer isn't
  // used.
  upload.header("Authorization", QByteArray::fromStdString("OAuth " + token));
  // Offset 0 with the full size announces the whole file in one request, so the body must be
  // streamed from its first byte.
  upload.header("offset", "0");
  upload.header("file_size", QByteArray::number(qint64(bytes)));
  // Half an hour, since the file may be large.
  upload.timeout = std::chrono::seconds(1800);
  return upload;
}

// The path comes without a leading slash and with its ids already percent-encoded. Parameters are
// plain text and are encoded here. The token travels as one more parameter: in the query of a GET,
// otherwise in the form body.
QCoro::Task<Json> graph(const Settings& settings, std::string path, QByteArray method,
                        std::map<std::string, std::string> params, std::optional<std::string> token, bool isPublish) {
  const QUrl base = graphBase(settings);
  auto items = formQueryItems(params);
  if (token) items.emplace_back("access_token", *token);
  SocialRequest request;
  request.method = method;
  // Checked again with the path attached, since a bad path can spoil a good base.
  QUrl address = checkedAddress(base.toString(QUrl::FullyEncoded).toStdString() + "/" + path);
  if (method == "GET") {
    if (!items.empty()) address.setQuery(percentEncodedQuery(items), QUrl::StrictMode);
    request.url = address;
  } else {
    request.url = address;
    request.header("Content-Type", "application/x-www-form-urlencoded");
    request.body = percentEncodedQuery(items).toUtf8();
  }
  // Meta reports a lost sign-in like any other refusal, so it is recognised by the wording and
  // raised as "reconnect", with Meta's own sentence inside. Only refusals are looked at; other
  // kinds, such as an unconfirmed publish, go on unchanged so the caller can still tell them
  // apart.
  try {
    co_return answerObject((co_await sendSocialRequest(request, std::nullopt, isPublish)).body);
  } catch (const PublishError& e) {
    const std::string message = e.sentence();
    if (e.kind() == PublishError::Kind::rejected &&
        (message.find("190") != std::string::npos || containsIgnoringCase(message, "session has expired") ||
         containsIgnoringCase(message, "access token")))
      throw PublishError::reconnect("Meta signed this account out (" + message +
                                    "). Connect it again in Settings \u203A Accounts.");
    throw;
  }
}

}  // namespace MetaProvider

namespace MetaLogin {

// No store, no entry and an entry of nothing but blanks all count as no secret. Blanks around a
// pasted secret are trimmed, as they would make it a different one.
std::optional<std::string> appSecret(SecretStore* secrets) {
  if (!secrets) return std::nullopt;
  auto secret = secrets->string(kAppSecretKey);
  if (!secret || trimWhitespace(*secret).empty()) return std::nullopt;
  return std::string(trimWhitespace(*secret));
}

// connect gives this one string both to the dialog and to the window, which has to recognise the
// same address when Meta sends the browser there.
std::string redirectURI(const Settings& settings) {
  return MetaProvider::webHost(settings) + "/connect/login_success.html";
}

// Compares only the beginning, because the answer is attached behind the redirect address as a
// fragment or query.
bool isRedirect(const QUrl& address, const std::string& redirect) {
  return address.isValid() && address.toString(QUrl::FullyEncoded).startsWith(QString::fromStdString(redirect));
}

// With response type "token" the answer arrives in the fragment; the query is read only when there
// is no fragment. "access_token=abc&state=x%2Fy&note=" gives access_token "abc" and state "x/y",
// while "note" is dropped for having no value.
std::map<std::string, std::string> redirectParameters(const QUrl& address) {
  QString text = address.fragment(QUrl::FullyEncoded);
  if (text.isEmpty()) text = address.query(QUrl::FullyEncoded);
  std::map<std::string, std::string> out;
  // Split first and decoded after, so an encoded "&" or "=" inside a value doesn't cut it. Only
  // the first "=" separates, so "a=b=c" gives "b=c" for "a"; a repeated name keeps its last value.
  for (const QString& piece : text.split('&', Qt::SkipEmptyParts)) {
    const auto eq = piece.indexOf('=');
    if (eq <= 0 || eq + 1 >= piece.size()) continue;
    const auto decoded = [](const QString& part) {
      return QByteArray::fromPercentEncoding(part.toUtf8()).toStdString();
    };
    out[decoded(piece.left(eq))] = decoded(piece.mid(eq + 1));
  }
  return out;
}

// Returns a list because one sign-in can connect several Pages and their Instagram accounts.
// Nothing is stored here: the caller gets the accounts with their credentials, or an exception and
// no partial list.
QCoro::Task<std::vector<ConnectResult>> connect(PublishingContext context) {
  const Settings& settings = context.settings;
  const auto appID = publishingSetting(settings, publishing_settings::metaAppID, "");
  const auto secret = appSecret(context.secrets);
  // Both are needed before the window opens: the id for the dialog, the secret for the token
  // exchange after it. Missing either would otherwise show only after the person had signed in.
  if (!appID || !secret)
    throw PublishError::notAvailable(
        "Facebook and Instagram need your Meta app's ID and secret (Settings \u203A Accounts). Create an app at " +
        std::string(kDeveloperSite) + " with Facebook Login for Business.");
  const std::string version = MetaProvider::graphVersion(settings);
  const std::string redirect = redirectURI(settings);
  // Only the state is used. The dialog returns a token directly, so there is no code for a PKCE
  // verifier to go with.
  const std::string state = makePKCE().state;
  QUrl dialog = checkedAddress(MetaProvider::webHost(settings) + "/" + version + "/dialog/oauth");
  dialog.setQuery(percentEncodedQuery({{"client_id", *appID},
                                       {"redirect_uri", redirect},
                                       {"response_type", "token"},
                                       {"scope", std::string(kScopes)},
                                       {"state", state}}),
                  QUrl::StrictMode);
  // A window supplied in the context takes precedence over the separate program.
  const MetaWindow window = context.metaWindow ? context.metaWindow : windowProgram();
  const auto parameters = co_await window(dialog, redirect);
  const auto found = [&](const char* name) -> std::optional<std::string> {
    const auto it = parameters.find(name);
    return it == parameters.end() ? std::nullopt : std::optional(it->second);
  };
  // The state must be the one sent with this dialog, so an answer to some other sign-in is refused
  // even if it holds a token. Meta's own description is shown when there is one, for example after
  // the person declines.
  if (found("state") != state || !found("access_token"))
    throw PublishError::rejected(found("error_description") ? printable(*found("error_description"))
                                                            : "Facebook sign-in didn't finish; try again.");

  // Parameters are named before each request: GCC keeps no brace-made temporaries
  // across a suspension.
  const std::map<std::string, std::string> exchange{{"grant_type", "fb_exchange_token"},
                                                    {"client_id", *appID},
                                                    {"client_secret", *secret},
                                                    {"fb_exchange_token", *found("access_token")}};
  const Json exchanged = co_await MetaProvider::graph(settings, "oauth/access_token", "GET", exchange, std::nullopt);
  const auto userToken = textAt(exchanged, "access_token");
  if (!userToken) throw PublishError::rejected("Meta didn't give a long-lived token. Check the app secret.");
  // 5,184,000 seconds are 60 days, the span InstagramProvider names when it asks for a new
  // sign-in.
  const auto expiresAt = tokenExpiry(exchanged, context.now(), std::chrono::seconds(5'184'000));

  // One request brings the Pages, their own tokens and the linked Instagram accounts, up to 100
  // Pages.
  const std::map<std::string, std::string> listing{
      {"fields", "id,name,access_token,picture{url},instagram_business_account{id,username,name,profile_picture_url}"},
      {"limit", "100"}};
  const Json pages = co_await MetaProvider::graph(settings, "me/accounts", "GET", listing, *userToken);
  std::vector<ConnectResult> out;
  const auto data = pages.find("data");
  if (data != pages.end() && data->is_array())
    for (const Json& page : *data) {
      const auto pageID = textAt(page, "id");
      const auto pageToken = textAt(page, "access_token");
      // A Page without its own token can't be posted to. It is left out together with its linked
      // Instagram account, and the others still connect.
      if (!pageID || !pageToken) continue;
      SocialAccount facebook = connectedAccount(SocialPlatform::facebook, context.now());
      facebook.handle = textAt(page, "name").value_or("Facebook Page");
      facebook.name = facebook.handle;
      if (const Json* picture = objectAt(page, "picture"))
        if (const Json* pictureData = objectAt(*picture, "data")) facebook.avatarURL = textAt(*pictureData, "url");
      facebook.remoteID = pageID;
      // Facebook posts with the Page's token, and no expiry is recorded for it.
      SocialCredential pageCredential;
      pageCredential.accessToken = *pageToken;
      pageCredential.extra["pageID"] = *pageID;
      out.push_back({facebook, pageCredential});

      const Json* linked = objectAt(page, "instagram_business_account");
      const auto igID = linked ? textAt(*linked, "id") : std::nullopt;
      // Most fields fall back to a default, but without the id there is nothing to post to, so the
      // Page stands alone.
      if (!igID) continue;
      const std::string username = textAt(*linked, "username").value_or("instagram");
      SocialAccount instagram = connectedAccount(SocialPlatform::instagram, context.now());
      instagram.handle = "@" + username;
      instagram.name = textAt(*linked, "name").value_or(username);
      instagram.avatarURL = textAt(*linked, "profile_picture_url");
      instagram.remoteID = igID;
      SocialCredential igCredential;
      // Instagram posts with the person's long-lived token, not the Page's. That token runs out,
      // so its expiry is stored for InstagramProvider::publish to check first.
      igCredential.accessToken = *userToken;
      igCredential.expiresAt = expiresAt;
      igCredential.extra["igID"] = *igID;
      igCredential.extra["pageID"] = *pageID;
      igCredential.extra["pageToken"] = *pageToken;
      out.push_back({instagram, igCredential});
    }
  // Reached when the list is missing, empty or holds no usable Page. An empty success would look
  // as if something had been connected.
  if (out.empty())
    throw PublishError::rejected(
        "No Facebook Pages came back. Posting needs a Page you manage (and, for Instagram, a professional account "
        "linked to it); allow them on Meta's sign-in screen.");
  co_return out;
}

// The returned function captures nothing, so it can be kept or copied freely; dialog and redirect
// arrive by value and last through the waits.
MetaWindow windowProgram() {
  return [](QUrl dialog, std::string redirect) -> QCoro::Task<std::map<std::string, std::string>> {
    const auto program = defaultWebHelper();
    if (program.empty())
      throw PublishError::notAvailable("The sign-in window (brevanto-web) isn't installed; install Brevanto again.");
    QProcess process;
    process.setProgram(QString::fromStdString(program.string()));
    // The arguments go over as a list, without a shell, so the "&" signs in the dialog's address
    // need no quoting.
    process.setArguments({"meta-login", dialog.toString(QUrl::FullyEncoded), QString::fromStdString(redirect)});
    // Standard output must hold nothing but the JSON answer, so error output is kept apart and
    // thrown away.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    auto running = qCoro(process);
    if (!co_await running.start())
      throw PublishError::notAvailable("The sign-in window (brevanto-web) couldn't start; install Brevanto again.");
    const bool ended = co_await running.waitForFinished(kLongestSignIn);
    if (!ended) {
      // Gives the killed program up to two seconds to end before `process` goes out of scope.
      process.kill();
      process.waitForFinished(2000);
      throw PublishError::rejected("Facebook sign-in timed out. Try again.");
    }
    // The exit code isn't looked at; what the program printed decides alone.
    const QByteArray said = process.readAllStandardOutput();
    const Json answer = answerObject(said);
    // Values that aren't strings are left out. An empty object is returned as an empty map, which
    // connect then refuses for lacking the state.
    if (const Json* parameters = objectAt(answer, "parameters")) {
      std::map<std::string, std::string> out;
      for (const auto& [name, value] : parameters->items())
        if (value.is_string()) out[name] = value.get<std::string>();
      co_return out;
    }
    // Closing the window is the person's own choice and gets its own sentence, apart from a
    // program that ended without a usable answer.
    if (answer.contains("closed")) throw PublishError::rejected(std::string(kClosedSentence));
    throw PublishError::rejected("The sign-in window ended without an answer; try again.");
  };
}

}  // namespace MetaLogin

}  // namespace brevanto
