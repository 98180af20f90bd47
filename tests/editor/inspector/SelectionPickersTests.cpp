// The look and transition pickers: their entries in declared order after the absent
// value, what they show for a value, and what a choice hands to the owner.
#include <gtest/gtest.h>

#include "editor/inspector/SelectionPickers.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// The texts in the order the picker shows them, the absent value first.
QStringList entries(const QComboBox& picker) {
  QStringList out;
  for (int i = 0; i < picker.count(); ++i) out << picker.itemText(i);
  return out;
}

TEST(SelectionPickersTest, EntriesFollowTheDeclaredOrderAfterTheAbsentValue) {
  testing::ensureOffscreenApplication();
  // Empty callbacks will do here, as this test only reads entries and makes no choice.
  LookPicker looks({});
  TransitionPicker kinds({});
  // 18 looks and "None", then 16 kinds and "Cut". Adding a look or a kind means changing these
  // counts.
  ASSERT_EQ(looks.count(), 19);
  ASSERT_EQ(kinds.count(), 17);
  EXPECT_EQ(looks.itemText(0), QStringLiteral("None"));
  EXPECT_EQ(kinds.itemText(0), QStringLiteral("Cut"));
  // Row 0 is the absent value, so the declared entry i sits in row i + 1.
  const auto& all = Grade::allLooks();
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(looks.itemText(int(i) + 1).toStdString(), std::string(Grade::label(all[i])));
  const auto transitions = allCases<Transition::Kind>();
  for (std::size_t i = 0; i < transitions.size(); ++i)
    EXPECT_EQ(kinds.itemText(int(i) + 1).toStdString(), std::string(Transition::label(transitions[i])));
  // The leading "Cut" is dropped and the rest sorted by name. The sorted list has to differ from
  // the shown one, or the loops above could not tell declared order from alphabetical order.
  QStringList sorted = entries(kinds).mid(1);
  sorted.sort();
  EXPECT_NE(sorted, entries(kinds).mid(1)) << "kept in declared order, not by name";
}

TEST(SelectionPickersTest, ShowsTheValueAndHandsBackTheChoice) {
  testing::ensureOffscreenApplication();
  std::vector<std::optional<Grade::Look>> looksChosen;
  std::vector<std::optional<Transition::Kind>> kindsChosen;
  LookPicker looks([&](auto look) { looksChosen.push_back(look); });
  TransitionPicker kinds([&](auto kind) { kindsChosen.push_back(kind); });
  // The absent value is shown as a real entry, row 0, and not as an empty picker.
  looks.showLook(std::nullopt);
  kinds.showKind(std::nullopt);
  EXPECT_EQ(looks.currentText(), QStringLiteral("None"));
  EXPECT_EQ(kinds.currentText(), QStringLiteral("Cut"));
  looks.showLook(Grade::Look::noir);
  kinds.showKind(Transition::Kind::wipeLeft);
  EXPECT_EQ(looks.look(), Grade::Look::noir);
  EXPECT_EQ(kinds.kind(), Transition::Kind::wipeLeft);
  EXPECT_TRUE(looksChosen.empty() && kindsChosen.empty()) << "showing a value tells nobody";

  // Each choice is handed over once and in order, the absent one as an empty optional, so an owner
  // can tell "remove it" from no choice at all.
  looks.choose(std::nullopt);
  looks.choose(Grade::Look::warm);
  kinds.choose(std::nullopt);
  kinds.choose(Transition::Kind::ink);
  EXPECT_EQ(looksChosen, (std::vector<std::optional<Grade::Look>>{std::nullopt, Grade::Look::warm}));
  EXPECT_EQ(kindsChosen, (std::vector<std::optional<Transition::Kind>>{std::nullopt, Transition::Kind::ink}));
  // The person's pick in the list arrives the same way.
  looks.setCurrentIndex(looks.findData(static_cast<int>(Grade::Look::bw)));
  // QComboBox emits activated only for a person's pick, not for setCurrentIndex, so the test emits
  // it by hand after moving the index.
  emit looks.activated(looks.currentIndex());
  EXPECT_EQ(looksChosen.back(), Grade::Look::bw);
}

}  // namespace
}  // namespace brevanto
