#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "foundation/Files.h"
#include "session/EditDrafts.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;

// A ten-second take cut into two segments; `lockedFirst` locks the first stretch.
EditDocument twoSegments(bool lockedFirst = false) {
  EditDocument document(testing::timelineOf({seg("s1", 0, 4000), seg("s2", 5000, 10000)}, 10000), CanvasStyle{},
                        std::nullopt);
  if (lockedFirst) document.timeline.segments[0].locked = true;
  return document;
}

EditSession draftOf(const EditDocument& document) {
  EditSession session;
  session.id = "own";
  session.base = document;
  session.draft = document;
  return session;
}

TEST(EditDrafts, OpensOneDraftUnderAKeyAndClosesItOnce) {
  EditDrafts drafts;
  QSignalSpy changed(&drafts, &EditDrafts::changed);
  ASSERT_TRUE(drafts.begin("/p.brevn", draftOf(twoSegments())));
  EXPECT_FALSE(drafts.begin("/p.brevn", EditSession{})) << "one draft a key";
  ASSERT_TRUE(drafts.find("/p.brevn"));
  EXPECT_EQ(drafts.find("/p.brevn")->id, "own") << "the first draft stays";
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(drafts.submit("/q.brevn", twoSegments(), twoSegments(), "Nothing", EditRights::all));

  const auto ended = drafts.end("/p.brevn");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->id, "own");
  EXPECT_FALSE(drafts.end("/p.brevn"));
  EXPECT_FALSE(drafts.contains("/p.brevn"));
  EXPECT_EQ(changed.count(), 2);
}

// A change a tool made from what it read lands on the draft as the draft is when
// it arrives: merged with what changed meanwhile, and lock-checked against that.
TEST(EditDrafts, AChangeLandsOnTheDraftAsItIsNow) {
  struct Case {
    const char* name;
    EditDocument read;     // what the tool read
    EditDocument current;  // the draft when the change arrives
    void (*change)(EditDocument&);
    EditRights rights;
    bool refused;
  };
  const auto restyle = [](EditDocument& d) { d.style = "vlog"; };
  const auto speedUpFirst = [](EditDocument& d) { d.timeline.segments[0].speed = 2; };
  EditDocument cutMeanwhile = twoSegments();
  cutMeanwhile.timeline.segments[1].sourceEndMs = 8000;
  const Case cases[] = {
      {"unchanged meanwhile", twoSegments(), twoSegments(), restyle, EditRights::unlocked, false},
      {"changed meanwhile", twoSegments(), cutMeanwhile, restyle, EditRights::unlocked, false},
      {"locked when read", twoSegments(true), twoSegments(true), speedUpFirst, EditRights::unlocked, true},
      {"locked meanwhile", twoSegments(), twoSegments(true), speedUpFirst, EditRights::unlocked, true},
      {"locked, by the person", twoSegments(), twoSegments(true), speedUpFirst, EditRights::all, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditDrafts drafts;
    EditSession session = draftOf(c.read);
    session.draft = c.current;
    drafts.begin("/p.brevn", session);
    EditDocument changed = c.read;
    c.change(changed);
    if (c.refused) {
      EXPECT_THROW(drafts.submit("/p.brevn", c.read, changed, "Step", c.rights), LockedChangeError);
      EXPECT_EQ(drafts.find("/p.brevn")->draft, c.current) << "a refused change leaves the draft";
      EXPECT_TRUE(drafts.find("/p.brevn")->steps.empty());
      continue;
    }
    ASSERT_TRUE(drafts.submit("/p.brevn", c.read, changed, "Step", c.rights));
    const EditSession& now = *drafts.find("/p.brevn");
    EXPECT_EQ(now.steps, std::vector<std::string>{"Step"});
    EditDocument expected = c.current;
    c.change(expected);
    EXPECT_EQ(now.draft, expected) << "what changed meanwhile is kept";
  }
}

// A change to a project no window has open is checked against the edit it is saved
// onto, not only against the copy the tool read.
TEST(SavedEdit, AChangeIsCheckedAgainstTheEditItIsSavedOnto) {
  testing::ScratchFolder scratch;
  const fs::path bundle = scratch / "p.brevn";
  fs::create_directories(bundle);
  Manifest manifest;
  manifest.duration = 10;
  const EditDocument read = twoSegments();
  EditDocument changed = read;
  changed.timeline.segments[0].speed = 2;

  // The person locked the stretch after the tool read the edit.
  twoSegments(true).save(bundle);
  EXPECT_THROW(saveLandedChange(bundle, manifest, read, changed, EditRights::unlocked), LockedChangeError);
  EXPECT_EQ(EditDocument::decode(readFile(bundle / "edit.json")), twoSegments(true)) << "nothing written";

  // A lock already there when the tool read it.
  EXPECT_THROW(saveLandedChange(
                   bundle, manifest, twoSegments(true),
                   [] {
                     EditDocument d = twoSegments(true);
                     d.timeline.segments[0].speed = 2;
                     return d;
                   }(),
                   EditRights::unlocked),
               LockedChangeError);

  // The person's own change goes through, merged with the lock.
  const ChangeSave saved = saveLandedChange(bundle, manifest, read, changed, EditRights::all);
  EXPECT_EQ(saved.document.timeline.segments[0].speed, 2);
  EXPECT_TRUE(saved.document.timeline.segments[0].isLocked());

  // Unlocked things save as before.
  EditDocument restyled = saved.document;
  restyled.style = "vlog";
  EXPECT_EQ(saveLandedChange(bundle, manifest, saved.document, restyled, EditRights::unlocked).document.style, "vlog");
}

}  // namespace
}  // namespace brevanto
