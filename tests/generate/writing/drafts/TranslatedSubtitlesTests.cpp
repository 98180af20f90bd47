// An edit's subtitles translated page by page: the files' names and cues, the
// caller's translator, the computer's own translation and what a failure leaves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "generate/writing/drafts/TranslatedSubtitles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runTask;
using testing::ScratchFolder;

// Twelve words in three sentences, a second apart, on a whole-recording edit.
Transcript spoken(std::string locale = "en-US") {
  Transcript t;
  t.locale = std::move(locale);
  const char* texts[] = {"We", "start", "here.", "Then", "we", "cut", "it.", "And", "now", "we", "export", "it."};
  double at = 0;
  for (const char* text : texts) {
    Word word;
    word.text = text;
    // Words run from "We" at 0 to 400 ms up to the last "it." at 11000 to 11400 ms, with 600 ms of
    // silence after each.
    word.startMs = at;
    word.endMs = at + 400;
    t.words.push_back(word);
    at += 1000;
  }
  return t;
}

// One segment that keeps the recording from fromMs to toMs. A range beyond 11400 ms keeps none of
// the words above, which is how a silent edit is made.
Timeline editOf(double fromMs, double toMs) {
  Timeline timeline;
  Timeline::Segment segment;
  segment.id = "a";
  segment.sourceStartMs = fromMs;
  segment.sourceEndMs = toMs;
  timeline.segments.push_back(segment);
  return timeline;
}

Timeline wholeEdit() { return editOf(0, 12000); }

CaptionLook look() { return CaptionLook::preset(CaptionLook::classicID); }

// The pages the original words fall into, taken from the same words, edit and look that the tests
// hand to translatedSubtitles. Comparing with these leaves the number of words on a page to the
// look.
std::vector<CaptionPage> originalPages() {
  return CaptionPage::paginate(CaptionWord::mapToTimeline(spoken().words, wholeEdit().segments, false), look());
}

// A scripted system translation: its status for every pair, and what it was asked.
class Scripted final : public ProjectWriter::SystemTranslation {
 public:
  explicit Scripted(Status status) : status_(status) {}
  QCoro::Task<Status> status(std::string source, std::string target) override {
    // Kept as one string, such as "en-GB>es", so a test sees both the pair and how often it was
    // asked about.
    asked.push_back(source + ">" + target);
    co_return status_;
  }
  // The mark in front shows that the text went through here. Both languages are ignored.
  QCoro::Task<std::string> translate(std::string text, std::string, std::string) override { co_return "[es] " + text; }
  std::vector<std::string> asked;

 private:
  Status status_;
};

