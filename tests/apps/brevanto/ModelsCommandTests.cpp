/*
 * Runs the models command against a data folder of the test's own, and checks both what it prints
 * and what is then on disk. The fixture sets XDG_DATA_HOME in the test process, and the programs
 * started afterwards take it from there. Within a test the runs share that folder, so an import
 * must come before the listing, transcription or removal that relies on it. Refusals are expected
 * to exit with 2 and leave installed models as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "RunProgram.h"
#include "foundation/Json.h"
#include "speech/models/IndicModelStore.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/WhisperTestModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;
using testing::ScratchFolder;

// The stores live in the program's data folder: here, a folder of the test's own.
class ModelsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  }
  // A variable that was not set before is removed rather than set to an empty string, so later
  // tests in this process see the environment as it was.
  void TearDown() override {
    if (saved)
      ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  fs::path store() const { return data.path() / "Brevanto" / "Models" / "whisper"; }
  ScratchFolder data;
  ScratchFolder files;
  std::optional<std::string> saved;
};

TEST_F(ModelsCommand, ListsImportsAndRemovesTheRecognisersModel) {
  auto listed = runProgram({"models"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("whisper: not installed\n")) << listed.out;
  EXPECT_NE(listed.out.find(store().string()), std::string::npos) << listed.out;

  const fs::path model = testing::makeWhisperTestModel(files / "ggml-base.en.bin", {" alpha"});
  // The expected size is in millions of bytes, rounded to the nearest whole number: 1,600,000
  // bytes would give 2.
  const std::string size =
      std::to_string(static_cast<long>(std::lround(static_cast<double>(fs::file_size(model)) / 1e6)));
  // The import is given the folder, not the file, so the command has to find the model inside it.
  auto imported = runProgram({"models", "import", "whisper", files.path().string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "whisper: base.en (English only), " + size + " MB\n");
  EXPECT_TRUE(fs::exists(store() / "ggml-base.en.bin"));
  EXPECT_TRUE(runProgram({"models", "list"}).out.starts_with("whisper: base.en (English only), "));

  // What the transcription says of its engine: the model's words, the stored id.
  auto transcribed = runProgram({"transcribe", testing::kSpeechShort.string()});
  ASSERT_EQ(transcribed.status, 0) << transcribed.err;
  const Json transcript = parseJson(transcribed.out);
  EXPECT_EQ(transcript["engine"], "apple");
  ASSERT_FALSE(transcript["words"].empty());
  // The test model was made to say " alpha", so this word shows that the transcription used the
  // imported model and that the leading space is gone.
  EXPECT_EQ(transcript["words"][0]["text"], "alpha");

  auto removed = runProgram({"models", "remove", "whisper"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "whisper: not installed\n");
  EXPECT_FALSE(fs::exists(store()));
}

// The model the Indian languages' transcription asks for, from a folder that holds
// one; a folder without all of it leaves the installed one in place.
TEST_F(ModelsCommand, ImportsListsAndRemovesTheIndianLanguageModel) {
  const fs::path source = files / "IndicConformer";
  fs::create_directories(source / "IndicConformerCTC-pal8.mlpackage");
  // Each required file holds just its own name. The import accepts that, so this test covers
  // finding and copying the files, not whether the model can run.
  for (auto name : IndicModelStore::requiredFiles) std::ofstream(source / name) << name;
  std::ofstream(source / "IndicConformerCTC-pal8.mlpackage" / "Manifest.json") << "{}";
  const fs::path indic = data.path() / "Brevanto" / "Models" / "indic";

  const auto imported = runProgram({"models", "import", "indic", source.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(imported.out.starts_with("indic: IndicConformerCTC-pal8, ")) << imported.out;
  EXPECT_TRUE(IndicModelStore::isComplete(indic));
  const auto listed = runProgram({"models", "list"});
  // The leading line break requires the indic entry to start a line of its own, after at least one
  // other line.
  EXPECT_NE(listed.out.find("\nindic: IndicConformerCTC-pal8, "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(indic.string()), std::string::npos) << listed.out;

  // One missing file is enough to make the source incomplete. The copy installed above is still
  // whole, which is what lets the last check of this step show that a failed import did not touch
  // it.
  fs::remove(source / IndicModelStore::requiredFiles.front());
  const auto incomplete = runProgram({"models", "import", "indic", source.string()});
  EXPECT_EQ(incomplete.status, 2);
  EXPECT_NE(incomplete.err.find(IndicModelStore::requiredFiles.front()), std::string::npos) << incomplete.err;
  EXPECT_TRUE(IndicModelStore::isComplete(indic)) << "the installed model stays";

  const auto removed = runProgram({"models", "remove", "indic"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "indic: not installed\n");
  EXPECT_FALSE(fs::exists(indic));
}

TEST_F(ModelsCommand, RefusesWhatItCannotUseWithOneSentence) {
  const std::string usage =
      "Usage: brevanto models [list] | models import KIND PATH | models download KIND MANIFEST-URL | models remove "
      "KIND (KIND: whisper, indic) | models status|install|remove depth\n";
  // The name looks like a model's but the content is plain text, so the refusal has to come from
  // reading the file.
  std::ofstream(files / "ggml-text.bin") << "not a model";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"models", "import", "whisper"}, usage},
      {{"models", "remove"}, usage},
      {{"models", "fetch", "whisper", "x"}, usage},
      {{"models", "import", "depth", "x"},
       "There is no kind of model called \"depth\"; the kinds are whisper, indic.\n"},
      {{"models", "import", "whisper", (files / "ggml-text.bin").string()},
       "ggml-text.bin is not a whisper.cpp model.\n"},
      {{"models", "download", "whisper", "ftp://example.org/m.json"},
       "m.json is at an address Brevanto won't download from.\n"},
  };
  for (const auto& c : cases) {
    // The third argument is read only if there is one: {"models", "remove"} has just two.
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    const auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.ends_with(c.err)) << run.err;  // after the line of progress, if any
    EXPECT_EQ(run.out, "");
  }
  // Checked after the loop, so it covers all the cases at once: none of the refused imports or
  // downloads may have created the store.
  EXPECT_FALSE(fs::exists(store()));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST_F(ModelsCommand, TellsRemovesAndRefusesToFetchTheDepthModelOverHttp) {
  const fs::path file = data.path() / "Brevanto" / "Models" / "depth-anything-v2-small.onnx";
  auto status = runProgram({"models", "status", "depth"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "depth: not installed\n  " + file.string() + "\n");
  fs::create_directories(file.parent_path());
  // Two million bytes make the 2 MB expected below; the filler content shows that status does not
  // check whether the file is a real model.
  std::ofstream(file) << std::string(2'000'000, 'x');
  EXPECT_EQ(runProgram({"models", "status", "depth"}).out, "depth: installed, 2 MB\n  " + file.string() + "\n");

  // The hub is a setting; one that is not https is refused before anything is sent.
  ScratchFolder config;
  fs::create_directories(config / "Brevanto");
  std::ofstream(config / "Brevanto" / "Brevanto.conf") << "[General]\ndepthModelHub=http://127.0.0.1:9\n";
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv for the same reason as in the fixture, which looks after XDG_DATA_HOME
  // only; this variable has to be put back here.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  auto refused = runProgram({"models", "install", "depth"});
  if (kept)
    ::setenv("XDG_CONFIG_HOME", kept->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("https only"), std::string::npos) << refused.err;
  // The model file was there before the refused install, and it must survive it.
  EXPECT_TRUE(fs::exists(file));

  auto removed = runProgram({"models", "remove", "depth"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "depth: not installed\n");
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace brevanto
