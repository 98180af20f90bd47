// The film and instant-version tools held to their own words: the texts an agent
// reads name the tools it works with.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using FilmToolsAsWritten = testing::AsWrittenTest;

TEST_F(FilmToolsAsWritten, DescriptionsNameTheToolsTheAgentWorksWith) {
  struct Row {
    std::string tool, phrase;
  };
  const std::vector<Row> rows{
      {"make_instant_versions",
       "The current edit doesn't change; restore one with versions(action: restore). Takes a few seconds."},
  };
  for (const Row& row : rows)
    EXPECT_NE(listed(row.tool).description.find(row.phrase), std::string::npos)
        << row.tool << ": " << listed(row.tool).description;
}

TEST_F(FilmToolsAsWritten, ParametersAreDescribedAsWritten) {
  EXPECT_EQ(declared("new_film", "sources").text,
            "Links or files already read with read_source, kept with the film so timeline_check can flag unsourced "
            "numbers");
}

}  // namespace
}  // namespace brevanto
