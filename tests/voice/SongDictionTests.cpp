// The sung diction check: the singable text, letters compared after Latin
// transliteration, the score's rounding, locale matching, the two-step module
// choice, and a take transcribed through the recogniser seam (a fake recogniser
// that hears a fixed text and records what it was given).
#include <gtest/gtest.h>

#include <atomic>

#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/SpeechRecognizer.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "voice/SongDiction.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace SongDiction;

TEST(SongDiction, SingableLyricsDropTagsAndAsides) {
  EXPECT_EQ(singableLyrics("[Verse 1]\nHello (ooh) world\n  [Chorus]\nSing"), "Hello   world Sing");
  EXPECT_EQ(singableLyrics("[Chorus]\n(ooh)\n\t[Outro]"), " ");
  EXPECT_EQ(singableLyrics("one\n\ntwo"), "one  two");
}

TEST(SongDiction, ScoresTable) {
  struct Case {
    const char* transcript;
    const char* lyrics;
    int score;
  };
  const std::string forty(40, 'a');
  const std::string oneWrong = std::string(39, 'a') + "b";
  const Case cases[] = {
      {"hello, WORLD!  sing", "[Verse]\nHéllo world\nSing", 100},  // case, punctuation, spacing, accents
      {"", "Hello world", 0},
      {"a very long transcript that has nothing to do with the words at all", "hi", 0},  // floored
      {oneWrong.c_str(), forty.c_str(), 98},                                             // 97.5 away from zero
      {"anything", "[Chorus]\n(ooh)", 0},                                                // nothing singable
      {"privet mir", "Привет мир", 100},                                                 // Cyrillic to Latin
      {"kalemera", "Καλημέρα", 100},                                                     // Greek, eta as e
  };
  for (const Case& c : cases) EXPECT_EQ(score(c.transcript, c.lyrics), c.score) << c.lyrics;
  // Devanagari lyrics and a transcript in Latin letters meet in Latin letters.
  EXPECT_EQ(score("namaste duniya", "नमस्ते दुनिया"), 100);
  EXPECT_EQ(score("नमस्ते दुनिया", "नमस्ते दुनिया"), 100);
}

TEST(SongDiction, EditDistanceOverCharacters) {
  EXPECT_EQ(editDistance(characters("kitten"), characters("sitting")), 3u);
  EXPECT_EQ(editDistance({}, characters("abc")), 3u);
  EXPECT_EQ(editDistance(characters("abc"), {}), 3u);
  // A character of several scalars counts once.
  EXPECT_EQ(characters("e\u0301a").size(), 2u);
}

TEST(SongDiction, LocalesMatchByLanguageAndRegion) {
  struct Case {
    const char* supported;
    const char* wanted;
    bool matches;
  };
  const Case cases[] = {{"en-US", "en", true},    {"en-GB", "en-US", false}, {"en", "en-GB", true},
                        {"en_US", "en-US", true}, {"de-DE", "en-US", false}, {"yue-CN", "yue-CN", true}};
  for (const Case& c : cases)
    EXPECT_EQ(localeMatches(Locale::parse(c.supported), Locale::parse(c.wanted)), c.matches)
        << c.supported << " / " << c.wanted;
}

// A recogniser with fixed locales that "hears" a fixed text, one result per word.
class HearingRecognizer : public SpeechRecognizer {
 public:
  HearingRecognizer(std::vector<std::string> locales, std::string heard)
      : locales_(std::move(locales)), heard_(std::move(heard)) {}
  std::vector<std::string> supportedLocales() const override { return locales_; }
  std::optional<std::string> supportedLocale(std::string_view) const override { return std::nullopt; }
  void ensureModelInstalled(const std::string&) const override {}
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string&) const override { return AudioFormat{}; }
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string& locale) const override {
    usedLocale = locale;
    return std::make_unique<Analysis>(*this);
  }
  mutable std::string usedLocale;
  mutable std::uint64_t framesGiven = 0;

 private:
  struct Analysis : SpeechAnalysis {
    explicit Analysis(const HearingRecognizer& r) : owner(r) {}
    void setContextualStrings(const std::vector<std::string>&) override {}
    std::optional<double> analyzeFile(const fs::path& audio, const FrameRange&, const ResultHandler& onResult,
                                      std::stop_token) override {
      owner.framesGiven = PcmFileReader(audio).frameCount();
      std::size_t start = 0;
      const std::string& t = owner.heard_;
      while (start < t.size()) {
        const std::size_t end = std::min(t.find(' ', start), t.size());
        onResult(RecognizedText{{RecognizedRun{t.substr(start, end - start), std::nullopt, std::nullopt}}});
        start = end + 1;
      }
      return 1.0;
    }
    void appendStream(std::span<const std::int16_t>, const ResultHandler&) override {}
    void finishStream(const ResultHandler&) override {}
    const HearingRecognizer& owner;
  };
  std::vector<std::string> locales_;
  std::string heard_;
};

TEST(SongDiction, TheGeneralTranscriberComesFirstThenDictation) {
  HearingRecognizer general({"en-US", "en-GB"}, "x"), dictation({"te-IN", "en-AU"}, "y");
  const Modules both{&general, &dictation};
  const auto english = choose(both, Locale::parse("en"));
  ASSERT_TRUE(english);
  EXPECT_EQ(english->recognizer, &general);
  EXPECT_EQ(english->locale, "en-US");
  EXPECT_EQ(english->preset, "transcription");
  const auto telugu = choose(both, Locale::parse("te-IN"));
  ASSERT_TRUE(telugu);
  EXPECT_EQ(telugu->recognizer, &dictation);
  EXPECT_EQ(telugu->preset, "longDictation");
  EXPECT_FALSE(choose(both, Locale::parse("ko-KR")));
}

TEST(SongDiction, ATakeIsTranscribedInTheRecognisersFormat) {
  testing::ScratchFolder dir;
  const fs::path take = testing::makeTone(dir / "take-a_1.flac", 2, 44100, 2, "flac");
  HearingRecognizer general({"en-US"}, "stay with me");
  const auto heard = transcribe(take, Locale::parse("en-US"), Modules{&general, nullptr});
  ASSERT_TRUE(heard);
  EXPECT_EQ(*heard, "stay with me");
  EXPECT_EQ(general.usedLocale, "en-US");
  EXPECT_NEAR(static_cast<double>(general.framesGiven), 32000, 10) << "2 s at the recogniser's 16 kHz";
  // A language no module has: no transcript, no error.
  EXPECT_FALSE(transcribe(take, Locale::parse("ko-KR"), Modules{&general, nullptr}));
  // Stopped: it says so and leaves no converted file behind.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(transcribe(take, Locale::parse("en-US"), Modules{&general, nullptr}, stop.get_token()), Error);
}

}  // namespace
}  // namespace brevanto
