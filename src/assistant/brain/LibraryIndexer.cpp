/*
 * Builds a library entry from a recording's words, asking a language model first and falling back
 * to word counting. Control starts in index(), which loads transcript and manifest, joins the
 * words into one text and awaits digest(). That sends the text to the model and hands the reply to
 * decodeWire(); an ordinary failure there is logged and becomes an empty result, so index() can go
 * on with ruleDigest(). The functions share no state, and what they need comes in as arguments.
 */
#include "assistant/brain/LibraryIndexer.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "assistant/brain/BrainModel.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/analysis/Sentences.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace {

constexpr std::size_t kSummaryWords = 30;
constexpr std::size_t kRuleTopics = 5;
// Counted in characters after lowercasing and trimming punctuation, so a four-letter word with a
// comma behind it is still too short.
constexpr std::size_t kShortestTopic = 5;
constexpr std::size_t kFewestWords = 5;

constexpr std::array<std::string_view, 46> kStopWords{
    "about",   "after", "again",  "because", "before", "being",  "could",   "doesn't", "should",   "something",
    "there",   "these", "thing",  "things",  "think",  "those",  "through", "really",  "actually", "basically",
    "going",   "where", "which",  "while",   "would",  "you're", "they're", "we're",   "that's",   "what's",
    "it's",    "gonna", "other",  "right",   "first",  "every",  "maybe",   "still",   "their",    "here's",
    "there's", "today", "little", "people",  "want",   "just"};

// The text split at white space (line breaks too), empty pieces dropped.
std::vector<std::string_view> whitespaceWords(std::string_view text) {
  // The pieces are views into the caller's text, which has to outlive them.
  std::vector<std::string_view> words;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU's UTF-8 macros index with 32-bit integers, so the scan is capped there; whatever lies
  // beyond the cap stays in the last piece.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < length;) {
    // U8_NEXT moves i past the character, so its first byte is remembered here as the end of the
    // word before it.
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // A malformed sequence gives a negative c and is kept as part of the word.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // For two spaces in a row, as in "a  b", the second finds at equal to start (both 2) and
      // adds nothing.
      if (at > start)
        words.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = i;
    }
  }
  if (length > start) words.push_back(text.substr(static_cast<std::size_t>(start)));
  return words;
}

// The answer of the model, as the schema asks for it; throws DecodingError.
LibraryIndexer::Digest decodeWire(const std::string& answer) {
  JsonFailure failure;
  const auto j = tryParseJson(answer, &failure);
  if (!j) throw DecodingError::described(failure.sentence);
  if (!j->is_object()) throw DecodingError::typeMismatch("an object");
  // Reads one required string; prependKey puts the field's name into the error, so the log tells
  // which field was wrong.
  const auto text = [&](std::string_view key) {
    const auto it = j->find(key);
    if (it == j->end()) {
      auto e = DecodingError::missing();
      e.prependKey(key);
      throw e;
    }
    if (!it->is_string()) {
      auto e = DecodingError::typeMismatch("a string");
      e.prependKey(key);
      throw e;
    }
    return it->get<std::string>();
  };
  LibraryIndexer::Digest digest;
  digest.summary = text("summary");
  digest.kind = text("kind");
  const auto topics = j->find("topics");
  if (topics == j->end() || !topics->is_array()) {
    auto e = topics == j->end() ? DecodingError::missing() : DecodingError::typeMismatch("a list of strings");
    e.prependKey("topics");
    throw e;
  }
  for (const auto& topic : *topics) {
    if (!topic.is_string()) {
      auto e = DecodingError::typeMismatch("a list of strings");
      e.prependKey("topics");
      throw e;
    }
    // Topics past the sixth are dropped without failing the answer, though their type is still
    // checked above.
    if (digest.topics.size() < LibraryIndexer::mostModelTopics) digest.topics.push_back(topic.get<std::string>());
  }
  return digest;
}

}  // namespace

