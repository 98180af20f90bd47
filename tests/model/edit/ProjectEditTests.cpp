/*
 * Runs ProjectEdit on a real bundle folder: apply carries out a list of operations on the saved
 * edit, and replace lets a function build a new edit from it. Both report the document, whether it
 * was written and a note, and the tests compare that report with what is then read back from
 * edit.json. One test forks two processes to check that reading, changing and saving happen as one
 * step under the bundle's lock.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "foundation/Files.h"
#include "model/edit/ProjectEdit.h"

namespace brevanto {
namespace {

using namespace document_testing;
using Clock = std::chrono::system_clock;

// Fixed so that the name of a file set aside, which contains these seconds, can be compared
// exactly.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1772719629));

// Two words with a long pause between them.
const std::string kTranscript = R"({"version": 1, "locale": "en-US", "source": "microphone", "words": [
    {"text": "Hello", "startMs": 0, "endMs": 500}, {"text": "there", "startMs": 3000, "endMs": 3500}]})";

class ProjectEditing : public BundleTest {
 protected:
  ProjectEdit::Outcome apply(const std::vector<EditOp>& ops) {
    return ProjectEdit::apply(bundle, manifestOf(10), ops, kNow);
  }
};

// Two programs change one project at the same moment, each by reading edit.json,
// applying its change and saving: they take turns under the bundle's lock, the
// later one applying its list to what the earlier saved, so neither change is lost
// and the two markers, each made up as the next free identifier, stay two.
TEST_F(ProjectEditing, TwoProcessesSavingAtOnceKeepBothChanges) {
  // Whether the two saves collide depends on timing, so one round proves little; each round starts
  // again from an empty bundle.
  constexpr int kRounds = 12;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(bundle);
    fs::create_directories(bundle);
    EditDocument(manifestOf(10)).save(bundle);
    // The pipe is a starting signal. Nothing is ever written to it: a child's read blocks until
    // the last write end is closed.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int which = 0; which < 2; ++which) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // The child closes its own copy of the write end first. If it kept it, its read would never
      // see the end of the pipe and the child would hang.
      if (pid == 0) {
        ::close(go[1]);
        char byte = 0;
        (void)!::read(go[0], &byte, 1);  // both start when the parent closes its end
        // Stays 2 if apply throws, and becomes 0 when the edit was saved or 1 when it was not. The
        // child leaves through _exit, so it runs neither the rest of the test nor the parent's
        // clean-up.
        int status = 2;
        try {
          const std::vector<EditOp> ops =
              which == 0 ? std::vector<EditOp>{EditOp::AddZoom{1000, 2000}, EditOp::AddMarker{300, "A"}}
                         : std::vector<EditOp>{EditOp::AddMarker{500, "B"}, EditOp::CutRange{6000, 7000}};
          status = ProjectEdit::apply(bundle, manifestOf(10), ops, kNow).saved ? 0 : 1;
        } catch (...) {
        }
        ::_exit(status);
      }
      children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    // Both children must have ended before the file is judged.
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const EditDocument saved = EditDocument::load(bundle, manifestOf(10));
    const auto& markers = saved.timeline.markers;
    // The length shows whether the cut survived: 10000 ms less the cut from 6000 to 7000 gives
    // 9000. The zoom comes from the first child, the cut from the second, and one marker from
    // each.
    if (saved.timeline.zooms.size() != 1 || markers.size() != 2 || markers[0].id == markers[1].id ||
        saved.timeline.durationMs() != 9000)
      ++lost;
  }
  EXPECT_EQ(lost, 0) << "rounds of " << kRounds << " in which one of the two changes was lost";
}

TEST_F(ProjectEditing, AppliesWithTheTranscriptAndSavesWhatItReports) {
  writeRaw(bundle / "transcript.json", kTranscript);
  const auto outcome = apply({EditOp::RemoveSilences{}, EditOp::SetSpeed{"s99", 2}});
  EXPECT_EQ(outcome.result.applied, 1u);
  // An operation that cannot be carried out is skipped with its position in the list, counted from
  // 0, and does not hold back the others.
  EXPECT_EQ(outcome.result.skipped, (std::vector<ApplyResult::Skipped>{{1, "set_speed", "no such segment"}}));
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(outcome.note, "");
  // The pause was cut with the transcript's words, keeping 120 ms on each side.
  ASSERT_EQ(outcome.result.timeline.segments.size(), 2u);
  // The first word ends at 500, and 500 + 120 = 620.
  EXPECT_EQ(outcome.result.timeline.segments[0].sourceEndMs, 620);
  EXPECT_EQ(outcome.document.timeline, outcome.result.timeline);
  EXPECT_EQ(EditDocument::load(bundle, manifestOf(10)), outcome.document);
}

TEST_F(ProjectEditing, AnEditThatStaysAsItWasIsNotWrittenAgain) {
  twoSegmentDocument().save(bundle);
  const std::string before = readRaw(bundle / "edit.json");
  writeRaw(bundle / "transcript.json", "{broken");  // counts as no transcript

  const auto outcome = apply({EditOp::RemoveSilences{}, EditOp::RemoveZoom{"z1"}});
  EXPECT_EQ(outcome.result.applied, 0u);
  ASSERT_EQ(outcome.result.skipped.size(), 2u);
  EXPECT_EQ(outcome.result.skipped[0].reason, "needs the transcript");
  EXPECT_FALSE(outcome.saved);
  EXPECT_EQ(outcome.document, twoSegmentDocument());
  // Compares the raw text, since a rewritten file could differ in form and still decode to the
  // same edit.
  EXPECT_EQ(readRaw(bundle / "edit.json"), before);

  // A new edit is saved even when the list changes nothing, so the project has one.
  fs::remove(bundle / "edit.json");
  EXPECT_TRUE(apply({}).saved);
  EXPECT_EQ(EditDocument::load(bundle, manifestOf(10)), EditDocument(manifestOf(10)));
}

TEST_F(ProjectEditing, AnUnreadableEditIsSetAsideSaidAndReplaced) {
  writeRaw(bundle / "edit.json", "{not json");
  const auto outcome = apply({EditOp::AddMarker{0, "x"}});
  EXPECT_EQ(outcome.result.applied, 1u);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(outcome.note,
            "The unreadable edit.json was kept as edit-unreadable-1772719629.json; a new edit was made from the "
            "recording.");
  EXPECT_EQ(readRaw(bundle / "edit-unreadable-1772719629.json"), "{not json");
  EXPECT_EQ(EditDocument::load(bundle, manifestOf(10)).timeline.markers.size(), 1u);
}

TEST_F(ProjectEditing, AWholeNewEditReplacesTheSavedOneAndAFailedChangeWritesNothing) {
  twoSegmentDocument().save(bundle);
  const std::string before = readRaw(bundle / "edit.json");
  // The function throws before it returns an edit, so the error must reach the caller with the
  // file still untouched.
  EXPECT_THROW(ProjectEdit::replace(
                   bundle, manifestOf(10), [](const EditDocument&) -> EditDocument { throw Error("no take"); }, kNow),
               Error);
  EXPECT_EQ(readRaw(bundle / "edit.json"), before);

  // Unchanged: nothing to write.
  EXPECT_FALSE(ProjectEdit::replace(
                   bundle, manifestOf(10), [](const EditDocument& now) { return now; }, kNow)
                   .saved);

  EditDocument made(manifestOf(10));
  made.timeline.markers.push_back(Marker{"m1", 100, "start", Marker::Color::green});
  EditDocument seen;
  const auto outcome = ProjectEdit::replace(
      bundle, manifestOf(10),
      [&](const EditDocument& now) {
        // Records what replace passes in, to show that the function is given the saved edit and
        // not a new one made from the recording.
        seen = now;
        return made;
      },
      kNow);
  EXPECT_EQ(seen, twoSegmentDocument());
  EXPECT_TRUE(outcome.saved);
  EXPECT_TRUE(outcome.note.empty()) << outcome.note;
  EXPECT_EQ(outcome.document, made);
  EXPECT_EQ(outcome.result.timeline, made.timeline);
  EXPECT_EQ(EditDocument::load(bundle, manifestOf(10)), made);
}

}  // namespace
}  // namespace brevanto
