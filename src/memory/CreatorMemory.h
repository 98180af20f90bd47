#pragma once
// Thread: any. What the program keeps about the person across projects; here the
// vocabulary that speech recognition uses (hints before it runs and corrections of
// misheard words after) and the usual caption style and clean-up that the editor
// learns.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/composition/LookRules.h"
#include "model/looks/CaptionStyle.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct CreatorMemory {
  // One of the person's words or phrases.
  struct Term {
    std::string text;                  // the spelling to use
    std::vector<std::string> heardAs;  // term keys of what recognition produced instead
    int uses = 0;                      // orders the vocabulary, most used first

    bool operator==(const Term&) const = default;
    static Term fromJson(const Json& j);
    Json toJson() const;
  };

  // The person's usual clean-up of a take.
  struct Cleanup {
    bool fillers = false;      // filler words and repeats are removed
    bool pauses = false;       // long pauses are removed
    double minPauseMs = 600;   // the shortest pause that counts as long
    bool earlierTakes = true;  // earlier readings of a line are removed, the last kept

    bool operator==(const Cleanup&) const = default;
    static Cleanup fromJson(const Json& j);  // all four keys required
    Json toJson() const;
  };

  // The person's usual choices, each absent until first learned or set. The other
  // choices of memory.json are not read here; saving keeps them as they are.
  struct Preferences {
    std::optional<CaptionStyle> captions;  // the caption style used last
    std::optional<Cleanup> cleanup;
    std::optional<std::string> exportPreset;  // the identifier of the last export preset
    // The person's brand for graphics; a stored brand that does not decode reads as
    // none and stays in the file as it was.
    std::optional<CreatorBrand> brand;

    bool operator==(const Preferences&) const = default;
  };

  static constexpr int currentVersion = 1;
  static constexpr std::size_t maxTopTerms = 100;

  int version = currentVersion;
  std::vector<Term> vocabulary;  // in the order the terms were first added
  Preferences preferences;

  // The spellings of at most 100 terms, most used first; equal uses keep their
  // stored order.
  std::vector<std::string> topTerms() const;

  // The words with every heard-as phrase replaced by its term's spelling. Longer
  // phrases are tried first, then vocabulary order; the replacement spans the
  // matched words, keeps the last one's trailing punctuation, has confidence 1
  // and no speaker.
  std::vector<Word> applyVocabulary(const std::vector<Word>& words) const;

  // The form words are compared in: lower case, only letters, marks, digits and
  // horizontal white space, pieces joined by single spaces.
  static std::string termKey(std::string_view text);

  // The memory as lines for an assistant's instructions, joined by line feeds with
  // none at the end: the person's words, usual captions, clean-up and export, each
  // only when known. An empty memory gives the empty text.
  std::string promptText() const;

  // Learns from a correction of `heard` to `correct`: the term with the correct
  // word's key gets one more use and the heard form's key among its heard forms;
  // without one, a new term (its text trimmed of what is not a letter, mark or
  // digit at either end) is added. Nothing for an empty correct word, or texts
  // equal apart from letter case.
  void learnTerm(std::string_view heard, std::string_view correct);

  bool operator==(const CreatorMemory&) const = default;

  // Reads memory.json. The notes are not used here, but a file without them is not
  // a memory and fails as a whole.
  static CreatorMemory fromJson(const Json& j);
  // The keys this record owns, written into `file` (memory.json as read, or an
  // empty object): "version", "vocabulary", "notes" when missing, and "captions",
  // "cleanup" and "exportPreset" of "preferences" (removed when absent). Every other
  // key stays.
  void writeInto(Json& file) const;
};

}  // namespace brevanto