TEST(TranslatedSubtitles, EachPageBecomesOneCueWithTheOriginalsTimes) {
  ScratchFolder folder;
  const auto pages = originalPages();
  // With fewer pages the order of requests would prove little, and the failure test below needs a
  // third request to break off at.
  ASSERT_GE(pages.size(), 3u);
  std::vector<std::string> asked;
  // A coroutine lambda keeps its captures in the function object, not in the coroutine's frame, so
  // the object has to live until its tasks are done.
  ProjectWriter::Translator translate = [&asked](std::string text) -> QCoro::Task<std::string> {
    asked.push_back(text);
    // Counted after the push, so the first answer ends in 1 and page i gets i + 1. The blank line
    // and the arrow are what SRT itself uses to part and time cues.
    co_return "uno\n\ndos --> tres " + std::to_string(asked.size());
  };
  const auto result =
      runTask(ProjectWriter::translatedSubtitles(spoken(), wholeEdit(), look(), "pt-BR", folder / "talk", translate));
  // Index 0 holds the two files and index 1 the message of a failure. Stopping here keeps
  // std::get<0> from throwing on a failed result.
  ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
  const auto files = std::get<0>(result);
  EXPECT_EQ(files[0], folder / "talk.pt-BR.srt");
  EXPECT_EQ(files[1], folder / "talk.pt-BR.vtt");

  // One request a page, in order, with the page's words joined by spaces.
  ASSERT_EQ(asked.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(asked[i], pages[i].text());

  std::vector<CaptionPage> expected;
  // Each expected page is a single word that holds the whole translation for the page's full time.
  // The layout of the files is left to CaptionPage's own writers.
  for (std::size_t i = 0; i < pages.size(); ++i)
    expected.push_back(
        {pages[i].startMs,
         pages[i].endMs,
         {CaptionWord{"uno\n\ndos --> tres " + std::to_string(i + 1), pages[i].startMs, pages[i].endMs}}});
  const std::string srt = readFile(files[0]);
  EXPECT_EQ(srt, CaptionPage::srtText(expected));
  EXPECT_EQ(readFile(files[1]), CaptionPage::vttText(expected));
  // A translation's blank lines and arrows never end or start a cue.
  std::size_t timings = 0;
  // Stepping on by one after each match finds the next. Had the translations kept their arrows,
  // three pages would count six here instead of three.
  for (std::size_t at = 0; (at = srt.find(" --> ", at)) != std::string::npos; ++at) ++timings;
  EXPECT_EQ(timings, pages.size());
  EXPECT_EQ(srt.find("\n\n\n"), std::string::npos);
}

TEST(TranslatedSubtitles, FailuresWriteNothing) {
  ScratchFolder folder;
  // Stands where one of the two files would go, so that a file replaced or removed by a failed run
  // shows.
  writeFileAtomically(folder / "talk.es.srt", "earlier");
  int calls = 0;
  ProjectWriter::Translator failsThird = [&calls](std::string text) -> QCoro::Task<std::string> {
    // Two pages are already translated when this throws. The count of 3 afterwards shows that the
    // failed page isn't tried again and the later ones aren't asked for.
    if (++calls == 3) throw Error("The service refused.");
    co_return text;
  };
  auto result =
      runTask(ProjectWriter::translatedSubtitles(spoken(), wholeEdit(), look(), "es", folder / "talk", failsThird));
  EXPECT_EQ(std::get<1>(result), "The service refused.");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(readFile(folder / "talk.es.srt"), "earlier");
  EXPECT_FALSE(fs::exists(folder / "talk.es.vtt"));

  // A language that would name files elsewhere is refused before anything is asked.
  for (const char* language : {"../x", "", "es/..", "a b", "123456789012345678901234567890123456"}) {
    // Starts again from zero for each language, as the run above left it at 3.
    calls = 0;
    result = runTask(
        ProjectWriter::translatedSubtitles(spoken(), wholeEdit(), look(), language, folder / "talk", failsThird));
    EXPECT_NE(std::get<1>(result).find("can't name subtitle files"), std::string::npos) << language;
    EXPECT_EQ(calls, 0);
  }
  // Neither kind of failure left a partial or temporary file beside the earlier one.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"talk.es.srt"});
  EXPECT_TRUE(ProjectWriter::isFileLanguage("zh_Hant-TW"));
}

TEST(TranslatedSubtitles, TheComputersOwnTranslation) {
  using Status = ProjectWriter::SystemTranslation::Status;
  ScratchFolder folder;
  {
    // Unsupported: the identifiers as given, not their names.
    Scripted system(Status::unsupported);
    // The source language is the transcript's locale, here en-GB. Without a translator of the
    // caller's, the system translation is asked.
    const auto result = runTask(ProjectWriter::translatedSubtitles(spoken("en-GB"), wholeEdit(), look(), "es",
                                                                   folder / "talk", std::nullopt, &system));
    EXPECT_EQ(std::get<1>(result), "Translating from en-GB to es isn't available on this computer.");
    // The pair is asked about once, not once a page.
    EXPECT_EQ(system.asked, std::vector<std::string>{"en-GB>es"});
  }
  {
    // With no translation handed in, every pair is unavailable here.
    const auto result =
        runTask(ProjectWriter::translatedSubtitles(spoken(), wholeEdit(), look(), "fr", folder / "talk", std::nullopt));
    EXPECT_EQ(std::get<1>(result), "Translating from en-US to fr isn't available on this computer.");
  }
  {
    // Supported, not downloaded: the language by its name.
    Scripted system(Status::supported);
    const auto result = runTask(ProjectWriter::translatedSubtitles(spoken(), wholeEdit(), look(), "es", folder / "talk",
                                                                   std::nullopt, &system));
    EXPECT_TRUE(std::get<1>(result).starts_with("Spanish isn't downloaded yet.")) << std::get<1>(result);
  }
  EXPECT_TRUE(folder.entries().empty());
  {
    // Installed, but nothing said in the edit: both files, without cues.
    Scripted system(Status::installed);
    // The last word ends at 11400 ms, so a segment from 50000 ms holds none.
    const Timeline silent = editOf(50000, 60000);
    const auto result = runTask(
        ProjectWriter::translatedSubtitles(spoken(), silent, look(), "es", folder / "talk", std::nullopt, &system));
    ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
    EXPECT_EQ(readFile(folder / "talk.es.srt"), "");
    // WebVTT requires its signature line even without cues, while SRT has no header at all.
    EXPECT_EQ(readFile(folder / "talk.es.vtt"), "WEBVTT\n\n");
  }
  {
    Scripted system(Status::installed);
    const auto result = runTask(ProjectWriter::translatedSubtitles(spoken(), wholeEdit(), look(), "es", folder / "talk",
                                                                   std::nullopt, &system));
    ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
    std::vector<CaptionPage> expected = originalPages();
    // The page's text is read before its words are replaced, so the mark goes in front of the
    // original words.
    for (auto& page : expected) page.words = {CaptionWord{"[es] " + page.text(), page.startMs, page.endMs}};
    EXPECT_EQ(readFile(folder / "talk.es.vtt"), CaptionPage::vttText(expected));
  }
  // A tag that has no known name comes back as it was given.
  EXPECT_EQ(ProjectWriter::languageName("zz-Qqqq-XX9"), "zz-Qqqq-XX9");
}

}  // namespace
}  // namespace brevanto
