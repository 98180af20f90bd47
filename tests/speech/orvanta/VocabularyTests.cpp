/*
 * Checks how the per-language vocabulary is read from its JSON files and how CTC scores become
 * timed words. The fixture holds the three files as JSON values that a test edits and then writes
 * to a scratch folder, where IndicVocabulary picks them up. Its columns select a language's scores
 * for bestPath, collapse turns the path of positions into tokens, and words joins the tokens
 * through the language's pieces. Positions in a language's own list, not model classes, are what
 * travel along that chain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "speech/orvanta/CTCGreedyDecoder.h"
#include "speech/orvanta/IndicVocabulary.h"
#include "speech/orvanta/OrvantaError.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;
const std::string M = "\xE2\x96\x81";  // the word marker ▁

constexpr int kPieces = 5;
// Every language has five pieces on classes of its own; the blank is the last
// class and shared. An extra class (the second-last) belongs to no language.
constexpr int kLanguages = 22;
// 22 languages of five pieces plus two make 112 classes. The language at index i owns 5i to 5i +
// 4, so the last one ends at 109, the stranger is 110 and the blank 111.
constexpr int kClasses = kLanguages * kPieces + 2;
constexpr int kBlankClass = kClasses - 1;
constexpr int kStrangerClass = kClasses - 2;

// A word-initial piece, two continuations, and a word-initial piece in the script.
std::vector<std::string> piecesOf(const IndicLanguage& l) {
  // The first piece carries the language code, so a word decoded with another language's pieces
  // could not pass for the right one.
  return {M + l.rawValue, "x", "y", M + "\xE0\xA4\xA8\xE0\xA4\xAE", M};  // ▁नम, ▁
}

// Maps positions to classes: index 2 gives 10, 11, 12, 13, 14 and then 111. The blank goes last,
// which puts it at position kPieces.
std::vector<int> columnsOf(std::size_t languageIndex) {
  std::vector<int> c;
  for (int p = 0; p < kPieces; ++p) c.push_back(static_cast<int>(languageIndex) * kPieces + p);
  c.push_back(kBlankClass);
  return c;
}

// Keeps the languages in the order given, as the vocabulary reports the first listed language that
// fails.
Json assets(const std::vector<IndicLanguage>& languages, Json classes = kClasses) {
  Json codes = Json::array();
  for (const auto& l : languages) codes.push_back(l.rawValue);
  return Json{{"languages", codes}, {"num_classes", classes}, {"model", "unused"}};
}

// Starts from three files that agree with each other. Edits to the members reach the disk when
// write() runs, so a test must call it, or refusal(), before building a vocabulary.
class VocabularyFiles : public ::testing::Test {
 protected:
  ScratchFolder folder;
  Json assetsJson = assets(IndicLanguage::predefined());
  Json vocabJson = Json::object();
  Json columnsJson = Json::object();

  // Overwrites the entries of the predefined languages, so calling it again brings back erased or
  // altered ones. It leaves assetsJson alone and does not remove keys added for other languages.
  void SetUp() override {
    const auto& all = IndicLanguage::predefined();
    for (std::size_t i = 0; i < all.size(); ++i) {
      vocabJson[all[i].rawValue] = piecesOf(all[i]);
      columnsJson[all[i].rawValue] = columnsOf(i);
    }
  }
  void write() {
    testing::writeJson(folder.path() / "assets.json", assetsJson);
    testing::writeJson(folder.path() / "vocab.json", vocabJson);
    testing::writeJson(folder.path() / "language_columns.json", columnsJson);
  }
  // Writes the members first, so the answer belongs to their current state. Errors other than
  // OrvantaError pass through to the test.
  std::string refusal() {
    write();
    try {
      IndicVocabulary v(folder.path());
      return "loaded";
    } catch (const OrvantaError& e) {
      EXPECT_EQ(e.errorCase(), OrvantaError::Case::badModelFiles);
      return e.what();
    }
  }
};

// Scores for a run of positions; the stranger class and the other languages'
// classes score highest of all, so only the language's own columns may count.
std::vector<float> logitsFor(const std::vector<int>& positions, const std::vector<int>& columns) {
  std::vector<float> logits;
  for (int p : positions) {
    std::vector<float> row(kClasses, 9.0f);
    // The language's own columns get slightly falling scores, -1.0, -1.1 and so on, which leaves
    // no ties among the losers. The winner's 3 must be set after this loop or it would be
    // overwritten.
    for (std::size_t i = 0; i < columns.size(); ++i)
      row[static_cast<std::size_t>(columns[i])] = -1.0f - 0.1f * static_cast<float>(i);
    row[static_cast<std::size_t>(columns[static_cast<std::size_t>(p)])] = 3.0f;
    row[kStrangerClass] = 20.0f;
    logits.insert(logits.end(), row.begin(), row.end());
  }
  return logits;
}

TEST_F(VocabularyFiles, EveryLanguageDecodesOnItsOwnColumns) {
  write();
  const IndicVocabulary vocabulary(folder.path());
  EXPECT_EQ(vocabulary.languages(), IndicLanguage::predefined());
  EXPECT_EQ(vocabulary.classCount(), kClasses);
  // The blank is given as a position in the language's columns, here 5, and not as its class, 111.
  EXPECT_EQ(vocabulary.blank(), kPieces);

  for (const auto& language : IndicLanguage::predefined()) {
    SCOPED_TRACE(language.rawValue);
    ASSERT_TRUE(vocabulary.supports(language));
    const auto& columns = vocabulary.columns(language);
    const auto& pieces = vocabulary.pieces(language);
    const int B = vocabulary.blank();
    // "<code>xy" over frames 1–4, then "नम" over 6–7, with a lone marker before "y".
    const std::vector<int> frames = {B, 0, 0, 1, 2, B, 3, 3, B, 4, 2, 2, B};
    const auto logits = logitsFor(frames, columns);
    // The path covers the whole run of frames and holds positions from 0 to 5, ready for collapse
    // with the same blank.
    const auto path =
        CTCGreedyDecoder::bestPath(logits, 0, static_cast<int>(frames.size()), vocabulary.classCount(), columns);
    ASSERT_EQ(path.size(), frames.size());
    const auto tokens = CTCGreedyDecoder::collapse(path, B);
    // The runs are piece 0 on frames 1–2, 1 on 3, 2 on 4, 3 on 6–7, 4 on 9 and 2 on 10–11. Piece 2
    // comes up twice as separate tokens, since other frames lie between.
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].id, 0);
    EXPECT_EQ(tokens[0].firstFrame, 1);
    EXPECT_EQ(tokens[0].lastFrame, 2);

    const auto words = CTCGreedyDecoder::words(tokens, pieces, 10);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, language.rawValue + "xy");
    // A frame lasts 0.08 s and the offset of 10 is added to both ends. The word runs from frame 1
    // to frame 4, so it starts at 11 and ends after its last frame, at 15.
    EXPECT_DOUBLE_EQ(words[0].start, 11 * 0.08);
    EXPECT_DOUBLE_EQ(words[0].end, 15 * 0.08);
    EXPECT_EQ(words[1].text, "\xE0\xA4\xA8\xE0\xA4\xAE");
    EXPECT_DOUBLE_EQ(words[1].start, 16 * 0.08);
    EXPECT_DOUBLE_EQ(words[1].end, 18 * 0.08);
    EXPECT_EQ(words[2].text, "y");  // the lone marker starts the word
    EXPECT_DOUBLE_EQ(words[2].start, 19 * 0.08);
    EXPECT_DOUBLE_EQ(words[2].end, 22 * 0.08);
    // Every frame's best score is 3 against five others at most −1: the same
    // probability per frame, so the geometric mean is that probability.
    for (const auto& w : words) {
      // Five rivals between -1.0 and -1.5 add about 0.07 to the winner's share of 1, which leaves
      // a probability near 0.93. A single 9 from another language would add e^6, about 403, and
      // push it close to zero.
      EXPECT_GT(w.confidence, 0.9);
      EXPECT_LT(w.confidence, 1.0);
    }
  }
}

TEST_F(VocabularyFiles, LanguagesOutsideTheAssetsListAreNotOffered) {
  // Unchecked columns could index past a frame's scores, so they are dropped.
  vocabJson["xx"] = {M + "a"};
  // Classes 162 and 172 lie beyond the 112 of a frame. The files still load, because the assets
  // list does not name this language and its entries are ignored.
  columnsJson["xx"] = {kClasses + 50, kClasses + 60};
  write();
  const IndicVocabulary vocabulary(folder.path());
  EXPECT_FALSE(vocabulary.supports(IndicLanguage("xx")));
  // Caught by hand rather than with EXPECT_THROW, so that the error's value and sentence can both
  // be compared.
  try {
    (void)vocabulary.columns(IndicLanguage("xx"));
    ADD_FAILURE() << "offered";
  } catch (const OrvantaError& e) {
    EXPECT_EQ(e, OrvantaError::unsupportedLanguage("xx"));
    EXPECT_STREQ(e.what(), "Orvanta: the model has no language \"xx\"");
  }
  EXPECT_THROW((void)vocabulary.pieces(IndicLanguage("en")), OrvantaError);
}

TEST_F(VocabularyFiles, InconsistentFilesAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(Json& assets, Json& vocab, Json& columns);
    std::string message;
  };
  const std::string disagree = "Orvanta model files: vocabulary and columns disagree for ";
  // With zero or negative classes no column can be in range, so the failure falls on the first
  // listed language, "as". The two count checks at the end concern assets.json itself and name no
  // language.
  const Case cases[] = {
      {"assets names a language vocab.json lacks", [](Json&, Json& v, Json&) { v.erase("kn"); }, disagree + "kn"},
      {"a language without columns", [](Json&, Json&, Json& c) { c.erase("ur"); }, disagree + "ur"},
      {"no blank column", [](Json&, Json&, Json& c) { c["ta"].erase(c["ta"].size() - 1); }, disagree + "ta"},
      {"column equal to num_classes", [](Json&, Json&, Json& c) { c["mr"][2] = kClasses; }, disagree + "mr"},
      {"negative column", [](Json&, Json&, Json& c) { c["as"][0] = -1; }, disagree + "as"},
      {"column past 32 bits", [](Json&, Json&, Json& c) { c["sd"][0] = std::int64_t{1} << 33; }, disagree + "sd"},
      {"no classes", [](Json& a, Json&, Json&) { a["num_classes"] = 0; }, disagree + "as"},
      {"negative classes", [](Json& a, Json&, Json&) { a["num_classes"] = -5; }, disagree + "as"},
      {"first failure in assets order",
       [](Json&, Json& v, Json& c) {
         // Breaks two languages at once; the one named must be the earlier in the list, whatever
         // kind of fault it has.
         c["te"][0] = -3;
         v.erase("brx");
       },
       disagree + "brx"},
      {"another piece count",
       [](Json&, Json& v, Json& c) {
         // Six pieces and seven columns still fit each other, but the blank would move to position
         // 6 for this language, while blank() gives one position for them all.
         v["hi"].push_back("z");
         c["hi"].push_back(0);
       },
       disagree + "hi"},
      {"an empty language list", [](Json& a, Json&, Json&) { a["languages"] = Json::array(); },
       "Orvanta model files: assets.json lists no languages"},
      {"more classes than an index holds", [](Json& a, Json&, Json&) { a["num_classes"] = std::int64_t{1} << 40; },
       "Orvanta model files: assets.json gives 1099511627776 classes, more than the recogniser can index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case's edits. The assets need their own line because SetUp() does not
    // reset them.
    SetUp();
    assetsJson = assets(IndicLanguage::predefined());
    c.change(assetsJson, vocabJson, columnsJson);
    EXPECT_EQ(refusal(), c.message);
  }
}

TEST_F(VocabularyFiles, ReadingAndDecodingErrorsPassUnchanged) {
  write();
  std::filesystem::remove(folder.path() / "vocab.json");
  // A missing file surfaces as the file layer's own error and is not turned into a bad-model one.
  EXPECT_THROW(IndicVocabulary{folder.path()}, FileError);

  write();
  assetsJson.erase("num_classes");
  write();
  try {
    IndicVocabulary v(folder.path());
    ADD_FAILURE() << "loaded";
  } catch (const DecodingError& e) {
    EXPECT_STREQ(e.what(), "Key \"num_classes\" is missing.");
  }

  // Puts num_classes back, so the text in place of a column number is the one fault left to find.
  assetsJson = assets(IndicLanguage::predefined());
  columnsJson["hi"][1] = "one";
  write();
  EXPECT_THROW(IndicVocabulary{folder.path()}, DecodingError);

  // Written straight to disk, as a JSON value in memory cannot hold text that is cut off halfway.
  testing::writeText(folder.path() / "language_columns.json", "{\"hi\": [1, 2");
  EXPECT_THROW(IndicVocabulary{folder.path()}, DecodingError);
}

TEST(CTCDecoder, BestPathPicksFirstBestAndNormalisesOverTheLanguage) {
  // Classes 0..5; the language uses 4, 1, 3 (blank last). Class 5 is someone else's.
  const std::vector<int> columns = {4, 1, 3};
  const std::vector<float> logits = {
      0, 2, 0, 2, 1, 50,  // frame 0: positions 1 and 2 tie at 2 — the earlier wins
      0, 0, 0, 1, 3, 50,  // frame 1: position 0
      0, 7, 0, 7, 7, 50,  // frame 2: all equal — position 0
  };
  const auto path = CTCGreedyDecoder::bestPath(logits, 0, 3, 6, columns);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0].first, 1);
  EXPECT_EQ(path[1].first, 0);
  EXPECT_EQ(path[2].first, 0);
  // The second value is the log-probability of the winner among the language's three scores. Frame
  // 0 holds 1, 2 and 2, so it is -log(e^-1 + 1 + 1), about -0.86; counting the stranger's 50 would
  // give about -48.
  EXPECT_NEAR(path[0].second, -std::log(std::exp(-1.0) + 1 + 1), 1e-6);
  EXPECT_NEAR(path[1].second, -std::log(1 + std::exp(-3.0) + std::exp(-2.0)), 1e-6);
  EXPECT_NEAR(path[2].second, -std::log(3.0), 1e-6);

  // A frame range is honoured, and one reaching past the scores stops at their end.
  EXPECT_EQ(CTCGreedyDecoder::bestPath(logits, 1, 2, 6, columns).size(), 1u);
  EXPECT_EQ(CTCGreedyDecoder::bestPath(logits, 1, 192, 6, columns).size(), 2u);
  // Columns outside the frame's classes give nothing rather than reading elsewhere.
  EXPECT_TRUE(CTCGreedyDecoder::bestPath(logits, 0, 3, 6, std::vector<int>{1, 6}).empty());
  EXPECT_TRUE(CTCGreedyDecoder::bestPath(logits, 0, 3, 0, columns).empty());
}

TEST(CTCDecoder, CollapseMergesRunsAndSplitsAtBlanks) {
  const int B = 9;
  const std::vector<std::pair<int, float>> path = {{B, -0.1f}, {5, -0.5f}, {5, -0.25f}, {B, 0},
                                                   {5, -1.0f}, {7, -0.5f}, {7, -0.5f}};
  const auto tokens = CTCGreedyDecoder::collapse(path, B);
  // A token holds its id, first and last frame, and the sum of its log-probabilities: -0.5 and
  // -0.25 make -0.75. The blank at frame 3 separates the two 5s, while the change from 5 to 7
  // needs none. These sums are exact in binary, so plain equality works.
  const std::vector<CTCToken> want = {{5, 1, 2, -0.75}, {5, 4, 4, -1.0}, {7, 5, 6, -1.0}};
  EXPECT_EQ(tokens, want);

  EXPECT_TRUE(CTCGreedyDecoder::collapse(std::vector<std::pair<int, float>>(4, {B, -0.01f}), B).empty());
  EXPECT_TRUE(CTCGreedyDecoder::words({}, std::vector<std::string>{M + "a"}, 0).empty());
}

TEST(CTCDecoder, WordsJoinPiecesWithTimesAndConfidence) {
  const std::vector<std::string> pieces = {M + "ab", "cd", M + "ef", M, "gh", M + M + "ij"};
  struct Case {
    const char* what;
    std::vector<CTCToken> tokens;
    int offset;
    std::vector<IndicWord> want;
  };
  // Confidence is the exponent of the mean log-probability over the frames the tokens cover.
  // "abcd" sums to -1.5 over frames 2, 3 and 5, so the mean is -0.5; the gap at frame 4 does not
  // count. A lone marker's frame and score do count towards the word it opens.
  const double e1 = std::exp(-0.5);
  const Case cases[] = {
      {"two words",
       {{0, 2, 3, -1.0}, {1, 5, 5, -0.5}, {2, 9, 12, -2.0}},
       0,
       {{"abcd", 0.16, 0.48, e1}, {"ef", 0.72, 1.04, e1}}},
      {"a first piece without marker still begins a word",
       {{1, 0, 1, -1.0}, {2, 3, 3, 0}},
       0,
       {{"cd", 0.0, 0.16, e1}, {"ef", 0.24, 0.32, 1.0}}},
      {"a lone marker lends its start to the continuation",
       {{2, 0, 0, 0}, {3, 2, 2, -1.0}, {4, 3, 3, 0}},
       0,
       {{"ef", 0.0, 0.08, 1.0}, {"gh", 0.16, 0.32, e1}}},
      {"every leading marker is stripped; the offset moves times", {{5, 0, 1, 0}}, 100, {{"ij", 8.0, 8.16, 1.0}}},
      {"tokens past the pieces change nothing",
       {{0, 0, 0, 0}, {6, 1, 1, -9.0}, {-1, 2, 2, -9.0}, {1, 3, 3, 0}},
       0,
       {{"abcd", 0.0, 0.32, 1.0}}},
      {"markers alone make no word", {{3, 0, 0, 0}, {3, 2, 2, 0}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto words = CTCGreedyDecoder::words(c.tokens, pieces, c.offset);
    ASSERT_EQ(words.size(), c.want.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].text, c.want[i].text);
      EXPECT_NEAR(words[i].start, c.want[i].start, 1e-12);
      EXPECT_NEAR(words[i].end, c.want[i].end, 1e-12);
      EXPECT_NEAR(words[i].confidence, c.want[i].confidence, 1e-12);
    }
  }
}

TEST(CTCDecoder, WordsAndLanguagesCodeAsJson) {
  const IndicWord w{"नमस्ते", 0.16, 0.48, 0.5};
  const Json j = encodeJson(w);
  EXPECT_EQ(j, Json::parse(R"({"text":"नमस्ते","start":0.16,"end":0.48,"confidence":0.5})"));
  EXPECT_EQ(decodeJson<IndicWord>(j), w);
  // Equal values must hash alike, here across a round trip through JSON.
  EXPECT_EQ(std::hash<IndicWord>{}(w), std::hash<IndicWord>{}(decodeJson<IndicWord>(j)));
  // The constant has a trailing underscore because "or" is a reserved word in C++; the coded form
  // is without it.
  EXPECT_EQ(encodeJson(IndicLanguage::or_), Json("or"));
  EXPECT_EQ(decodeJson<IndicLanguage>(Json("kok")), IndicLanguage::kok);
  EXPECT_THROW(decodeJson<IndicLanguage>(Json(3)), DecodingError);
  // The class layout above counts on this number: a language at index 22 would be given classes
  // 110 to 114, which run into the stranger and the blank.
  EXPECT_EQ(IndicLanguage::predefined().size(), 22u);
}

}  // namespace
}  // namespace brevanto