LibraryIndexer::Digest LibraryIndexer::ruleDigest(std::string_view text) {
  // The views point into text, so the digest copies what it keeps. Empty text gives an empty
  // summary and no topics.
  const auto words = whitespaceWords(text);
  Digest digest;
  // Without a sentence end the summary is the first 30 words. An end at the 12th word cuts it to
  // 12; one at the 40th still leaves 30.
  std::size_t end = std::min(words.size(), kSummaryWords);
  for (std::size_t i = 0; i < words.size(); ++i)
    if (endsSentence(words[i])) {
      end = std::min(i + 1, kSummaryWords);
      break;
    }
  for (std::size_t i = 0; i < end; ++i) digest.summary += (i ? " " : "") + std::string(words[i]);

  std::map<std::string, std::size_t> counts;  // in text order
  for (const auto word : words) {
    std::string candidate(trimPunctuation(lowercased(word)));
    if (characterCount(candidate) < kShortestTopic) continue;
    if (std::ranges::find(kStopWords, candidate) != kStopWords.end()) continue;
    ++counts[std::move(candidate)];
  }
  // The map hands the words over sorted by their bytes, and the stable sort keeps that order among
  // equal counts, so the same text gives the same topics: zebra 2, apple 2, maple 3 becomes maple,
  // apple, zebra.
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < ranked.size() && i < kRuleTopics; ++i) digest.topics.push_back(ranked[i].first);
  return digest;
}

QCoro::Task<std::optional<LibraryIndexer::Digest>> LibraryIndexer::digest(const BrainModel* model, std::string text) {
  if (!model || !model->clientSettings()) co_return std::nullopt;
  // The cut applies to the model's copy alone; the rules in index() read the whole text.
  std::string prompt = std::string(kPrompt) + std::string(firstCharacters(text, longestTranscript));
  std::optional<std::string> answer;
  try {
    auto asking = model->structuredAnswer(std::move(prompt), std::string(kSchemaName), std::string(kSchema));
    answer = co_await std::move(asking);
  } catch (const std::exception& e) {
    qCCritical(Log::ai, "Indexing with the brain's model failed, using rules: %s", printable(e.what()).c_str());
    co_return std::nullopt;
  }
  // No answer without an exception is not logged; the caller goes on to the rules just the same.
  if (!answer) co_return std::nullopt;
  // Decoding has its own handler, so an answer of the wrong shape ends like a failed request and
  // does not reach the caller as an exception.
  try {
    co_return decodeWire(*answer);
  } catch (const std::exception& e) {
    qCCritical(Log::ai, "Indexing with the brain's model failed, using rules: %s", printable(e.what()).c_str());
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<CreatorBrain::Take>> LibraryIndexer::index(const BrainModel* model,
                                                                     std::filesystem::path bundleFolder,
                                                                     std::chrono::system_clock::time_point now) {
  // The path becomes the take's id, so spellings of one folder are brought together: "a/./b/"
  // normalizes to "a/b/", whose file name is empty, and the parent path then gives "a/b".
  std::filesystem::path folder = bundleFolder.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  if (!wellFormedUtf8(folder.native())) {
    qCWarning(Log::ai, "A project whose path is not UTF-8 was not indexed: %s", printable(folder.native()).c_str());
    co_return std::nullopt;
  }
  std::optional<Transcript> transcript;
  std::optional<Manifest> manifest;
  // A project that cannot be read is passed over quietly, so one bad folder does not throw into
  // the caller.
  try {
    transcript = Transcript::load(folder);
    if (!transcript || transcript->words.size() < kFewestWords) co_return std::nullopt;
    manifest = Manifest::loadIfReadable(folder);
    if (!manifest) co_return std::nullopt;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  std::string text;
  for (std::size_t i = 0; i < transcript->words.size(); ++i) text += (i ? " " : "") + transcript->words[i].text;
  // The joined text is all that is needed from here on, so the transcript is released before the
  // wait for the model.
  transcript.reset();

  // digest() takes its own copy of the text, because the rules may still need this one afterwards.
  auto made = digest(model, text);
  std::optional<Digest> digested = co_await std::move(made);
  const Digest d = digested ? std::move(*digested) : ruleDigest(text);

  CreatorBrain::Take take;
  take.id = folder.native();
  take.name = folder.stem().native();
  take.recordedAt = encodeInternetDate(manifest->createdAt);
  // A duration that is NaN or infinite is stored as 0.
  take.seconds = std::isfinite(manifest->duration) ? manifest->duration : 0;
  take.summary = d.summary;
  take.topics = d.topics;
  take.kind = d.kind;
  take.indexedAt = encodeInternetDate(std::chrono::floor<std::chrono::seconds>(now));
  co_return take.tidied();
}

}  // namespace brevanto
