#include "model/composition/CompositionCheck.h"

#include <cctype>
#include <cstdint>

#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

constexpr std::string_view kVariablesAttribute = "data-composition-variables";
constexpr std::string_view kRootAttribute = "data-composition-id";

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool nameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

// The end of a tag that starts at `at` ('<'), past quoted values holding '>'.
std::size_t tagEnd(std::string_view html, std::size_t at) {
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
      const auto end = html.find("-->", at + 4);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    std::size_t nameEnd = at + 1;
    while (nameEnd < html.size() && nameCharacter(html[nameEnd])) ++nameEnd;
    const std::string_view name = html.substr(at + 1, nameEnd - at - 1);
    if (name.empty()) {
      ++at;
      continue;
    }
    const std::size_t end = tagEnd(html, at);
    const std::string_view tag = html.substr(at, end - at);
    if (wanted(name, tag)) return tag;
    at = end;
    if (sameLetters(name, "script") || sameLetters(name, "style")) {
      const std::string close = "</" + std::string(name);
      std::size_t c = at;
      while (c < html.size()) {
        c = html.find("</", c);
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

CompositionCheck::Variable CompositionCheck::Variable::fromJson(const Json& j) {
  requireObject(j);
  Variable v;
  v.id = readRequired<std::string>(j, "id");
  v.type = readOptionalOr<std::string>(j, "type", "");
  v.label = readOptionalOr<std::string>(j, "label", "");
  if (const Json* d = findKey(j, "default")) v.defaultValue = StoredJson(*d);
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

std::optional<std::string_view> CompositionCheck::firstTag(std::string_view name, std::string_view html) {
  return eachTag(html, [&](std::string_view tagName, std::string_view) { return sameLetters(tagName, name); });
}

std::optional<std::string_view> CompositionCheck::firstTagWithAttribute(std::string_view attributeName,
                                                                        std::string_view html) {
  return eachTag(html,
                 [&](std::string_view, std::string_view tag) { return attribute(attributeName, tag).has_value(); });
}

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
    if (key.empty()) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
    std::optional<std::string> value;
    if (j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        const char quote = tag[j];
        const auto close = tag.find(quote, j + 1);
        const std::size_t end = close == std::string_view::npos ? tag.size() : close;
        value = std::string(tag.substr(j + 1, end - j - 1));
        i = end + 1;
      } else {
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
    if (done)
      i = semi;
    else
      out += '&';
  }
  return out;
}

CompositionCheck CompositionCheck::lint(std::string_view html) {
  CompositionCheck check;
  const auto root = firstTagWithAttribute(kRootAttribute, html);
  if (root) check.compositionID = attribute(kRootAttribute, *root);
  std::optional<std::string> declaration;
  if (const auto tag = firstTag("html", html)) declaration = attribute(kVariablesAttribute, *tag);
  if (!declaration && root) declaration = attribute(kVariablesAttribute, *root);
  if (!declaration) return check;
  try {
    const Json list = parseJson(decodeEntities(*declaration));
    if (!list.is_array()) throw Error("not a list");
    for (const Json& v : list) check.variables.push_back(Variable::fromJson(v));
  } catch (const std::exception&) {
    check.variables.clear();
    check.badVariables = true;
  }
  return check;
}

}  // namespace brevanto
