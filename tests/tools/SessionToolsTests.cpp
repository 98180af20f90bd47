// The edit-session tools' review of a draft, and what applying a session the
// in-app assistant named keeps: a version of the draft and the brain's note of
// whose edit the person kept.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "assistant/review/TimelineCheck.h"
#include "memory/CreatorBrain.h"
#include "model/edit/EditVersion.h"
#include "tools/SessionTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Takes edit sessions through their whole course on a demo project: begun by a tool call, their
// drafts altered directly through host.changeDraft, then reviewed, applied or discarded. The draft
// is held by the host under the project's path, so the tests compare three states: the saved edit,
// the draft, and the open editor's document. Reviewing must leave the draft alone, while applying
// writes it out and may add a saved version and a signal in the brain file. Each test begins a
// session before it changes a draft.
class SessionTools : public testing::ToolsTest {
 protected:
  // For reviews that should succeed; the tests make the calls they expect to fail through call()
  // itself.
  Json review(const fs::path& project) {
    const ToolResult r = call("review_edit_session", Json{{"project", project.string()}});
    EXPECT_TRUE(r.ok) << r.text;
    return r.structured.value_or(Json());
  }
  // Reads the file anew each time. host.brain is dereferenced, so a test has to point it at a file
  // first, and a signal must have been written before this is called.
  Json brainSignals() const { return parseJsonFile(*host.brain).at("signals"); }
};

TEST_F(SessionTools, ReviewTellsTheStepsChangesAndFindingsAndLeavesTheSessionOpen) {
  const fs::path project = demo();
  const Json at{{"project", project.string()}};
  EXPECT_EQ(call("review_edit_session", at).text, SessionText::noSession);
  ASSERT_TRUE(call("begin_edit_session", Json{{"project", project.string()}, {"title", "Tighten"}}).ok);

  const Manifest manifest = Manifest::load(project);
  const auto words = EditDocument::transcript(ProjectBundle::transcriptFile, project)->words;
  // Expected findings come from the same check run here on a chosen draft and word list, so the
  // test pins what the tool feeds to the check and not the wording of findings.
  const auto findingsOf = [&](const EditDocument& d, const std::vector<Word>& w) {
    Json out = Json::array();
    for (const auto& f : TimelineCheck::findings(d, manifest, w)) out.push_back(f.toJson());
    return out;
  };
  // An untouched draft has no steps or changes, but is still checked: its findings equal those of
  // the saved edit.
  const Json fresh = review(project);
  EXPECT_EQ(fresh["title"], "Tighten");
  EXPECT_EQ(fresh["steps"], Json::array());
  EXPECT_EQ(fresh["changes"], Json::array());
  EXPECT_EQ(fresh["findings"], findingsOf(savedEdit(project), words));

  host.changeDraft(project.string(), [](EditSession& session) {
    session.draft.timeline.segments.pop_back();
    session.draft.timeline.zooms.clear();
    session.steps = {"Cut the end", "Drop the zooms"};
  });
  // A reference to the host's own draft, so it may only be used until the session is discarded
  // below.
  const EditSession& session = host.draftAt(project.string());
  const Json changed = review(project);
  EXPECT_EQ(changed["steps"], Json({"Cut the end", "Drop the zooms"}));
  EXPECT_EQ(changed["changes"], Json(EditSession::changeSummary(session.base, session.draft)));
  // Keeps the comparison above from passing on two empty lists.
  EXPECT_FALSE(changed["changes"].empty());
  EXPECT_EQ(changed["findings"], findingsOf(session.draft, words)) << "the draft is checked, not the project";
  EXPECT_EQ(host.editDrafts.all().size(), 1u) << "reviewing changes nothing";

  // Without a transcript the checks run on no words; an unreadable manifest fails.
  fs::remove(project / "transcript.json");
  EXPECT_EQ(review(project)["findings"], findingsOf(session.draft, {}));
  const std::string manifestText = readFile(project / "manifest.json");
  writeFileAtomically(project / "manifest.json", "{");
  const ToolResult broken = call("review_edit_session", at);
  EXPECT_FALSE(broken.ok);
  EXPECT_NE(broken.text.find("not valid JSON"), std::string::npos) << broken.text;
  writeFileAtomically(project / "manifest.json", manifestText);
  // The discard still finds a session, so the failed review did not close it.
  EXPECT_EQ(call("discard_edit_session", at).text, "Discarded.");
  EXPECT_EQ(call("review_edit_session", at).text, SessionText::noSession);
}

