/*
 * Turns the readable words of an HTML page into declared string variables, working on ICU strings
 * so that offsets are UTF-16 indexes. The part of the page before the body tag is copied, and the
 * rest is cut into script, style, title and textarea blocks and the stretches between them:
 * stretches go through the element and text node passes, script blocks through the string pass.
 * One Added object travels through all of them, so numbers, labels and the limit of 40 run across
 * the whole page. The html tag is rewritten last, once the list of new variables is complete.
 */
#include "model/composition/CompositionTextVariables.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/TextPatterns.h"

namespace brevanto::CompositionTextVariables {

namespace {

using icu::UnicodeString;
using TextPatterns::compile;
using TextPatterns::findAll;
using TextPatterns::findFirst;
using TextPatterns::found;
using TextPatterns::Match;
using TextPatterns::matcher;
using TextPatterns::Span;

// The fixed patterns, compiled once; each call makes its own matchers.
struct Patterns {
  // Quoted attribute values are consumed whole, so a closing angle bracket inside a value, as in a
  // declaration's JSON, does not end the tag early.
  std::unique_ptr<icu::RegexPattern> htmlTag =
      compile(R"(<html\b(?:[^>"']|"[^"]*"|'[^']*')*>)", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> bodyStart = compile("<body", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> rootTag =
      compile(R"(<[a-zA-Z][^>]*\bdata-composition-id\b(?:[^>"']|"[^"]*"|'[^']*')*>)");
  // The backreference ends a block only at a closing tag of its own kind, so a closing style tag
  // written inside a script does not cut the script short.
  std::unique_ptr<icu::RegexPattern> protectedBlock = compile(R"((?is)<(script|style|title|textarea)\b.*?</\1\s*>)");
  std::unique_ptr<icu::RegexPattern> scriptStart = compile(R"(^<script\b)", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> scriptFromFile = compile(R"(^<script\b[^>]*\bsrc=)");
  // The third group admits no angle bracket, so only an element without child elements matches: of
  // a paragraph with a bold word in it, just the bold element is found.
  std::unique_ptr<icu::RegexPattern> textElement =
      compile(R"(<([a-zA-Z][a-zA-Z0-9-]*)((?:\s(?:[^<>"']|"[^"]*"|'[^']*')*)?)>([^<>]*)</\1\s*>)");
  // The lookahead leaves the next opening bracket unconsumed, so the tag after this text can be
  // the leading tag of the next match.
  std::unique_ptr<icu::RegexPattern> textNode = compile(R"((<[^<>]+>)([^<>]+)(?=<))");
  std::unique_ptr<icu::RegexPattern> core = compile(R"(\S(?:.*\S)?)");
  // The content may hold neither a backslash nor a line break, so what stands between the quotes
  // is the text itself with no escapes to decode.
  std::unique_ptr<icu::RegexPattern> quoted = compile(R"((["'])((?:(?!\1)[^\\\n])*)\1)");
  // Anchored at the end: it is run on the code that stops just before a string, and matches when
  // that code leads into one of these calls, assignments or keys, as "el.className = " does.
  std::unique_ptr<icu::RegexPattern> codeContext = compile(
      R"((querySelector(All)?|getElementById|getElementsBy\w+|closest|matches|classList\.\w+|[sg]etAttribute|removeAttribute|addEventListener|createElement(NS)?|setProperty|getPropertyValue|dataset|animate|fontFamily|font|key|ease|id|className)\s*(\(\s*|=\s*|\[\s*)?$)");
  std::unique_ptr<icu::RegexPattern> declaration =
      compile(R"(\s+data-composition-variables\s*=\s*(?:"[^"]*"|'[^']*'))");
  std::unique_ptr<icu::RegexPattern> camelName = compile(R"(^[a-z]+[A-Z])");
  // A full stop counts as code unless white space or the end follows, so "Ready. Set" passes and
  // "app.Name" does not.
  std::unique_ptr<icu::RegexPattern> code = compile(R"([#{}<>=/\\()\[\];$`]|\bpx\b|\.(?!\s|$))");
};

// Compiled on the first call; the language runs the initialisation of a local static once even
// when several threads arrive together.
const Patterns& patterns() {
  static const Patterns shared;
  return shared;
}

// Takes an exclusive end, where the UnicodeString constructor wants a length.
UnicodeString slice(const UnicodeString& text, std::int32_t start, std::int32_t end) {
  return UnicodeString(text, start, end - start);
}
UnicodeString slice(const UnicodeString& text, Span span) { return slice(text, span.start, span.end); }

UnicodeString u(std::string_view utf8) { return toUnicode(utf8); }

UnicodeString decodedText(UnicodeString text, bool middot) {
  text.findAndReplace(u"&quot;", u"\"");
  text.findAndReplace(u"&#39;", u"'");
  text.findAndReplace(u"&lt;", u"<");
  text.findAndReplace(u"&gt;", u">");
  // Decoded after the quotes and angle brackets, so that text spelling out an entity, such as
  // &amp;lt;, ends as &lt; and not as a bracket.
  text.findAndReplace(u"&amp;", u"&");
  text.findAndReplace(u"&nbsp;", u" ");
  if (middot) text.findAndReplace(u"&middot;", u"\u00B7");
  return text;
}

// Steps by code point so that a surrogate pair is never split. Text of nothing but white space
// leaves start at end and comes back empty.
UnicodeString trimmed(const UnicodeString& text) {
  std::int32_t start = 0, end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    // The end is exclusive, so the character before it is tested first and the end moves only when
    // that one is white space.
    const std::int32_t before = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(before))) break;
    end = before;
  }
  return slice(text, start, end);
}

