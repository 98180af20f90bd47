/*
 * Reads the stored block catalogue, works out where a block's files are fetched from, and rewrites
 * a downloaded page so it draws without the network. The JSON helpers throw on a bad field and
 * parse turns a throw into no catalogue, so callers see either a complete one or none. The address
 * helpers share schemeAndHost, which lowercases what it returns, so hosts compare exactly.
 * offlinePage works on the text in a fixed order: file references, remote fonts, GSAP, then text
 * variables.
 */
#include "model/composition/CommunityBlock.h"

#include <cctype>
#include <stdexcept>

#include "foundation/Json.h"
#include "model/composition/CompositionTextVariables.h"
#include "model/composition/GSAPCompat.h"
#include "model/composition/TextPatterns.h"

namespace brevanto {

namespace {

// The web font service's style sheets and font files, and the script CDN's font packages.
constexpr std::string_view kWebFontCssHost = "fonts.googleapis.com";
constexpr std::string_view kWebFontFileHost = "fonts.gstatic.com";
constexpr std::string_view kScriptCdnHost = "cdn.jsdelivr.net";

const Json& required(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw std::runtime_error(std::string("missing ") + key);
  return *it;
}

std::string text(const Json& object, const char* key) { return required(object, key).get<std::string>(); }

// A missing key and a null both give none; a value of another type throws, which fails the whole
// catalogue.
std::optional<std::string> optionalText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// The check comes first because get would quietly cut 2.5 to 2.
std::int64_t whole(const Json& value) {
  if (!value.is_number_integer()) throw std::runtime_error("not a whole number");
  return value.get<std::int64_t>();
}

CommunityBlock blockOf(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("a block is an object");
  CommunityBlock b;
  b.id = text(j, "id");
  b.title = text(j, "title");
  b.summary = text(j, "summary");
  b.author = text(j, "author");
  b.category = text(j, "category");
  b.tags = required(j, "tags").get<std::vector<std::string>>();
  b.width = whole(required(j, "width"));
  b.height = whole(required(j, "height"));
  const Json& duration = required(j, "durationSeconds");
  if (!duration.is_number()) throw std::runtime_error("durationSeconds is a number");
  b.durationSeconds = duration.get<double>();
  b.assets = required(j, "assets").get<std::vector<std::string>>();
  // Unset and 0 differ: offlinePage runs every pass for an unset value and none for 0.
  if (const auto it = j.find("textPasses"); it != j.end() && !it->is_null()) b.textPasses = whole(*it);
  // An empty list still counts as set, so fileList then returns no files instead of falling back
  // to the assets.
  if (const auto it = j.find("files"); it != j.end() && !it->is_null()) {
    std::vector<CommunityBlock::File> files;
    for (const Json& f : *it) {
      if (!f.is_object()) throw std::runtime_error("a file is an object");
      files.push_back({text(f, "path"), optionalText(f, "url"), text(f, "local"), optionalText(f, "ref")});
    }
    b.files = std::move(files);
  }
  b.license = optionalText(j, "license");
  b.origin = optionalText(j, "origin");
  b.page = optionalText(j, "page");
  return b;
}

// The scheme and host of an address ("https", "example.com"); empty when it has none.
std::pair<std::string, std::string> schemeAndHost(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(colon + 3);
  // The host part ends at the first slash, question mark or hash; without one, the rest is taken
  // whole.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User details and port are cut off, so "user@Host:8443" leaves "host". The last "@" counts.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // A host in square brackets holds colons of its own, so it is kept whole, port included.
  if (const auto port = rest.rfind(':'); port != std::string_view::npos && rest.find(']') == std::string_view::npos)
    rest = rest.substr(0, port);
  std::string host(rest);
  for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
  return {scheme, host};
}

// Puts exactly one slash at the join: "a/" and "/b" give "a/b".
std::string joined(std::string base, std::string_view piece) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  while (!piece.empty() && piece.front() == '/') piece.remove_prefix(1);
  return base + "/" + std::string(piece);
}

}  // namespace

// The licence is the block's own or the fixed default; the catalogue's licence is not consulted.
// An empty author drops the "by" part.
std::string CommunityBlock::attribution() const {
  std::string line = "\u201C" + title + "\u201D";
  if (!author.empty()) line += " by " + author;
  return line + ", HyperFrames registry (" + license.value_or("Apache-2.0") + ")";
}

std::string CommunityBlock::pageName() const { return page.value_or(id + ".html"); }

std::vector<CommunityBlock::File> CommunityBlock::fileList() const {
  if (files) return *files;
  std::vector<File> list;
  // With neither url nor ref, an asset is fetched from the block's base and replaces no text in
  // the page.
  for (const auto& a : assets) list.push_back({a, std::nullopt, a, std::nullopt});
  return list;
}

