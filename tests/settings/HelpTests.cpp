/*
 * Checks the in-app help in two layers: first the topics as plain data, then the widget that draws
 * them. The data tests compare ids, titles, symbols and block layouts with a fixed table, then put
 * the texts through keyNotation and Qt's Markdown reader. The HelpTab tests drive the view from
 * both ends, since writing HelpView::kTopicKey must change the page and choosing a row must write
 * that key. Moving a topic or a block means updating the table and also the numeric block, row and
 * list indexes used further down.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

#include "config/Settings.h"
#include "settings/HelpTopics.h"
#include "settings/HelpView.h"
#include "settings/SettingsTabTest.h"
#include "settings/SettingsTabs.h"
#include "settings/SettingsView.h"

namespace brevanto {
namespace {

// The block kinds of a topic, in order: t(ext), s(teps) with their count, p (tip),
// k(eys) with their count, i(deas).
std::string shape(const HelpTopic& topic) {
  // A text, five steps and a tip give "t s5 p". A new kind of block needs its own line here:
  // without one it leaves only an extra space, or no trace at all when it comes first.
  std::string out;
  for (const auto& block : topic.blocks) {
    if (!out.empty()) out += " ";
    if (std::holds_alternative<HelpTopic::Text>(block)) out += "t";
    if (const auto* s = std::get_if<HelpTopic::Steps>(&block)) out += "s" + std::to_string(s->steps.size());
    if (std::holds_alternative<HelpTopic::Tip>(block)) out += "p";
    if (const auto* k = std::get_if<HelpTopic::Keys>(&block)) out += "k" + std::to_string(k->rows.size());
    if (std::holds_alternative<HelpTopic::Ideas>(block)) out += "i";
  }
  return out;
}

TEST(HelpTopics, TheTopicsInTheirOrderWithTheirBlocks) {
  // Each entry holds id, title, symbol and shape. The position counts too: the HelpTab tests
  // choose row 7 for "timeline" and row 10 for "ask", counted from zero.
  const std::vector<std::array<const char*, 4>> expected{
      {"start", "Getting started", "hand.wave", "t s5 p"},
      {"record", "Recording", "record.circle", "t s6 t p"},
      {"cameras", "More than one camera", "video.badge.plus", "t s5 p"},
      {"privacy", "Hiding private things", "eye.slash", "t s3 t p"},
      {"prompter", "Prompter and scripts", "text.alignleft", "t s4"},
      {"editing", "Editing with words", "text.word.spacing", "t s5 p"},
      {"draft", "Draft first, then record", "film.stack", "t s4 p"},
      {"timeline", "The timeline", "timeline.selection", "t s7 k8"},
      {"style", "Look and captions", "paintpalette", "t s6 p"},
      {"assistant", "The assistant", "sparkles", "t s5 t t p"},
      {"ask", "What to ask", "lightbulb", "t s5 t p i i"},
      {"recipes", "Recipes (workflows)", "list.bullet.rectangle", "t s5 p"},
      {"skills", "Skills", "graduationcap", "t s4 t p"},
      {"export", "Exporting", "square.and.arrow.up", "s5 t p"},
      {"posting", "Shorts and posting", "paperplane", "t s5 t p"},
      {"keys", "API keys", "key", "t t s3 t k6 p"},
      {"agents", "AI agents", "point.3.connected.trianglepath.dotted", "t s3 t t t t t t p"},
      {"data", "Your data", "lock.shield", "t t t"},
      {"shortcuts", "Keyboard shortcuts", "keyboard", "t k4 t k4"},
      {"trouble", "If something's wrong", "wrench.and.screwdriver", "k5 t"},
  };
  const auto& topics = HelpTopic::all();
  // Has to stop the test on a mismatch, because the loop uses the index of a topic to read the
  // expected table and would run past its end.
  ASSERT_EQ(topics.size(), expected.size());
  for (std::size_t i = 0; i < topics.size(); ++i) {
    SCOPED_TRACE(topics[i].id);
    EXPECT_EQ(topics[i].id, expected[i][0]);
    EXPECT_EQ(topics[i].title, expected[i][1]);
    EXPECT_EQ(topics[i].symbol, expected[i][2]);
    EXPECT_EQ(shape(topics[i]), expected[i][3]);
  }
  // The ideas are the Ideas panels' own lists, not copies.
  const auto& ask = HelpTopic::shown("ask");
  // In "t s5 t p i i" the blocks 4 and 5 are the two lists of ideas. The check compares addresses,
  // so a list with equal contents at another place fails; std::get throws if another kind of block
  // has moved there.
  EXPECT_EQ(std::get<HelpTopic::Ideas>(ask.blocks[4]).sections, &editorIdeaSections());
  EXPECT_EQ(std::get<HelpTopic::Ideas>(ask.blocks[5]).sections, &homeIdeaSections());
  // Block 3 of "t k4 t k4" is the second key table. Its rows are stored with the Mac glyphs, and
  // turning them into this computer's notation is left to keyNotation.
  const auto& editorKeys = std::get<HelpTopic::Keys>(HelpTopic::shown("shortcuts").blocks[3]).rows;
  EXPECT_EQ(editorKeys[1].first, "⌘Z  ⇧⌘Z");
  EXPECT_EQ(std::get<HelpTopic::Keys>(HelpTopic::shown("timeline").blocks[2]).rows[7].first, "+  \u2212  0");
  // The trouble topic closes on where to write.
  const auto& trouble = HelpTopic::shown("trouble").blocks;
  const std::string closing = std::get<HelpTopic::Text>(trouble.back()).text;
  EXPECT_TRUE(closing.starts_with("Still stuck? Write to ")) << closing;
  EXPECT_NE(closing.find("@brevanto.app"), std::string::npos) << closing;
  // Unknown ids fall back to the first topic.
  for (const char* id : {"", "Start", "nothing"}) EXPECT_EQ(HelpTopic::shown(id).id, "start") << id;
}

TEST(HelpTopics, KeysAreShownInThisComputersNotation) {
  // Both ⌃ and ⌘ become Ctrl, and Ctrl leads whatever the order of the glyphs: ⇧⌘Z turns into
  // Ctrl+Shift+Z. A plus sign joins a modifier only to a key that follows, so the ⇧ before a comma
  // becomes a bare "Shift". Plain words, Markdown stars and arrows pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"⌃⌥R", "Ctrl+Alt+R"},
      {"⌘E", "Ctrl+E"},
      {"⌘Z  ⇧⌘Z", "Ctrl+Z  Ctrl+Shift+Z"},
      {"⌫", "Backspace"},
      {"⌥⌫ also closes the gap", "Alt+Backspace also closes the gap"},
      {"(with ⇧, one second)", "(with Shift, one second)"},
      {"with **⇧⌘M** while", "with **Ctrl+Shift+M** while"},
      {"Space, S, Z, M", "Space, S, Z, M"},
      {"← →", "← →"},
  };
  for (const auto& [mac, here] : cases) EXPECT_EQ(keyNotation(mac), here) << mac;
}

TEST(HelpTopics, NoMarkUpShowsAsCharacters) {
  std::vector<std::string> texts;
  for (const HelpTopic& topic : HelpTopic::all())
    for (const auto& block : topic.blocks) {
      if (const auto* t = std::get_if<HelpTopic::Text>(&block)) texts.push_back(t->text);
      if (const auto* s = std::get_if<HelpTopic::Steps>(&block))
        texts.insert(texts.end(), s->steps.begin(), s->steps.end());
      if (const auto* p = std::get_if<HelpTopic::Tip>(&block)) texts.push_back(p->text);
      // Only the second half of a row is gathered; the keys themselves are not put through the
      // Markdown reader here.
      if (const auto* k = std::get_if<HelpTopic::Keys>(&block))
        for (const auto& row : k->rows) texts.push_back(row.second);
    }
  for (const std::string& text : texts) {
    QTextDocument rendered;
    // Notation comes first, so that stars around glyphs, as in **⇧⌘M**, must still pair up after
    // the replacement. A star or backtick without a partner survives into the plain text and fails
    // the checks below.
    rendered.setMarkdown(QString::fromStdString(keyNotation(text)));
    const QString plain = rendered.toPlainText();
    EXPECT_FALSE(plain.contains(u'*')) << text;
    EXPECT_FALSE(plain.contains(u'`')) << text;
  }
  // The positive case: paired stars right inside a bracket are read as bold and vanish from the
  // plain text.
  QTextDocument bold;
  bold.setMarkdown(QStringLiteral("Play, split, zoom, marker (see **The timeline**)"));
  EXPECT_EQ(bold.toPlainText(), QStringLiteral("Play, split, zoom, marker (see The timeline)"));
}

class HelpTab : public testing::SettingsTabTest<HelpView> {
 protected:
  // Looks the page up anew on each call, so it reads whatever page the scroll area holds at that
  // moment. Needs open() to have run, as the view is null before.
  QString heading() {
    return view->findChild<QScrollArea*>(QStringLiteral("helpDetail"))
        ->widget()
        ->findChild<QLabel*>(QStringLiteral("helpHeading"))
        ->text();
  }
};

TEST_F(HelpTab, TheTopicFollowsHelpTopicBothWays) {
  open();
  EXPECT_EQ(heading(), QStringLiteral("Getting started"));
  // With no key stored the first row is marked as chosen, yet marking it must not count as a
  // choice by the user and write the key.
  EXPECT_EQ(view->topics()->currentRow(), 0);
  EXPECT_FALSE(settings->contains(HelpView::kTopicKey)) << "showing writes nothing";
  // A help button elsewhere writes the key.
  settings->set(HelpView::kTopicKey, QStringLiteral("editing"));
  EXPECT_EQ(heading(), QStringLiteral("Editing with words"));
  EXPECT_EQ(view->topics()->currentItem()->text(), QStringLiteral("Editing with words"));
  // An id that names no topic: the first topic, no row chosen; choosing one repairs it.
  settings->set(HelpView::kTopicKey, QStringLiteral("Start"));
  EXPECT_EQ(heading(), QStringLiteral("Getting started"));
  // Minus one is Qt's value for no current row. Were row 0 marked instead, choosing the first
  // topic would change nothing in the list and the bad id would stay in the settings.
  EXPECT_EQ(view->topics()->currentRow(), -1);
  view->topics()->setCurrentRow(7);
  EXPECT_EQ(settings->text(HelpView::kTopicKey, ""), "timeline");
  // A long topic scrolled down: the next one starts at its top.
  auto* detail = view->findChild<QScrollArea*>(QStringLiteral("helpDetail"));
  view->topics()->setCurrentRow(10);
  // The scroll range is known only after the layouts have settled; read too early, the maximum
  // could still be 0.
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->maximum());
  // Without a position above 0 the last check would hold even if the view never scrolled back.
  ASSERT_GT(detail->verticalScrollBar()->value(), 0);
  view->topics()->setCurrentRow(0);
  EXPECT_EQ(detail->verticalScrollBar()->value(), 0);
}

TEST_F(HelpTab, StepsKeysAndTipsAreDrawnAsTheyRead) {
  // Written before the view exists, so this also covers a tab that picks up its topic while being
  // built.
  settings->set(HelpView::kTopicKey, QStringLiteral("timeline"));
  open();
  QWidget* page = view->findChild<QScrollArea*>(QStringLiteral("helpDetail"))->widget();
  QStringList numbers;
  for (auto* n : page->findChildren<QLabel*>(QStringLiteral("stepNumber"))) {
    numbers << n->text();
    // One width and right alignment keep the dots of the numbers in a column.
    EXPECT_EQ(n->width(), 18);
    EXPECT_TRUE(n->alignment() & Qt::AlignRight);
  }
  EXPECT_EQ(numbers, (QStringList{"1.", "2.", "3.", "4.", "5.", "6.", "7."}));
  QStringList keys;
  for (auto* k : page->findChildren<QLabel*>(QStringLiteral("helpKey"))) keys << k->text();
  EXPECT_EQ(keys.front(), QStringLiteral("Space"));
  EXPECT_EQ(keys.back(), QStringLiteral("+  \u2212  0"));
  // The word, not the glyph ⌫: key labels are drawn in this computer's notation.
  EXPECT_TRUE(keys.contains(QStringLiteral("Backspace")));
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  testing::saveScreenshot(*view, "settings-help-timeline");
  settings->set(HelpView::kTopicKey, QStringLiteral("ask"));
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  // Fetched again because the earlier pointer belongs to the timeline page, which a change of
  // topic may replace.
  page = view->findChild<QScrollArea*>(QStringLiteral("helpDetail"))->widget();
  const auto phrases = page->findChildren<QLabel*>(QStringLiteral("ideaPhrase"));
  ASSERT_FALSE(phrases.isEmpty());
  // The editor's ideas come before the home ones in this topic, so the first label is their first
  // phrase, set in curly quotes.
  EXPECT_EQ(
      phrases.front()->text(),
      QStringLiteral("\u201c") + QString::fromStdString(editorIdeaSections()[0].phrases[0]) + QStringLiteral("\u201d"));
  testing::saveScreenshot(*view, "settings-help-ask");
}

TEST_F(HelpTab, TheWindowShowsTheHelpTabAtATopicWrittenElsewhere) {
  // Starts on another tab, so that the later write of "help" is a real switch.
  settings->set(kSettingsTabKey, QStringLiteral("look"));
  SettingsView window(app());
  window.show();
  // As the Help menu item and the help buttons do: the topic, then the tab.
  settings->set(HelpView::kTopicKey, QStringLiteral("start"));
  settings->set(kSettingsTabKey, QStringLiteral("help"));
  // The cast gives null when the current tab is of another class, which is how a failed switch
  // shows up.
  auto* help = qobject_cast<HelpView*>(window.tabs()->currentWidget());
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->shownTopic(), "start");
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  testing::saveScreenshot(window, "settings-help");
}

}  // namespace
}  // namespace brevanto
