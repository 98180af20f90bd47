#pragma once
// Thread: main (reads wait on the network on the main thread's event loop). The
// source reader: turns a link or a file into a SourceRead (title, credit, hook,
// facts, look, snapshots, plain text). Text, Markdown and PDF files are read here,
// posts on X through X's oEmbed endpoint, and web pages and HTML files through the
// offscreen page reading handed in as PageReader.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>

#include "foundation/Error.h"
#include "model/sources/SourceRead.h"
#include "platform/web/PageReading.h"

namespace brevanto::SourceReader {

// The reader's own refusals, each with its sentence for the person.
class Failure : public Error {
 public:
  enum class Case { unsupported, videoSite, empty, timeout };
  // kind: the file's extension as written followed by " files".
  static Failure unsupported(const std::string& kind);
  static Failure videoSite(const std::string& host);  // the host, lower-cased
  static Failure empty();
  static Failure timeout();
  Case which() const { return case_; }

 private:
  Failure(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
};

// The setting that holds the base address of X's oEmbed endpoint ("/oembed" is
// added), and its value when the person set none.
inline constexpr std::string_view kOEmbedURLSetting = "sources.oembedURL";
inline constexpr std::string_view kDefaultOEmbedURL = "https://publish.twitter.com";

// Stored texts are cut to this many characters.
inline constexpr std::size_t kTextLimit = 20000;
// An oEmbed answer of this many bytes or more is refused, while it streams in.
inline constexpr long long kPostBodyLimit = 500000;
inline constexpr int kPostTimeoutMs = 20000;

// Loads a page offscreen: an https link (isFile false) or a local HTML file.
using PageReader = std::function<web::PageReading(const std::string& location, bool isFile)>;

struct Environment {
  // Chromium offscreen in the page program; a test's own stand-in in its place.
  PageReader readPage = [](const std::string& location, bool isFile) {
    return web::readPageOffscreen(location, isFile);
  };
  std::string oembedURL = std::string(kDefaultOEmbedURL);
  QList<QSslCertificate> extraCertificates;  // trusted besides the system's (a test's own server)
  int postTimeoutMs = kPostTimeoutMs;
};

// Reads one source: the file when one is given (then the link is not looked at),
// else the link. Snapshots of pages go into `frames`. Throws Failure, the https and
// status refusals of DownloadFailure, and the file, network, JSON and page errors.
QCoro::Task<SourceRead> read(std::optional<std::string> url, std::optional<std::filesystem::path> file,
                             std::filesystem::path frames, Environment environment);

// A post on X, by its link, through the oEmbed endpoint.
QCoro::Task<SourceRead> readPost(std::string url, Environment environment);

// A .md, .markdown or .txt file, and a PDF (by its text layer).
SourceRead readTextFile(const std::filesystem::path& file);
SourceRead readPdf(const std::filesystem::path& file);

// A page loaded by `reader`: the page script's members made into a record, the
// snapshot written as "source-XXXXXXXX.png" into `frames`.
SourceRead readPage(const std::string& location, bool isFile, const std::filesystem::path& frames,
                    const PageReader& reader);

// The plain text of an oEmbed post's HTML fragment.
std::string postText(std::string_view html);

// Whether a lower-cased host is (a subdomain of) a video site, or X.
bool isVideoSite(std::string_view host);
bool isXHost(std::string_view host);

// A CSS colour ("rgb(18, 52, 86)", "rgba(…)", "rgb(10 20 30 / 50%)") as "#RRGGBB";
// none when it has no three numbers or is mostly transparent.
std::optional<std::string> hexColour(const std::optional<std::string>& css);
// The first family of a CSS font-family list, unless it is a generic or system one.
std::optional<std::string> fontName(const std::optional<std::string>& css);

// ---- where reads are kept -------------------------------------------------------------

// Adds the read to the project's sources.json (replacing one of the same source,
// now last), written atomically; an existing file that cannot be decoded is set
// aside beside it first. Throws FileError or EncodingError.
void saveToProject(const SourceRead& read, const std::filesystem::path& bundle);

// The read cache: one compact JSON file per source, named by the first 12 bytes of
// the SHA-256 of its source text in lower-case hexadecimal, with ".json".
std::filesystem::path cacheFolder();  // the caches folder, then "Brevanto/sources"
std::string cacheFileName(const std::string& source);
std::filesystem::path cacheURL(const std::string& source, const std::filesystem::path& folder = cacheFolder());
// Writes the read into the cache; every failure is dropped (the read is then just
// missing from the cache).
void cache(const SourceRead& read, const std::filesystem::path& folder = cacheFolder());

// ---- reading and keeping, as the read_source tool and the command line do -------------

struct Kept {
  SourceRead read;
  std::filesystem::path savedIn;  // the project's sources.json, or the read's cache file
};

// Reads the link or file and keeps the read: in the project's sources.json when a
// bundle is given (snapshots in its "assets" folder, stored relative to the bundle),
// else in the read cache under `cache` (snapshots in its "frames" folder, stored
// whole). Failures of reading and saving go to the caller; caching drops its own.
QCoro::Task<Kept> readAndKeep(std::optional<std::string> url, std::optional<std::filesystem::path> file,
                              std::optional<std::filesystem::path> bundle, Environment environment,
                              std::filesystem::path cache = cacheFolder());

}  // namespace brevanto::SourceReader
