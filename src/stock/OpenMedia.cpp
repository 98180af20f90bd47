/*
 * Searches public media sources for pictures, sounds and videos, keeps the results whose licence
 * is admitted, and fetches a chosen one to disk. A search runs from Client::search to searchOne
 * for each source, which builds the address, fetches the body and hands it to that source's
 * parser; every parser yields the same Found record. An entry that lacks a required field is
 * dropped by itself, so one odd entry does not cost the rest of the list. Download starts from a
 * Found and needs its file address, except for NASA, whose files are listed and probed first.
 * Addresses and the Pexels key are read at each request, while the user agent is settled when the
 * client is built.
 */
#include "stock/OpenMedia.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

#include <QFileInfo>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <QCoro/QCoroNetworkReply>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"
#include "stock/Arrivals.h"

namespace brevanto::OpenMedia {

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 20'000;
// Checked before a new batch goes in, so the map can hold this many entries plus one batch.
constexpr std::size_t kCacheLimit = 500;
// This address and the contact below stand in when the settings or the environment give none.
constexpr std::string_view kWebAddress = "https://brevanto.app";
constexpr std::string_view kContactEmail = "hello@brevanto.app";
// How long one NASA file's size probe may take.
constexpr int kProbeTimeoutMs = 10'000;
// Counted before the extension is added, which keeps the whole name well below the 255 bytes
// common file systems allow.
constexpr std::size_t kLongestName = 120;

// A pattern compiled once; every match replaced by `with`.
class Pattern {
 public:
  // A source that does not compile leaves the pattern empty, and replaced() then hands its text
  // back unchanged instead of throwing.
  explicit Pattern(const char* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), where, status));
    if (U_FAILURE(status)) pattern_.reset();
  }
  // ICU works in UTF-16, so the text is converted both ways. In the replacement ICU gives "$" and
  // "\" a special meaning; the callers here pass only an empty text, a space or a hyphen.
  std::string replaced(const std::string& text, const char* with) const {
    if (!pattern_) return text;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string and does not copy it, so it has to be a named local that
    // outlives the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString out = m->replaceAll(icu::UnicodeString::fromUTF8(with), status);
    if (U_FAILURE(status)) return text;
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
  }

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// A missing key, a null and a value of another type all read as none, so callers have a single
// case to handle. The same holds for the readers below.
std::optional<std::string> text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An unsigned value is capped just above the int range before the cast, since one beyond 64-bit
// signed range would turn negative. 3000000000 becomes 2147483648, fails the range check and gives
// none. A number written with a fraction, such as 1920.0, is also none.
std::optional<int> integer(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // A size past what an int holds is no size.
  const long long v =
      it->is_number_unsigned()
          ? static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::uint64_t(INT32_MAX) + 1))
          : it->get<long long>();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return int(v);
}

