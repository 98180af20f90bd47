#pragma once
// Thread: main (translate awaits the model); the rest any. The text work of a dub:
// its lines translated by the person's language model in batches of 40 with a
// strict JSON answer, the terms kept as they are protected by placeholders while
// a line goes through Sarvam, then put back, and the subtitles of an automatic
// dub read into timed words.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "dubbing/DubScript.h"

namespace brevanto::DubText {

inline constexpr std::string_view kSchemaName = "dub_lines";
inline constexpr std::string_view kSchema =
    R"({"type":"object","additionalProperties":false,"required":["lines"],"properties":{"lines":{"type":"array",)"
    R"("items":{"type":"object","additionalProperties":false,"required":["id","text"],"properties":{"id":)"
    R"({"type":"integer"},"text":{"type":"string"}}}}}})";
inline constexpr std::string_view kTranslateSystem =
    "You translate spoken lines for dubbing. Answer only with the JSON asked for.";
inline constexpr std::size_t kBatch = 40;

// Every whole-word match of each term (longest first, any case) replaced by "ZQX1",
// "ZQX2" ...; the terms in placeholder order.
std::pair<std::string, std::vector<std::string>> protectTerms(const std::string& text,
                                                              const std::vector<std::string>& terms);
// The terms put back (ZQX12 before ZQX1, any case); those whose placeholder is gone.
std::pair<std::string, std::vector<std::string>> restoreTerms(std::string text, const std::vector<std::string>& terms);

// The prompt for one batch.
std::string translationPrompt(const std::vector<DubLine>& batch, std::string_view source, std::string_view target,
                              const std::vector<std::string>& keep);
// The model's answer as a map from id to trimmed text (the first of an id wins).
// Throws DecodingError for any other shape.
std::map<int, std::string> parseAnswer(std::string_view answer);

// Sends the system text and the prompt, answered under the schema.
using Ask = std::function<QCoro::Task<std::string>(std::string system, std::string prompt)>;
// The lines in batches of 40, one request after another. Throws the model's error
// or the answer's decoding error; nothing of earlier batches is returned then.
QCoro::Task<std::map<int, std::string>> translate(std::vector<DubLine> lines, std::string source, std::string target,
                                                  std::vector<std::string> keep, Ask ask);

inline constexpr std::string_view kShortenSystem =
    "You shorten spoken lines for dubbing. Answer only with the JSON asked for.";
// The prompt asking for a line in at most `most` characters.
std::string shortenPrompt(const DubLine& line, std::string_view language, int most,
                          const std::vector<std::string>& keep);
// The shorter text. Throws the model's error, the answer's decoding error, or
// Error "The shorter line came back unreadable: no line." for an empty answer.
QCoro::Task<std::string> shorten(DubLine line, std::string language, int most, std::vector<std::string> keep, Ask ask);

// A subtitle time in milliseconds: "00:01:01,500", "01:01.5" (minutes and seconds);
// none unless it has two or three parts and its seconds read as a number.
std::optional<double> parseTimestamp(std::string_view text);
// The words of SubRip or WebVTT cues, each cue's words spread over its time moved
// by `offsetMs`; markup tags are not spoken. A cue whose times don't read, or whose
// end is not after its start, gives none.
std::vector<Word> parseSubtitles(std::string_view text, double offsetMs);

}  // namespace brevanto::DubText
