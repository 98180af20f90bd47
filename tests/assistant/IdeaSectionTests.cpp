/*
 * Checks the two idea lists and the function that adds a picked phrase to the text box. The first
 * test pins counts, end titles and a few exact phrases, so editing the lists means editing the
 * numbers here too. The second test treats prependNote as plain text in, plain text out.
 */
#include <gtest/gtest.h>

#include <set>

#include "assistant/IdeaSection.h"

namespace brevanto {
namespace {

TEST(IdeaSectionTest, TheTwoSetsWithTheirSectionsAndPhrases) {
  struct Case {
    const char* name;
    const std::vector<IdeaSection>& sections;
    std::size_t count, phrases;
    const char* first;
    const char* last;
  } cases[] = {
      {"editor", editorIdeaSections(), 10, 51, "Clean up", "Export"},
      {"home", homeIdeaSections(), 7, 32, "Start a video", "Get better"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test on a wrong size, because front() and back() below must not be called on an
    // empty list.
    ASSERT_EQ(c.sections.size(), c.count);
    std::size_t phrases = 0;
    // The set drops duplicates, so its size equals the section count only if no title is repeated.
    std::set<std::string> titles;
    for (const auto& section : c.sections) {
      phrases += section.phrases.size();
      titles.insert(section.title);
      EXPECT_FALSE(section.symbol.empty()) << section.title;
    }
    EXPECT_EQ(phrases, c.phrases);
    EXPECT_EQ(titles.size(), c.count) << "a title is a section's identity";
    EXPECT_EQ(c.sections.front().title, c.first);
    EXPECT_EQ(c.sections.back().title, c.last);
  }
  EXPECT_EQ(editorIdeaSections()[3].title, "Zoom & motion");
  EXPECT_EQ(editorIdeaSections()[3].phrases[0], "Zoom in where I clicked");
  EXPECT_EQ(editorIdeaSections()[0].phrases[4], "Cut the part where I say \u201c\u2026\u201d");
  // The search is case-sensitive and also matches inside longer words, so a home phrase with
  // "Machine" would fail too.
  for (const auto& section : homeIdeaSections())
    for (const auto& phrase : section.phrases) EXPECT_EQ(phrase.find("Mac"), std::string::npos) << phrase;
}

// Despite its name, prependNote puts the phrase last: the trimmed box text, one line break, then
// the phrase as it stands. A box that trims to nothing adds no line break, so the result is the
// phrase alone.
TEST(IdeaSectionTest, APickedPhraseGoesBelowWhatWasTyped) {
  struct Case {
    const char* name;
    const char* box;
    const char* phrase;
    const char* result;
  } cases[] = {
      {"empty box", "", "Zoom in where I clicked", "Zoom in where I clicked"},
      {"only white space and line breaks", "  \n\t \r\n ", "Add whooshes on the cuts", "Add whooshes on the cuts"},
      {"words kept, trimmed", "  make it short\n", "Add whooshes on the cuts",
       "make it short\nAdd whooshes on the cuts"},
      {"Unicode white space trimmed too", "\u00a0hi\u2028", "x", "hi\nx"},
      {"the phrase itself is not trimmed", "note", "  Add a hook intro about \u2026 ",
       "note\n  Add a hook intro about \u2026 "},
      {"inner line breaks kept", "one\n\ntwo", "three", "one\n\ntwo\nthree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prependNote(c.phrase, c.box), c.result);
  }
  const std::string once = prependNote("Add bold captions at the bottom", "");
  EXPECT_EQ(prependNote("Add whooshes on the cuts", once), "Add bold captions at the bottom\nAdd whooshes on the cuts")
      << "two picks: the first on top";
}

}  // namespace
}  // namespace brevanto