// The categories are a mask of ICU general category bits; one character in any of them is enough.
bool hasScalarOf(const UnicodeString& text, std::uint32_t categories) {
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    if (U_GET_GC_MASK(text.char32At(i)) & categories) return true;
  return false;
}

// Combining marks count with the letters. The element pass also accepts numbers, so "2024" alone
// in an element becomes a variable, while the same digits in a loose text node stay as they are.
constexpr std::uint32_t kLetters = U_GC_L_MASK | U_GC_M_MASK;
constexpr std::uint32_t kLettersAndNumbers = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;

// One extraction's variables: numbered from 1, labels kept apart from the page's own.
class Added {
 public:
  explicit Added(const std::vector<CompositionCheck::Variable>& existing) {
    for (const auto& v : existing) labels_.insert(v.label);
  }
  // The passes ask this before each add, which does not check the limit itself.
  bool full() const { return variables_.size() >= std::size_t(kMostVariables); }
  const std::vector<CompositionCheck::Variable>& variables() const { return variables_; }

  // The new variable's id.
  UnicodeString add(std::optional<std::string> label, const UnicodeString& defaultText) {
    const std::string n = std::to_string(variables_.size() + 1);
    // With two variables already added, a text without a label is called "Text 3", and one
    // labelled "Title" when that is taken becomes "Title 3".
    std::string name = label.value_or("Text " + n);
    if (labels_.count(name)) name += " " + n;
    labels_.insert(name);
    CompositionCheck::Variable v;
    v.id = "text-" + n;
    v.type = "string";
    v.label = name;
    v.defaultValue = StoredJson(Json(toUtf8(defaultText)));
    variables_.push_back(std::move(v));
    return u(variables_.back().id);
  }

 private:
  std::set<std::string> labels_;
  std::vector<CompositionCheck::Variable> variables_;
};

