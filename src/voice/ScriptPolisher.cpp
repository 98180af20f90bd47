/*
 * Asks a language model to write or revise a voiceover script and returns the script with a short
 * note. polish() picks a client through a ClientSource, sends the fixed instructions and a user
 * message built from the request, and gives the JSON answer to fromAnswer(), which accepts exactly
 * the shape that schemaText() describes. The source is passed in, so the same flow runs with the
 * stored settings or with any other supplier of clients. Failures to find a model or to get a
 * usable answer are thrown as the song writer's WriterError.
 */
#include "voice/ScriptPolisher.h"

#include <unicode/regex.h>

#include "assistant/llm/LLMClients.h"
#include "assistant/llm/LLMMessage.h"
#include "assistant/llm/StructuredAnswer.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "voice/SongWriter.h"

namespace brevanto::ScriptPolisher {

// Built once on first use and returned by reference for the life of the process. The marks it
// teaches, such as directions in parentheses, *stars*, blank lines and [fill: ...], come back
// inside the script text, and fromAnswer() passes them on untouched.
const std::string& systemText() {
  static const std::string text =
      "You write voiceovers for product videos and explainers that will be read by a text-to-speech voice. Write "
      "for the ear:\n"
      "- One spoken line per line, usually one clause, 3\u201314 words. Never more than 25 words in a line.\n"
      "- A full stop where a person would breathe. Short sentences. Fragments are fine (\"Not one.\" \"Until "
      "now.\").\n"
      "- Numbers, dates, units and symbols written the way people say them (\"twenty-four seven\", \"three times "
      "faster\", \"ninety-nine dollars\").\n"
      "- One idea per line, so each line can be its own shot.\n"
      "- Rhetorical turns only where they earn it; no stock phrases (\"unlock\", \"seamless\", \"game-changer\", "
      "\"in today's fast-paced world\", \"elevate\").\n"
      "- Marks: put a direction in parentheses at the very start of a line only when that line should be read "
      "differently from the rest, in a few plain words, e.g. \"(warmer, slower)\" or \"(flat, matter-of-fact)\". Put "
      "*stars* around at most one word in a line that carries the stress. Leave a blank line between beats (a longer "
      "pause).\n"
      "- Never invent facts, figures, names, customers or quotes. Where a real number or name is needed and wasn't "
      "given, write [fill: what's needed] on its own line; it isn't spoken.\n"
      "- Write in the requested language, in its own script (Devanagari, Telugu, Tamil, Arabic, Hanzi, \u2026). "
      "Keep product names as given.\n"
      "- Hit the requested length at about 150 words a minute, counting pauses.\n"
      "Return the script and one short note.";
  return text;
}

// Must change together with fromAnswer(), which demands exactly these two keys: a property added
// only here would make each answer that carries it fail.
const std::string& schemaText() {
  static const std::string text =
      R"({"type":"object","additionalProperties":false,"required":["script","note"],"properties":{"script":{"type":"string","description":"The voiceover, one spoken line per line, with the marks"},"note":{"type":"string","description":"One short sentence: what changed, or what's missing"}}})";
  return text;
}

namespace {

// The first group of the pattern's first match, read as a whole number.
std::optional<int> firstNumber(const icu::UnicodeString& text, const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to text without copying it, so text must outlive it. A pattern that does
  // not compile sets status and ends as no number.
  icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), text, 0, status);
  if (U_FAILURE(status) || !matcher.find(status) || U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString group = matcher.group(1, status);
  if (U_FAILURE(status)) return std::nullopt;
  int value = 0;
  for (int32_t i = 0; i < group.length(); ++i) {
    // \d in ICU matches the decimal digits of other scripts too, so the value is taken from the
    // character's properties: Devanagari "३०" reads as 30. The patterns used here capture at most
    // three digits, which keeps the sum far from overflow.
    const int digit = u_charDigitValue(group.char32At(i));
    if (digit < 0) return std::nullopt;
    value = value * 10 + digit;
  }
  return group.isEmpty() ? std::nullopt : std::optional<int>(value);
}

}  // namespace

std::optional<int> requestedSeconds(std::string_view script) {
  // Lower case first, because the patterns hold only lower-case units; "30 SEC" is then found as
  // well.
  const icu::UnicodeString text = toUnicode(lowercased(script));
  // Seconds are tried first, and minutes only when no seconds are found: "a 45-second ad" gives
  // 45, "2 min" gives 120. The word boundary after a lone s lets "30s" match but not "30 shots".
  if (const auto seconds = firstNumber(text, "(\\d{1,3})\\s*-?\\s*(s\\b|sec|second)")) return seconds;
  if (const auto minutes = firstNumber(text, "(\\d{1,2})\\s*-?\\s*(min|minute)")) return *minutes * 60;
  return std::nullopt;
}

