/*
 * Checks two pronunciation tables: English words with their stresses and rhyming sounds, and
 * Chinese characters with their Cantonese tones. Small inline texts drive the parsers first, where
 * rows of the wrong shape are dropped and a later row replaces an earlier one. The last test reads
 * the built-in resources, which are parsed on first use and then shared by reference.
 */
#include "voice/lyrics/PronunciationData.h"

#include <thread>

namespace brevanto {
namespace {

using PronunciationData::Entry;

TEST(PronunciationData, CmuLinesNeedThreeFieldsAndLaterLinesWin) {
  const auto table = PronunciationData::parseCmu(
      "time\t1\tAY1 M\n"
      "two\tfields\n"
      "four\t1\tAO1 R\textra\n"
      "\n"
      "a\t\tAH0\n"
      "desire\t0-1-0\tAY1 ER0\n"
      "time\t2\tAY2 M\n"
      "crlf\t1\tEH1 F\r\n");
  // The four survivors are time, a, desire and crlf: the repeated word counts once, and rows with
  // two or four fields or none are dropped.
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at("time"), (Entry{{2}, "AY2 M"}));
  EXPECT_FALSE(table.contains("two"));
  EXPECT_FALSE(table.contains("four"));
  EXPECT_EQ(table.at("a"), (Entry{{}, "AH0"}));  // an empty stress field: no stresses
  EXPECT_EQ(table.at("desire").stresses, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(table.at("crlf").rhyme, "EH1 F\r");  // split at line feeds only
  EXPECT_TRUE(PronunciationData::parseCmu("").empty());
}

TEST(PronunciationData, CantoneseLinesMapEveryCharacterToItsTone) {
  // A row may list several characters for one tone. A tone that is no number, a missing field or
  // an extra field drops the whole row, but an invalid byte is passed over and the character after
  // it is kept.
  const auto table = PronunciationData::parseCantoneseTones(
      "3\t好\n"
      "1\t天空\n"
      "x\t我\n"
      "4\n"
      "5\t你\t他\n"
      "2\t好\n"
      "6\t\xff地\n");
  EXPECT_EQ(table.at("好"), 2);
  EXPECT_EQ(table.at("天"), 1);
  EXPECT_EQ(table.at("空"), 1);
  EXPECT_EQ(table.at("地"), 6);
  EXPECT_FALSE(table.contains("我"));
  EXPECT_FALSE(table.contains("你"));
  EXPECT_EQ(table.size(), 4u);
  EXPECT_TRUE(PronunciationData::parseCantoneseTones("").empty());
}

// The tables the build made from the packages answer for common words, and the
// first use from several threads at once builds each only once.
TEST(PronunciationData, BuiltTablesAnswerForCommonWords) {
  ASSERT_TRUE(PronunciationData::resource("cmudict-stress"));
  ASSERT_TRUE(PronunciationData::resource("cantonese-tones"));
  EXPECT_EQ(PronunciationData::resource("other"), std::nullopt);

  std::vector<const PronunciationData::CmuTable*> seen(4);
  std::vector<std::thread> threads;
  // Each thread writes its own slot of a vector that was sized beforehand, so the slots need no
  // lock. They are read after every join.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &PronunciationData::cmu(); });
  for (auto& t : threads) t.join();
  // Equal addresses show that all threads received the same table, not equal copies.
  for (const auto* t : seen) EXPECT_EQ(t, seen[0]);

  const auto& cmu = PronunciationData::cmu();
  EXPECT_GT(cmu.size(), 100000u);
  EXPECT_EQ(cmu.at("time"), (Entry{{1}, "AY1 M"}));
  EXPECT_EQ(cmu.at("fire").rhyme, "AY1 ER0");
  EXPECT_EQ(cmu.at("desire").stresses, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(cmu.at("love").rhyme, "AH1 V");
  // Keys are lower case and lookup is exact, so callers must fold a word first.
  EXPECT_FALSE(cmu.contains("Time"));

  const auto& tones = PronunciationData::cantoneseTones();
  EXPECT_GT(tones.size(), 20000u);
  EXPECT_EQ(tones.at("好"), 2);  // hou2, its usual reading
  EXPECT_EQ(tones.at("我"), 5);  // ngo5
  EXPECT_EQ(tones.at("天"), 1);  // tin1
  EXPECT_EQ(tones.at("愛"), 3);  // oi3
}

}  // namespace
}  // namespace brevanto
