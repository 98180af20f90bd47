/*
 * Judges whether an HTML page can be drawn as a composition, and reads and writes that judgement
 * as JSON. lint reads the page in two ways: a small tag scanner finds the root and the declared
 * variables, while ICU expressions search the page, its script text and its style text for
 * features that matter. Each check appends to the findings, and the verdict is worked out at the
 * end from the codes found there. The order counts: the root's duration has to be known before the
 * clips are checked, and a page over the size limit is turned away before an expression runs.
 */
#include "model/composition/CompositionCheck.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/composition/CompositionFonts.h"
#include "model/composition/GSAPCompat.h"
#include "model/composition/TextPatterns.h"

namespace brevanto {

namespace {

constexpr std::string_view kVariablesAttribute = "data-composition-variables";
constexpr std::string_view kRootAttribute = "data-composition-id";

// tolower is undefined for a negative char, so bytes of non-ASCII text go through unsigned char.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Slashes and exclamation marks are not name characters, which is how eachTag gets an empty name
// for a closing tag or a doctype and passes over it.
bool nameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

// The end of a tag that starts at `at` ('<'), past quoted values holding '>'.
std::size_t tagEnd(std::string_view html, std::size_t at) {
  // Holds the open quote character, so a ">" inside title="a > b" does not end the tag, nor does
  // the other kind of quote end the value. A tag that never closes runs to the end of the page.
  char quote = 0;
  for (std::size_t i = at + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

// Each opening tag in order, skipping comments, scripts' and styles' bodies.
template <typename F>
std::optional<std::string_view> eachTag(std::string_view html, F&& wanted) {
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.substr(at, 4) == "<!--") {
      // An unclosed comment swallows the rest of the page, so the search ends with none.
      const auto end = html.find("-->", at + 4);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    std::size_t nameEnd = at + 1;
    while (nameEnd < html.size() && nameCharacter(html[nameEnd])) ++nameEnd;
    const std::string_view name = html.substr(at + 1, nameEnd - at - 1);
    // A bare "<" in text, a closing tag or a doctype: move on one character and look again.
    if (name.empty()) {
      ++at;
      continue;
    }
    const std::size_t end = tagEnd(html, at);
    const std::string_view tag = html.substr(at, end - at);
    // Asked before the body is skipped, so a script or style tag can itself be the match. The view
    // returned points into `html` and lives no longer than that text.
    if (wanted(name, tag)) return tag;
    at = end;
    if (sameLetters(name, "script") || sameLetters(name, "style")) {
      // Text in a script or style body may look like tags, so the scan jumps to the matching
      // close, ignoring case. It lands on the "</", which the next turn passes over as an empty
      // name.
      const std::string close = "</" + std::string(name);
      std::size_t c = at;
      while (c < html.size()) {
        c = html.find("</", c);
        // Without a closing tag the rest of the page is body, so nothing more can match.
        if (c == std::string_view::npos) return std::nullopt;
        if (sameLetters(html.substr(c, close.size()), close)) break;
        c += 2;
      }
      at = c;
    }
  }
  return std::nullopt;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  // Zero, surrogates and values past the last code point become U+FFFD, so the output stays valid
  // UTF-8. A normal one such as 0x201C takes the three-byte branch and gives E2 80 9C.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Only the id is required; type and label fall back to empty text. A throw from here makes
// readVariables reject the page's whole declaration.
CompositionCheck::Variable CompositionCheck::Variable::fromJson(const Json& j) {
  requireObject(j);
  Variable v;
  v.id = readRequired<std::string>(j, "id");
  v.type = readOptionalOr<std::string>(j, "type", "");
  v.label = readOptionalOr<std::string>(j, "label", "");
  if (const Json* d = findKey(j, "default")) v.defaultValue = StoredJson(*d);
  // Options written as null count as absent; anything else that is not a list throws.
  if (const Json* list = findKey(j, "options"); list && !list->is_null()) {
    if (!list->is_array()) throw Error("options isn't a list");
    std::vector<Option> options;
    for (const Json& o : *list) {
      requireObject(o);
      options.push_back({readRequired<std::string>(o, "value"), readRequired<std::string>(o, "label")});
    }
    v.options = std::move(options);
  }
  v.min = readOptional<double>(j, "min");
  v.max = readOptional<double>(j, "max");
  v.step = readOptional<double>(j, "step");
  return v;
}

// Type and label are written even when empty, the other fields only when set. An empty options
// list is set, so it is written as an empty array.
Json CompositionCheck::Variable::toJson() const {
  Json j = {{"id", id}, {"type", type}, {"label", label}};
  if (defaultValue) j["default"] = defaultValue->get();
  if (options) {
    Json list = Json::array();
    for (const auto& o : *options) list.push_back({{"value", o.value}, {"label", o.label}});
    j["options"] = std::move(list);
  }
  if (min) j["min"] = encodeReal(*min);
  if (max) j["max"] = encodeReal(*max);
  if (step) j["step"] = encodeReal(*step);
  return j;
}

// The view points into `html`, so the page text must outlive it.
std::optional<std::string_view> CompositionCheck::firstTag(std::string_view name, std::string_view html) {
  return eachTag(html, [&](std::string_view tagName, std::string_view) { return sameLetters(tagName, name); });
}

// Presence is enough: an attribute without a value, or with an empty one, also matches.
std::optional<std::string_view> CompositionCheck::firstTagWithAttribute(std::string_view attributeName,
                                                                        std::string_view html) {
  return eachTag(html,
                 [&](std::string_view, std::string_view tag) { return attribute(attributeName, tag).has_value(); });
}

// Expects `tag` to begin at its "<". The first attribute of that name wins, ignoring case. No
// value gives empty text, a missing attribute gives none, and entities are left as written for the
// caller to decode.
std::optional<std::string> CompositionCheck::attribute(std::string_view name, std::string_view tag) {
  std::size_t i = 1;
  while (i < tag.size() && nameCharacter(tag[i])) ++i;  // the tag's own name
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
    const std::size_t start = i;
    while (i < tag.size() && tag[i] != '=' && tag[i] != '>' && tag[i] != '/' &&
           !std::isspace(static_cast<unsigned char>(tag[i])))
      ++i;
    const std::string_view key = tag.substr(start, i - start);
    // A stray "=" or the closing ">" yields no name; stepping over it keeps the loop moving.
    if (key.empty()) {
      ++i;
      continue;
    }
    // Looks ahead with `j` so that spaces around "=" are allowed. If no "=" follows, `i` stays
    // behind and the next name is read from there.
    std::size_t j = i;
    while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
    std::optional<std::string> value;
    if (j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        const char quote = tag[j];
        const auto close = tag.find(quote, j + 1);
        // A value whose quote never closes takes the rest of the tag, and `i` then lies past the
        // end, which stops the loop.
        const std::size_t end = close == std::string_view::npos ? tag.size() : close;
        value = std::string(tag.substr(j + 1, end - j - 1));
        i = end + 1;
      } else {
        // An unquoted value ends at a space or ">", so slashes belong to it: src=a/b gives "a/b".
        std::size_t end = j;
        while (end < tag.size() && tag[end] != '>' && !std::isspace(static_cast<unsigned char>(tag[end]))) ++end;
        value = std::string(tag.substr(j, end - j));
        i = end;
      }
    } else {
      value = std::string();
    }
    if (sameLetters(key, name)) return value;
  }
  return std::nullopt;
}

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and not "<". A reference it does not know
// stays as written.
std::string CompositionCheck::decodeEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"quot", "\""}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto semi = text.find(';', i + 1);
    // A semicolon more than 12 characters on is taken as unrelated to this "&". The longest valid
    // plain hex form, "&#x10FFFF;", has it at 9.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    const std::string_view body = text.substr(i + 1, semi - i - 1);
    bool done = false;
    if (!body.empty() && body[0] == '#') {
      const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
      const std::string_view digits = body.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c))           ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c)) ? lower(c) - 'a' + 10
                                                                            : -1;
        if (d < 0) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Holding the value just above the limit keeps long numbers from wrapping round:
        // "&#4294967361;" would otherwise come out as 65, the letter A. appendUtf8 turns the held
        // value into U+FFFD.
        if (cp > 0x10FFFF) cp = 0x110000;
      }
      if (ok) {
        appendUtf8(out, cp);
        done = true;
      }
    } else {
      for (const auto& [name, value] : kNamed)
        if (body == name) {
          out += value;
          done = true;
          break;
        }
    }
    // On success the loop continues after the semicolon. Otherwise just the "&" is copied, and the
    // following characters are copied by later turns.
    if (done)
      i = semi;
    else
      out += '&';
  }
  return out;
}

