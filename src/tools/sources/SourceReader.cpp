/*
 * Turns a link or a file into one SourceRead by choosing a reader for it. read() decides: a file
 * goes by its extension to the text, PDF or page reader, and a link by its scheme and host to the
 * post or page reader, with video sites refused. Text and PDF files are read straight away in the
 * calling coroutine, a post waits on the network, and a page is handed to a worker. The text and
 * post readers cut the text before they draw facts from it, so the facts come from what is stored.
 */
#include "tools/sources/SourceReader.h"

#include <memory>
#include <optional>

#include <QPdfDocument>
#include <QUrl>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/sources/SourceText.h"
#include "platform/async/OffMainThread.h"
#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"

namespace brevanto::SourceReader {

namespace fs = std::filesystem;

namespace {

using icu::UnicodeString;

// Hosts match themselves and every subdomain, in this order.
constexpr std::string_view kVideoSites[] = {"youtube.com", "youtu.be", "tiktok.com", "instagram.com", "vimeo.com"};
constexpr std::string_view kXHosts[] = {"x.com", "twitter.com"};

// An entry matches itself or a host that ends in "." and the entry: "m.youtube.com" matches
// "youtube.com", "notyoutube.com" does not. The comparison is exact, so the host must be in lower
// case already.
bool matchesAny(std::string_view host, const auto& entries) {
  for (std::string_view entry : entries) {
    if (host == entry) return true;
    // The length test comes first: for a host no longer than the entry, the index of the dot would
    // wrap below zero.
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') return true;
  }
  return false;
}

std::unique_ptr<icu::RegexPattern> compiled(const char* source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(UnicodeString::fromUTF8(source), 0, where, status));
  if (U_FAILURE(status) || !pattern) throw Error(std::string("A text pattern did not compile: ") + source);
  return pattern;
}

// ICU gives "$" and "\" a meaning in replacement text, so a `with` that holds either must have it
// escaped. The matcher refers to `text` without copying it, so `text` must outlive it.
UnicodeString replaced(const icu::RegexPattern& pattern, const UnicodeString& text, const UnicodeString& with) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status) || !m) throw Error("A text pattern could not be matched.");
  UnicodeString out = m->replaceAll(with, status);
  if (U_FAILURE(status)) throw Error("A text pattern could not be matched.");
  return out;
}

std::string cut(std::string_view text) { return std::string(firstCharacters(text, kTextLimit)); }

// The hook, facts and cut text of a file's or post's plain text.
SourceRead fromText(std::string source, std::string title, std::string_view whole) {
  SourceRead read;
  read.source = std::move(source);
  read.title = std::move(title);
  read.text = cut(whole);
  read.hook = hook(std::nullopt, read.text);
  read.facts = facts(read.text, kFactLimit);
  return read;
}

// Changes A to Z only; the bytes of other UTF-8 characters lie outside that range and pass through
// as they are.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// A network failure in words of our own: the request's address never reaches them.
std::string networkReason(WebFailure failure) {
  switch (failure) {
    case WebFailure::connectionRefused:
      return "the server refused the connection";
    case WebFailure::hostNotFound:
      return "the server was not found";
    case WebFailure::timedOut:
    case WebFailure::tookTooLong:
      return "the server took too long to answer";
    case WebFailure::untrusted:
      return "the server's certificate is not trusted";
    case WebFailure::connectionClosed:
      return "the server closed the connection";
    default:
      return "the network failed";
  }
}

}  // namespace

Failure Failure::unsupported(const std::string& kind) {
  return {Case::unsupported, "Brevanto can't read " + kind + "."};
}

Failure Failure::videoSite(const std::string& host) {
  return {Case::videoSite, "Brevanto doesn't read video pages (" + host +
                               "). Save the video to this computer and use analyze_reference, or paste its words."};
}

Failure Failure::empty() { return {Case::empty, "Nothing readable came back."}; }
Failure Failure::timeout() { return {Case::timeout, "The page took too long to load."}; }

bool isVideoSite(std::string_view host) { return matchesAny(host, kVideoSites); }
bool isXHost(std::string_view host) { return matchesAny(host, kXHosts); }