// Copies the segment while rewriting the elements that qualify. A skipped match leaves the copy
// position where it was, so its source goes out untouched with the next slice. A heading with the
// id main-title and the text Hello, met first, gains data-var-text="text-1" and a variable
// labelled "Main title".
UnicodeString elementPass(const UnicodeString& segment, Added& added) {
  UnicodeString out;
  std::int32_t at = 0;
  for (const Match& m : findAll(*patterns().textElement, segment)) {
    const UnicodeString name = slice(segment, m.groups[0]);
    const UnicodeString attributes = m.groups[1].start < 0 ? UnicodeString() : slice(segment, m.groups[1]);
    const UnicodeString written = slice(segment, m.groups[2]);
    // The decoded, trimmed form is used for the test and the default value; the page gets the
    // source text back with its entities and spacing.
    const UnicodeString text = trimmed(decodedText(written, true));
    if (added.full() || attributes.indexOf(u"data-var-text") >= 0 || !hasScalarOf(text, kLettersAndNumbers)) continue;
    const UnicodeString id = added.add(label(toUtf8(attributes)), text);
    out += slice(segment, at, m.whole.start);
    out += u"<" + name + attributes + u" data-var-text=\"" + id + u"\">" + written + u"</" + name + u">";
    at = m.whole.end;
  }
  out += slice(segment, at, segment.length());
  return out;
}

// Pairs each tag with the text right after it, which covers text mixed with child elements that
// the element pass cannot match.
UnicodeString textNodePass(const UnicodeString& segment, Added& added) {
  UnicodeString out;
  std::int32_t at = 0;
  for (const Match& m : findAll(*patterns().textNode, segment)) {
    const UnicodeString tag = slice(segment, m.groups[0]);
    const UnicodeString written = slice(segment, m.groups[1]);
    const UnicodeString text = trimmed(decodedText(written, false));
    // The mark on the tag shows that its text already belongs to a variable, given by the element
    // pass or by the page itself; wrapping it again would declare the same words twice.
    if (added.full() || tag.indexOf(u"data-var-text") >= 0 || !hasScalarOf(text, kLetters)) continue;
    const auto core = findFirst(*patterns().core, written);
    if (!core) continue;
    // Text after a closing tag lies outside that element, so no label is drawn from the tag.
    const std::optional<std::string> named = tag.startsWith(u"</") ? std::nullopt : label(toUtf8(tag));
    const UnicodeString id = added.add(named, text);
    out += slice(segment, at, m.groups[1].start);
    // The white space around the words stays outside the wrapper, which keeps the gaps to the
    // neighbouring inline elements.
    out += slice(written, 0, core->whole.start);
    out += u"<bv-text data-var-text=\"" + id + u"\">" + slice(written, core->whole) + u"</bv-text>";
    out += slice(written, core->whole.end, written.length());
    at = m.groups[1].end;
  }
  out += slice(segment, at, segment.length());
  return out;
}

// The order matters: the text node pass has to see the marks that the element pass leaves.
UnicodeString rewriteSegment(const UnicodeString& segment, std::int64_t passes, Added& added) {
  UnicodeString out = (passes & kElementPass) ? elementPass(segment, added) : segment;
  return (passes & kTextNodePass) ? textNodePass(out, added) : out;
}

UnicodeString scriptStringPass(const UnicodeString& block, Added& added) {
  // A script with a src ignores its inline content, so there is nothing in it worth rewriting.
  if (block.indexOf(u"data-brevanto-gsap-compat") >= 0 || found(*patterns().scriptFromFile, block)) return block;
  UnicodeString out;
  std::int32_t at = 0;
  for (const Match& m : findAll(*patterns().quoted, block)) {
    if (added.full()) continue;
    const UnicodeString content = slice(block, m.groups[1]);
    if (!isDisplayText(toUtf8(content))) continue;
    std::int32_t next = m.whole.end;
    while (next < block.length() && (block[next] == u' ' || block[next] == u'\t')) ++next;
    // Putting an expression where a key stands would break the object literal. The first branch of
    // a conditional expression also has a colon after it and is left as well.
    if (next < block.length() && block[next] == u':') continue;  // an object key
    // The context is at most 48 characters; moveIndex32 stops at the start of the block when fewer
    // precede the string.
    const std::int32_t from = block.moveIndex32(m.whole.start, -48);
    if (found(*patterns().codeContext, slice(block, from, m.whole.start))) continue;
    std::optional<std::string> name = toUtf8(content);
    // A label of up to 24 characters is kept whole; from 25 on it is the first 24 and an ellipsis.
    if (content.countChar32() >= 25) name = toUtf8(slice(content, 0, content.moveIndex32(0, 24))) + "\u2026";
    const UnicodeString id = added.add(name, content);
    out += slice(block, at, m.whole.start);
    out += u"(window.__bvT?.(\"" + id + u"\") ?? " + slice(block, m.whole) + u")";
    at = m.whole.end;
  }
  out += slice(block, at, block.length());
  return out;
}

