#pragma once
// Thread: any. What the program keeps about the person across projects: the
// vocabulary that speech recognition uses (hints before it runs and corrections of
// misheard words after), the usual captions, clean-up, export preset and brand,
// free notes and the survey's answers; and all of it as lines for an assistant.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"
#include "foundation/Uuid.h"
#include "memory/CreatorProfile.h"
#include "model/composition/LookRules.h"
#include "model/looks/CaptionStyle.h"
#include "model/project/Manifest.h"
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
  using Cleanup = CreatorCleanup;

  // A free note about the person.
  struct Note {
    Uuid id;  // made with the note
    std::string text;
    std::string source;        // who added it: "you" from the settings, else the assistant's
    Manifest::Date created{};  // whole seconds

    bool operator==(const Note&) const = default;
    static Note fromJson(const Json& j);  // all four keys required
    Json toJson() const;
  };

  // The person's usual choices, each absent until first learned or set.
  struct Preferences {
    std::optional<CaptionStyle> captions;  // the caption style used last
    std::optional<Cleanup> cleanup;
    std::optional<std::string> exportPreset;  // the identifier of the last export preset
    std::optional<CreatorBrand> brand;        // the person's brand for graphics

    bool operator==(const Preferences&) const = default;
    static Preferences fromJson(const Json& j);  // every key optional
    Json toJson() const;
  };

  static constexpr int currentVersion = 1;
  static constexpr std::size_t maxTopTerms = 100;

  int version = currentVersion;
  std::vector<Term> vocabulary;  // in the order the terms were first added
  Preferences preferences;
  std::vector<Note> notes;                // oldest first
  std::optional<CreatorProfile> profile;  // the survey's answers, once applied
  // The file's keys this program does not read, written back as they were.
  StoredJson otherKeys;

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

  // Adds a word with one use unless a term with its key is there (that term is
  // left as it is) or its key is empty. The text is kept trimmed of white space.
  void addTerm(std::string_view text);

  // The memory as lines for an assistant's instructions, joined by line feeds with
  // none at the end: the profile's summary, the person's words, usual captions,
  // clean-up, export and brand, and the last notes, each only when known. Every
  // stored text is kept to one line and cut short (PromptTextLimits). An empty
  // memory gives the empty text.
  std::string promptText() const;
  // The most characters a stored text keeps in promptText().
  struct PromptTextLimits {
    static constexpr std::size_t term = 100, exportPreset = 60, brandField = 100, note = 500;
    static constexpr std::size_t words = 30, notes = 20;  // how many of each
  };

  // Learns from a correction of `heard` to `correct`: the term with the correct
  // word's key gets one more use and the heard form's key among its heard forms;
  // without one, a new term (its text trimmed of what is not a letter, mark or
  // digit at either end) is added. Nothing for an empty correct word, or texts
  // equal apart from letter case.
  void learnTerm(std::string_view heard, std::string_view correct);

  bool operator==(const CreatorMemory&) const = default;

  // memory.json's whole record. Reading needs "version", "vocabulary",
  // "preferences" and "notes" ("profile" is optional) and keeps unknown keys aside;
  // writing writes every field, absent ones not at all, and the kept keys.
  static CreatorMemory fromJson(const Json& j);
  Json toJson() const;
};

}  // namespace brevanto