SourceRead readTextFile(const fs::path& file) {
  const std::string content = readFile(file);
  // Text that survives the trip to UTF-16 and back unchanged was well formed. A file that really
  // holds U+FFFD also comes back the same, and is accepted.
  if (toUtf8(toUnicode(content)) != content)  // ill-formed bytes came back as U+FFFD
    throw FileError("The file " + printable(file.filename().string()) + " isn't UTF-8 text.", 0);
  return fromText(file.string(), file.stem().string(), content);
}

SourceRead readPdf(const fs::path& file) {
  openForReading(file);  // a regular file within the usual bound, or its FileError
  QPdfDocument document;
  // Whatever keeps the document from loading, a missing password included, is reported as nothing
  // readable.
  if (document.load(QString::fromStdString(file.string())) != QPdfDocument::Error::None) throw Failure::empty();
  QString whole;
  for (int page = 0; page < document.pageCount(); ++page) {
    const QString text = document.getAllText(page).text();
    if (text.isEmpty()) continue;
    // The line break goes only between pages that have text: pages "A", "" and "B" give "A", one
    // break and "B".
    if (!whole.isEmpty()) whole += u'\n';
    whole += text;
  }
  const std::string text = whole.toStdString();
  // A scan without a text layer ends here, as does a document of blanks alone.
  if (trimWhitespace(text).empty()) throw Failure::empty();
  // The title attribute when the document carries one; an absent and an empty
  // attribute read alike here, so both give the file's name.
  const QString title = document.metaData(QPdfDocument::MetaDataField::Title).toString();
  return fromText(file.string(), title.isEmpty() ? file.stem().string() : title.toStdString(), text);
}

// Narrows the fragment to its first paragraph, turns line breaks into newlines, drops the other
// tags, then decodes a few entities and trims the ends. The order of these steps matters.
std::string postText(std::string_view html) {
  // Each thread compiles the patterns at its first call and keeps them. A failed compile throws,
  // and the next call tries again.
  static thread_local const auto paragraph = compiled("<p[^>]*>(.*?)</p>");
  static thread_local const auto breaks = compiled(R"(<br\s*/?>)");
  static thread_local const auto tags = compiled("<[^>]+>");
  UnicodeString text = toUnicode(html);
  {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(paragraph->matcher(text, status));
    // The match includes the paragraph's own tags, which the tag pattern below removes. When no
    // paragraph is found, the whole fragment goes on.
    if (U_SUCCESS(status) && m && m->find(status) && U_SUCCESS(status)) text = m->group(status);
  }
  // Before the tags are dropped, since that pattern matches line breaks too and would join their
  // lines.
  text = replaced(*breaks, text, UnicodeString(u"\n"));
  // Before the entities are decoded, so that angle brackets the writer typed are not taken for
  // tags.
  text = replaced(*tags, text, UnicodeString());
  std::string out = toUtf8(text);
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"},         {"&gt;", ">"},   {"&quot;", "\""},
      {"&#39;", "'"}, {"&mdash;", "\u2014"}, {"&nbsp;", " "},
  };
  for (const auto& [entity, character] : kEntities) {
    // The search goes on after each entity found, so what a pass puts in is not searched again in
    // that pass.
    std::string next;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find(entity, from)) != std::string::npos; from = at + entity.size())
      next.append(out, from, at - from).append(character);
    next.append(out, from);
    out = std::move(next);
  }
  return std::string(trimWhitespace(out));
}