std::string attributeText(const std::vector<CompositionCheck::Variable>& existing,
                          const std::vector<CompositionCheck::Variable>& added) {
  Json list = Json::array();
  for (const auto& v : existing) list.push_back(v.toJson());
  for (const auto& v : added) list.push_back(v.toJson());
  UnicodeString text = u(dumpCompact(list));
  // The ampersand is escaped first, or the one in the apostrophe's entity would be escaped again.
  // Double quotes can stay, since the attribute is delimited by single ones.
  text.findAndReplace(u"&", u"&amp;");
  text.findAndReplace(u"'", u"&#39;");
  return " data-composition-variables='" + toUtf8(text) + "'";
}

}  // namespace

std::optional<std::string> label(std::string_view tag) {
  // A bare attribute list is wrapped in a made-up tag so that CompositionCheck::attribute is
  // handed an opening tag in both cases.
  const std::string opening = !tag.empty() && tag.front() == '<' ? std::string(tag) : "<t " + std::string(tag) + ">";
  std::string source;
  if (auto id = CompositionCheck::attribute("id", opening)) {
    source = *id;
  } else if (auto classes = CompositionCheck::attribute("class", opening)) {
    const std::size_t start = classes->find_first_not_of(" \t\n\r\f");
    if (start == std::string::npos) return std::nullopt;
    // With a single class the search gives npos, and the count that results reaches past the end,
    // which substr cuts to the rest of the string.
    source = classes->substr(start, classes->find_first_of(" \t\n\r\f", start) - start);
  } else {
    return std::nullopt;
  }
  std::string spaced;
  for (std::size_t i = 0; i < source.size(); ++i) {
    spaced += source[i];
    // Only a lower case letter followed by an upper case one is split: "heroTitle" becomes two
    // words and "HTMLTitle" stays one.
    if (source[i] >= 'a' && source[i] <= 'z' && i + 1 < source.size() && source[i + 1] >= 'A' && source[i + 1] <= 'Z')
      spaced += ' ';
  }
  std::vector<std::string> words;
  std::string word;
  // The added space closes the last word, which would otherwise never be pushed.
  for (const char c : spaced + " ") {
    if (c == '-' || c == '_' || c == ' ') {
      if (!word.empty()) words.push_back(lowercased(word));
      word.clear();
    } else {
      word += c;
    }
  }
  // A first word of up to three characters is taken as a prefix when another follows, so
  // "txt-headline" keeps "headline" while "cta" alone stays.
  if (words.size() >= 2 && toUnicode(words.front()).countChar32() <= 3) words.erase(words.begin());
  std::string joined;
  for (const auto& w : words) joined += w;
  // Tested after the prefix has gone: "v2-10" is left with "10" and gives no label.
  if (words.empty() || !hasScalarOf(toUnicode(joined), kLetters)) return std::nullopt;
  UnicodeString first = toUnicode(words.front());
  const std::int32_t second = first.moveIndex32(0, 1);
  UnicodeString head = slice(first, 0, second);
  // The root locale keeps the capital the same whatever language the machine is set to.
  head.toUpper(icu::Locale::getRoot());
  std::string out = toUtf8(head + slice(first, second, first.length()));
  for (std::size_t i = 1; i < words.size(); ++i) out += " " + words[i];
  return out;
}