// Takes whole numbers as well as fractions, which suits durations.
std::optional<double> number(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Gives the array itself, as a pointer into the caller's document, so it is valid only while that
// document lives. The elements are not checked and may be of any type.
const Json* objects(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  return &*it;
}

// A body that is not JSON becomes a null value, which the parsers read as an answer without
// results, not as a failure.
Json parsed(const QByteArray& body) {
  return tryParseJson(std::string_view(body.constData(), std::size_t(body.size()))).value_or(Json());
}

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold in UTF-8 text.
std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// A text made only of the given characters gives an empty result; past that check the last
// position is at or after the first.
std::string trimmed(std::string_view s, std::string_view spaces) {
  const auto a = s.find_first_not_of(spaces);
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(spaces);
  return std::string(s.substr(a, b - a + 1));
}

// The search goes on behind the inserted text, so a replacement that contains the searched text,
// as "&" for "&amp;" might in reverse, is not scanned again. The searched text must not be empty,
// because that matches at every position.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

std::string https(std::string link) {
  if (link.starts_with("http://")) link = "https://" + link.substr(7);
  replaceAll(link, " ", "%20");
  return link;
}

// A key not named here gets the Pexels address, so a new source needs its own line above the last
// one.
std::string defaultBase(std::string_view key) {
  if (key == settings_keys::commonsURL) return "https://commons.wikimedia.org";
  if (key == settings_keys::openverseURL) return "https://api.openverse.org";
  if (key == settings_keys::nasaURL) return "https://images-api.nasa.gov";
  if (key == settings_keys::nasaPageURL) return "https://images.nasa.gov";
  return "https://api.pexels.com";
}

// Needs a title, an address, a MIME type and an admitted licence; without any one of them the page
// gives no hit.
std::optional<Found> commonsHit(const Json& page, bool shareAlike, Kind kind) {
  const Json* infos = objects(page, "imageinfo");
  if (!infos || infos->empty() || !(*infos)[0].is_object()) return std::nullopt;
  const Json& info = (*infos)[0];
  const auto title = text(page, "title");
  const auto url = text(info, "url");
  const auto mime = text(info, "mime");
  if (!title || !url || !mime) return std::nullopt;
  // The lookup on a const object is only defined for a key that exists, hence the check first.
  // Without metadata an empty object is used, which has no licence, so the page is dropped below.
  const Json metadata =
      info.contains("extmetadata") && info["extmetadata"].is_object() ? info["extmetadata"] : Json::object();
  // The values can hold HTML, so they are reduced to plain text: "<i>Sea</i> view" gives "Sea
  // view". One with nothing left counts as missing, which lets the fallbacks below take over.
  auto value = [&](const char* name) -> std::optional<std::string> {
    const auto entry = metadata.find(name);
    if (entry == metadata.end()) return std::nullopt;
    auto v = text(*entry, "value");
    if (!v) return std::nullopt;
    std::string clean = plainText(*v);
    return clean.empty() ? std::nullopt : std::optional(clean);
  };
  const auto code = value("License");
  if (!code) return std::nullopt;
  // No separate version is passed because the code carries it: "cc-by-sa-4.0" ends as "CC BY-SA
  // 4.0".
  auto admitted = licence(*code, std::nullopt, shareAlike);
  if (!admitted) return std::nullopt;
  if (admitted->name == "Public domain")
    // Counted in characters: an accented label is no longer for its bytes.
    if (const auto shortName = value("LicenseShortName"); shortName && characterCount(*shortName) < 24)
      admitted->name = *shortName;
  static const std::vector<std::string> images{"image/jpeg", "image/png",  "image/gif",
                                               "image/webp", "image/tiff", "image/svg+xml"};
  static const std::vector<std::string> sounds{"audio/mpeg", "audio/wav", "audio/x-wav", "audio/mp3"};
  // Matches carries(), which lists Commons for pictures and sounds but not for videos.
  if (kind == Kind::video) return std::nullopt;
  const auto& allowed = kind == Kind::image ? images : sounds;
  if (std::ranges::find(allowed, *mime) == allowed.end()) return std::nullopt;
  Found hit;
  hit.provider = Provider::commons;
  hit.kind = kind;
  // Cuts the five characters of "File:", so "File:Moon.jpg" gives the id "Moon.jpg" and, without
  // an ObjectName, the title "Moon".
  hit.sourceID = title->size() > 5 ? title->substr(5) : std::string();
  hit.title = value("ObjectName").value_or(fs::path(hit.sourceID).stem().string());
  hit.creator = value("Artist");
  hit.licence = *admitted;
  hit.page = text(info, "descriptionurl").value_or(*url);
  if (kind == Kind::image) {
    // The scaled picture requested by searchURL serves as the file to download. The small one is
    // made by changing the width in its address, "/1920px-Moon.jpg" to "/330px-Moon.jpg"; an
    // address without that part is used unchanged for both.
    if (const auto thumb = text(info, "thumburl")) {
      hit.fileURL = *thumb;
      std::string small = *thumb;
      replaceAll(small, "/1920px-", "/330px-");
      hit.thumbURL = small;
    } else {
      hit.fileURL = *url;
      hit.thumbURL = *url;
    }
  } else {
    hit.fileURL = *url;
  }
  hit.width = integer(info, "width");
  hit.height = integer(info, "height");
  return hit;
}

// Here the version stands in its own field, so code "by" with version "4.0" gives "CC BY 4.0".
std::optional<Found> openverseHit(const Json& result, bool shareAlike, Kind kind) {
  const auto id = text(result, "id");
  const auto url = text(result, "url");
  const auto code = text(result, "license");
  if (!id || !url || !code) return std::nullopt;
  const auto admitted = licence(*code, text(result, "license_version"), shareAlike);
  if (!admitted) return std::nullopt;
  if (kind == Kind::audio) {
    // Without a file type the extension in the address decides. Only the path is looked at, so
    // "/a.MP3?dl=1" gives "mp3".
    std::string type = lower(
        text(result, "filetype").value_or(QFileInfo(QUrl(QString::fromStdString(*url)).path()).suffix().toStdString()));
    static const std::vector<std::string> types{"mp3", "wav", "m4a", "aac", "aiff"};
    if (std::ranges::find(types, type) == types.end()) return std::nullopt;
  }
  Found hit;
  hit.provider = Provider::openverse;
  hit.kind = kind;
  hit.sourceID = *id;
  hit.fileURL = *url;
  const auto title = text(result, "title");
  hit.title = title && !title->empty() ? *title : "Untitled";
  hit.creator = text(result, "creator");
  // The collection is named behind the creator, with "wikimedia_commons" shown as "(wikimedia
  // commons)". Without a creator the collection is not mentioned.
  if (const auto source = text(result, "source"); hit.creator && source) {
    std::string readable = *source;
    std::ranges::replace(readable, '_', ' ');
    hit.creator = *hit.creator + " (" + readable + ")";
  }
  hit.licence = *admitted;
  hit.page = text(result, "foreign_landing_url").value_or(*url);
  hit.thumbURL = text(result, "thumbnail");
  // Taken over without scaling, unlike the Pexels duration, which is multiplied by 1000.
  hit.durationMs = number(result, "duration");
  hit.width = integer(result, "width");
  hit.height = integer(result, "height");
  return hit;
}

// The file address is left unset on purpose of the flow: download() sees that it is missing and
// asks for the item's files then. The media type must equal the word rawText gives for the kind.
std::optional<Found> nasaHit(const Json& item, Kind kind, const std::string& pageBase) {
  const Json* data = objects(item, "data");
  if (!data || data->empty() || !(*data)[0].is_object()) return std::nullopt;
  const Json& d = (*data)[0];
  const auto id = text(d, "nasa_id");
  const auto type = text(d, "media_type");
  if (!id || !type || *type != rawText(kind)) return std::nullopt;
  Found hit;
  hit.provider = Provider::nasa;
  hit.kind = kind;
  hit.sourceID = *id;
  if (const Json* links = objects(item, "links"); links && !links->empty()) {
    // Starts with the first link and moves to the first one whose address holds "~medium", so an
    // item without a medium rendering still gets a picture.
    const Json* chosen = &(*links)[0];
    for (const auto& link : *links)
      if (const auto href = text(link, "href"); href && href->find("~medium") != std::string::npos) {
        chosen = &link;
        break;
      }
    if (const auto href = text(*chosen, "href")) hit.thumbURL = https(*href);
  }
  // The first credit present wins: secondary creator, then photographer, then the center with
  // "NASA " before it.
  if (auto c = text(d, "secondary_creator"))
    hit.creator = c;
  else if (auto p = text(d, "photographer"))
    hit.creator = p;
  else if (auto center = text(d, "center"))
    hit.creator = "NASA " + *center;
  // Encodes a "/" or a space inside the id as well, so the id stays one path segment: "a b/c"
  // becomes "a%20b%2Fc".
  hit.page = pageBase + "/details/" + QUrl::toPercentEncoding(QString::fromStdString(*id)).toStdString();
  hit.title = text(d, "title").value_or(*id);
  hit.licence = {"NASA media", false};
  return hit;
}

// A Pexels id in decimal: a whole number, or one with a fraction cut off, within
// what a 64-bit integer holds.
std::optional<std::string> pexelsID(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find("id");
  if (it == object.end() || !it->is_number()) return std::nullopt;
  // Unsigned is tested first because the integer test below is true for unsigned values too, and
  // one above the signed range would come out negative.
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  const double v = it->get<double>();
  // Casting a double that does not fit a 64-bit integer is undefined, so values near that limit,
  // about 9.22e18, are refused. 12.9 passes and gives "12".
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
  return std::to_string(static_cast<long long>(v));
}

std::optional<Found> pexelsPhoto(const Json& photo) {
  const auto id = pexelsID(photo);
  const auto page = text(photo, "url");
  if (!id || !page || !photo.contains("src") || !photo["src"].is_object()) return std::nullopt;
  const Json& src = photo["src"];
  // The choice goes by whether "large2x" is present; the original is used only when it is absent.
  const auto file = src.contains("large2x") ? text(src, "large2x") : text(src, "original");
  if (!file) return std::nullopt;
  Found hit;
  hit.provider = Provider::pexels;
  hit.kind = Kind::image;
  hit.sourceID = *id;
  hit.page = *page;
  hit.fileURL = *file;
  const auto alt = text(photo, "alt");
  // Falls back from the description to words taken from the page address, then to the id, so the
  // title is not empty.
  hit.title = alt && !alt->empty() ? *alt : titleFromPageURL(*page).value_or("Pexels photo " + hit.sourceID);
  hit.creator = text(photo, "photographer");
  hit.thumbURL = src.contains("medium") ? text(src, "medium") : text(src, "small");
  hit.width = integer(photo, "width");
  hit.height = integer(photo, "height");
  hit.licence = {"Pexels licence", false};
  return hit;
}

std::optional<Found> pexelsVideo(const Json& video) {
  const auto id = pexelsID(video);
  const auto page = text(video, "url");
  if (!id || !page) return std::nullopt;
  // Holds pointers into the caller's document, so nothing is copied while the best file is looked
  // for.
  std::vector<const Json*> mp4;
  if (const Json* files = objects(video, "video_files"))
    for (const auto& f : *files)
      if (text(f, "file_type") == "video/mp4") mp4.push_back(&f);
  if (mp4.empty()) return std::nullopt;
  const Json* chosen = nullptr;
  // Takes the tallest file within 1920 by 1080, the first one on a tie. With heights 720, 2160 and
  // 1080 the 2160 is skipped and the 1080 replaces the 720. A missing height counts as 0 in the
  // comparison, and a missing size does not exclude a file.
  for (const Json* f : mp4) {
    const auto h = integer(*f, "height"), w = integer(*f, "width");
    if ((h && *h > 1080) || (w && *w > 1920)) continue;
    if (!chosen || h.value_or(0) > integer(*chosen, "height").value_or(0)) chosen = f;
  }
  // Every file was larger than the bound, so the first MP4 is taken rather than none.
  if (!chosen) chosen = mp4.front();
  const auto link = text(*chosen, "link");
  if (!link) return std::nullopt;
  Found hit;
  hit.provider = Provider::pexels;
  hit.kind = Kind::video;
  hit.sourceID = *id;
  hit.page = *page;
  hit.fileURL = *link;
  hit.title = titleFromPageURL(*page).value_or("Pexels video " + hit.sourceID);
  if (video.contains("user")) hit.creator = text(video["user"], "name");
  hit.thumbURL = text(video, "image");
  // Pexels counts in seconds: 12 becomes 12000 ms.
  if (const auto seconds = number(video, "duration")) hit.durationMs = *seconds * 1000;
  hit.width = integer(*chosen, "width");
  hit.height = integer(*chosen, "height");
  hit.licence = {"Pexels licence", false};
  return hit;
}

}  // namespace

