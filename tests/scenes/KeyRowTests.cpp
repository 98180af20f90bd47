/*
 * Checks a settings row that saves, shows and removes one secret, by working its field and buttons
 * and then reading the fake keyring behind it. A row reaches the keyring through a SecretStore,
 * and a refusal is noted in a KeyFailures object that the rows of a test share, so two rows of one
 * item tell the same story. The keyring's contents, refusal switches and call counts stay within
 * the test's reach, which lets it seed a key, make a call fail and prove that nothing was called.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "settings/KeyRow.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

constexpr std::string_view kItem = "klipy.apiKey";

class KeyRows : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;
  testing::Keyring keyring;
  // Members are built in this order and destroyed in reverse: the settings file needs the scratch
  // folder, and the store is built from the settings, so both must come before it.
  Settings settings{
      std::make_unique<QSettings>(QString::fromStdString((scratch / "settings.conf").string()), QSettings::IniFormat)};
  // The store owns the FakeKeyring, but its state lives in `keyring`, so a test can still change
  // and read it after handing the fake over.
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), settings};
  KeyFailures failures;

  // The row is shown because isVisible() is false for the children of a hidden widget, which would
  // make the checks on the Remove button meaningless.
  std::unique_ptr<KeyRow> row(SecretKind kind = SecretKind::key) {
    auto made = std::make_unique<KeyRow>(secretItem(secrets, kItem, kind), QStringLiteral("Klipy key"), failures);
    made->show();
    return made;
  }
  static void type(KeyRow& r, const QString& text) {
    r.field()->setText(text);
    QTest::keyClick(r.field(), Qt::Key_Return);
  }
};

TEST_F(KeyRows, ASavedItemShowsItsPlaceholderRemoveAndBadgeAndRemoveTakesThemAway) {
  keyring.items[std::string(kItem)] = "k-1";
  auto r = row();
  EXPECT_EQ(r->field()->placeholderText(), QStringLiteral("Saved in the keyring"));
  EXPECT_TRUE(r->removeButton()->isVisible());
  EXPECT_EQ(r->status()->text(), QStringLiteral("Saved"));
  // The placeholder is not text: the field is empty, so there is nothing to save.
  EXPECT_FALSE(r->saveButton()->isEnabled());

  r->removeButton()->click();
  EXPECT_FALSE(keyring.items.contains(std::string(kItem)));
  EXPECT_EQ(r->field()->placeholderText(), QStringLiteral("Klipy key"));
  EXPECT_FALSE(r->removeButton()->isVisible());
  EXPECT_EQ(r->status()->text(), QString());
}

TEST_F(KeyRows, WhatIsTypedIsTrimmedBlanksDeleteAndReturnInAnEmptyFieldDoesNothing) {
  keyring.items[std::string(kItem)] = "old";
  auto r = row();
  // An empty field must be told apart from one holding blanks: blanks delete the item, as below,
  // so treating both alike would let a stray Return erase "old".
  QTest::keyClick(r->field(), Qt::Key_Return);
  EXPECT_EQ(keyring.writes + keyring.removes, 0);
  EXPECT_EQ(r->status()->text(), QStringLiteral("Saved"));

  type(*r, QStringLiteral("  new-key \n"));
  EXPECT_EQ(keyring.items.at(std::string(kItem)), "new-key");
  EXPECT_TRUE(r->field()->text().isEmpty());

  r->field()->setText(QStringLiteral("   "));
  EXPECT_TRUE(r->saveButton()->isEnabled());  // as typed, not trimmed
  r->saveButton()->click();
  EXPECT_FALSE(keyring.items.contains(std::string(kItem)));
  EXPECT_EQ(r->status()->text(), QString());
  EXPECT_FALSE(failures.failure(QString::fromLatin1(kItem)).has_value());
}

TEST_F(KeyRows, ARefusedSaveKeepsTheOldKeyAndSaysWhyUntilASaveOfTheSameItemWorks) {
  keyring.items[std::string(kItem)] = "old";
  auto r = row(SecretKind::token);
  keyring.refuseWrites = true;
  type(*r, QStringLiteral("new"));
  EXPECT_EQ(keyring.items.at(std::string(kItem)), "old");
  // The refused write left "old" in place, so the row still counts as saved although its status
  // says "Not saved".
  EXPECT_TRUE(r->isSaved());
  EXPECT_EQ(r->status()->text(), QStringLiteral("Not saved"));
  EXPECT_EQ(r->status()->toolTip(), QStringLiteral("The keyring refused the token."));
  EXPECT_TRUE(r->field()->text().isEmpty());

  // Another row of the same item shows the sentence too; removing keeps it.
  auto again = row(SecretKind::token);
  EXPECT_EQ(again->status()->text(), QStringLiteral("Not saved"));
  keyring.refuseWrites = false;
  r->removeButton()->click();
  EXPECT_EQ(r->status()->text(), QStringLiteral("Not saved"));

  // A save that works clears the failure noted for the item. Nothing was done to `again`, yet it
  // changes too, since both rows go by the same item and the same failures.
  type(*r, QStringLiteral("third"));
  EXPECT_EQ(r->status()->text(), QStringLiteral("Saved"));
  EXPECT_EQ(again->status()->text(), QStringLiteral("Saved"));
}

TEST_F(KeyRows, ADeleteTheKeyringRefusesIsReportedInItsRow) {
  keyring.items[std::string(kItem)] = "k";
  auto r = row();
  keyring.refuseRemoves = true;
  // The spy has to be connected before the click, as the signal is read straight after it. Its
  // first argument tells whether the removal worked.
  QSignalSpy removed(r.get(), &KeyRow::removed);
  r->removeButton()->click();
  ASSERT_EQ(removed.size(), 1);
  EXPECT_FALSE(removed.at(0).at(0).toBool());
  EXPECT_TRUE(keyring.items.contains(std::string(kItem)));
  EXPECT_EQ(r->status()->text(), QStringLiteral("Not saved"));
  EXPECT_EQ(r->status()->toolTip(), QStringLiteral("The keyring refused to remove the key."));
}

TEST_F(KeyRows, ARowThatKeepsOnEmptyLeavesTheItemAloneAndARowWithoutAnItemDoesNothing) {
  keyring.items[std::string(kItem)] = "k";
  auto r = row();
  r->setKeepsOnEmpty(true);
  // Counted once the row is built, so that only calls caused by the typing could make a
  // difference.
  const int calls = keyring.writes + keyring.removes;
  type(*r, QStringLiteral("  "));
  EXPECT_EQ(keyring.items.at(std::string(kItem)), "k");
  EXPECT_EQ(keyring.writes + keyring.removes, calls);
  // The blanks stay as typed, unlike after a save, which empties the field.
  EXPECT_EQ(r->field()->text(), QStringLiteral("  "));
  EXPECT_FALSE(failures.failure(QString::fromLatin1(kItem)).has_value());

  // A default KeyItem names no secret, so the typed "x" has nowhere to go. The key seeded above
  // went straight into the map and is not counted in `writes`, which is why 0 is expected at the
  // end.
  KeyRow none(KeyItem{}, QStringLiteral("No key needed"), failures);
  none.field()->setText(QStringLiteral("x"));
  none.saveButton()->click();
  // `none` is never shown, so isVisible() would be false in any case; isVisibleTo() asks whether
  // the button would appear along with its row.
  EXPECT_FALSE(none.removeButton()->isVisibleTo(&none));
  EXPECT_EQ(none.field()->placeholderText(), QStringLiteral("No key needed"));
  EXPECT_EQ(keyring.writes, 0);
}

// Without a keyring service the store holds keys for the run only: a saved row says
// so in the store's words, in place of the keyring and the green badge.
TEST_F(KeyRows, AStoreWithoutAKeyringSaysTheKeyIsKeptOnlyUntilTheProgramQuits) {
  const QString notice = QString::fromUtf8(SecretStore::kNoKeyringNotice.data());
  // The fake keyring underneath works as usual; the notice given as third argument is what changes
  // the row's words.
  SecretStore forTheRun{std::make_unique<testing::FakeKeyring>(keyring), settings,
                        std::string(SecretStore::kNoKeyringNotice)};
  KeyRow r(secretItem(forTheRun, kItem), QStringLiteral("Klipy key"), failures);
  r.show();
  EXPECT_EQ(r.field()->placeholderText(), QStringLiteral("Klipy key")) << "nothing saved yet";
  EXPECT_EQ(r.status()->text(), QString());
  EXPECT_EQ(r.field()->toolTip(), notice) << "told before a key is typed";

  type(r, QStringLiteral("k-1"));
  ASSERT_TRUE(r.isSaved());
  EXPECT_EQ(r.field()->placeholderText(), notice);
  EXPECT_EQ(r.status()->text(), QStringLiteral("Saved until quit"));
  EXPECT_EQ(r.status()->toolTip(), notice);

  // A refusal still reads as one, with its own sentence.
  keyring.refuseWrites = true;
  type(r, QStringLiteral("k-2"));
  EXPECT_EQ(r.status()->text(), QStringLiteral("Not saved"));
  EXPECT_EQ(r.status()->toolTip(), QStringLiteral("The keyring refused the key."));

  keyring.refuseWrites = false;
  type(r, QStringLiteral("k-3"));
  EXPECT_EQ(r.status()->text(), QStringLiteral("Saved until quit"));

  // The keyring's own store keeps its words.
  auto kept = row();
  // This row uses the fixture's store, which has no notice, over the same keyring. That still
  // holds the "k-3" saved above, so the row starts out as saved.
  EXPECT_EQ(kept->field()->placeholderText(), QStringLiteral("Saved in the keyring"));
  EXPECT_EQ(kept->field()->toolTip(), QString());
  EXPECT_EQ(kept->status()->text(), QStringLiteral("Saved"));
}

TEST(UsedBy, JoinsTheFeaturesAfterABoldLabelAndEndsWithAFullStop) {
  EXPECT_EQ(usedByText({QStringLiteral("the editor")}), QStringLiteral("**Used by:** the editor."));
  EXPECT_EQ(usedByText({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("**Used by:** a, b."));
}

}  // namespace
}  // namespace brevanto
