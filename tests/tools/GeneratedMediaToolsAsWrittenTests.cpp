// The generation, voice, voiceover and workflow tools held to their own words: the
// defaults their handlers fall back on, shown in their schemas.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using GeneratedMediaToolsAsWritten = testing::AsWrittenTest;

TEST_F(GeneratedMediaToolsAsWritten, TheDefaultsTheHandlerFallsBackOnAreDeclared) {
  struct Row {
    std::string tool, parameter;
    Json byDefault;
  };
  const std::vector<Row> rows{
      {"make_voiceover", "style", "warm, confident"},
      {"make_voiceover", "language", "English"},
      {"make_voiceover", "pace", "Natural"},
      {"make_voiceover", "polish", false},
      {"make_voiceover", "seed", 7},
      {"voiceover_options", "language", "English"},
      {"generate_cancel", "delete_pod", false},
      {"generate_run", "accept_licence", false},
      {"generate_run", "face_refine", true},
      {"remix_run", "smooth", true},
      {"keep_others", "keep_background", false},
      {"generate_sound", "volume", 0.8},
      {"generate_music", "vocals", false},
      {"test_flow", "render", false},
  };
  for (const Row& row : rows) {
    const Json schema = declared(row.tool, row.parameter).schema();
    EXPECT_EQ(schema.value("default", Json()), row.byDefault) << row.tool << " " << row.parameter << ": " << schema;
  }
}

}  // namespace
}  // namespace brevanto