TEST_F(SessionTools, ANamedSessionKeepsAVersionAndTellsTheBrainWhoseEditWasKept) {
  host.brain = dir / "brain.json";
  const fs::path project = demo();
  const Json at{{"project", project.string()}};
  // A count taken before any session is applied. The first case saves version versions + 1, so the
  // blank name in the second becomes "Version " and versions + 2.
  const std::size_t versions = EditVersion::list(project).size();
  struct Case {
    std::optional<std::string> name;
    std::string version;  // the saved version's name
    std::string signal;
  };
  // "Sonnet", two spaces and the dot make 9 characters, which leaves 71 of the 80 for the r's.
  // Counted in UTF-8 bytes the dot would take two, and only 70 would fit.
  const std::string longRequest(100, 'r');
  const Case cases[] = {
      // Cut to 80 characters, the middle dot one of them.
      {"Sonnet \u00B7 " + longRequest, "Sonnet \u00B7 " + std::string(71, 'r'), "Sonnet"},
      {"   ", "Version " + std::to_string(versions + 2), "   "},  // the untrimmed name goes to the brain
      {"Local model", "Local model", "Local model"},
      {std::nullopt, "", ""},  // no version, no signal
  };
  std::size_t recorded = 0;
  std::size_t saved = versions;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)"));
    ASSERT_TRUE(call("begin_edit_session", at).ok);
    host.changeDraft(project.string(), [&](EditSession& session) {
      session.saveAsVersion = c.name;
      session.draft.timeline.zooms.clear();
      // The first round already clears the zooms for good, so the speed moves by 0.25 each round
      // to give every draft a change of its own.
      session.draft.timeline.segments.back().speed += 0.25;
    });
    ASSERT_TRUE(applyEditSession(host, at).starts_with("Applied"));
    const auto list = EditVersion::list(project);
    // This case comes last, when the brain file exists to be read, and both totals must stay where
    // the earlier cases left them.
    if (!c.name) {
      EXPECT_EQ(list.size(), saved);
      EXPECT_EQ(brainSignals().size(), recorded);
      continue;
    }
    // The expected total goes up only here, past the unnamed case.
    ASSERT_EQ(list.size(), ++saved);
    EXPECT_TRUE(std::ranges::any_of(list, [&](const EditVersion& v) { return v.name == c.version; }));
    const Json kept = brainSignals();
    ASSERT_EQ(kept.size(), ++recorded);
    // New signals are added at the end, so the last one belongs to this round.
    EXPECT_EQ(kept.back()["kind"], "modelKept");
    EXPECT_EQ(kept.back()["value"], c.signal);
  }
}

// Applying a session carries its draft onto the edit as it is then: what the person
// did in the open editor meanwhile stays, and an agent's draft may not cut through
// what the person locked meanwhile.
TEST_F(SessionTools, ApplyingKeepsWhatChangedSinceTheSessionBegan) {
  const fs::path project = demo();
  const Json at{{"project", project.string()}};
  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  ASSERT_TRUE(call("begin_edit_session", at).ok);
  // The draft touches the cursor and the person's edit the captions, so both can be kept without a
  // conflict.
  host.changeDraft(project.string(), [](EditSession& session) { session.draft.cursor.isVisible = false; });
  CaptionStyle captions;
  captions.preset = "bold";
  editor->edit(QStringLiteral("Captions"), &undo, {DocumentChange::SetCaptions{captions}});

  ASSERT_TRUE(applyEditSession(host, at).starts_with("Applied"));
  EXPECT_FALSE(editor->document()->cursor.isVisible) << "the draft landed";
  EXPECT_EQ(editor->document()->captions, captions) << "the person's change meanwhile stays";

  // The person locks a stretch the agent's draft changes.
  ASSERT_TRUE(call("begin_edit_session", at).ok);
  host.changeDraft(project.string(), [](EditSession& session) { session.draft.timeline.segments[0].speed = 2; });
  // A copy of the whole segment with only the lock changed, so its speed stays 1.
  Timeline::Segment locked = editor->document()->timeline.segments[0];
  locked.locked = true;
  editor->edit(QStringLiteral("Lock"), &undo, {DocumentChange::SetSegment{locked}});
  EXPECT_THROW(applyEditSession(host, at, ToolCallContext::agent("Claude", false)), ToolError);
  EXPECT_TRUE(host.editDrafts.contains(project.string())) << "the refused session stays open";
  // Nothing of a refused draft lands, not even in part.
  EXPECT_EQ(editor->document()->timeline.segments[0].speed, 1);
  // The same open session goes through now; only the caller's context differs.
  ASSERT_TRUE(applyEditSession(host, at, ToolCallContext::person()).starts_with("Applied")) << "the person may";
  EXPECT_EQ(editor->document()->timeline.segments[0].speed, 2);
}

}  // namespace
}  // namespace brevanto
