#pragma once
// Thread: any. Which language a text reads as, for the script check of the lyric
// report: the best guess with a probability from 0 to 1, or nothing when the
// recogniser cannot tell. The system's recogniser is libexttextcat; tests hand the
// checks a guesser of their own.

#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

class LanguageGuesser {
 public:
  struct Guess {
    std::string code;  // lower-case language code: "en", "es" ...
    double probability = 0;
    bool operator==(const Guess&) const = default;
  };

  virtual ~LanguageGuesser() = default;
  virtual std::optional<Guess> guess(std::string_view text) const = 0;

  // libexttextcat with its own language models, made once and shared; one that
  // could not load its models never guesses.
  static const LanguageGuesser& system();
};

}  // namespace brevanto
