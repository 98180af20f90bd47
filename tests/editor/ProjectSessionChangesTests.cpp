// The session's named changes on a copy of the example project: the window's
// steps, a gesture's live steps, and changes from outside checked against what the
// person locked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QUndoStack>

#include "player/PlayerFixtures.h"
#include "session/ProjectSession.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Change = DocumentChange;

// Every test works on its own copy of the example, so a session that saves never writes into the
// source tree and no test sees another's edits.
class ProjectSessionChangesTest : public ::testing::Test {
 protected:
  // The session's watcher needs the application before the fixture is made.
  static void SetUpTestSuite() { testing::playerApplication(); }
  void SetUp() override {
    fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", folder, fs::copy_options::recursive);
    session.setUndoStack(&undo);
    // The fatal checks stop a test before its body when the project did not open or has no
    // segments. Without them first() would dereference an empty document or call front() on an
    // empty list.
    ASSERT_EQ(session.open().error, std::nullopt);
    ASSERT_TRUE(session.document());
    ASSERT_FALSE(session.document()->timeline.segments.empty());
  }
  void TearDown() override { session.close(); }

  // Returns a copy, so a test can change the segment freely; the document only changes once that
  // copy is submitted as a change.
  Timeline::Segment first() const { return session.document()->timeline.segments.front(); }

  // The order of these members matters: folder is built from scratch and session from folder.
  // Destruction runs in reverse, so the session goes before the undo stack it was given a pointer
  // to and before the folder it has open.
  testing::ScratchFolder scratch;
  fs::path folder = scratch.path() / "demo.brevn";
  QUndoStack undo;
  ProjectSession session{ProjectBundle{folder}};
};

TEST_F(ProjectSessionChangesTest, TheWindowsChangesAreOneNamedStepEach) {
  const EditDocument before = *session.document();
  Timeline::Segment muted = first();
  muted.muted = true;
  const auto result = session.edit(QStringLiteral("Mute"), &undo, {Change::SetSegment{muted}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->applied, 1U);
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Mute");
  EXPECT_EQ(first().muted, true);
  EXPECT_TRUE(session.hasUnsavedChanges()) << "saved after the delay, as every step";

  // A refused change, or one the edit already has, makes no step.
  session.edit(QStringLiteral("Nothing"), &undo, {Change::RemoveItem{"gone"}});
  session.edit(QStringLiteral("Nothing"), &undo, {Change::SetSegment{muted}});
  EXPECT_EQ(undo.count(), 1);

  // A gesture's live steps are one step at its end.
  session.beginInteraction();
  // Each round starts from the document's current cursor, so the scale must already be in the
  // document after updateLive, while the stack still holds only the mute step.
  for (double scale : {1.2, 1.4, 1.6}) {
    CursorStyle cursor = session.document()->cursor;
    cursor.scale = scale;
    session.updateLive({Change::SetCursor{cursor}});
    EXPECT_EQ(session.document()->cursor.scale, scale);
  }
  EXPECT_EQ(undo.count(), 1);
  session.endInteraction(QStringLiteral("Cursor Size"), &undo);
  ASSERT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Cursor Size");
  // The first undo takes the whole gesture back, from 1.6 to the scale before it and not to 1.4;
  // the second takes back the mute. Comparing the whole document also catches any leftover outside
  // those two fields.
  undo.undo();
  undo.undo();
  EXPECT_TRUE(*session.document() == before);
}

TEST_F(ProjectSessionChangesTest, AChangeFromOutsideIsCheckedAgainstTheLockOfTheEditItLandsOn) {
  Timeline::Segment locked = first();
  locked.locked = true;
  // The lock is itself the first step, which is why a refused case expects index 1 and an accepted
  // one index 2.
  session.edit(QStringLiteral("Lock"), &undo, {Change::SetSegment{locked}});
  const EditDocument lockedEdit = *session.document();
  // The copy keeps locked set and differs only in its end, so the refusal is about the trim and
  // not about an unlock.
  Timeline::Segment shorter = locked;
  shorter.sourceEndMs -= 100;
  CaptionStyle captions;
  captions.preset = "bold";

  struct Case {
    const char* name;
    Change change;
    EditRights rights;
    bool refused;
  };
  const Case cases[] = {
      {"a locked segment changed by anyone else", Change::SetSegment{shorter}, EditRights::unlocked, true},
      {"the edit replaced by anyone else", Change::ReplaceEdit{EditDocument{}}, EditRights::unlocked, true},
      {"operations into the locked stretch", Change::Ops{{EditOp::CutRange{400, 700}}}, EditRights::unlocked, true},
      {"a locked segment changed by the person", Change::SetSegment{shorter}, EditRights::all, false},
      {"the captions changed by anyone else", Change::SetCaptions{captions}, EditRights::unlocked, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty unless the lock refuses the change. Any other exception is not caught here and
    // fails the test.
    std::string refusal;
    try {
      session.submit({c.change}, QStringLiteral("Agent Edit"), c.rights);
    } catch (const LockedChangeError& e) {
      refusal = e.what();
    }
    if (c.refused) {
      EXPECT_TRUE(refusal.starts_with("That would change what the person locked: ")) << refusal;
      EXPECT_TRUE(*session.document() == lockedEdit) << "nothing of it landed";
      // The index is compared, not the count: an undone step stays on the stack for redo, so the
      // count can be 2 while only the lock is applied.
      EXPECT_EQ(undo.index(), 1) << "no step beside the person's";
      continue;
    }
    EXPECT_EQ(refusal, "");
    EXPECT_FALSE(*session.document() == lockedEdit);
    // Fatal, because without a second step the undo below would remove the person's lock and spoil
    // the cases after it.
    ASSERT_EQ(undo.index(), 2);
    EXPECT_EQ(undo.undoText(), "Agent Edit");
    // Undone, the next case starts from the person's lock alone.
    undo.undo();
    EXPECT_TRUE(*session.document() == lockedEdit) << "its undo takes exactly that change back";
  }
}

}  // namespace
}  // namespace brevanto
