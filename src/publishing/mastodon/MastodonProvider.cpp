/*
 * Signs a person in on the Mastodon server they name and posts a video there. connect turns the
 * typed entry into an address with serverURL, registers an app and exchanges the browser's code
 * for a token; it keeps the server's address in the credential's extras, where publish looks it
 * up. publish then runs in a fixed order: limits, upload, wait for processing, status. The status
 * names the attachment by its id, so it is sent only once the media has a url. Failures leave as
 * PublishError, except that unreadable server limits are ignored.
 */
#include "publishing/mastodon/MastodonProvider.h"

#include <regex>

#include "foundation/Dates.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "platform/net/WebForm.h"
#include "publishing/PostRules.h"

namespace brevanto {

namespace {

// Names the server in sentences shown to the person; the fallback fills in for an address without
// a host. The port is not part of the result.
std::string hostOf(const QUrl& server, std::string_view fallback) {
  const QString host = server.host();
  return host.isEmpty() ? std::string(fallback) : host.toStdString();
}

SocialRequest at(const QUrl& server, const std::string& path, QByteArray method) {
  SocialRequest r;
  r.method = std::move(method);
  QString base = server.toString(QUrl::FullyEncoded);
  while (base.endsWith('/')) base.chop(1);
  r.url = QUrl(base + "/" + QString::fromStdString(path), QUrl::StrictMode);
  return r;
}

// Decimal megabytes, rounded down: 41,943,040 bytes reads "41".
std::string megabytes(std::int64_t bytes) { return std::to_string(bytes / 1'000'000); }

}  // namespace

std::optional<QUrl> MastodonProvider::serverURL(std::string_view entry) {
  std::string text = lowercased(trimWhitespace(entry));
  // A lone "@ana" has no second "@" and stays as it is; having no dot, it is turned down below.
  if (text.starts_with("@")) {
    const auto second = text.find('@', 1);
    if (second != std::string::npos) text = text.substr(second + 1);
  }
  for (const std::string scheme : {"https://", "http://"})
    for (auto at = text.find(scheme); at != std::string::npos; at = text.find(scheme)) text.erase(at, scheme.size());
  std::string host;
  std::size_t start = 0;
  // Takes the first non-empty piece between slashes, so leading slashes are skipped and a path
  // behind the host is dropped.
  while (start <= text.size()) {
    const auto slash = text.find('/', start);
    const std::string piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!piece.empty()) {
      host = piece;
      break;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A dot is required, so a bare word such as "mastodon" or "localhost" names no server.
  if (host.empty() || host.find('.') == std::string::npos) return std::nullopt;
  // Lowercase letters are enough because the text was lowercased above. A port may follow, as in
  // "example.org:3000"; an "@", "?" or "#" left in the piece fails the match.
  static const std::regex kHost("^[a-z0-9.-]+(:[0-9]+)?$");
  if (!std::regex_match(host, kHost)) return std::nullopt;
  QUrl url(QString::fromStdString("https://" + host), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

// The comparison is strict: at 12:00:00 a post due at 12:06:00 gives none and one due at 12:06:01
// keeps its time. For publish, none means a status without "scheduled_at", which the server posts
// at once.
std::optional<std::chrono::system_clock::time_point> MastodonProvider::scheduleDate(
    std::optional<std::chrono::system_clock::time_point> scheduledAt) const {
  if (scheduledAt && *scheduledAt > context_.now() + std::chrono::seconds(360)) return scheduledAt;
  return std::nullopt;
}

// Registration has to wait for the sign-in, because the app is registered with the redirect
// address and that is known only once signInInBrowser calls back. The same redirect must then
// appear in the registration, the authorize address and the token exchange.
QCoro::Task<ConnectResult> MastodonProvider::connect(std::string entry) {
  const auto server = serverURL(entry);
  if (!server) throw PublishError::rejected("Enter your Mastodon server, like " + std::string(kExampleServer) + ".");
  // The verifier stays in this function until the token exchange; the browser's address carries
  // only the challenge made from it and the state.
  const PKCE pkce = makePKCE();
  // Filled by the registration, which the sign-in calls once it knows its redirect.
  auto registered = std::make_shared<std::optional<std::pair<std::string, std::string>>>();
  const QUrl base = *server;
  // The callback holds copies and a shared pointer, not references to locals. The pointer is how
  // the client id and secret get back to connect, as the callback itself can return only the
  // address to open.
  std::function<QCoro::Task<QUrl>(std::string)> registration =
      [base, registered, challenge = pkce.challenge, state = pkce.state](std::string redirectURI) -> QCoro::Task<QUrl> {
    SocialRequest apps = at(base, "api/v1/apps", "POST");
    apps.form({{"client_name", "Brevanto"},
               {"redirect_uris", redirectURI},
               {"scopes", std::string(kScopes)},
               {"website", std::string(kWebsite)}});
    const Json answer = answerObject((co_await sendSocialRequest(apps)).body);
    const auto id = textAt(answer, "client_id");
    const auto secret = textAt(answer, "client_secret");
    // Any host that looks right gets this far, so an answer without both values is the first sign
    // that it is no Mastodon server.
    if (!id || !secret)
      throw PublishError::rejected(hostOf(base, "That server") + " didn't register Brevanto. Is it a Mastodon server?");
    *registered = std::pair{*id, *secret};
    QUrl authorize = at(base, "oauth/authorize", "GET").url;
    authorize.setQuery(percentEncodedQuery({{"response_type", "code"},
                                            {"client_id", *id},
                                            {"redirect_uri", redirectURI},
                                            {"scope", std::string(kScopes)},
                                            {"state", state},
                                            {"code_challenge", challenge},
                                            {"code_challenge_method", "S256"}}),
                       QUrl::StrictMode);
    co_return authorize;
  };
  const SignInCode signIn = co_await signInInBrowser(context_.browser, pkce.state, route, std::move(registration));
  // Without a registration there is no client id to exchange the code with. The check also has to
  // precede the dereference below.
  if (!*registered) throw PublishError::rejected("Sign-in didn't finish; try again.");
  // These names refer into the shared pair, which `registered` keeps alive until connect returns.
  const auto& [clientID, clientSecret] = **registered;

  SocialRequest exchange = at(*server, "oauth/token", "POST");
  exchange.form({{"grant_type", "authorization_code"},
                 {"code", signIn.code},
                 {"client_id", clientID},
                 {"client_secret", clientSecret},
                 {"redirect_uri", signIn.redirectURI},
                 {"code_verifier", pkce.verifier},
                 {"scope", std::string(kScopes)}});
  const Json token = answerObject((co_await sendSocialRequest(exchange)).body);
  const auto access = textAt(token, "access_token");
  if (!access) throw PublishError::rejected(hostOf(*server, "Mastodon") + " didn't return a token.");

  // The token is tried at once on the person's own profile: this fills the account's names, and a
  // token the server refuses ends the connection before a credential is returned.
  SocialRequest me = at(*server, "api/v1/accounts/verify_credentials", "GET");
  me.bearer(*access);
  const Json profile = answerObject((co_await sendSocialRequest(me)).body);
  const std::string acct = textAt(profile, "acct").value_or("you");
  SocialAccount account = connectedAccount(SocialPlatform::mastodon, context_.now());
  account.handle = "@" + acct + "@" + server->host().toStdString();
  const auto displayName = textAt(profile, "display_name");
  // A display name can be present but empty, which value_or alone would let through.
  account.name = displayName && !displayName->empty() ? *displayName : acct;
  account.avatarURL = textAt(profile, "avatar");
  account.remoteID = textAt(profile, "id");

  SocialCredential credential;
  credential.accessToken = *access;
  // publish can't work without this entry: it is the one record of which server the token belongs
  // to.
  credential.extra["server"] = server->toString(QUrl::FullyEncoded).toStdString();
  credential.extra["clientID"] = clientID;
  credential.extra["clientSecret"] = clientSecret;
  co_return ConnectResult{account, credential};
}

// The credential is used as stored and never renewed, hence the unnamed save parameter. Everything
// before the status request only prepares the post; nothing is visible to readers until that
// request succeeds.
QCoro::Task<PublishResult> MastodonProvider::publish(SocialPost post, SocialCredential credential, SaveCredential,
                                                     ProgressCallback report) {
  Progress progress(std::move(report));
  const auto entry = credential.extra.find("server");
  // The stored address is checked again before the token is sent anywhere. A missing entry and one
  // that is no absolute address with a host both end in a request to connect again.
  const std::optional<QUrl> server = [&]() -> std::optional<QUrl> {
    if (entry == credential.extra.end()) return std::nullopt;
    QUrl url(QString::fromStdString(entry->second), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    return url;
  }();
  if (!server) throw PublishError::reconnect("Connect this Mastodon account again.");
  const std::string& token = credential.accessToken;
  const std::filesystem::path video(post.mediaPath);
  // Measured before the first request, so that an oversized video can be refused without uploading
  // it.
  const std::int64_t size = probeUploadFile(video).bytes;
  const std::string body = composedBody(post);
  const std::string host = hostOf(*server, "This server");

  std::optional<Json> instance;
  // Asked without the token. Only a PublishError is swallowed here; other exceptions still end the
  // publish.
  try {
    instance = answerObject((co_await sendSocialRequest(at(*server, "api/v2/instance", "GET"))).body);
  } catch (const PublishError&) {
    // No limits known: the server judges the post itself.
  }
  if (instance)
    if (const Json* configuration = objectAt(*instance, "configuration")) {
      // 500 holds when the server sends a configuration but no whole number for its limit. Without
      // a configuration, no length is checked at all.
      std::int64_t limit = 500;
      if (const Json* statuses = objectAt(*configuration, "statuses"))
        if (const auto it = statuses->find("max_characters"); it != statuses->end() && it->is_number_integer())
          limit = it->get<std::int64_t>();
      // Counts the composed body that is really sent, not just post.text. A post exactly at the
      // limit passes: with 500, a count of 500 goes on and 501 is refused.
      const auto count = std::int64_t(characterCount(body));
      if (count > limit)
        throw PublishError::rejected(host + " allows " + std::to_string(limit) + " characters; this post has " +
                                     std::to_string(count) + ".");
      if (const Json* media = objectAt(*configuration, "media_attachments"))
        if (const auto it = media->find("video_size_limit"); it != media->end() && it->is_number_integer()) {
          const auto most = it->get<std::int64_t>();
          if (size > most)
            throw PublishError::rejected(host + " takes videos up to " + megabytes(most) + " MB; this one is " +
                                         megabytes(size) + " MB. Export smaller (Fit under a size).");
        }
    }
  co_await progress.report(0.05);

  // The attachment's description is the title or, without one, the text, cut to 400 characters.
  const std::string description(firstCharacters(post.title.empty() ? post.text : post.title, 400));
  // The video is read from disk as the form is sent: no copy of it is written first.
  WebForm form(QByteArray::fromStdString("Brevanto-" + upperUUID()));
  form.field("description", QByteArray::fromStdString(description));
  form.file("file", video, QByteArray::fromStdString(video.filename().string()), "video/mp4");
  SocialRequest upload = at(*server, "api/v2/media", "POST");
  upload.bearer(token);
  // Ten minutes, since this request carries the whole video.
  upload.timeout = std::chrono::seconds(600);
  const std::set<int> processing{202};
  const SocialAnswer uploaded = co_await sendSocialUpload(upload, form, processing);
  const Json media = answerObject(uploaded.body);
  const auto mediaID = textAt(media, "id");
  const std::string named = hostOf(*server, "Mastodon");
  if (!mediaID) throw PublishError::rejected(named + " didn't take the video.");
  co_await progress.report(0.6);

  const auto it = media.find("url");
  // Ready needs both signs: a status other than 202 and a url that isn't null. An answer of 200
  // with "url": null still goes through the wait.
  const bool ready = uploaded.status != 202 && it != media.end() && !it->is_null();
  if (!ready) {
    bool done = false;
    Json last = Json::object();
    // Each round sleeps first, so 180 rounds of 2 seconds make the 6 minutes named in the error,
    // plus the time the requests take. A request that fails ends the publish instead of using up a
    // round.
    for (int attempt = 0; attempt < kMostChecks && !done; ++attempt) {
      co_await context_.sleep(std::chrono::seconds(2));
      SocialRequest check =
          at(*server, "api/v1/media/" + QUrl::toPercentEncoding(QString::fromStdString(*mediaID)).toStdString(), "GET");
      check.bearer(token);
      // 206 is handed over as an expected status: it means the media is still being processed, and
      // the loop goes on.
      const std::set<int> partial{206};
      const SocialAnswer answer = co_await sendSocialRequest(check, std::nullopt, false, partial);
      last = answerObject(answer.body);
      done = answer.status == 200 && textAt(last, "url").has_value();
    }
    // `last` is looked at once more because a url in the final answer is enough to go on, even if
    // its status wasn't 200.
    if (!done && !textAt(last, "url").has_value())
      throw PublishError::rejected(named + " is still processing the video after 6 minutes; try again later.");
  }
  co_await progress.report(0.85);

  // The lead is measured here, after upload and processing. A time 8 minutes ahead at the start is
  // only 5 ahead after 3 minutes of work, and gives none.
  const auto scheduled = scheduleDate(post.scheduledAt);
  Json status{
      {"status", body}, {"media_ids", Json::array({*mediaID})}, {"visibility", post.privacy.value_or("public")}};
  if (scheduled) status["scheduled_at"] = isoDateTime(*scheduled);
  SocialRequest create = at(*server, "api/v1/statuses", "POST");
  create.bearer(token);
  // The key is the post's own id, so sending the same post again carries the same key and the
  // server can answer with the status it already made.
  create.header("Idempotency-Key", QByteArray::fromStdString(post.id));
  create.json(status);
  const Json posted = answerObject((co_await sendSocialRequest(create, std::nullopt, true)).body);
  co_await progress.report(1.0);

  PublishResult result;
  result.remoteID = textAt(posted, "id").value_or("");
  // A scheduled status has no public page yet, so the result carries either the time it goes live
  // or the address, not both.
  if (scheduled)
    result.goesLiveAt = scheduled;
  else
    result.url = textAt(posted, "url");
  co_return result;
}

}  // namespace brevanto
