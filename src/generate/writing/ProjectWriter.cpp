/*
 * Builds the question put to the chat model and decodes its reply. request cuts the words into
 * sections, numbers them from 0 in the prompt and returns them with it; metadataFrom needs that
 * same list, because the reply refers to sections by number only. Chapter times are therefore
 * looked up in the sections and not taken from the model's text.
 */
#include "generate/writing/ProjectWriter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/Formatting.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto::ProjectWriter {

namespace {

Json typed(std::string_view type) { return {{"type", type}}; }

// The answer's schema, strict: every key required and no other.
Json answerSchema() {
  // metadataFrom checks the keys and types again when it decodes, so a change to a key or type
  // here has to be made there too.
  Json chapter = {{"type", "object"},
                  {"additionalProperties", false},
                  {"required", {"section", "title"}},
                  {"properties", {{"section", typed("integer")}, {"title", typed("string")}}}};
  return {{"type", "object"},
          {"additionalProperties", false},
          {"required", {"title", "description", "hashtags", "thumbnailText", "chapters"}},
          {"properties",
           {{"title", typed("string")},
            {"description", typed("string")},
            {"thumbnailText", typed("string")},
            {"hashtags", {{"type", "array"}, {"items", typed("string")}}},
            {"chapters", {{"type", "array"}, {"items", std::move(chapter)}}}}}};
}

bool isSpaceOrHash(char c) { return c == '#' || c == ' '; }

}  // namespace

// The start is divided down to seconds for formatElapsed: section 12 at 754000 ms is 754 s, shown
// as 12:34.
std::string sectionLine(std::size_t number, double startMs, std::string_view text) {
  return fmt::format("[{}] {} {}", number, formatElapsed(startMs / 1000), text);
}

std::string fixedChaptersRule(std::span<const long long> starts) {
  return fmt::format(
      "Chapters start exactly at sections {}: give one entry for each of those section numbers with a 2\u20135 word "
      "title.",
      fmt::join(starts, ", "));
}

std::optional<Request> request(std::span<const TranscriptSections::Word> words, std::string_view creator,
                               std::string_view chaptersRule) {
  // draft cuts the same words with the same minimum before it chooses starts. Both cuts must stay
  // alike, or the section numbers in chaptersRule would point at other sections.
  auto sections = ChapterRules::sections(words, ChapterRules::kMinimumSectionMs);
  if (sections.empty()) return std::nullopt;
  std::string prompt(kPromptHeader);
  prompt += chaptersRule;
  prompt += kDataNotInstructions;
  if (!creator.empty()) {
    prompt += kCreatorHeading;
    prompt += creator;
    prompt += '\n';
  }
  prompt += '\n';
  std::string lines;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) lines += '\n';
    // The number shown is the index in sections, which is what lets an answered number be used as
    // an index later.
    lines += sectionLine(i, sections[i].startMs, sections[i].text);
  }
  // The limit applies to the joined lines alone, so the rules and the creator's text above are
  // kept whole. The cut can fall inside a line, and the returned sections still include those past
  // it.
  prompt += firstCharacters(lines, kPromptTranscriptChars);
  Json format = {{"type", "json_schema"},
                 {"json_schema", {{"name", kSchemaName}, {"strict", true}, {"schema", answerSchema()}}}};
  return Request{std::move(sections), std::move(prompt), std::move(format)};
}

// Trims first so that a fence is found at the very start, then skips the letters of a language
// tag: "```json", a line break, "{}", a line break and "```" become "{}". The result is a view
// into reply, so the text behind reply must outlive it.
std::string_view withoutFence(std::string_view reply) {
  reply = trimWhitespace(reply);
  if (reply.starts_with("```")) {
    std::size_t at = 3;
    while (at < reply.size() && ((reply[at] >= 'a' && reply[at] <= 'z') || (reply[at] >= 'A' && reply[at] <= 'Z')))
      ++at;
    reply.remove_prefix(at);
  }
  // A closing fence goes also where the model left out the opening one.
  if (reply.ends_with("```")) reply.remove_suffix(3);
  return trimWhitespace(reply);
}

ProjectMetadata metadataFrom(std::string_view reply, std::span<const ChapterRules::Section> sections, double durationMs,
                             std::span<const long long> fixedStarts) {
  const Json wire = parseJson(withoutFence(reply));
  requireObject(wire);
  ProjectMetadata m;
  // The trimmed view points into the temporary string that was just read, so it is copied into a
  // new string before the statement ends.
  m.title = std::string(trimWhitespace(readRequired<std::string>(wire, "title")));
  m.description = std::string(trimWhitespace(readRequired<std::string>(wire, "description")));
  m.thumbnailText = std::string(trimWhitespace(readRequired<std::string>(wire, "thumbnailText")));
  for (const std::string& tag : readRequired<std::vector<std::string>>(wire, "hashtags")) {
    // Only the ends are stripped, in any mix of "#" and spaces: " # cooking " becomes "cooking",
    // "a#b" stays as it is, and "# #" ends up empty and is dropped.
    std::string_view t = tag;
    while (!t.empty() && isSpaceOrHash(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpaceOrHash(t.back())) t.remove_suffix(1);
    if (!t.empty()) m.hashtags.emplace_back(t);
  }
  const Json* chapters = findKey(wire, "chapters");
  if (chapters == nullptr || !chapters->is_array()) {
    auto e = chapters == nullptr ? DecodingError::missing() : DecodingError::typeMismatch("an array");
    e.prependKey("chapters");
    throw e;
  }
  std::vector<ChapterRules::Answer> answers;
  try {
    forEachPosition(chapters->size(), [&](std::size_t i) {
      const Json& c = (*chapters)[i];
      requireObject(c);
      const Json* section = findKey(c, "section");
      // A number written with a fraction, such as 3.0, is not an integer to the parser and is
      // refused, not rounded.
      if (section == nullptr || !section->is_number_integer()) {
        auto e = section == nullptr ? DecodingError::missing() : DecodingError::typeMismatch("a whole number");
        e.prependKey("section");
        throw e;
      }
      // An unsigned value may exceed what long long holds, so it is capped at 2^62 first; 2^63
      // cast directly would turn negative. The capped number still lies far outside the section
      // list.
      answers.emplace_back(section->is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                                               section->get<std::uint64_t>(), 1ULL << 62))
                                                         : section->get<long long>(),
                           readRequired<std::string>(c, "title"));
    });
  } catch (JsonError& e) {
    e.prependKey("chapters");
    throw;
  }
  // Blank titles go before the fixed starts are matched. Otherwise a blank answer could be used up
  // for a start that another answer, or the section's own words, could have named.
  std::erase_if(answers, [](const ChapterRules::Answer& a) { return trimWhitespace(a.second).empty(); });
  for (auto& a : answers) a.second = std::string(trimWhitespace(a.second));
  // From here the answers carry the fixed starts as their section numbers, whatever numbers the
  // model gave. ChapterRules::chapters still applies its spacing rules to them.
  if (!fixedStarts.empty()) answers = ChapterRules::titles(fixedStarts, std::move(answers), sections);
  m.chapters = ChapterRules::chapters(std::move(answers), sections, durationMs);
  return m;
}

}  // namespace brevanto::ProjectWriter