namespace {

using TextPatterns::unicode;

// The compiled expressions that lint and its helpers share. Some ignore case and others do not, as
// rules() sets for each.
struct Rules {
  std::unique_ptr<icu::RegexPattern> script, style, comment, animeTag, mapTag, rootTag, gsap, anime, timeline, maps,
      transition, atlasAddress, anyAddress, network, timers, endless, media, remoteFile, remoteStyle, backdrop, opaque,
      fontFace, fontFamily, clipTag, blockComment, lineComment;
};

const Rules& rules() {
  using TextPatterns::compile;
  // Built once, on the first call; the language makes that first call safe when several threads
  // arrive together.
  static const Rules all = [] {
    Rules r;
    const auto i = UREGEX_CASE_INSENSITIVE;
    r.script = compile(R"re(<script\b[^>]*>([\s\S]*?)</script>)re", i);
    r.style = compile(R"re(<style\b[^>]*>([\s\S]*?)</style>)re", i);
    r.comment = compile(R"re(<!--[\s\S]*?-->)re");
    // Matches a script tag that loads anime.js and has nothing but white space inside. lint takes
    // such tags out so their address does not count as a remote file; mapTag does the same for D3
    // and TopoJSON.
    r.animeTag = compile(R"re(<script\b[^>]*\bsrc\s*=\s*["'][^"']*anime[^"']*["'][^>]*>\s*</script>)re", i);
    r.mapTag = compile(
        R"re(<script\b[^>]*\bsrc\s*=\s*["'][^"']*(?:/d3@|/d3\.v?\d|/d3\.min|topojson)[^"']*["'][^>]*>\s*</script>)re",
        i);
    r.rootTag = compile(R"re(<[a-zA-Z][^>]*\bdata-composition-id\b[^>]*>)re");
    r.gsap = compile(R"re(gsap(@|\.min\.js|\.timeline|\.to\(|\.from\(|\.fromTo\(|\.set\())re");
    r.anime = compile(
        R"re(\banime\s*\.\s*(createTimeline|animate|stagger|svg|text|utils|createSpring|spring|eases|splitText|createTimer)\b|animejs)re");
    r.timeline = compile(R"re(__timelines\s*\[)re");
    r.maps = compile(R"re(\b(d3|topojson)\s*\.\s*[a-zA-Z]|__bvAtlas\s*\()re");
    r.transition = compile(R"re(\.transition\s*\()re");
    r.atlasAddress = compile(R"re(https?://[^"'\s)]*(?:world-atlas|us-atlas)[^"'\s)]*\.json)re");
    r.anyAddress = compile(R"re(https?://)re");
    r.network = compile(R"re(\b(fetch|XMLHttpRequest|WebSocket|EventSource)\b)re");
    r.timers = compile(R"re(\b(setTimeout|setInterval)\s*\()re");
    r.endless = compile(
        R"re((iterations\s*:\s*Infinity|repeat\s*:\s*-1|animation-iteration-count\s*:\s*infinite|animation\s*:[^;]*\binfinite\b))re");
    r.media = compile(R"re(<(video|audio)\b)re", i);
    // The W3C's own addresses (namespaces, document types) are not files to load.
    r.remoteFile = compile(R"re((src|href)\s*=\s*["']https?://(?!(?:www\.)?w3\.org))re");
    r.remoteStyle = compile(R"re(url\(\s*["']?https?://)re");
    r.backdrop = compile(R"re(backdrop-filter)re");
    r.opaque = compile(R"re(background(-color)?\s*:\s*(?!transparent))re");
    r.fontFamily = compile(R"re(font-family\s*:\s*([^;}]+))re", i);
    r.clipTag = compile(R"re(<[a-zA-Z][^>]*class\s*=\s*["'][^"']*\bclip\b[^"']*["'][^>]*>)re");
    r.blockComment = compile(R"re(/\*[\s\S]*?\*/)re");
    // The first group holds the character before the "//", which stripComments has to put back.
    // Colons, quotes and backslashes are excluded there, so the "//" after "https:" is no comment.
    r.lineComment = compile(R"re((?m)(^|[^:"'\\])//[^\n]*)re");
    return r;
  }();
  return all;
}

// Script text without its comments: a "//" after a colon, a quote or a backslash
// (an address in a string) stays.
std::string stripComments(std::string_view text) {
  const std::string noBlocks = TextPatterns::removeAll(*rules().blockComment, text);
  const icu::UnicodeString u = unicode(noBlocks);
  icu::UnicodeString kept;
  std::int32_t from = 0;
  // Copies the text between matches plus the captured character: "x; // note" keeps "x;" and then
  // the space. Match positions are UTF-16 offsets, so the copying is done on the ICU string and
  // not on the UTF-8 text.
  for (const auto& m : TextPatterns::findAll(*rules().lineComment, u)) {
    kept.append(u, from, m.whole.start - from);
    if (!m.groups.empty() && m.groups[0].start >= 0)
      kept.append(u, m.groups[0].start, m.groups[0].end - m.groups[0].start);
    from = m.whole.end;
  }
  kept.append(u, from, u.length() - from);
  std::string out;
  return kept.toUTF8String(out);
}

// The line break keeps a line comment at the end of one script from swallowing the start of the
// next.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + parts[i];
  return out;
}

bool has(const icu::RegexPattern& pattern, std::string_view text) {
  return TextPatterns::found(pattern, unicode(text));
}

// A quoted attribute value as written: "\bname\s*=\s*(?:"…"|'…')".
std::optional<std::string> quotedAttribute(std::string_view name, std::string_view tag) {
  try {
    std::string source = "\\b";
    for (const char c : name) {
      // Escapes everything but letters and digits, so "data-start" is searched for as literal
      // text.
      if (!std::isalnum(static_cast<unsigned char>(c))) source += '\\';
      source += c;
    }
    source += R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'))re";
    const auto pattern = TextPatterns::compile(source.c_str());
    const icu::UnicodeString u = unicode(tag);
    const auto all = TextPatterns::findAll(*pattern, u);
    if (all.empty()) return std::nullopt;
    const auto& g = all.front().groups;
    // Group 0 is the double-quoted form and group 1 the single-quoted one; the form that did not
    // take part has a negative start.
    return TextPatterns::utf8Slice(u, g[0].start >= 0 ? g[0] : g[1]);
  } catch (const std::exception&) {
    // An expression that fails is treated like a missing attribute.
    return std::nullopt;
  }
}

// Accepts fractions despite its name: "2.5" gives 2.5, while "5s" and empty text give none. The
// leading space is tested here because strtod would skip it. strtod also reads "inf" and "nan", so
// the result may not be finite.
std::optional<double> wholeNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front()))) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end != text->c_str() + text->size()) return std::nullopt;
  return v;
}

