/*
 * Builds the text that gives a composition page its fonts and map tools without the network. css()
 * finds the families that the page names but does not declare, and returns @font-face rules
 * holding the font bytes in base64; styleScript() wraps such rules in a script. CompositionD3
 * joins two libraries, the named atlases and a replacement for fetch into one script. A resource
 * that cannot be read becomes a skipped piece or an empty result, because readResource turns
 * exceptions into nothing.
 */
#include "model/composition/CompositionFonts.h"

#include <algorithm>

#include <unicode/locid.h>

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/composition/ProgramResources.h"
#include "model/composition/TextPatterns.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLargestFontList = 1'000'000;
constexpr std::uintmax_t kLargestFont = 8'000'000;
constexpr std::uintmax_t kLargestLibrary = 16'000'000;

std::optional<std::string> readResource(const fs::path& file, std::uintmax_t largest) {
  try {
    return readFile(file, ReadBounds{largest});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string lowerCased(std::string_view text) {
  icu::UnicodeString u = TextPatterns::unicode(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  return u.toUTF8String(out);
}

std::string trimSpacesAndTabs(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string escapedForPattern(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}-/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// All or nothing: one entry that fromJson rejects with an exception empties the whole list, not
// just its own place.
std::vector<CompositionFonts::Face> readFaces(const fs::path& resources) {
  if (resources.empty()) return {};
  const auto text = readResource(resources / "composition-fonts.json", kLargestFontList);
  if (!text) return {};
  try {
    std::vector<CompositionFonts::Face> faces;
    const Json list = parseJson(*text);
    if (!list.is_array()) return {};
    for (const Json& face : list) faces.push_back(CompositionFonts::Face::fromJson(face));
    return faces;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

CompositionFonts::Face CompositionFonts::Face::fromJson(const Json& j) {
  requireObject(j);
  return Face{readRequired<std::string>(j, "family"), readRequired<std::int64_t>(j, "weight"),
              readRequired<std::string>(j, "file"), readRequired<std::string>(j, "unicodeRange")};
}

const std::vector<CompositionFonts::Face>& CompositionFonts::faces() {
  static const std::vector<Face> all = readFaces(programResourcesFolder());
  return all;
}

// Keys must be lower case, because css() looks for them in lower-cased text. Values must equal a
// Face::family letter for letter, or no rule is written.
const std::map<std::string, std::string>& CompositionFonts::aliases() {
  static const std::map<std::string, std::string> all{
      {"helvetica neue", "Inter"},     {"helvetica", "Inter"},          {"arial", "Inter"},
      {"futura", "Montserrat"},        {"din alternate", "Montserrat"}, {"arial black", "Montserrat"},
      {"bebas neue", "League Gothic"}, {"segoe ui", "Roboto"},          {"courier new", "JetBrains Mono"},
      {"courier", "JetBrains Mono"},   {"garamond", "EB Garamond"}};
  return all;
}

const std::set<std::string>& CompositionFonts::suppliedFamilies() {
  static const std::set<std::string> all = [] {
    std::set<std::string> families;
    for (const Face& face : faces()) families.insert(lowerCased(face.family));
    return families;
  }();
  return all;
}

std::vector<std::string> CompositionFonts::declaredFamilies(std::string_view text) {
  // The capture runs up to a quote or semicolon, so an unquoted name can keep blanks at its end;
  // hence the trimming below.
  static const auto pattern =
      TextPatterns::compile(R"re(@font-face\s*\{[^}]*font-family\s*:\s*["']?([^;"']+))re", UREGEX_CASE_INSENSITIVE);
  std::vector<std::string> out;
  for (auto& family : TextPatterns::captures(*pattern, TextPatterns::unicode(text)))
    out.push_back(trimSpacesAndTabs(lowerCased(family)));
  return out;
}

std::string CompositionFonts::css(std::string_view page) { return css(page, faces(), programResourcesFolder()); }

std::string CompositionFonts::css(std::string_view page, const std::vector<Face>& faces, const fs::path& resources) {
  const std::string lower = lowerCased(page);
  const icu::UnicodeString lowerText = TextPatterns::unicode(lower);
  const std::vector<std::string> declared = declaredFamilies(page);
  const auto isDeclared = [&](const std::string& family) {
    return std::ranges::find(declared, family) != declared.end();
  };
  std::vector<std::pair<std::string, std::string>> needed;  // requested, supplied
  std::set<std::string> seen;
  // Several faces can share a family, so each family is judged once here; the last loop then
  // writes a rule for every readable face of it.
  for (const Face& face : faces) {
    if (!seen.insert(face.family).second) continue;
    const std::string family = lowerCased(face.family);
    // The name may stand anywhere in the text, even outside a style. A family the page declares
    // itself is left out, so its own font stays in use.
    if (!family.empty() && lower.find(family) != std::string::npos && !isDeclared(family))
      needed.emplace_back(face.family, face.family);
  }
  for (const auto& [alias, target] : aliases()) {
    if (isDeclared(alias)) continue;
    // Aliases need stricter proof: a place in a font or font-family value, with a comma,
    // semicolon, brace or double quote after the name. Arial, sans-serif therefore asks for Inter
    // under the name arial, while Arial Black does not count as arial.
    const std::string source =
        R"re(font(-family)?\s*:[^;}"]*["']?)re" + escapedForPattern(alias) + R"re(["']?\s*[,;}"])re";
    try {
      if (TextPatterns::found(*TextPatterns::compile(source.c_str()), lowerText)) needed.emplace_back(alias, target);
    } catch (const std::exception&) {
    }
  }
  std::string rules;
  // Each rule carries the requested name with the supplied font's data. A page asking for both
  // Arial and Helvetica gets the Inter data twice, once under each name.
  for (const auto& [requested, supplied] : needed)
    for (const Face& face : faces) {
      if (face.family != supplied) continue;
      // Folder and extension are dropped: fonts/Inter.ttf is read as Inter.woff2 directly inside
      // resources.
      const std::string base = fs::path(face.file).filename().stem().string();
      if (base.empty() || resources.empty()) continue;
      const auto bytes = readResource(resources / (base + ".woff2"), kLargestFont);
      if (!bytes) continue;
      if (!rules.empty()) rules += '\n';
      rules += "@font-face { font-family: \"" + requested + "\"; font-weight: " + std::to_string(face.weight) +
               "; font-style: normal; font-display: block; src: url(data:font/woff2;base64," + base64Encode(*bytes) +
               ") format(\"woff2\"); unicode-range: " + face.unicodeRange + "; }";
    }
  return rules;
}

std::string CompositionFonts::styleScript(std::string_view css) {
  std::string encoded;
  // A one-element JSON array gives an escaped string that JavaScript can read, and the [0] after
  // it takes the string out. If dump throws, the script adds an empty style.
  try {
    encoded = Json::array({std::string(css)}).dump();
  } catch (const std::exception&) {
    encoded = R"([""])";
  }
  // The script may run before the document has a root element; it then watches for one and tries
  // again. Going in as the first child puts the rules ahead of the page's own styles.
  return "(() => {\n  const css = " + encoded + R"js([0];
  const add = () => {
    const root = document.documentElement;
    if (!root) {
      const watch = new MutationObserver(() => {
        if (document.documentElement) { watch.disconnect(); add(); }
      });
      watch.observe(document, { childList: true });
      return;
    }
    const style = document.createElement('style');
    style.setAttribute('data-brevanto-fonts', '');
    style.textContent = css;
    root.insertBefore(style, root.firstChild);
  };
  add();
})();
)js";
}

const std::map<std::string, std::string>& CompositionD3::resources() {
  static const std::map<std::string, std::string> all{{"countries-110m", "atlas-world-countries-110m"},
                                                      {"countries-50m", "atlas-world-countries-50m"},
                                                      {"land-110m", "atlas-world-land-110m"},
                                                      {"states-10m", "atlas-us-states-10m"},
                                                      {"nation-10m", "atlas-us-nation-10m"},
                                                      {"counties-10m", "atlas-us-counties-10m"}};
  return all;
}

std::optional<std::string> CompositionD3::resourceText(std::string_view name, std::string_view ext) {
  const fs::path folder = programResourcesFolder();
  if (folder.empty()) return std::nullopt;
  return readResource(folder / (std::string(name) + "." + std::string(ext)), kLargestLibrary);
}

// A stem counts wherever it stands in the text. The keys come from resources(), so script() can
// look them up with at() without a throw.
std::vector<std::string> CompositionD3::mentionedKeys(std::string_view page) {
  std::vector<std::string> keys;
  for (const auto& [stem, resource] : resources())
    if (page.find(stem) != std::string_view::npos) keys.push_back(stem);
  std::ranges::sort(keys);
  return keys;
}

bool CompositionD3::usesMaps(std::string_view page) {
  // Matches d3.select or __bvAtlas( but not id3.tag, which the word boundary rules out.
  static const auto pattern = TextPatterns::compile(R"re(\b(d3|topojson)\s*\.\s*[a-zA-Z]|__bvAtlas\s*\()re");
  return TextPatterns::found(*pattern, TextPatterns::unicode(page));
}

std::optional<std::string> CompositionD3::script(std::string_view page) {
  return script(page, programResourcesFolder());
}

std::optional<std::string> CompositionD3::script(std::string_view page, const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  const auto d3 = readResource(folder / "d3.v7.min.js", kLargestLibrary);
  const auto topojson = readResource(folder / "topojson-client.min.js", kLargestLibrary);
  if (!d3 || !topojson) return std::nullopt;
  std::string data = "window.__bvAtlasData = {};\n";
  // An unreadable atlas is skipped, so __bvAtlas returns undefined for it. The file's text is
  // pasted in as a JavaScript expression and is not checked here.
  for (const auto& stem : mentionedKeys(page)) {
    const auto text = readResource(folder / (resources().at(stem) + ".topojson"), kLargestLibrary);
    if (!text) continue;
    data += "window.__bvAtlasData[\"" + stem + "\"] = " + *text + ";\n";
  }
  // The libraries and data come before the code that uses them. A request for
  // world-atlas@2/countries-110m.json gives the key countries-110m and is answered from the stored
  // data, with the promise also kept in window.__bvLoads. hasOwnProperty stops inherited names
  // such as constructor from counting. Other requests go to the earlier fetch, or are rejected
  // when there was none.
  return *d3 + "\n" + *topojson + "\n" + data + R"js((() => {
  window.__bvAtlas = (name) => window.__bvAtlasData[name];
  const previous = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  window.fetch = function (input, init) {
    const url = typeof input === 'string' ? input : (input && input.url) || '';
    const m = /(?:world-atlas|us-atlas)[^?#]*\/([a-z0-9-]+)\.json/.exec(String(url));
    if (m && Object.prototype.hasOwnProperty.call(window.__bvAtlasData, m[1])) {
      const body = JSON.stringify(window.__bvAtlasData[m[1]]);
      const answer = Promise.resolve(new Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } }));
      (window.__bvLoads = window.__bvLoads || []).push(answer);
      return answer;
    }
    if (previous) return previous(input, init);
    return Promise.reject(new TypeError('offline'));
  };
})();
)js";
}

}  // namespace brevanto
