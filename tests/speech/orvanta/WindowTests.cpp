/*
 * Checks how a long recording is cut into overlapping windows and how the tokens decoded from them
 * are joined again. WindowPlanner gives each window its mel range and the encoder frames it keeps;
 * WindowStitcher takes those windows with one token list apiece, already shifted to recording
 * frames, and picks a place to switch from one list to the next. The last test runs the whole
 * chain from made-up scores to words.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "speech/orvanta/CTCGreedyDecoder.h"
#include "speech/orvanta/EncoderWindows.h"

namespace brevanto {
namespace {

TEST(WindowPlanner, PlansOfKnownLengths) {
  using W = EncoderWindow;
  struct Case {
    int frames;
    std::vector<W> windows;
  };
  // A window lists its mel start, its valid mel frames and the encoder range it keeps. Encoder
  // counts round up, so 9 mel frames give 2. For 1537 the second window starts at 8, encoder frame
  // 1, and the seam is the middle of the shared range from 1 to 192, rounded down to 96.
  const Case cases[] = {
      {1, {W{0, 1, 0, 1}}},
      {2, {W{0, 2, 0, 1}}},
      {3, {W{0, 3, 0, 1}}},
      {9, {W{0, 9, 0, 2}}},
      {1536, {W{0, 1536, 0, 192}}},
      {1537, {W{0, 1536, 0, 96}, W{8, 1529, 96, 193}}},
      {3000, {W{0, 1536, 0, 141}, W{728, 1536, 141, 233}, W{1464, 1536, 233, 375}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    EXPECT_EQ(WindowPlanner::plan(c.frames), c.windows);
  }
  EXPECT_TRUE(WindowPlanner::plan(0).empty());
  EXPECT_TRUE(WindowPlanner::plan(-5).empty());
  EXPECT_EQ(WindowPlanner::encoderFrames(1536), 192);
  EXPECT_EQ(WindowPlanner::encoderFrames(1537), 193);
  // The index of a frame rounds down, 15 / 8 = 1, whereas the counts above round up.
  EXPECT_EQ(WindowPlanner::encoderFrame(15), 1);
}

// The guarantees the stitcher and the engine rely on, over many lengths up to a
// ten-hour recording (where start × index passes 32 bits).
TEST(WindowPlanner, WindowsTileEveryRecording) {
  std::vector<int> lengths;
  // A step of 7 shares no factor with 8, so the lengths pass through every remainder of a division
  // by 8.
  for (int f = 1; f < 12000; f += 7) lengths.push_back(f);
  // 1536 + 1336 is the longest recording two windows can cover at the largest step; one frame more
  // needs a third.
  for (int f : {1536 + 1336, 1536 + 1336 + 1, 2 * 1336 + 1536 + 8, 360000, 3600001}) lengths.push_back(f);
  for (int frames : lengths) {
    SCOPED_TRACE(frames);
    const auto windows = WindowPlanner::plan(frames);
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().start, 0);
    EXPECT_EQ(windows.front().keepFrom, 0);
    EXPECT_EQ(windows.back().start + windows.back().validFrames, frames);
    EXPECT_EQ(windows.back().keepTo, WindowPlanner::encoderFrames(frames));
    for (std::size_t k = 0; k < windows.size(); ++k) {
      const auto& w = windows[k];
      ASSERT_EQ(w.start % 8, 0);
      ASSERT_GE(w.validFrames, 1);
      ASSERT_LE(w.validFrames, 1536);
      ASSERT_EQ(w.validFrames, std::min(frames - w.start, 1536));
      ASSERT_LT(w.keepFrom, w.keepTo);
      if (k + 1 == windows.size()) continue;
      const auto& next = windows[k + 1];
      ASSERT_GT(next.start, w.start);
      // A step of at most 1336 leaves at least 200 mel frames, or 25 encoder frames, heard by both
      // neighbours.
      ASSERT_LE(next.start - w.start, 1336);
      // Kept ranges meet exactly, so no encoder frame is lost or taken twice.
      ASSERT_EQ(w.keepTo, next.keepFrom);
      // The seam lies where both windows heard the audio.
      const int lo = next.start / 8;
      const int hi = w.start / 8 + WindowPlanner::encoderFrames(w.validFrames);
      ASSERT_GE(hi, lo);
      ASSERT_GE(w.keepTo, lo);
      ASSERT_LE(w.keepTo, hi);
    }
  }
}

// Two windows of 1537 mel frames: encoder ranges [0, 192) and [1, 193), seam 96.
const std::vector<EncoderWindow> kTwoWindows = WindowPlanner::plan(1537);
// Positions 0 and 2 begin words; 1 continues one; 3 is the blank.
const std::vector<bool> kStarts = {true, false, true, false};

// Scores tell the lists apart: in most rows the first window's tokens carry -1 and the second's
// lower values, so the expected list shows which window each token came from.
TEST(WindowStitcher, JoinsAtTheSharedWordNearestTheSeam) {
  struct Case {
    const char* what;
    std::vector<CTCToken> first, second, want;
  };
  // Starts three or five frames apart count as the same word, and seven do not. In the first case
  // the word at 94 and 97 is the anchor: the first list gives what comes before it and the second
  // everything from it on, which drops its stray token at 20. Without an anchor the first list
  // gives tokens before frame 96 and the second those from there on.
  const Case cases[] = {
      {"same word three frames apart: taken whole from the second window",
       {{0, 80, 81, -1}, {2, 94, 95, -1}, {1, 97, 98, -1}, {0, 190, 191, -1}},
       {{2, 20, 20, -5}, {2, 97, 98, -2}, {1, 100, 101, -2}, {0, 150, 150, -2}},
       {{0, 80, 81, -1}, {2, 97, 98, -2}, {1, 100, 101, -2}, {0, 150, 150, -2}}},
      {"seven frames apart: no anchor, cut at the seam",
       {{0, 80, 81, -1}, {2, 93, 93, -1}, {1, 97, 98, -1}},
       {{2, 100, 100, -2}, {1, 101, 101, -2}},
       {{0, 80, 81, -1}, {2, 93, 93, -1}, {2, 100, 100, -2}, {1, 101, 101, -2}}},
      {"a continuation piece is never an anchor",
       {{0, 80, 81, -1}, {1, 95, 95, -1}},
       {{1, 95, 95, -2}, {0, 110, 110, -2}},
       {{0, 80, 81, -1}, {1, 95, 95, -1}, {0, 110, 110, -2}}},
      {"equal distances on both sides of the seam: the later one",
       {{0, 90, 90, -1}, {2, 102, 102, -1}},
       {{0, 90, 90, -2}, {2, 102, 102, -2}, {1, 103, 103, -2}},
       {{0, 90, 90, -1}, {2, 102, 102, -2}, {1, 103, 103, -2}}},
      {"for one candidate the earliest match in the second window",
       {{0, 96, 96, -1}},
       {{0, 91, 91, -2}, {0, 99, 99, -3}},
       {{0, 91, 91, -2}, {0, 99, 99, -3}}},
      {"tokens before the second window's start stay from the first",
       {{0, 0, 0, -1}, {2, 150, 150, -1}},
       {{0, 2, 2, -2}, {2, 151, 151, -2}},
       {{0, 0, 0, -1}, {2, 151, 151, -2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WindowStitcher::stitch({c.first, c.second}, kTwoWindows, kStarts), c.want);
  }
}

TEST(WindowStitcher, MismatchedOrSingleLists) {
  const std::vector<CTCToken> one = {{0, 3, 4, -1}};
  EXPECT_TRUE(WindowStitcher::stitch({}, {}, kStarts).empty());
  // One list for two windows cannot be matched up, so the result is empty rather than a partial
  // transcript.
  EXPECT_TRUE(WindowStitcher::stitch({one}, kTwoWindows, kStarts).empty());
  EXPECT_EQ(WindowStitcher::stitch({one}, WindowPlanner::plan(100), kStarts), one);
  // Ids outside the flag list are skipped as candidates, not read.
  const std::vector<CTCToken> odd = {{7, 95, 95, -1}};
  // With no usable anchor the seam at 96 decides: the token at 95 is kept from the first list and
  // dropped from the second, so it appears once.
  EXPECT_EQ(WindowStitcher::stitch({odd, odd}, kTwoWindows, kStarts), odd);
}

// A recording of about 40 s heard through its windows as the engine does: each
// window scores only the frames it covers, decodes them on its own and the lists
// are stitched back into the recording's words.
TEST(WindowStitcher, LongRecordingComesBackWordForWord) {
  const std::string M = "\xE2\x96\x81";
  const std::vector<std::string> pieces = {M + "ka", "la", M + "pa", "ni", M + "sa"};
  const int blank = 5;
  const int classes = 7;                                // one class no language uses
  const std::vector<int> columns = {6, 0, 1, 2, 3, 4};  // pieces on 6, 0, 1, 2, 3; blank on 4
  const int melFrames = 4001;                           // 40 s
  const auto windows = WindowPlanner::plan(melFrames);
  ASSERT_EQ(windows.size(), 3u);

  // The true position per encoder frame: a word every 9 frames, alternating
  // one-piece and two-piece words, with blanks between.
  const int encoderFrames = WindowPlanner::encoderFrames(melFrames);
  std::vector<int> truth(static_cast<std::size_t>(encoderFrames), blank);
  std::vector<std::string> expectedTexts;
  // Words with the same text return every 27 encoder frames, far more than the few frames by which
  // an anchor may differ, so a word cannot be paired with its own repeat.
  for (int f = 2, k = 0; f + 4 < encoderFrames; f += 9, ++k) {
    const std::size_t at = static_cast<std::size_t>(f);
    switch (k % 3) {
      case 0:
        truth[at] = truth[at + 1] = 0;
        truth[at + 2] = 1;
        expectedTexts.push_back("kala");
        break;
      case 1:
        // The blank left between the two pieces checks that a word is joined across a gap.
        truth[at] = 2;
        truth[at + 2] = 3;
        expectedTexts.push_back("pani");
        break;
      default:
        truth[at] = truth[at + 1] = truth[at + 2] = 4;
        expectedTexts.push_back("sa");
        break;
    }
  }

  std::vector<bool> startsWord;
  for (const auto& p : pieces) startsWord.push_back(p.starts_with(M));
  // The blank needs a flag too, since the list is indexed by position.
  startsWord.push_back(false);

  std::vector<std::vector<CTCToken>> lists;
  for (const auto& w : windows) {
    // The model's output for this window: 192 frames, valid ones first.
    const int first = WindowPlanner::encoderFrame(w.start);
    const int valid = WindowPlanner::encoderFrames(w.validFrames);
    // Frames past the valid ones stay zero and are not decoded, because bestPath is asked for just
    // the valid range.
    std::vector<float> logits(192 * classes, 0.0f);
    for (int e = 0; e < valid; ++e) {
      const int position = truth[static_cast<std::size_t>(first + e)];
      logits[static_cast<std::size_t>(e * classes + columns[static_cast<std::size_t>(position)])] = 4.0f;
      logits[static_cast<std::size_t>(e * classes + 5)] = 9.0f;  // the stranger class
    }
    auto tokens = CTCGreedyDecoder::collapse(CTCGreedyDecoder::bestPath(logits, 0, valid, classes, columns), blank);
    // Decoding counts frames from the window's start, but the stitcher compares them across
    // windows, so they are moved to recording frames first. Window starts are multiples of 8,
    // which makes this shift exact.
    for (auto& t : tokens) {
      t.firstFrame += first;
      t.lastFrame += first;
    }
    lists.push_back(std::move(tokens));
  }

  // The offset is 0 because the tokens already carry recording frames; adding one here would shift
  // the times twice.
  const auto words = CTCGreedyDecoder::words(WindowStitcher::stitch(lists, windows, startsWord), pieces, 0);
  ASSERT_EQ(words.size(), expectedTexts.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(words[i].text, expectedTexts[i]);
    // Word i begins at encoder frame 2 + 9i, so word 10 starts at frame 92, or 7.36 s. A word lost
    // or doubled at a seam would put the later ones out of step.
    EXPECT_NEAR(words[i].start, (2 + 9 * static_cast<double>(i)) * 0.08, 1e-9);
  }
}

}  // namespace
}  // namespace brevanto