// These words begin every result id, are written to JSON, are read back by providerNamed and are
// looked for in host names by owns(). They have to stay lower case and without a colon. The return
// behind the switch covers a value outside the enumeration.
std::string_view rawText(Provider provider) {
  switch (provider) {
    case Provider::commons:
      return "commons";
    case Provider::openverse:
      return "openverse";
    case Provider::nasa:
      return "nasa";
    case Provider::pexels:
      return "pexels";
  }
  return "commons";
}

std::string_view title(Provider provider) {
  switch (provider) {
    case Provider::commons:
      return "Wikimedia Commons";
    case Provider::openverse:
      return "Openverse";
    case Provider::nasa:
      return "NASA";
    case Provider::pexels:
      return "Pexels";
  }
  return "Wikimedia Commons";
}

// The words also go out as NASA's media type and into messages, so they are more than internal
// names.
std::string_view rawText(Kind kind) { return kind == Kind::image ? "image" : kind == Kind::video ? "video" : "audio"; }

// Compares exactly, case included, and gives none for an unknown word.
std::optional<Provider> providerNamed(std::string_view raw) {
  for (Provider p : kProviders)
    if (rawText(p) == raw) return p;
  return std::nullopt;
}

std::optional<Kind> kindNamed(std::string_view raw) {
  for (Kind k : {Kind::image, Kind::video, Kind::audio})
    if (rawText(k) == raw) return k;
  return std::nullopt;
}

