/*
 * Connects a Vimeo account from a pasted token and uploads a video to it. Connecting reads the
 * token owner's profile and builds the account from it. Publishing first creates the video, which
 * yields the upload address and the video's own address, then sends the file piece by piece to
 * that upload address. The offset in each answer decides where the next piece starts, so the
 * server's count, not the number of bytes sent, drives the loop.
 */
#include "publishing/vimeo/VimeoProvider.h"

#include <charconv>

#include <QCoro/QCoroTimer>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "publishing/PostRules.h"

namespace brevanto {

namespace {

// Counted in a row: a round that gets past the furthest offset sets the count back to zero.
constexpr int kMostRoundsWithoutProgress = 2;

// The path is joined with a slash, so callers give it without a leading one.
SocialRequest api(const std::string& base, const std::string& path, QByteArray method, const std::string& token) {
  SocialRequest r;
  r.method = std::move(method);
  r.url = QUrl(QString::fromStdString(base + "/" + path));
  r.bearer(token);
  r.header("Accept", QByteArray(VimeoProvider::kAccept.data(), qsizetype(VimeoProvider::kAccept.size())));
  return r;
}

}  // namespace

std::string VimeoProvider::apiBase() const {
  return publishingEndpoint(context_.settings, "vimeo.api", "https://api.vimeo.com");
}

std::optional<std::int64_t> VimeoProvider::uploadOffset(const std::optional<QByteArray>& header) {
  if (!header || header->isEmpty()) return std::nullopt;
  std::string_view text(header->constData(), std::size_t(header->size()));
  bool negative = false;
  // The sign is taken off by hand because std::from_chars accepts no plus sign.
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no digit, so "12a" would read as 12; the end
  // check refuses it. A value too large for 64 bits fails through the error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

QCoro::Task<ConnectResult> VimeoProvider::connect(std::string pasted) {
  // A pasted token often brings spaces or a line break, which would spoil the authorization
  // header.
  const std::string token(trimWhitespace(pasted));
  Json profile;
  try {
    profile = answerObject((co_await sendSocialRequest(api(apiBase(), "me", "GET", token))).body);
  } catch (const PublishError&) {
    throw PublishError::reconnect("Vimeo didn't accept that token. Create one at " + std::string(kDeveloperSite) +
                                  " with the public, private, upload and edit scopes.");
  }
  SocialAccount account = connectedAccount(SocialPlatform::vimeo, context_.now());
  account.handle = "Vimeo";
  if (const auto link = textAt(profile, "link")) {
    std::string last;
    for (const auto& piece : QString::fromStdString(*link).split('/', Qt::SkipEmptyParts)) last = piece.toStdString();
    if (!last.empty()) account.handle = "@" + last;
  }
  account.name = textAt(profile, "name").value_or("Vimeo");
  if (const Json* pictures = objectAt(profile, "pictures"))
    if (const auto sizes = pictures->find("sizes"); sizes != pictures->end() && sizes->is_array() && !sizes->empty())
      account.avatarURL = textAt(sizes->back(), "link");
  account.remoteID = textAt(profile, "uri");
  SocialCredential credential;
  credential.accessToken = token;
  co_return ConnectResult{account, credential};
}

QCoro::Task<PublishResult> VimeoProvider::publish(SocialPost post, SocialCredential credential, SaveCredential,
                                                  ProgressCallback report) {
  Progress progress(std::move(report));
  const std::filesystem::path file(post.mediaPath);
  // An empty file would make an empty video that Vimeo reports as a success.
  const std::int64_t size = probeUploadFile(file).bytes;
  const std::string tags = hashtagLine(post.hashtags);
  // Text and hashtags are parted by a blank line only when both are there, so neither alone gets
  // stray line breaks.
  const std::string description = post.text.empty() ? tags : tags.empty() ? post.text : post.text + "\n\n" + tags;

  SocialRequest create = api(apiBase(), "me/videos", "POST", credential.accessToken);
  create.json(Json{{"upload", {{"approach", "tus"}, {"size", std::to_string(size)}}},
                   {"name", post.title},
                   {"description", description},
                   {"privacy", {{"view", post.privacy.value_or("anybody")}}}});
  const Json made = answerObject((co_await sendSocialRequest(create)).body);
  const Json* upload = objectAt(made, "upload");
  const auto link = upload ? textAt(*upload, "upload_link") : std::nullopt;
  const auto uri = textAt(made, "uri");
  // A missing link becomes an empty address here and is refused below, together with a malformed
  // or a relative one, before any byte is sent.
  const QUrl uploadLink(QString::fromStdString(link.value_or("")), QUrl::StrictMode);
  if (!link || !uri || !uploadLink.isValid() || uploadLink.isRelative())
    throw PublishError::rejected("Vimeo didn't open an upload.");
  PublishResult result;
  result.remoteID = *uri;
  result.url = textAt(made, "link");
  const std::string where = printable(result.url.value_or(*uri));
  // The video already exists at Vimeo once the upload is open, so a failed piece has to tell the
  // person where the incomplete one is; a plain retry would create a second video beside it.
  const auto stopped = [&where](const std::string& why) {
    return PublishError::unconfirmed("The upload stopped part-way (" + why + "); Vimeo has an incomplete video at " +
                                     where + ". Delete it there, then retry.");
  };

  std::int64_t offset = 0, furthest = 0;
  int stalled = 0;
  FilePieces chunks(file);
  while (offset < size) {
    const QByteArray chunk = chunks.read(offset, kChunkBytes);
    if (chunk.isEmpty())
      throw PublishError::rejected("The video file changed while it was uploaded; export it again and retry.");
    SocialRequest patch;
    patch.method = "PATCH";
    patch.url = uploadLink;
    patch.header("Tus-Resumable", "1.0.0");
    // A tus server accepts a piece only when this equals the offset it holds itself.
    patch.header("Upload-Offset", QByteArray::number(qint64(offset)));
    patch.header("Content-Type", "application/offset+octet-stream");
    SocialAnswer answer;
    try {
      answer = co_await sendSocialRequest(patch, chunk);
    } catch (const PublishError& e) {
      throw stopped(e.sentence());
    }
    // Without a readable offset the whole piece counts as received. For a file of 40,000,000 bytes
    // the first piece then gives 33,554,432 and a progress of about 0.84, and the second, of
    // 6,445,568 bytes, gives the full size and ends the loop.
    const std::int64_t next = uploadOffset(answer.header("Upload-Offset")).value_or(offset + chunk.size());
    // The finished reply, which still holds this chunk, goes at the event loop's next
    // turn: let it turn before the next chunk is read, so one chunk is held at a time.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (next == size) {
      co_await progress.report(1.0);
      break;
    }
    // An offset that stands still, goes back (or creeps up again short of the
    // furthest one reached) or lies past the end: a round without progress; the
    // second in a row ends the upload rather than loop for ever.
    if (next <= furthest || next > size) {
      if (++stalled >= kMostRoundsWithoutProgress) throw stopped("Vimeo's upload didn't move forward");
      // The next piece starts where the server says it stands, even if that is further back, while
      // the furthest offset is kept for judging progress. A negative offset or one past the end is
      // not followed, and the same piece is sent again.
      if (next >= 0 && next <= size) offset = next;
      continue;
    }
    stalled = 0;
    offset = furthest = next;
    co_await progress.report(double(offset) / double(size));
  }
  co_return result;
}

}  // namespace brevanto
