/*
 * Checks how a language choice and the presence of a model folder become a speech plan. The
 * fixture builds a scratch model folder and stands in for language detection with a lambda, so no
 * audio is read and only the recording's path is compared. Its plan() passes both to the router
 * and gathers status lines, while a Qt message handler gathers log lines. Tests compare whole
 * plans, then delete part of the model within the same test and ask again, so the router has to
 * look at the folder on each call.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

#include "speech/SpeechRouter.h"
#include "speech/orvanta/ModelFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Global because qInstallMessageHandler takes a plain function pointer, which cannot capture the
// fixture; SetUp empties it for each test.
std::vector<std::string> logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) { logged.push_back(message.toStdString()); }

class Router : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeModelFolder(model, "spoken");
    environment.indicModelFolder = model;
    // Counts before it can throw, so a failed detection adds to the total as well.
    environment.detectLanguage = [this](const fs::path& audio) {
      ++detections;
      EXPECT_EQ(audio, recording);
      if (detectionFails) throw Error("The audio could not be read.");
      return detection;
    };
    logged.clear();
    previous = qInstallMessageHandler(collect);
  }
  void TearDown() override { qInstallMessageHandler(previous); }

  SpeechPlan plan(const SpeechLanguageChoice& choice) {
    return SpeechRouter::plan(
        choice, recording, [this](const std::string& s) { statuses.push_back(s); }, environment);
  }
  // Losing this one file is enough for the router to treat the model as absent.
  void removeModel() { fs::remove(model / "vocab.json"); }

  testing::ScratchFolder scratch;
  fs::path model = scratch / "indic";
  fs::path recording = scratch / "take.brevn" / "mic.mov";
  SpeechRouter::Environment environment;
  LanguageDetection detection;
  bool detectionFails = false;
  int detections = 0;
  std::vector<std::string> statuses;
  QtMessageHandler previous = nullptr;
};

SpeechPlan apple(std::optional<std::string> language = std::nullopt, std::vector<std::string> scores = {}) {
  return SpeechPlan{SpeechEngineID::apple, std::move(language), false, std::move(scores)};
}
SpeechPlan indian(std::string language, bool detected = false, std::vector<std::string> scores = {}) {
  return SpeechPlan{SpeechEngineID::indicConformer, std::move(language), detected, std::move(scores)};
}

TEST_F(Router, ChosenLanguagesGoToTheirEngine) {
  using C = SpeechLanguageChoice;
  // Both expected plans are equal in these rows: without an Indian language the model makes no
  // difference.
  struct Case {
    const char* name;
    SpeechLanguageChoice choice;
    SpeechPlan withModel;
    SpeechPlan withoutModel;
  } cases[] = {
      {"the computer's language", C::device(), apple(), apple()},
      {"a language the table lacks, as stored", C::language("fr-FR"), apple("fr-FR"), apple("fr-FR")},
      {"Auto with a capital is a language, not automatic", C::parse("Auto"), apple("Auto"), apple("Auto")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan(c.choice), c.withModel);
  }
  // The plan's language is the table's code plus "-IN": "bn" gains the region, "hi-US" loses its
  // own, and "kok_IN" has its separator changed.
  EXPECT_EQ(plan(C::language("bn")), indian("bn-IN"));
  EXPECT_EQ(plan(C::language("hi-US")), indian("hi-IN")) << "the region is always India";
  EXPECT_EQ(plan(C::language("kok_IN")), indian("kok-IN"));

  removeModel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan(c.choice), c.withoutModel);
  }
  try {
    // An Indian language chosen by name throws without the model, while automatic detection falls
    // back to the computer's language.
    plan(C::language("bn"));
    FAIL() << "planned Bengali without its model";
  } catch (const SpeechRouter::RouterError& e) {
    EXPECT_STREQ(e.what(),
                 "Bengali needs the Indian-language speech model. Add it with brevanto models import indic FOLDER.");
    EXPECT_EQ(e.subject(), "Bengali");
  }
  // The total spans both halves of the test: a chosen language is not checked against the audio,
  // with or without the model.
  EXPECT_EQ(detections, 0);
  EXPECT_TRUE(statuses.empty());
}

TEST_F(Router, AutomaticIdentifiesTheLanguageOnlyWithTheModel) {
  detection = LanguageDetection{SpeechLanguage::find("ta"), {"ta -0.05", "ml -0.31", "te -0.40"}};
  EXPECT_EQ(plan(SpeechLanguageChoice::automatic()), indian("ta-IN", true, detection.scores));
  EXPECT_EQ(statuses, std::vector<std::string>{"Listening for the language…"});
  EXPECT_EQ(logged, std::vector<std::string>{"Language ID: ta -0.05, ml -0.31, te -0.40 → ta"});

  // No language but two close scores: the plan keeps the scores and leaves its detected flag
  // false.
  detection = LanguageDetection{std::nullopt, {"hi -0.40", "ur -0.41"}};
  logged.clear();
  EXPECT_EQ(plan(SpeechLanguageChoice::automatic()), apple(std::nullopt, detection.scores))
      << "nothing identified: the computer's language, with the scores";
  EXPECT_EQ(logged, std::vector<std::string>{"Language ID: hi -0.40, ur -0.41 → this computer's language"});

  detectionFails = true;
  try {
    plan(SpeechLanguageChoice::automatic());
    FAIL() << "a failed identification gave a plan";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The audio could not be read.");
  }
  // Two answers and one failure make three; the call after removeModel() must leave the total
  // there.
  EXPECT_EQ(detections, 3);

  removeModel();
  statuses.clear();
  EXPECT_EQ(plan(SpeechLanguageChoice::automatic()), apple());
  EXPECT_EQ(detections, 3) << "no identification without the model";
  EXPECT_TRUE(statuses.empty());
}

}  // namespace
}  // namespace brevanto