QCoro::Task<SourceRead> readPost(std::string url, Environment environment) {
  QUrl endpoint(QString::fromStdString(environment.oembedURL), QUrl::StrictMode);
  // Works with or without a closing slash: an empty path becomes "/oembed" and "/api/" becomes
  // "/api/oembed".
  endpoint.setPath(endpoint.path().endsWith(u'/') ? endpoint.path() + "oembed" : endpoint.path() + "/oembed");
  const QUrl link(QString::fromStdString(url));
  // The post's link is encoded whole, so a "&" or "#" inside it can't end the "url" value early.
  const QByteArray query = "url=" + QUrl::toPercentEncoding(link.toString(QUrl::FullyEncoded)) + "&omit_script=true";
  endpoint.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  // The base address comes from the environment, so it is held to https before a request is sent.
  if (endpoint.scheme().toLower() != QLatin1String("https") || endpoint.host().isEmpty())
    throw DownloadFailure::notHTTPS();

  WebRequest request;
  request.url = endpoint;
  request.idleTimeout = std::chrono::milliseconds(environment.postTimeoutMs);
  request.header("User-Agent", "Brevanto/1.0");
  request.authorities = environment.extraCertificates;
  // An answer that reaches the limit is not read.
  request.largestAnswer = kPostBodyLimit - 1;
  const WebAnswer got = co_await sendWebRequest(std::move(request));
  const QByteArray& body = got.body;
  // Without a status no answer began: the network's reason is given when there is one, otherwise
  // status 0.
  if (!got.status) {
    if (got.failure != WebFailure::none) throw Error("Couldn't read the post: " + networkReason(got.failure) + ".");
    throw DownloadFailure::status(0);
  }
  const int status = *got.status;
  // The status is looked at before the failure, so a 404 whose connection then broke is reported
  // as a 404. An answer that is too large is refused here even with status 200.
  if (status != 200 || got.tooLarge) throw DownloadFailure::status(status);
  // A 200 can still fail while its body streams in; the part that came is not parsed.
  if (got.failure != WebFailure::none) throw Error("Couldn't read the post: " + networkReason(got.failure) + ".");
  const Json answer = parseJson(std::string_view(body.constData(), std::size_t(body.size())));
  if (!answer.is_object()) throw DownloadFailure::status(status);
  const auto html = answer.find("html");
  if (html == answer.end() || !html->is_string()) throw DownloadFailure::status(status);
  const std::string text = postText(html->get<std::string>());
  if (text.empty()) throw Failure::empty();

  SourceRead read;
  read.source = link.toString(QUrl::FullyEncoded).toStdString();
  read.site = "X";
  const auto author = answer.find("author_name");
  if (author != answer.end() && author->is_string()) {
    read.author = author->get<std::string>();
    read.title = "Post by " + *read.author;
  } else {
    read.title = "Post";
  }
  read.text = cut(text);
  // A post of 280 characters or fewer is its own hook, whole; from 281 on, the hook is picked from
  // the stored text.
  read.hook = characterCount(text) <= 280 ? std::optional<std::string>(text) : hook(std::nullopt, read.text);
  read.facts = facts(read.text, kFactLimit);
  co_return read;
}

// A page is read by the page program, which takes seconds: it is waited for on a
// worker so that the program's loop goes on meanwhile.
QCoro::Task<SourceRead> readPageOnWorker(std::string location, bool isFile, fs::path frames, PageReader reader) {
  // The lambda owns all it needs, because it may run after this function's parameters are gone.
  // Parsing the page's values and writing the snapshot happen on the worker too.
  return offMainThread([location = std::move(location), isFile, frames = std::move(frames),
                        reader = std::move(reader)] { return readPage(location, isFile, frames, reader); });
}

QCoro::Task<SourceRead> read(std::optional<std::string> url, std::optional<fs::path> file, fs::path frames,
                             Environment environment) {
  if (file) {
    // extension() keeps its dot, which substr(1) drops; on an empty string that call would throw,
    // hence the test. The spelling is kept for the refusal: "a.JPG" is refused as "JPG files".
    const std::string extension = file->has_extension() ? file->extension().string().substr(1) : std::string();
    const std::string kind = lowerAscii(extension);
    if (kind == "md" || kind == "markdown" || kind == "txt") co_return readTextFile(*file);
    if (kind == "pdf") co_return readPdf(*file);
    if (kind == "html" || kind == "htm") {
      auto page = readPageOnWorker(file->string(), true, frames, environment.readPage);
      co_return co_await std::move(page);
    }
    throw Failure::unsupported(extension + " files");
  }
  if (!url) throw DownloadFailure::notHTTPS();
  const QUrl link(QString::fromStdString(*url));
  if (link.scheme().toLower() != QLatin1String("https")) throw DownloadFailure::notHTTPS();
  // Lowered because the host checks below compare exactly.
  const std::string host = lowerAscii(link.host(QUrl::FullyEncoded).toStdString());
  if (host.empty()) throw DownloadFailure::notHTTPS();
  if (isVideoSite(host)) throw Failure::videoSite(host);
  // Only links to single posts take this way; another page on X, such as a profile, is loaded like
  // any web page.
  if (isXHost(host) && link.path(QUrl::FullyEncoded).contains(QLatin1String("/status/"))) {
    auto post = readPost(*url, environment);
    co_return co_await std::move(post);
  }
  auto page = readPageOnWorker(*url, false, frames, environment.readPage);
  co_return co_await std::move(page);
}

}  // namespace brevanto::SourceReader