// Takes an optional sign and then digits only, so "1920" and "+5" pass while "5.0", "12px" and a
// lone "-" do not.
std::optional<std::int64_t> wholeInteger(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::size_t i = (text->front() == '+' || text->front() == '-') ? 1 : 0;
  if (i == text->size()) return std::nullopt;
  for (std::size_t j = i; j < text->size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>((*text)[j]))) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so an old value has to go
  // first.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text->c_str(), &end, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The shortest text that reads back to the same number, with a digit after the point.
std::string secondsText(double v) {
  std::string t = fmt::format("{}", v);
  // The letters catch an exponent, "inf" and "nan", which must not get ".0" added. So 5 becomes
  // "5.0", and 2.5 stays as it is.
  if (t.find_first_of(".eni") == std::string::npos) t += ".0";
  return t;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

// Strips the characters of `set` from both ends; text made up of nothing else gives an empty
// result.
std::string trimmed(std::string text, std::string_view set) {
  const auto first = text.find_first_not_of(set);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// Kept in lower case because familyWithoutFace lowercases a name before looking it up here.
constexpr std::string_view kGenericFamilies[] = {
    "-apple-system", "system-ui",      "sans-serif", "serif",          "monospace",   "ui-monospace", "ui-rounded",
    "ui-sans-serif", "ui-serif",       "sf pro",     "sf pro display", "sf pro text", "sf mono",      "new york",
    "helvetica",     "helvetica neue", "menlo",      "inherit",        "var"};

}  // namespace

// Every field is required, and a severity that fromText does not know throws.
CompositionCheck::Finding CompositionCheck::Finding::fromJson(const Json& j) {
  requireObject(j);
  const auto severity = fromText<Severity>(readRequired<std::string>(j, "severity"));
  if (!severity) throw Error("severity isn't error, warning or info");
  return Finding{readRequired<std::string>(j, "code"), *severity, readRequired<std::string>(j, "message"),
                 readRequired<std::string>(j, "fix")};
}

Json CompositionCheck::Finding::toJson() const {
  return {{"code", code}, {"severity", std::string(toText(severity))}, {"message", message}, {"fix", fix}};
}

Json CompositionCheck::toJson() const {
  Json found = Json::array();
  for (const auto& f : findings) found.push_back(f.toJson());
  Json declared = Json::array();
  for (const auto& v : variables) declared.push_back(v.toJson());
  Json j = {{"findings", found}, {"verdict", std::string(toText(verdict))}, {"variables", declared}};
  if (compositionID) j["compositionID"] = *compositionID;
  // JSON has no infinity or NaN, and a data-duration of "inf" gets through wholeNumber, so a
  // duration that is not finite is left out.
  if (durationSeconds && std::isfinite(*durationSeconds)) j["durationSeconds"] = *durationSeconds;
  if (width) j["width"] = *width;
  if (height) j["height"] = *height;
  return j;
}

std::vector<CompositionCheck::Finding> CompositionCheck::errorFindings(const std::vector<Finding>& findings) {
  std::vector<Finding> out;
  for (const auto& f : findings)
    if (f.severity == Severity::error) out.push_back(f);
  return out;
}

// A plain search of the whole page, not just its scripts. lint uses the answer to hold back the
// anime.js and D3 warnings, since a registered timeline can be sought.
bool CompositionCheck::registersTimeline(std::string_view html) {
  return html.find("__bvAnime(") != std::string_view::npos || has(*rules().timeline, html);
}

namespace {

using Severity = CompositionCheck::Severity;
using Verdict = CompositionCheck::Verdict;

// The first font family the page names (in its styles or inline) that is neither a
// generic one, nor declared with @font-face, nor one the renderer supplies.
std::optional<std::string> familyWithoutFace(const Rules& r, const std::string& styleText, std::string_view html) {
  const std::vector<std::string> declared = CompositionFonts::declaredFamilies(styleText);
  const auto& supplied = CompositionFonts::suppliedFamilies();
  const auto& aliases = CompositionFonts::aliases();
  for (const auto& value : TextPatterns::captures(*r.fontFamily, unicode(styleText + std::string(html)))) {
    std::string first;
    std::size_t at = 0;
    // Finds the first non-empty piece between commas, so a stray leading comma does not hide the
    // name after it.
    while (at <= value.size()) {
      const auto comma = value.find(',', at);
      const std::string piece = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (!piece.empty()) {
        first = piece;
        break;
      }
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // Spaces and quotes go and case is dropped: "Inter" in quotes becomes inter, which is also how
    // the finding shows it.
    const std::string family = lowerAscii(trimmed(first, " \"'"));
    // A var( value is accepted because the family it stands for is not known from this
    // declaration.
    const bool accepted =
        family.starts_with("var(") || std::ranges::find(kGenericFamilies, family) != std::end(kGenericFamilies) ||
        std::ranges::find(declared, family) != declared.end() || supplied.count(family) || aliases.count(family);
    if (!accepted) return family;
  }
  return std::nullopt;
}

// The .clip elements: that there are some, and that each starts at a time and ends
// within the composition.
void checkClips(CompositionCheck& check, const Rules& r, const icu::UnicodeString& page, bool rooted) {
  auto add = [&](std::string code, Severity severity, std::string message, std::string fix) {
    check.findings.push_back({std::move(code), severity, std::move(message), std::move(fix)});
  };
  const auto clips = TextPatterns::wholeMatches(*r.clipTag, page);
  if (rooted && clips.empty())
    add("no_clips", Severity::info, "No .clip elements: everything shows for the whole duration.",
        "Add class=\"clip\" with data-start/data-duration to time parts.");
  for (const auto& clip : clips) {
    const auto start = wholeNumber(quotedAttribute("data-start", clip));
    // A clip without a usable start gets this one warning; its end cannot be worked out.
    if (!start) {
      add("clip_missing_start", Severity::warning, "A .clip has no numeric data-start, so it shows from the beginning.",
          "Add data-start in seconds.");
      continue;
    }
    const auto length = wholeNumber(quotedAttribute("data-duration", clip));
    // The thousandth of a second absorbs rounding: 0.1 + 0.2 comes out slightly above 0.3 and
    // should not warn. A start of 4 with a length of 1.5 in a 5 second composition gives 5.5 and
    // does. With either duration unknown the end is not judged.
    if (length && check.durationSeconds && *start + *length > *check.durationSeconds + 0.001)
      add("clip_ends_past_root_duration", Severity::warning,
          "A clip ends at " + secondsText(*start + *length) + " s, after the composition's " +
              secondsText(*check.durationSeconds) + " s.",
          "Shorten the clip or extend the root's data-duration.");
  }
}

// The variables the page declares, on <html> or else on the root.
void readVariables(CompositionCheck& check, std::string_view html, const std::optional<std::string_view>& root) {
  std::optional<std::string> declaration;
  if (const auto tag = CompositionCheck::firstTag("html", html))
    declaration = CompositionCheck::attribute(kVariablesAttribute, *tag);
  // The root is asked only when <html> lacks the attribute, so the two declarations are never
  // merged.
  if (!declaration && root) declaration = CompositionCheck::attribute(kVariablesAttribute, *root);
  if (declaration) {
    try {
      // attribute() returns the raw value, in which the JSON's quotes are usually written as
      // &quot;, so the entities are decoded before parsing.
      const Json list = parseJson(CompositionCheck::decodeEntities(*declaration));
      if (!list.is_array()) throw Error("not a list");
      for (const Json& v : list) check.variables.push_back(CompositionCheck::Variable::fromJson(v));
    } catch (const std::exception&) {
      // Drops the variables read before the bad one, so the list is either complete or empty.
      check.variables.clear();
      check.badVariables = true;
      check.findings.push_back({"bad_variables", Severity::error,
                                "data-composition-variables isn't a valid JSON array of {id, type, label, default}.",
                                "Fix the JSON."});
    }
  }
}

// Nothing draws a page without a root; media needs the worker, GSAP a conversion, and any
// other error leaves it invalid.
CompositionCheck::Verdict verdictOf(const CompositionCheck& check, bool needsConversion) {
  const auto hasCode = [&](std::string_view code) {
    return std::ranges::any_of(check.findings, [&](const CompositionCheck::Finding& f) { return f.code == code; });
  };
  if (hasCode("missing_composition_root"))
    return Verdict::invalid;
  else if (hasCode("media_element"))
    return Verdict::needsWorker;
  else if (needsConversion)
    return Verdict::needsConversion;
  else if (!CompositionCheck::errorFindings(check.findings).empty())
    return Verdict::invalid;
  else
    return Verdict::native;
}

}  // namespace

// Runs the checks in order and gathers their findings. A finding does not stop the later checks,
// so one page can collect many; only the size limit ends the run early.
CompositionCheck CompositionCheck::lint(std::string_view html) {
  CompositionCheck check;
  auto add = [&](std::string code, Severity severity, std::string message, std::string fix) {
    check.findings.push_back({std::move(code), severity, std::move(message), std::move(fix)});
  };
  if (html.size() > kLargestPage) {
    // Judged unread: no expression runs over a page this large.
    add("page_too_large", Severity::error, "The page is larger than 5 MB, so it isn't drawn.",
        "Move large data and pictures into files next to the HTML.");
    // Returns before verdictOf, so the verdict keeps its starting value and the finding alone
    // tells what happened.
    return check;
  }
  const Rules& r = rules();
  // Converted once here, since ICU searches UTF-16 text and many of the checks below need the
  // whole page.
  const icu::UnicodeString page = unicode(html);
  // Only the bodies between the tags, without comments, so a commented-out fetch is not reported.
  // The src addresses are not part of this text; the remote file check finds them in `cleaned`.
  const std::string scriptText = stripComments(joined(TextPatterns::captures(*r.script, page)));
  const std::string styleText = stripComments(joined(TextPatterns::captures(*r.style, page)));
  // The page for the remote file check: HTML comments and the tags that load anime.js or the map
  // libraries are taken out. A GSAP tag stays, so a page loading it from a CDN gets both a GSAP
  // and a remote file finding.
  std::string cleaned = TextPatterns::removeAll(*r.comment, html);
  cleaned = TextPatterns::removeAll(*r.animeTag, cleaned);
  cleaned = TextPatterns::removeAll(*r.mapTag, cleaned);

  // The root as the renderer finds it (the first element with the attribute, any
  // value); its facts as the author wrote them, in quotes.
  const auto root = firstTagWithAttribute(kRootAttribute, html);
  if (root) check.compositionID = attribute(kRootAttribute, *root);
  const auto rootMatch = TextPatterns::findFirst(*r.rootTag, page);
  const std::string rootTag = rootMatch ? TextPatterns::utf8Slice(page, rootMatch->whole) : std::string();
  std::optional<std::string> writtenID;
  if (rootMatch) {
    writtenID = quotedAttribute("data-composition-id", rootTag);
    check.durationSeconds = wholeNumber(quotedAttribute("data-duration", rootTag));
    check.width = wholeInteger(quotedAttribute("data-width", rootTag));
    check.height = wholeInteger(quotedAttribute("data-height", rootTag));
  }

  // 1. the root
  if (!writtenID) {
    add("missing_composition_root", Severity::error, "No element has data-composition-id.",
        "Wrap the composition in <div id=\"root\" data-composition-id=\"main\" data-width=\"1920\" "
        "data-height=\"1080\" data-duration=\"5\">.");
  } else if (!check.durationSeconds) {
    add("root_missing_duration", Severity::warning,
        "The root has no data-duration, so its length comes from the item on the timeline.",
        "Add data-duration (seconds) to the root.");
  }
  // 2. GSAP
  bool needsConversion = false;
  // A page that carries the marker has been converted already. It is told what the conversion
  // could not carry over, and the GSAP test is skipped so it is not sent for conversion again.
  if (html.find(GSAPCompat::kMarker) != std::string_view::npos) {
    for (const auto& message : GSAPCompat::unsupportedFeatures(html))
      add("gsap_compat_unsupported", Severity::warning, "Converted from GSAP: " + message + ".",
          "Rewrite that part with Web Animations if it matters.");
  } else if (TextPatterns::found(*r.gsap, page)) {
    add("gsap_not_supported", Severity::error,
        "GSAP isn't bundled with Brevanto (licence), so its tweens won't play here.",
        "Run convert_composition (it swaps GSAP for Brevanto's compatibility layer), or write the motion with Web "
        "Animations.");
    // Kept apart from the finding because verdictOf ranks it above other errors.
    needsConversion = true;
  }
  // Taken once for the anime.js and D3 checks.
  const bool registers = registersTimeline(html);
  // 3. anime.js
  if (TextPatterns::found(*r.anime, page) && !registers)
    add("anime_not_registered", Severity::warning,
        "Anime.js runs on its own clock unless its timeline is registered, so frames may not match the timeline.",
        "Make it paused, anime.createTimeline({ autoplay: false }), and register it: window.__bvAnime(\"<composition "
        "id>\", tl).");
  // 4. random numbers
  if (scriptText.find("Math.random") != std::string::npos && scriptText.find("seed") == std::string::npos)
    add("unseeded_random", Severity::warning,
        "Math.random without a seed: Brevanto seeds it, but another renderer may place things differently.",
        "Use a seeded generator (e.g. mulberry32(42)).");
  // 5. D3 transitions
  if (TextPatterns::found(*r.maps, page) && has(*r.transition, scriptText) && !registers)
    add("d3_transition", Severity::warning,
        "d3 transitions run on their own timer, so frames can't be sought and may not match the timeline.",
        "Draw each frame from t in a registered seek: window.__timelines[\"<composition id>\"] = { duration, "
        "seek(t) { \u2026 } }, with d3 scales and interpolators.");
  // 6. network (atlas files are answered without one)
  const bool onlyAtlas =
      has(*r.atlasAddress, scriptText) && !has(*r.anyAddress, TextPatterns::removeAll(*r.atlasAddress, scriptText));
  // onlyAtlas holds when the scripts name an atlas file and no other web address is left once the
  // atlas ones are removed. A script that fetches with no atlas address in it is therefore still
  // reported.
  if (!onlyAtlas && has(*r.network, scriptText))
    add("network_access", Severity::error, "Compositions render offline; network calls fail.",
        "Inline the data or pass it as a variable.");
  // 7. timers
  if (has(*r.timers, scriptText))
    add("timer_driven_state", Severity::warning,
        "Timers don't follow the render clock, so what they change may not appear.",
        "Drive changes with Web Animations or CSS keyframes, which are seeked per frame.");
  // 8. endless animation
  if (has(*r.endless, scriptText + styleText + cleaned))
    add("infinite_animation", Severity::warning,
        "An infinite animation loops past the end; fine for a pulse, but its last frame is arbitrary.",
        "Use a finite iteration count that fits the duration.");
  // 9. media
  if (TextPatterns::found(*r.media, page))
    add("media_element", Severity::error,
        "Video and audio don't play inside Brevanto compositions: footage and sound go on the timeline's tracks.",
        "Remove the <video>/<audio> and add the file with add_clip or add_sound.");
  // 10. remote files
  if (has(*r.remoteFile, cleaned) || has(*r.remoteStyle, styleText))
    add("remote_resource", Severity::error,
        "Remote files (CDN scripts, web fonts, images) aren't loaded; renders are offline.",
        "Copy the file next to the HTML and reference it relatively.");
  // 11. backdrop filter
  if (has(*r.backdrop, styleText))
    add("backdrop_filter_overlay", Severity::warning,
        "backdrop-filter can't blur the video beneath: compositions are rendered as transparent overlays.",
        "Use a translucent background colour instead, or a zoom/blur effect on the video itself.");
  // 12. opaque root
  if (rootMatch && has(*r.opaque, rootTag))
    add("opaque_root", Severity::info, "The root has a background, so it covers the whole video.",
        "Leave the root transparent unless this is a full-screen card.");
  // 13. fonts
  if (const auto family = familyWithoutFace(r, styleText, html))
    add("font_family_without_font_face", Severity::warning,
        "\"" + *family + "\" isn't a system font and has no @font-face, so another font is used.",
        "Add an @font-face pointing at a font file next to the HTML, or use -apple-system.");
  // 14. clips
  checkClips(check, r, page, writtenID.has_value());
  // 15. variables
  readVariables(check, html, root);
  // Comes last because it reads the finished list of findings.
  check.verdict = verdictOf(check, needsConversion);
  return check;
}

}  // namespace brevanto
