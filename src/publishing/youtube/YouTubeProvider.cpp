/*
 * Signs a YouTube channel in through Google's OAuth and publishes videos to it over YouTube's web
 * API. Connecting trades the browser's code for tokens and then looks up the channel they belong
 * to. Publishing runs in a fixed order: renew the token if needed, open an upload session, send
 * the file in pieces, then add the thumbnail and captions, which need the video ID from the
 * upload's last answer. A PublishError before that ID ends the publish, while a refused thumbnail
 * or caption only becomes a note on the result.
 */
#include "publishing/youtube/YouTubeProvider.h"

#include <algorithm>
#include <cmath>

#include <unicode/locid.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "platform/net/WebForm.h"
#include "publishing/PostRules.h"

namespace brevanto {

namespace {

constexpr std::string_view kSignedOut =
    "YouTube signed this channel out. Connect it again in Settings \u203A Accounts.";
constexpr std::string_view kNoClient =
    "YouTube needs a Google OAuth client. Add its client ID in Settings \u203A Accounts (Brevanto's, or one from your "
    "own Google Cloud project).";
constexpr std::string_view kNotConfirmed = "YouTube didn't confirm the upload. Check YouTube Studio before retrying.";
// Used only in the wording of the no-channel message; links to videos are built from webBase(),
// which settings can change.
constexpr std::string_view kWebHost = "www.youtube.com";
constexpr std::chrono::seconds kUsualLifetime{3600};

// ICU gives the name in the default locale's language, so "de" becomes "German" under an English
// locale. The code itself is the fallback, so a caption track still gets a name.
std::string languageName(const std::string& code) {
  icu::UnicodeString name;
  icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale::getDefault(), name);
  const std::string shown = toUtf8(name);
  return shown.empty() ? code : shown;
}

// A file read whole within a bound: none when it is missing, not a regular file or
// unreadable; `tooLarge` set when it is over the bound.
std::optional<std::string> boundedFile(const std::string& path, std::int64_t largest, bool& tooLarge) {
  // Cleared first, so that an empty result with the flag still false means missing or unreadable,
  // which callers treat differently from a file over the bound.
  tooLarge = false;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  // The bound itself is allowed: with 2,000,000 a file of exactly that size is read, and one byte
  // more sets the flag.
  if (std::int64_t(size) > largest) {
    tooLarge = true;
    return std::nullopt;
  }
  try {
    // The bound goes to the read as well, because the file can grow between the size check and
    // this line.
    return readFile(path, ReadBounds(std::uintmax_t(largest)));
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::string lowered(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // UTF-8 bytes of an accented path become where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

// Adds to the caller's form in place, so it has to run before the form is put into the request.
// The code exchange and the renewal both go through it.
void YouTubeProvider::withClientSecret(std::map<std::string, std::string>& form) const {
  // Read at the moment of each call, and sent only when there is one.
  if (const auto secret = googleClientSecret(context_.settings, context_.secrets)) form["client_secret"] = *secret;
}

std::string YouTubeProvider::tokenEndpoint() const {
  return publishingEndpoint(context_.settings, "google.token", "https://oauth2.googleapis.com") + "/token";
}
std::string YouTubeProvider::apiBase() const {
  return publishingEndpoint(context_.settings, "youtube.api", "https://www.googleapis.com");
}
// Same default host as apiBase() but its own settings key, so uploads can be pointed elsewhere
// without moving the other calls.
std::string YouTubeProvider::uploadBase() const {
  return publishingEndpoint(context_.settings, "youtube.upload", "https://www.googleapis.com");
}
std::string YouTubeProvider::analyticsBase() const {
  return publishingEndpoint(context_.settings, "youtube.analytics", "https://youtubeanalytics.googleapis.com");
}
std::string YouTubeProvider::webBase() const {
  return publishingEndpoint(context_.settings, "youtube.web", "https://www.youtube.com");
}
std::string YouTubeProvider::authorizeBase() const {
  return publishingEndpoint(context_.settings, "google.authorize", "https://accounts.google.com");
}

// Stores nothing itself: the account and its credential go back together for the caller to keep. A
// missing client ID stops it before the browser is involved.
QCoro::Task<ConnectResult> YouTubeProvider::connect() {
  const auto clientID = publishingSetting(context_.settings, publishing_settings::googleClientID,
                                          publishing_settings::builtInGoogleClientID);
  if (!clientID) throw PublishError::notAvailable(std::string(kNoClient));
  // The challenge and state go out with the browser sign-in, while the verifier stays here until
  // the token exchange, where Google checks it against the challenge.
  const PKCE pkce = makePKCE();
  // Any free port and no path: Google takes any loopback port for a desktop client.
  SignInRoute anyPort = route;
  // Cleared on a copy, so the member `route` keeps its values for the next sign-in.
  anyPort.port.reset();
  anyPort.path.clear();
  const std::string authorize = authorizeBase();
  const SignInCode signIn =
      co_await signInWithGoogle(context_.browser, authorize, *clientID, pkce.challenge, pkce.state, anyPort);
  // OAuth requires the redirect URI here to equal the one the browser used. With a free port that
  // address is known only after the sign-in, so it is taken from `signIn`.
  std::map<std::string, std::string> form{{"client_id", *clientID},
                                          {"code", signIn.code},
                                          {"code_verifier", pkce.verifier},
                                          {"grant_type", "authorization_code"},
                                          {"redirect_uri", signIn.redirectURI}};
  withClientSecret(form);
  SocialRequest exchange;
  exchange.method = "POST";
  exchange.url = QUrl(QString::fromStdString(tokenEndpoint()));
  exchange.form(form);
  const SocialAnswer tokens = co_await sendSocialRequest(exchange);
  const Json t = answerObject(tokens.body);
  const auto access = textAt(t, "access_token");
  if (!access) throw PublishError::rejected("Google didn't return a token.");
  SocialCredential credential;
  credential.accessToken = *access;
  // May be empty. The channel then works until the access token nears its expiry, after which
  // freshCredential() asks for a new sign-in.
  credential.refreshToken = textAt(t, "refresh_token");
  credential.expiresAt = tokenExpiry(t, context_.now(), kUsualLifetime);

  SocialRequest channels;
  channels.url = QUrl(QString::fromStdString(apiBase() + "/youtube/v3/channels?part=snippet&mine=true"));
  channels.bearer(credential.accessToken);
  const Json c = answerObject((co_await sendSocialRequest(channels)).body);
  const auto items = c.find("items");
  // Points into `c`, which must stay alive while `first` and `snippet` are used. A missing,
  // non-array or empty "items" leaves both null and ends in the no-channel message.
  const Json* first = items != c.end() && items->is_array() && !items->empty() ? &items->front() : nullptr;
  const Json* snippet = first ? objectAt(*first, "snippet") : nullptr;
  if (!snippet)
    throw PublishError::rejected("That Google account has no YouTube channel yet. Create one on " +
                                 std::string(kWebHost) + ", then connect again.");
  SocialAccount account;
  account.id = upperUUID();
  account.platform = SocialPlatform::youtube;
  const auto title = textAt(*snippet, "title");
  account.handle = textAt(*snippet, "customUrl").value_or(title.value_or("YouTube"));
  account.name = title.value_or("YouTube");
  if (const Json* thumbnails = objectAt(*snippet, "thumbnails"))
    if (const Json* small = objectAt(*thumbnails, "default")) account.avatarURL = textAt(*small, "url");
  // `first` can't be null here, since `snippet` was found through it.
  account.remoteID = textAt(*first, "id");
  account.health = SocialAccount::Health::active;
  account.connectedAt = context_.now();
  account.requiresApproval = true;
  co_return ConnectResult{account, credential};
}

QCoro::Task<SocialCredential> YouTubeProvider::freshCredential(SocialCredential credential, SaveCredential save) {
  const auto now = context_.now();
  // The lead must be more than 120 seconds: a token expiring at 12:02:00 is renewed when asked for
  // at 12:00:00, and kept when it expires at 12:02:01. A credential without an expiry is renewed
  // on each call.
  if (credential.expiresAt && *credential.expiresAt > now + kLeastLead) co_return credential;
  const auto clientID = publishingSetting(context_.settings, publishing_settings::googleClientID,
                                          publishing_settings::builtInGoogleClientID);
  if (!credential.refreshToken || !clientID) throw PublishError::reconnect(std::string(kSignedOut));
  std::map<std::string, std::string> form{
      {"client_id", *clientID}, {"refresh_token", *credential.refreshToken}, {"grant_type", "refresh_token"}};
  withClientSecret(form);
  SocialRequest renew;
  renew.method = "POST";
  renew.url = QUrl(QString::fromStdString(tokenEndpoint()));
  renew.form(form);
  // A drop or a server that is down leaves the sign-in as it is (rejected: try again
  // later); only Google's refusal asks the person to connect again.
  const SocialAnswer answer = co_await sendSocialRequest(renew, std::nullopt, false, everyAnsweredStatus());
  // Thrown before anything is saved, so a failed renewal doesn't replace the stored credential.
  if (auto failure = renewalFailure(answer, "YouTube")) throw *failure;
  // Google's answer may name a new refresh token; the stored one stays.
  const SocialCredential renewed =
      renewedCredential(credential, answer, "YouTube", context_.now(), kUsualLifetime, false);
  // Awaited before the token is handed out, so the renewed credential has been passed to the store
  // before a request uses it. An empty callback skips this.
  if (save) co_await save(renewed);
  co_return renewed;
}

std::optional<std::chrono::system_clock::time_point> YouTubeProvider::publishAt(
    std::optional<std::chrono::system_clock::time_point> scheduledAt) const {
  // At 12:00 a post due at 12:05 keeps its time, while one due at 12:01 or already past gives
  // none, and publish() then posts it without a publish time.
  if (scheduledAt && *scheduledAt > context_.now() + kLeastLead) return scheduledAt;
  return std::nullopt;
}

// Sends the file piece by piece and lets each answer choose the next offset: a 308 names the bytes
// YouTube holds, and another returned status ends the loop. That last answer is returned because
// its body carries the video ID.
QCoro::Task<SocialAnswer> YouTubeProvider::upload(const std::filesystem::path& file, std::int64_t size,
                                                  const QUrl& location, const std::string& token, Progress& progress) {
  SocialAnswer last;
  // `offset` is where the next piece starts and can move back when YouTube holds less than was
  // sent; `furthest` is the highest point it has confirmed.
  std::int64_t offset = 0, furthest = 0;
  int stalled = 0;
  FilePieces pieces(file);
  while (offset < size) {
    const QByteArray piece = pieces.read(offset, kPieceBytes);
    // An empty read below `size` means the file no longer matches its probe. Going on would
    // produce a range that ends before it starts.
    if (piece.isEmpty()) throw PublishError::rejected(std::string(kEmptyVideoSentence));
    const std::int64_t lastByte = offset + piece.size() - 1;
    SocialRequest put;
    put.method = "PUT";
    put.url = location;
    put.bearer(token);
    // Both ends of the range are inclusive. A file of 20,000,000 bytes goes out as 0-8388607,
    // 8388608-16777215 and 16777216-19999999, each followed by /20000000.
    put.header("Content-Range", QByteArray::fromStdString("bytes " + std::to_string(offset) + "-" +
                                                          std::to_string(lastByte) + "/" + std::to_string(size)));
    put.header("Content-Type", "video/mp4");
    // True for a piece that includes the file's last byte, the one that can complete the video.
    const bool reachesEnd = offset + piece.size() >= size;
    const std::set<int> resumed{308};  // YouTube holds part of the file
    const SocialAnswer answer = co_await sendSocialRequest(put, piece, reachesEnd, resumed);
    std::int64_t next = size;
    if (answer.status == 308) {
      // A 308 without a usable Range means YouTube holds nothing yet, so sending restarts at the
      // first byte.
      next = 0;
      if (const auto range = answer.header("Range")) {
        const QList<QByteArray> parts = range->split('-');
        QByteArray end;
        // "bytes=0-8388607" splits into "bytes=0" and "8388607". The last non-empty part is the
        // last byte held, so the next piece starts at 8388608.
        for (const auto& p : parts)
          if (!p.isEmpty()) end = p;
        bool ok = false;
        const qlonglong n = end.trimmed().toLongLong(&ok);
        if (ok && n >= 0 && n < size) next = n + 1;
      }
      // YouTube keeping nothing new twice in a row would go on for ever.
      if (next <= furthest) {
        // If the first piece is answered without a Range, `next` is 0 and `stalled` becomes 1, and
        // the piece is sent again. A second such answer gives up, while a gain in between resets
        // the count.
        if (++stalled >= 2)
          throw PublishError::rejected("YouTube stopped taking the upload. Nothing was posted; try again later.");
      } else {
        stalled = 0;
      }
      furthest = std::max(furthest, next);
    } else {
      // `next` still equals `size` here, so this answer ends the loop.
      last = answer;
    }
    offset = next;
    // The top 5 % is left for the thumbnail and captions: half the file reports 0.475, the whole
    // file 0.95, and publish() reports 1.0 once those steps are over.
    co_await progress.report(std::min(0.95, double(offset) / double(size) * 0.95));
  }
  co_return last;
}

QCoro::Task<PublishResult> YouTubeProvider::publish(SocialPost post, SocialCredential stored, SaveCredential save,
                                                    ProgressCallback report) {
  Progress progress(std::move(report));
  // The one renewal of a publish: the upload, thumbnail and captions all use this token.
  const SocialCredential credential = co_await freshCredential(stored, save);
  const std::filesystem::path file(post.mediaPath);
  // The byte count announces the upload and bounds the piece loop; duration and dimensions choose
  // the form of the link at the end.
  const VideoProbe probe = probeUploadFile(file);
  // Decided once, after a possible renewal has taken its time, so the status sent to YouTube and
  // the result agree.
  const auto goesLive = publishAt(post.scheduledAt);

  Json snippet{{"title", post.title}, {"categoryId", "22"}};
  std::string description = post.text;
  const std::string tags = hashtagLine(post.hashtags);
  if (!tags.empty()) description += (description.empty() ? "" : "\n\n") + tags;
  snippet["description"] = description;
  Json tagList = Json::array();
  for (const auto& tag : post.hashtags) {
    // Trims # and spaces from both ends but keeps those inside: "# summer trip #" becomes "summer
    // trip".
    const auto first = tag.find_first_not_of("# ");
    if (first == std::string::npos) {
      tagList.push_back("");
      continue;
    }
    tagList.push_back(tag.substr(first, tag.find_last_not_of("# ") - first + 1));
  }
  snippet["tags"] = tagList;
  Json status{{"selfDeclaredMadeForKids", false}};
  if (goesLive) {
    // YouTube accepts a publish time only on a private video and makes it public at that time, so
    // the post's own privacy isn't used for a scheduled one.
    status["privacyStatus"] = "private";
    status["publishAt"] = isoDateTime(*goesLive);
  } else {
    status["privacyStatus"] = post.privacy.value_or("public");
  }
  SocialRequest open;
  open.method = "POST";
  open.url =
      QUrl(QString::fromStdString(uploadBase() + "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status"));
  open.bearer(credential.accessToken);
  open.json(Json{{"snippet", snippet}, {"status", status}});
  open.header("X-Upload-Content-Length", QByteArray::number(qlonglong(probe.bytes)));
  open.header("X-Upload-Content-Type", "video/mp4");
  const SocialAnswer opened = co_await sendSocialRequest(open);
  const auto locationText = opened.header("Location");
  // A missing header gives an empty, invalid QUrl, so the one test below covers an absent address
  // as well as a malformed one.
  const QUrl location = locationText ? QUrl(QString::fromUtf8(*locationText), QUrl::StrictMode) : QUrl();
  // The upload address comes from the answer; the token goes only where it is safe.
  if (!location.isValid() || location.isRelative() || !tokenMayGoTo(location))
    throw PublishError::rejected("YouTube didn't open an upload.");

  const SocialAnswer last = co_await upload(file, probe.bytes, location, credential.accessToken, progress);
  const auto videoID = textAt(answerObject(last.body), "id");
  // Unconfirmed and not rejected: the bytes have gone out and the video may exist, so a blind
  // retry could post it twice.
  if (!videoID) throw PublishError::unconfirmed(std::string(kNotConfirmed));

  // Collects what went wrong after the video was accepted. A thumbnail or caption file that is
  // missing or unreadable is passed over without a note.
  std::vector<std::string> notes;
  if (post.thumbnailPath) {
    bool tooLarge = false;
    const auto bytes = boundedFile(*post.thumbnailPath, kLargestThumbnail, tooLarge);
    if (tooLarge) {
      notes.push_back("Thumbnail not set: the picture is larger than 2 MB.");
    } else if (bytes) {
      SocialRequest thumb;
      thumb.method = "POST";
      thumb.url = QUrl(QString::fromStdString(uploadBase() + "/upload/youtube/v3/thumbnails/set?videoId=") +
                       QUrl::toPercentEncoding(QString::fromStdString(*videoID)));
      thumb.bearer(credential.accessToken);
      // The path is lowercased only for this test, so "Cover.PNG" counts as PNG; other extensions
      // are sent as JPEG.
      thumb.header("Content-Type", lowered(*post.thumbnailPath).ends_with(".png") ? "image/png" : "image/jpeg");
      try {
        co_await sendSocialRequest(thumb, QByteArray::fromStdString(*bytes));
      } catch (const PublishError& e) {
        notes.push_back("Thumbnail not set: " + e.sentence());
      }
    }
  }
  for (const auto& [language, path] : post.captions) {  // sorted by language code
    bool tooLarge = false;
    const auto bytes = boundedFile(path, kLargestSubtitles, tooLarge);
    // This shortened form is for the notes; the request carries the language code as stored.
    const std::string code = printable(language, 20);
    if (tooLarge) {
      notes.push_back(code + " subtitles not added: the file is larger than 10 MB.");
      continue;
    }
    if (!bytes) continue;
    // The caption resource, then the track itself: YouTube's multipart upload.
    const Json metadata{{"snippet", {{"videoId", *videoID}, {"language", language}, {"name", languageName(language)}}}};
    // The random ID keeps the boundary from turning up inside the subtitle bytes, where it would
    // cut the track short.
    WebForm body = WebForm::related(QByteArray::fromStdString("brevanto-" + upperUUID()));
    body.part("application/json; charset=UTF-8", QByteArray::fromStdString(metadata.dump()))
        .part("application/octet-stream", QByteArray::fromStdString(*bytes));
    SocialRequest caption;
    caption.method = "POST";
    caption.url =
        QUrl(QString::fromStdString(uploadBase() + "/upload/youtube/v3/captions?part=snippet&uploadType=multipart"));
    caption.bearer(credential.accessToken);
    caption.multipart(body);
    // Caught for each track, so one refused language doesn't keep the rest from being tried.
    try {
      co_await sendSocialRequest(caption);
    } catch (const PublishError& e) {
      notes.push_back(code + " subtitles not added: " + e.sentence());
    }
  }
  co_await progress.report(1.0);

  PublishResult result;
  result.remoteID = *videoID;
  // Both limits are inclusive and a square picture counts: 1080 by 1920 at 175 seconds gets a
  // /shorts/ link, 1920 by 1080 of the same length a /watch link.
  const bool isShort = probe.duration <= kLongestShortSeconds && probe.height >= probe.width;
  const QString id = QUrl::toPercentEncoding(QString::fromStdString(*videoID));
  result.url = webBase() + (isShort ? "/shorts/" + id.toStdString() : "/watch?v=" + id.toStdString());
  result.goesLiveAt = goesLive;
  if (!notes.empty()) {
    std::string joined;
    for (const auto& n : notes) joined += (joined.empty() ? "" : " ") + n;
    result.note = joined;
  }
  co_return result;
}

}  // namespace brevanto
