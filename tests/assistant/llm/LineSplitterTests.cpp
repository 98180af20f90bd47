#include <gtest/gtest.h>

#include "assistant/llm/LineSplitter.h"

namespace brevanto {
namespace {

std::vector<std::string> linesOf(const std::vector<std::string_view>& pieces) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const auto take = [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  for (const auto piece : pieces) splitter.feed(piece, take);
  splitter.finish(take);
  return lines;
}

TEST(LineSplitterTests, EveryLineEndingAndEverySplitGiveTheSameLines) {
  const std::string text = "data: a\r\ndata: b\rdata: c\n\r\n: comment\r\r\ndata: last";
  const std::vector<std::string> expected{"data: a", "data: b", "data: c", ": comment", "data: last"};
  EXPECT_EQ(linesOf({text}), expected);
  for (std::size_t i = 0; i <= text.size(); ++i)
    for (std::size_t j = i; j <= text.size(); j += 3) {
      SCOPED_TRACE(testing::Message() << "split at " << i << " and " << j);
      const std::string_view all(text);
      ASSERT_EQ(linesOf({all.substr(0, i), all.substr(i, j - i), all.substr(j)}), expected);
    }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(std::string_view(text).substr(i, 1));
  EXPECT_EQ(linesOf(bytes), expected);
}

TEST(LineSplitterTests, AReceiverThatStopsGetsNoMoreLines) {
  LineSplitter splitter;
  int seen = 0;
  EXPECT_FALSE(splitter.feed("a\nb\nc\n", [&](std::string_view) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace brevanto