// One block that fails to decode discards the catalogue, blocks already read included.
std::optional<CommunityCatalog> CommunityCatalog::parse(std::string_view json) {
  try {
    const Json j = parseJson(json);
    if (!j.is_object()) return std::nullopt;
    CommunityCatalog catalog;
    catalog.source = text(j, "source");
    catalog.license = text(j, "license");
    for (const Json& b : required(j, "blocks")) catalog.blocks.push_back(blockOf(b));
    return catalog;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The first block with the id wins. The pointer leads into `blocks`, so it must not be used after
// that list changes.
const CommunityBlock* CommunityCatalog::find(std::string_view id) const {
  for (const auto& b : blocks)
    if (b.id == id) return &b;
  return nullptr;
}

namespace CommunityBlocks {

std::optional<std::string> blockBase(const CommunityCatalog& catalog, const CommunityBlock& block) {
  const auto [scheme, host] = schemeAndHost(catalog.source);
  if ((scheme != "http" && scheme != "https") || host.empty()) return std::nullopt;
  if (!block.origin) return joined(catalog.source, block.id);
  std::string folder = catalog.source;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // The last piece of the source gives way to the origin: "host/a/blocks" with origin "extra"
  // becomes "host/a/extra". The comparison with "://" keeps a source that is just a host from
  // losing the host itself.
  const auto slash = folder.rfind('/');
  if (slash != std::string::npos && slash > folder.find("://") + 2) folder.resize(slash);
  return joined(folder, *block.origin);
}

// The host must match as a whole, so a subdomain is refused. The address comes back as it was
// given, not lowercased.
std::optional<std::string> registryAddress(std::string_view url) {
  const auto [scheme, host] = schemeAndHost(url);
  if (scheme != "https" || host != kRegistryHost) return std::nullopt;
  return std::string(url);
}

bool staysInside(std::string_view local) {
  if (local.empty() || local.front() == '/') return false;
  // Walks the pieces between slashes: "a/../b" yields "a", then "..", and fails. The cap at size()
  // handles the last piece, which has no slash after it.
  for (std::size_t at = 0; at <= local.size();) {
    const auto end = std::min(local.find('/', at), local.size());
    if (local.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

std::string lastPiece(std::string_view url) {
  // The query goes first because it may hold slashes: "a/font.woff2?x=b/c" gives "font.woff2".
  url = url.substr(0, url.find_first_of("?#"));
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string offlinePage(std::string page, const CommunityBlock& block) {
  if (block.files)
    for (const auto& f : *block.files) {
      // An empty ref would match at every position and scatter the local path through the page.
      if (!f.ref || f.ref->empty()) continue;
      // The search resumes after the inserted text. With ref "a.png" and local "img/a.png" it
      // would otherwise find its own result again and never end.
      for (std::size_t at = 0; (at = page.find(*f.ref, at)) != std::string::npos; at += f.local.size())
        page.replace(at, f.ref->size(), f.local);
    }
  // Read with ICU's expressions: a long tag in a downloaded page stops its search at
  // a limit instead of overflowing the stack.
  const auto quoted = [](std::string_view host) { return "\\Q" + std::string(host) + "\\E"; };
  // Compiled once, on first use. The \Q…\E quoting makes the dots in the host names match only
  // dots.
  static const auto links =
      TextPatterns::compile(("<link[^>]*(" + quoted(kWebFontCssHost) + "|" + quoted(kWebFontFileHost) + "|" +
                             quoted(kScriptCdnHost) + "/fontsource)[^>]*>\\s*")
                                .c_str(),
                            UREGEX_CASE_INSENSITIVE);
  static const auto imports = TextPatterns::compile(
      ("@import\\s+url\\(\\s*['\"]?https://" + quoted(kWebFontCssHost) + "[^)]*\\)\\s*;?\\s*").c_str(),
      UREGEX_CASE_INSENSITIVE);
  page = TextPatterns::removeAll(*imports, TextPatterns::removeAll(*links, page));
  // GSAP would come from the network and run on the wall clock: the page gets the
  // program's own stand-in, which the renderer seeks.
  page = GSAPCompat::convert(page).html;
  // The page's words become variables the editor can change, unless the block says not.
  const std::int64_t passes = block.textPasses.value_or(CompositionTextVariables::kAllPasses);
  // Extraction runs last, so it works on the converted page.
  return passes == 0 ? page : CompositionTextVariables::extract(page, passes);
}

std::string downloadFailure(std::string_view name) {
  return "Couldn't download " + std::string(name) +
         " from the HyperFrames registry. Check the connection and try again.";
}

}  // namespace CommunityBlocks

}  // namespace brevanto
