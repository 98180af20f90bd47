#pragma once
// Thread: any. The word-timed transcript of a recording and its file,
// transcript.json in the recording folder. Plain values; nothing here locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

// The engine that produced a transcript's words.
enum class SpeechEngineID { apple, indicConformer, sarvam };

template <>
struct EnumTable<SpeechEngineID> {
  static constexpr std::array<std::pair<SpeechEngineID, std::string_view>, 3> entries{{
      {SpeechEngineID::apple, "apple"},
      {SpeechEngineID::indicConformer, "indicconformer"},
      {SpeechEngineID::sarvam, "sarvam"},
  }};
};

struct Word {
  std::string text;    // as shown, punctuation attached
  double startMs = 0;  // source time
  double endMs = 0;
  std::optional<double> confidence;  // 0...1; 1 once corrected by hand
  std::optional<int> speaker;        // index into Transcript::speakers

  // Splits `text` at white space and times each piece by its share of the span,
  // counted in user-perceived characters. Empty for a blank text or a span whose
  // start is after its end.
  static std::vector<Word> spread(std::string_view text, std::optional<double> confidence, double fromMs, double toMs);

  bool operator==(const Word&) const = default;
  static Word fromJson(const Json& j);
  Json toJson() const;
};

struct Transcript {
  static constexpr std::string_view fileName = ProjectBundle::transcriptFile;
  static constexpr int currentVersion = 1;
  // The largest transcript file read: days of speech, word by word.
  static constexpr std::uintmax_t largestFileBytes = 64'000'000;

  // Consecutive words sharing a speaker (both absent counts as sharing).
  struct SpeakerRun {
    std::optional<int> speaker;
    std::size_t first = 0;  // word indices, inclusive
    std::size_t last = 0;
    bool operator==(const SpeakerRun&) const = default;
  };

  int version = currentVersion;
  std::string locale;
  std::vector<Word> words;  // ascending startMs
  ProjectBundle::Track source = ProjectBundle::Track::microphone;
  std::optional<std::vector<std::string>> speakers;
  std::optional<SpeechEngineID> engine;
  std::optional<bool> detected;  // language identified from the audio

  // Writes transcript.json into `folder` atomically, compact with sorted keys.
  // Throws EncodingError (a non-finite time) or FileError; an earlier file stays
  // as it was on failure.
  void save(const std::filesystem::path& folder) const;

  // The transcript in a project folder: nothing when the folder has no
  // transcript.json. One that is there but cannot be used (cut short, not a
  // regular file, a link that leads out of the folder or nowhere) throws Error with
  // the sentence of unreadableText; the file is left as it is.
  static std::optional<Transcript> load(const std::filesystem::path& folder);
  // Before a new transcript replaces one that cannot be used: moves it (or the link)
  // to "transcript-unreadable-<seconds>.json" beside it, never over an earlier one.
  // Returns where it was kept; nothing when the folder holds no transcript.json or
  // one that reads. Throws FileError when it cannot be kept; it is then left as it is.
  static std::optional<std::filesystem::path> setAsideUnreadable(const std::filesystem::path& folder,
                                                                 std::int64_t unixSeconds);
  static constexpr std::string_view unreadablePrefix = "transcript-unreadable-";
  // Why a transcript.json that is there cannot be used ({} the reason, naming the
  // file), and that nothing was done to it.
  static constexpr std::string_view unreadableText =
      "{} It was left as it is; transcribing again keeps it beside the new transcript as "
      "transcript-unreadable-\u2026.json.";

  // Corrects words first...last with `text`. With as many pieces as words the
  // texts are swapped in place; otherwise the text is spread over the span and
  // takes word first's speaker. Nothing when the text is blank or the range is
  // not a valid, ordered range of words.
  std::optional<Transcript> replaceWords(std::ptrdiff_t first, std::ptrdiff_t last, std::string_view text) const;

  // Sets `speaker` on words first...last. Nothing unless the range is a valid,
  // ordered range of words and `speaker` indexes the speaker list.
  std::optional<Transcript> assignSpeaker(int speaker, std::ptrdiff_t first, std::ptrdiff_t last) const;

  std::vector<SpeakerRun> speakerRuns() const;

  // These words labelled with the speakers of an earlier transcript of the same
  // recording, so that transcribing again keeps who said what: each word takes the
  // speaker whose earlier words overlap it longest (equal: the lower number), else
  // the speaker of the labelled earlier word nearest its middle within a second,
  // else none; the speakers' names come along. Unchanged when the earlier one
  // labels nobody.
  Transcript withSpeakersOf(const Transcript& earlier) const;

  // The language's display text: the table's English name, else the system's
  // display name, else the identifier; " (detected)" appended when identified
  // automatically.
  std::string languageLabel() const;

  bool operator==(const Transcript&) const = default;
  static Transcript fromJson(const Json& j);
  Json toJson() const;
};

// Splits a text at Unicode white space, dropping empty pieces; punctuation stays
// with its word.
std::vector<std::string> splitWords(std::string_view text);

}  // namespace brevanto

template <>
struct std::hash<brevanto::Word> {
  std::size_t operator()(const brevanto::Word& w) const noexcept;
};