std::string userText(std::string_view script, std::string_view language, std::string_view style,
                     const std::optional<std::string>& change) {
  std::string text = "Language: " + std::string(language);
  text += "\n\nRead as: " + (style.empty() ? std::string(kDefaultStyle) : std::string(style));
  // The length line is added only when the script itself names a duration; otherwise the model
  // gets no target.
  if (const auto seconds = requestedSeconds(script))
    text += "\n\nLength: about " + std::to_string(*seconds) + " seconds";
  text += "\n\nScript or brief:\n" + std::string(script);
  if (change && !change->empty()) text += "\n\nChange: " + *change;
  return text;
}

Polished fromAnswer(std::string_view answer) {
  using SongWriter::WriterError;
  // Checked before parsing, so an oversized answer costs no parse. The limit is compared with
  // bytes, not characters.
  if (answer.size() > kLargestAnswer) throw WriterError::badAnswer("the answer is too long");
  Json j;
  try {
    j = parseJson(answer);
  } catch (const std::exception&) {
    throw WriterError::badAnswer("not a script and a note");
  }
  // is_object() has to come first, since the key lookups after it rely on an object. The size
  // check refuses extra keys.
  const bool ofTheSchema = j.is_object() && j.size() == 2 && j.contains("script") && j["script"].is_string() &&
                           j.contains("note") && j["note"].is_string();
  if (!ofTheSchema) throw WriterError::badAnswer("not a script and a note");
  Polished polished{j["script"].get<std::string>(), j["note"].get<std::string>()};
  // Trimming serves only this test; the returned script keeps its blank lines, which stand for
  // longer pauses.
  if (trimWhitespace(polished.script).empty()) throw WriterError::badAnswer("empty script");
  return polished;
}

ClientSource standardClientSource() {
  return [](const std::optional<ModelChoice>& choice) -> std::optional<ClientSettings> {
    // Loaded on each call, so a settings change takes effect with the next request. A given choice
    // replaces just the preset and the model; the other settings stay as stored.
    LLMProviderSettings settings = LLMProviderSettings::load(*Settings::standard());
    if (choice) {
      settings.preset = choice->preset;
      settings.modelId = choice->modelId;
    }
    StoredLLMClient stored = storedLLMClient(settings, std::string(kLLMAppTitle));
    if (!stored.client) return std::nullopt;
    return ClientSettings{settings.preset, settings.modelId, std::move(stored.client)};
  };
}

ModelChoice firstChoice(const Settings& settings) {
  std::string model = settings.text(kModelSetting, std::string(kDefaultModel));
  // A setting of nothing but spaces counts as unset.
  if (trimWhitespace(model).empty()) model = std::string(kDefaultModel);
  return {LLMProviderPreset::anthropic, model, std::string(kDefaultModelTitle)};
}

QCoro::Task<Polished> polish(std::string script, std::string language, std::string style,
                             std::optional<std::string> change, ClientSource source, ModelChoice first) {
  std::optional<ClientSettings> chosen = source(first);
  // An empty choice means the provider and model from the stored settings, tried when the first
  // choice yields no client.
  if (!chosen) chosen = source(std::nullopt);
  if (!chosen || !chosen->client) throw SongWriter::WriterError::noModel();
  std::string model;
  // The first choice's model is used only if the client found is for Anthropic and that was also
  // the first choice's provider. With another provider that model name would not fit, so the
  // client's own model is taken, or its preset's default when that is empty.
  if (chosen->preset == LLMProviderPreset::anthropic && chosen->preset == first.preset && !first.modelId.empty())
    model = first.modelId;
  else
    model = chosen->modelId.empty() ? std::string(chosen->preset.defaultModelId()) : chosen->modelId;

  std::vector<LLMMessage> messages(2);
  messages[0].role = LLMRole::system;
  messages[0].content = systemText();
  messages[1].role = LLMRole::user;
  messages[1].content = userText(script, language, style, change);
  const std::shared_ptr<LLMToolClient> client = chosen->client;  // held across the wait
  const std::string answer =
      co_await askJSON(*client, std::move(model), std::move(messages), std::string(kAnswerName), schemaText());
  co_return fromAnswer(answer);
}

QCoro::Task<Polished> polish(std::string script, std::string language, std::string style,
                             std::optional<std::string> change) {
  // Both the client source and the first choice read the standard settings here.
  co_return co_await polish(std::move(script), std::move(language), std::move(style), std::move(change),
                            standardClientSource(), firstChoice(*Settings::standard()));
}

}  // namespace brevanto::ScriptPolisher