// Every source has pictures, Commons and Openverse have sounds, and NASA and Pexels have videos.
bool carries(Provider provider, Kind kind) {
  if (kind == Kind::image) return true;
  const bool sounds = provider == Provider::commons || provider == Provider::openverse;
  return kind == Kind::audio ? sounds : !sounds;
}

// Leading colons are skipped and the part before the next one is the source: ":nasa:abc" gives
// NASA. An id without a colon is compared as a whole.
std::optional<Provider> providerOfResultID(std::string_view id) {
  while (id.starts_with(':')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  return providerNamed(id.substr(0, id.find(':')));
}

// QUrl gives the host in lower case, so a case-sensitive search is enough: "images-api.nasa.gov"
// holds "nasa". This is a text match that serves to name a source in messages. The conversion
// reads up to a terminating zero, which holds because rawText returns literals.
bool owns(Provider provider, const QUrl& url) {
  const QString host = url.host();
  return !host.isEmpty() && host.contains(QLatin1String(rawText(provider).data()), Qt::CaseSensitive);
}

// Wikimedia's user agent policy asks clients to give a way to reach them, hence the address and
// the contact.
std::string userAgent(std::string_view webAddress, std::string_view contactEmail) {
  return "Brevanto/1.0 (" + std::string(webAddress) + "; " + std::string(contactEmail) + ")";
}

// An empty result means the key has no earlier name; Client::standard then skips the second
// lookup.
std::string_view settings_keys::earlierName(std::string_view key) {
  if (key == commonsURL) return "openMedia.commonsURL";
  if (key == openverseURL) return "openMedia.openverseURL";
  if (key == nasaURL) return "openMedia.nasaURL";
  if (key == nasaPageURL) return "openMedia.nasaPageURL";
  if (key == pexelsURL) return "openMedia.pexelsURL";
  return {};
}

// The order comes from the endings, best first, and not from the listing. A listing of
// "x~small.mp4" and "x~large.mp4" gives the large one, then the small one. Each ending adds at
// most one file, and files with other endings are left out.
std::vector<std::string> nasaAssetCandidates(const std::vector<std::string>& files, Kind kind) {
  static const std::vector<std::string> videos{"~large.mp4", "~medium.mp4", "~mobile.mp4", "~small.mp4"};
  static const std::vector<std::string> pictures{"~large.jpg", "~orig.jpg", "~medium.jpg", "~large.png", "~orig.png"};
  std::vector<std::string> out;
  for (const auto& ending : kind == Kind::video ? videos : pictures) {
    const auto it = std::ranges::find_if(files, [&](const std::string& f) { return f.ends_with(ending); });
    if (it != files.end()) out.push_back(https(*it));
  }
  return out;
}

// The name depends only on the id, the kind and the file's extension, so a second download of the
// same hit finds the first file.
std::string downloadName(const Found& hit, const QUrl& file) {
  // A whole run of other characters becomes one hyphen. The id "commons:Moon (1).jpg" turns into
  // "commons-Moon-1-.jpg", and with the extension the file is "commons-Moon-1-.jpg.jpg".
  static const Pattern unsafe("[^A-Za-z0-9._-]+");
  // Only ASCII is left, so bytes are characters.
  std::string name = unsafe.replaced(hit.id(), "-").substr(0, kLongestName);
  // A name of dots alone would leave the folder.
  if (name.starts_with('.')) name = "-" + name.substr(1);
  // Read from the path alone, so a query behind the file name does not end up in the extension.
  std::string extension = lower(QFileInfo(file.path()).suffix().toStdString());
  extension = unsafe.replaced(extension, "-");
  if (extension.empty()) extension = hit.kind == Kind::video ? "mp4" : hit.kind == Kind::audio ? "mp3" : "jpg";
  return name + "." + extension;
}

// The source's word keeps equal ids of two sources apart, and providerOfResultID reads it back
// from the front.
std::string Found::id() const { return std::string(rawText(provider)) + ":" + sourceID; }

std::string Found::credit() const {
  std::string out = "\"" + title + "\"";
  if (creator && !creator->empty()) out += " by " + *creator;
  // The namespace has to be written out, because inside Found the plain name means the title
  // field.
  return out + ", " + licence.name + ", via " + std::string(OpenMedia::title(provider)) + ": " + page;
}

// Optional fields without a value are left out instead of being written as null.
Json Found::toJson() const {
  Json j{{"provider", rawText(provider)},
         {"kind", rawText(kind)},
         {"sourceID", sourceID},
         {"title", title},
         {"licence", {{"name", licence.name}, {"shareAlike", licence.shareAlike}}},
         {"page", page}};
  if (creator) j["creator"] = *creator;
  if (thumbURL) j["thumbURL"] = *thumbURL;
  if (fileURL) j["fileURL"] = *fileURL;
  if (durationMs) j["durationMs"] = *durationMs;
  if (width) j["width"] = *width;
  if (height) j["height"] = *height;
  return j;
}

// Without a known provider the sentence starts with "The media service".
OpenMediaError OpenMediaError::http(std::optional<Provider> provider, int status) {
  return {Case::http,
          std::string(provider ? title(*provider) : "The media service") + " answered " + std::to_string(status) + "."};
}
OpenMediaError OpenMediaError::noFile(const std::string& t) {
  return {Case::noFile, printable(t) + " has no file Brevanto can use."};
}
// "audio" takes no plural, so the sentence ends in "images", "videos" or "audio".
OpenMediaError OpenMediaError::noProvider(Kind kind) {
  return {Case::noProvider,
          "No source here has " + std::string(rawText(kind)) + (kind == Kind::audio ? "" : "s") + "."};
}
// Megabytes are counted in millions and rounded down: 734003200 bytes reads as 734 MB.
OpenMediaError OpenMediaError::tooLarge(const std::string& t, long long bytes) {
  return {Case::tooLarge, printable(t) + " is " + std::to_string(bytes / 1'000'000) +
                              " MB even at its smallest; pick a shorter video."};
}
OpenMediaError OpenMediaError::noPexelsKey() {
  return {Case::noPexelsKey, "Add a free Pexels API key in Settings \u203A AI to search Pexels."};
}

// Turns a source's licence code into a display name, or none when it is not admitted.
// "CC-BY-SA-4.0" is lowered, loses "cc-" and splits into "by", "sa" and "4.0", giving "CC BY-SA
// 4.0" if share-alike is allowed and none if not. An unknown code gives none, so a hit is kept
// only under a licence recognised here.
std::optional<Licence> licence(std::string_view rawCode, const std::optional<std::string>& version,
                               bool allowShareAlike) {
  std::string code = lower(trimmed(rawCode, " \t"));
  // Has to come before the "cc-" prefix is cut: "cc-zero" would turn into "zero" and be refused
  // below.
  if (code == "cc0" || code.starts_with("cc-zero") || code.starts_with("cc0-")) return Licence{"CC0", false};
  if (code == "pd" || code == "pdm" || code.starts_with("pd-") || code.starts_with("public domain"))
    return Licence{"Public domain", false};
  if (code.starts_with("cc-")) code = code.substr(3);
  if (!code.starts_with("by")) return std::nullopt;
  std::vector<std::string> pieces;
  // Empty pieces, as in "by--sa", are skipped. After the last piece the start lies one past the
  // end, which stops the loop.
  for (std::size_t start = 0; start <= code.size();) {
    const std::size_t end = std::min(code.find('-', start), code.size());
    if (end > start) pieces.push_back(code.substr(start, end - start));
    start = end + 1;
  }
  bool shareAlike = false;
  for (const auto& piece : pieces) {
    // Non-commercial and no-derivatives terms are refused whatever the caller allows.
    if (piece == "nc" || piece == "nd") return std::nullopt;
    if (piece == "sa") shareAlike = true;
  }
  // Share-alike is the one term the caller decides on.
  if (shareAlike && !allowShareAlike) return std::nullopt;
  std::string name = shareAlike ? "CC BY-SA" : "CC BY";
  if (version) {
    name += " " + *version;
  } else if (!pieces.empty()) {
    // Without a given version the last piece serves if all of it is a number: "by-3.0" gives "CC
    // BY 3.0", while "by-3.0-us" ends in "us" and gives plain "CC BY".
    const std::string& last = pieces.back();
    double v = 0;
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), v);
    if (error == std::errc() && end == last.data() + last.size()) name += " " + last;
  }
  return Licence{name, shareAlike};
}