bool isDisplayText(std::string_view utf8) {
  const UnicodeString text = toUnicode(utf8);
  const std::int32_t count = text.countChar32();
  // Lengths are in code points. Refusing short texts here also guarantees that the first and last
  // characters read further down exist.
  if (count < 2 || count > 160) return false;
  int letters = 0;
  bool upper = false;
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    letters += u_isalpha(c) ? 1 : 0;
    upper |= bool(u_isUUppercase(c));
  }
  // Demanding a capital turns away lower case keywords such as "center", while "OK" passes with
  // exactly two letters.
  if (!upper || letters < 2) return false;
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  if (blank(text[0]) || blank(text[text.length() - 1])) return false;
  if (text.indexOf(u' ') < 0 && found(*patterns().camelName, text)) return false;
  return !found(*patterns().code, text);
}

std::string extract(std::string_view html, std::int64_t passes) {
  // The early returns hand back these bytes rather than the UTF-16 copy converted back.
  const std::string unchanged(html);
  const UnicodeString page = toUnicode(html);
  const auto htmlTag = findFirst(*patterns().htmlTag, page);
  if (!htmlTag) return unchanged;
  const std::string htmlText = toUtf8(slice(page, htmlTag->whole));
  std::optional<std::string> declared = CompositionCheck::attribute("data-composition-variables", htmlText);
  // When the html tag declares nothing, the first tag with data-composition-id is asked; what it
  // declares is written to the html tag along with the new variables.
  if (!declared)
    if (const auto root = findFirst(*patterns().rootTag, page))
      declared = CompositionCheck::attribute("data-composition-variables", toUtf8(slice(page, root->whole)));
  std::vector<CompositionCheck::Variable> existing;
  if (declared) {
    UnicodeString text = toUnicode(*declared);
    text.findAndReplace(u"&quot;", u"\"");
    text.findAndReplace(u"&#39;", u"'");
    text.findAndReplace(u"&lt;", u"<");
    text.findAndReplace(u"&gt;", u">");
    text.findAndReplace(u"&amp;", u"&");
    try {
      const Json list = parseJson(toUtf8(text));
      if (!list.is_array()) return unchanged;
      for (const Json& v : list) existing.push_back(CompositionCheck::Variable::fromJson(v));
    } catch (const std::exception&) {
      // Going on would write a new declaration without the variables that could not be read.
      return unchanged;
    }
  }

  const auto bodyTag = findFirst(*patterns().bodyStart, page);
  if (!bodyTag) return unchanged;
  const std::int32_t body = bodyTag->whole.start;
  Added added(existing);
  UnicodeString out = slice(page, 0, body);
  const UnicodeString rest = slice(page, body, page.length());
  std::int32_t at = 0;
  for (const Match& block : findAll(*patterns().protectedBlock, rest)) {
    out += rewriteSegment(slice(rest, at, block.whole.start), passes, added);
    const UnicodeString text = slice(rest, block.whole);
    // Style, title and textarea blocks, and scripts when their pass is off, are copied as they
    // stand.
    const bool script = found(*patterns().scriptStart, text);
    out += script && (passes & kScriptStringPass) ? scriptStringPass(text, added) : text;
    at = block.whole.end;
  }
  out += rewriteSegment(slice(rest, at, rest.length()), passes, added);
  if (added.variables().empty()) return unchanged;

  UnicodeString tag = slice(page, htmlTag->whole);
  UErrorCode status = U_ZERO_ERROR;
  // The old declaration is cut out first, since its variables are repeated in the new one and the
  // tag must not carry the attribute twice.
  tag = matcher(*patterns().declaration, tag)->replaceAll(UnicodeString(), status);
  // Five is the length of the tag's opening bracket and name, so the attribute lands directly
  // after the name.
  tag = slice(tag, 0, 5) + u(attributeText(existing, added.variables())) + slice(tag, 5, tag.length());
  const auto target = findFirst(*patterns().htmlTag, out);
  if (!target || U_FAILURE(status)) return unchanged;
  return toUtf8(slice(out, 0, target->whole.start) + tag + slice(out, target->whole.end, out.length()));
}

}  // namespace brevanto::CompositionTextVariables