// Removes tags, turns three common entities into characters, then folds each run of white space
// into one space and trims the ends: "<b>Sea &amp; sky</b>" and a line break give "Sea & sky". The
// result can be empty. Both patterns are compiled on the first call and kept.
std::string plainText(const std::string& html) {
  static const Pattern tags("<[^>]+>");
  static const Pattern spaces("\\s+");
  std::string out = tags.replaced(html, "");
  replaceAll(out, "&amp;", "&");
  replaceAll(out, "&#039;", "'");
  replaceAll(out, "&quot;", "\"");
  out = spaces.replaced(out, " ");
  return trimmed(out, " \t\r\n");
}

// Makes a title from the last part of a page address: "/photo/brown-rocks-2014422/" gives "Brown
// rocks". An address without a scheme or a path gives none.
std::optional<std::string> titleFromPageURL(const std::string& page) {
  const QUrl url(QString::fromStdString(page), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  QStringList parts = url.path().split('/', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  QStringList pieces = parts.last().split('-', Qt::SkipEmptyParts);
  // A number at the end is the item's id and not part of its title. If nothing else was there, the
  // caller gets none and uses its own fallback.
  if (!pieces.isEmpty()) {
    bool whole = false;
    pieces.last().toLongLong(&whole);
    if (whole) pieces.removeLast();
  }
  if (pieces.isEmpty()) return std::nullopt;
  QString joined = pieces.join(' ');
  // There is a first character here, since empty pieces were skipped and at least one piece is
  // left.
  joined[0] = joined[0].toUpper();
  return joined.toStdString();
}

std::vector<Found> parseCommons(const QByteArray& body, Kind kind, bool shareAlike, int limit) {
  const Json answer = parsed(body);
  std::vector<Found> hits;
  if (!answer.is_object() || !answer.contains("query") || !answer["query"].is_object()) return hits;
  const Json* pages = objects(answer["query"], "pages");
  if (!pages) return hits;
  // Points into the parsed answer, which therefore has to stay alive until the hits are made.
  std::vector<const Json*> ordered;
  for (const auto& page : *pages)
    if (page.is_object()) ordered.push_back(&page);
  // The pages need not arrive in search order; "index" holds each one's rank. The sort is stable,
  // so pages with equal ranks keep their order, and one without a rank counts as 0.
  std::ranges::stable_sort(ordered, {}, [](const Json* p) { return integer(*p, "index").value_or(0); });
  for (const Json* page : ordered) {
    // searchURL asks for more pages than needed, since some are dropped, so the surplus is cut
    // here.
    if (int(hits.size()) >= limit) break;
    if (auto hit = commonsHit(*page, shareAlike, kind)) hits.push_back(std::move(*hit));
  }
  return hits;
}

std::vector<Found> parseOpenverse(const QByteArray& body, Kind kind, bool shareAlike) {
  std::vector<Found> hits;
  const Json answer = parsed(body);
  if (const Json* results = objects(answer, "results"))
    for (const auto& result : *results)
      if (auto hit = openverseHit(result, shareAlike, kind)) hits.push_back(std::move(*hit));
  return hits;
}

std::vector<Found> parseNASA(const QByteArray& body, Kind kind, const std::string& pageBase) {
  std::vector<Found> hits;
  const Json answer = parsed(body);
  if (!answer.is_object() || !answer.contains("collection")) return hits;
  if (const Json* items = objects(answer["collection"], "items"))
    for (const auto& item : *items)
      if (auto hit = nasaHit(item, kind, pageBase)) hits.push_back(std::move(*hit));
  return hits;
}

// Videos and photos come under different names, so the kind has to be the one that was searched
// for.
std::vector<Found> parsePexels(const QByteArray& body, Kind kind) {
  std::vector<Found> hits;
  const Json answer = parsed(body);
  if (const Json* list = objects(answer, kind == Kind::video ? "videos" : "photos"))
    for (const auto& element : *list)
      if (auto hit = kind == Kind::video ? pexelsVideo(element) : pexelsPhoto(element)) hits.push_back(std::move(*hit));
  return hits;
}

std::vector<Found> merge(const std::vector<std::vector<Found>>& lists) { return takenInTurn(lists); }

void rememberResults(std::map<std::string, Found, std::less<>>& cache, const std::vector<Found>& hits) {
  // Empties the whole map instead of choosing entries to drop. It happens before the new hits go
  // in, so the latest results are kept.
  if (cache.size() > kCacheLimit) cache.clear();
  for (const auto& hit : hits) cache[hit.id()] = hit;
}

// The two functions keep references, so the settings and the secret store must outlive the client
// made from this environment. They read at each call, so a changed key or address takes effect at
// the next request; the user agent is read once, here.
Client::Environment Client::standard(Settings& settings, SecretStore& secrets, const fs::path& cacheFolder) {
  Environment e;
  e.pexelsKey = [&secrets] { return secrets.string(secret_keys::pexelsApiKey); };
  e.setting = [&settings](std::string_view key) {
    std::string value = settings.text(key, "");
    // An empty value counts as not set, and the name the setting had earlier is then tried.
    if (value.empty())
      if (const auto earlier = settings_keys::earlierName(key); !earlier.empty()) value = settings.text(earlier, "");
    return value;
  };
  e.openFolder = cacheFolder / "library" / "open";
  e.userAgent = OpenMedia::userAgent(settings.text(settings_keys::webAddress, std::string(kWebAddress)),
                                     settings.text(settings_keys::contactEmail, std::string(kContactEmail)));
  return e;
}

// The user agent is taken from the member, since the parameter has been moved from. This relies on
// environment_ being declared before userAgent_, because members are initialised in the order of
// declaration.
Client::Client(Environment environment)
    : environment_(std::move(environment)),
      userAgent_(environment_.userAgent.empty() ? OpenMedia::userAgent(kWebAddress, kContactEmail)
                                                : environment_.userAgent) {}

// Only Pexels needs a key. An environment without a key function counts as having none.
bool Client::isAvailable(Provider provider) const {
  if (provider != Provider::pexels) return true;
  const auto key = environment_.pexelsKey ? environment_.pexelsKey() : std::nullopt;
  return key && !key->empty();
}

std::string Client::baseURL(std::string_view key) const {
  std::string base = environment_.setting ? environment_.setting(key) : std::string();
  if (base.empty()) base = defaultBase(key);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

QUrl Client::searchURL(Provider provider, Kind kind, const std::string& query, bool shareAlike, int limit) const {
  QUrlQuery items;
  auto add = [&](const char* key, const std::string& value) {
    items.addQueryItem(QString::fromLatin1(key), QString::fromStdString(value));
  };
  std::string address;
  switch (provider) {
    case Provider::commons:
      address = baseURL(settings_keys::commonsURL) + "/w/api.php";
      add("action", "query");
      add("format", "json");
      // With this version the pages come as an array, which parseCommons requires; the older
      // format gives an object keyed by page id.
      add("formatversion", "2");
      add("generator", "search");
      add("gsrnamespace", "6");
      add("gsrsearch", query + " filetype:" + (kind == Kind::image ? "bitmap" : "audio"));
      // Asks for twice as many, at most 50, because pages with an unsuitable licence or type are
      // dropped later: a limit of 8 asks for 16, a limit of 30 for 50.
      add("gsrlimit", std::to_string(std::min(limit * 2, 50)));
      add("prop", "imageinfo");
      add("iiprop", "url|size|mime|extmetadata");
      // commonsHit looks for this width in the address of the scaled picture, so the two have to
      // change together.
      add("iiurlwidth", "1920");
      // Has to list every metadata name commonsHit reads; one left out would not be sent.
      add("iiextmetadatafilter", "License|LicenseShortName|Artist|ObjectName");
      break;
    case Provider::openverse:
      address = baseURL(settings_keys::openverseURL) + "/v1/" + (kind == Kind::image ? "images" : "audio") + "/";
      add("q", query);
      add("page_size", std::to_string(std::min(limit, 50)));
      // Narrows the answer at the source. licence() still judges each result, so both have to be
      // widened to admit another licence.
      add("license", shareAlike ? "cc0,pdm,by,by-sa" : "cc0,pdm,by");
      add("mature", "false");
      break;
    case Provider::nasa:
      address = baseURL(settings_keys::nasaURL) + "/search";
      add("q", query);
      add("media_type", std::string(rawText(kind)));
      add("page_size", std::to_string(std::min(limit, 100)));
      break;
    case Provider::pexels:
      address = baseURL(settings_keys::pexelsURL) + (kind == Kind::video ? "/videos/search" : "/v1/search");
      add("query", query);
      add("per_page", std::to_string(std::min(limit, 80)));
      break;
  }
  // Servers commonly read a bare "+" in a query as a space, so a search for "c+d" would otherwise
  // arrive as "c d".
  QUrl url(QString::fromStdString(address));
  // A "+" or "&" typed in the query must reach the source as itself.
  url.setQuery(items.query(QUrl::FullyEncoded).replace("+", "%2B"), QUrl::StrictMode);
  return url;
}

// The arguments are taken by value, because a coroutine resumes after the caller's own variables
// may be gone.
QCoro::Task<QByteArray> Client::fetch(QUrl url, std::optional<std::string> authorization,
                                      std::optional<Provider> asked) {
  QNetworkRequest request(url);
  // Counts time without any transfer and not the whole request, so a slow answer that keeps
  // arriving is not cut off.
  request.setTransferTimeout(kTimeoutMs);
  // Follows redirects, but not from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setRawHeader("User-Agent", QByteArray::fromStdString(userAgent_));
  if (authorization) request.setRawHeader("Authorization", QByteArray::fromStdString(*authorization));
  // The source asked answers for itself; else the provider whose name the host holds.
  std::optional<Provider> owner = asked;
  for (Provider p : kProviders)
    if (!owner && owns(p, url)) owner = p;
  WebAnswer answer = co_await getFromWeb(request, kLargestAnswer);
  // An answer above the size bound is reported as status 413, so callers meet it as an ordinary
  // refusal by the source.
  if (answer.tooLarge) throw OpenMediaError::http(owner, 413);
  if (!answer.status) {
    // The network's sentence names the address, never the key, which travels in a header.
    throw Error("Couldn't reach " + std::string(owner ? title(*owner) : "the media service") + ": " +
                printable(answer.transportFailure.value_or("no answer")) + ".");
  }
  // Only 2xx counts as an answer. Redirects have been followed by now, so other codes become an
  // error that names the provider.
  if (*answer.status < 200 || *answer.status > 299) throw OpenMediaError::http(owner, *answer.status);
  co_return answer.body;
}

QCoro::Task<std::vector<Found>> Client::searchOne(Provider provider, Kind kind, std::string query, bool shareAlike,
                                                  int limit) {
  query = trimmed(query, " \t\r\n");
  std::optional<std::string> authorization;
  if (provider == Provider::pexels) {
    const auto key = environment_.pexelsKey ? environment_.pexelsKey() : std::nullopt;
    // search() leaves out Pexels without a key, but the key is read anew here and may have been
    // removed in between.
    if (!key || key->empty()) throw OpenMediaError::noPexelsKey();
    authorization = key;
  }
  auto asking = fetch(searchURL(provider, kind, query, shareAlike, limit), authorization, provider);
  const QByteArray body = co_await std::move(asking);
  switch (provider) {
    case Provider::commons:
      co_return parseCommons(body, kind, shareAlike, limit);
    case Provider::openverse:
      co_return parseOpenverse(body, kind, shareAlike);
    case Provider::nasa:
      // The page address is a setting apart from the search address, since NASA shows its items on
      // another host.
      co_return parseNASA(body, kind, baseURL(settings_keys::nasaPageURL));
    case Provider::pexels:
      co_return parsePexels(body, kind);
  }
  co_return std::vector<Found>{};
}

QCoro::Task<std::vector<Found>> Client::search(Kind kind, std::string query,
                                               std::optional<std::vector<Provider>> providers, bool shareAlike,
                                               int limit) {
  std::vector<Provider> asked;
  // Sources that do not carry the kind or lack a key are left out silently, even when the caller
  // named them.
  for (Provider p : providers.value_or(std::vector<Provider>(kProviders.begin(), kProviders.end())))
    if (carries(p, kind) && isAvailable(p)) asked.push_back(p);
  // Also keeps the division below from dividing by zero.
  if (asked.empty()) throw OpenMediaError::noProvider(kind);
  // Each source is asked for its share and two more, at least 6, to make up for sources that
  // return little. A limit of 24 over four sources asks each for 8; a limit of 8 would give 4 and
  // is raised to 6.
  const int each = std::max(6, limit / int(asked.size()) + 2);
  Arrivals<std::vector<Found>> arrivals;
  // All searches are started before the first one is awaited, so one source does not wait for
  // another.
  for (Provider p : asked) arrivals.start(std::string(rawText(p)), searchOne(p, kind, query, shareAlike, each));
  std::vector<std::vector<Found>> lists;
  std::exception_ptr held;
  // Takes one arrival for each search started. A failure is set aside, and only the first is kept.
  for (std::size_t i = 0; i < arrivals.started(); ++i) {
    auto arrival = co_await arrivals.next();
    if (arrival.value)
      lists.push_back(std::move(*arrival.value));
    else if (!held)
      held = arrival.error;
  }
  // An error reaches the caller only when every source failed. A source that answered with no
  // results counts as a success, so the outcome can be an empty list.
  if (lists.empty() && held) std::rethrow_exception(held);
  std::vector<Found> merged = merge(lists);
  // The shares can add up to more than was asked for; a negative limit gives an empty list.
  if (int(merged.size()) > limit) merged.resize(std::size_t(std::max(limit, 0)));
  co_return merged;
}

// Gives the addresses in the order of the listing. An answer of another shape gives an empty list,
// which download() reports as having no usable file.
QCoro::Task<std::vector<std::string>> Client::nasaAssetFiles(std::string nasaID) {
  const QUrl list(QString::fromStdString(baseURL(settings_keys::nasaURL) + "/asset/" +
                                         QUrl::toPercentEncoding(QString::fromStdString(nasaID)).toStdString()));
  auto asking = fetch(list, std::nullopt, Provider::nasa);
  const Json answer = parsed(co_await std::move(asking));
  std::vector<std::string> files;
  if (answer.is_object() && answer.contains("collection"))
    if (const Json* items = objects(answer["collection"], "items"))
      for (const auto& item : *items)
        if (auto href = text(item, "href")) files.push_back(*href);
  co_return files;
}

namespace {

// The length a HEAD answer announces; none when the probe fails or tells none.
QCoro::Task<std::optional<long long>> probedLength(QUrl url, std::string agent) {
  WebRequest request;
  request.method = "HEAD";
  request.url = url;
  request.reach = WebRequest::Reach::anyWebAddress;
  request.redirects = WebRequest::Redirects::followSafe;
  request.idleTimeout = std::chrono::milliseconds(kProbeTimeoutMs);
  request.header("User-Agent", QByteArray::fromStdString(agent));
  const WebAnswer answer = co_await sendWebRequest(std::move(request));
  // A failed probe is not an error: the caller treats it like an answer without a length and takes
  // the file.
  if (answer.failure != WebFailure::none || !answer.status || *answer.status < 200 || *answer.status > 299)
    co_return std::nullopt;
  const auto length = answer.header("content-length");
  if (!length) co_return std::nullopt;
  bool read = false;
  const long long bytes = length->trimmed().toLongLong(&read);
  // A length of zero or less says nothing useful and counts as not told.
  if (!read || bytes <= 0) co_return std::nullopt;
  co_return bytes;
}

}  // namespace

QCoro::Task<fs::path> Client::download(Found hit) {
  std::error_code error;
  // A folder that already exists is not an error here.
  fs::create_directories(environment_.openFolder, error);
  if (error) throw Error("Couldn't make the open media folder: " + error.message() + ".");
  QUrl url;
  if (hit.fileURL) {
    url = QUrl(QString::fromStdString(*hit.fileURL), QUrl::StrictMode);
    if (hit.fileURL->empty() || !url.isValid()) throw OpenMediaError::noFile(hit.title);
  } else if (hit.provider == Provider::nasa) {
    auto listing = nasaAssetFiles(hit.sourceID);
    const std::vector<std::string> candidates = nasaAssetCandidates(co_await std::move(listing), hit.kind);
    // The best rendering not announced as too large; one that tells no size is taken.
    bool probed = false;
    // Kept only for the message, when every rendering announces too large a size.
    std::optional<long long> smallest;
    for (const auto& candidate : candidates) {
      const QUrl link(QString::fromStdString(candidate), QUrl::StrictMode);
      if (!link.isValid() || link.scheme().isEmpty()) continue;
      probed = true;
      const std::optional<long long> length = co_await probedLength(link, userAgent_);
      // If the large rendering announces too much and the medium tells no length, the medium is
      // taken and the loop ends. The size bound on the download itself still applies to it.
      if (!length || *length <= kLargestFile) {
        url = link;
        break;
      }
      smallest = std::min(smallest.value_or(*length), *length);
    }
    if (url.isEmpty()) {
      // Without a usable link there was nothing to probe. Otherwise each probed rendering was too
      // large, and the smallest size is the one named.
      if (!probed || !smallest) throw OpenMediaError::noFile(hit.title);
      throw OpenMediaError::tooLarge(hit.title, *smallest);
    }
  } else {
    throw OpenMediaError::noFile(hit.title);
  }
  // The name needs the final address for its extension, so the listing and the probes run for a
  // NASA hit even if its file is already here.
  const fs::path destination = environment_.openFolder / downloadName(hit, url);
  // An existing file is returned without a request. The error code keeps a failed check from
  // throwing, and the download then goes ahead.
  if (fs::is_regular_file(destination, error)) co_return destination;
  try {
    // The bound is passed on because an address given by the hit was not probed, and a probe may
    // have told no length.
    auto fetching = safeDownload(url, destination, kLargestFile, {{"User-Agent", userAgent_}});
    co_return co_await std::move(fetching);
  } catch (const DownloadFailure& failure) {
    // These two failures become sentences that name the source or the title; the others pass to
    // the caller as they are.
    if (failure.which() == DownloadFailure::Case::status) throw OpenMediaError::http(hit.provider, failure.code());
    if (failure.which() == DownloadFailure::Case::tooLarge) throw OpenMediaError::tooLarge(hit.title, failure.size());
    throw;
  }
}

}  // namespace brevanto::OpenMedia
