// A tool that has its own sentence for a value left out, or for one outside its words
// or its range, is refused with that sentence by the dispatch, before its handler
// runs, and not with the dispatch's sentence for every tool.
#include <gtest/gtest.h>

#include "ToolsFixture.h"

namespace brevanto {
namespace {

using testing::ToolsTest;

using OwnRefusals = ToolsTest;

// Turns tools down through the registry's dispatch and compares each answer with an expected
// sentence. The first test replaces the handlers of the tools in its table with a counter, so a
// refusal can be told apart from an answer the handler gave. The second does the same for two
// tools and checks when the counter moves. The last leaves the real handler in place, because
// there the refusal has to come from it.
TEST_F(OwnRefusals, EachToolRefusesWithItsOwnSentenceBeforeItsHandlerRuns) {
  struct Case {
    std::string tool;
    Json arguments;
    std::string refusal;
  };
  // These sentences are shared by several rows of the table or kept here for their length. They
  // are written out in full, so a changed wording in a tool fails the test.
  const std::string passOps = "Pass `ops`: a JSON array of edit ops.";
  const std::string passStyle = "Pass `style`: blur, pixelate or dim.";
  const std::string badWords = "from and to must be word indices with from \u2264 to.";
  const std::string respeakRange = "Pass word indices from \u2264 to inside the transcript, and `text`.";
  const std::string correction = "Pass from \u2264 to within the transcript and non-empty text.";
  const std::string skillParts = "Pass `name`, `description` and `instructions`.";
  // The rows mix a missing value, one of two needed values, a word outside the list and a number
  // outside the range. Words are compared with their case: "Dim" is refused although dim is
  // allowed. Ranges fail at either end: confidence 6 is above 5, and a word index of -1 is below
  // the first word.
  const std::vector<Case> cases{
      {"apply_style", {{"style", "Film"}}, "Unknown style; see list_styles."},
      {"apply_style", Json::object(), "Unknown style; see list_styles."},
      {"set_facecam", {{"edge", "outline"}}, "edge is glow, shadow or none."},
      {"dub_update_line", {{"language", "te"}}, "Pass `line`."},
      {"dub_regenerate_line", Json::object(), "Pass `line`."},
      {"test_flow", Json::object(), "Pass `id`."},
      {"update_shot", Json::object(), "Pass `shot`."},
      {"plan_shoot", {{"product", "Lamp"}}, "Pass `format`."},
      {"set_location", Json::object(), "Pass `role`."},
      {"import_script_file", Json::object(), "Pass `path`."},
      {"plan_shots", Json::object(), "Pass `shots`."},
      {"propose_edit", Json::object(), passOps},
      {"apply_edit", Json::object(), passOps},
      {"version_combine", Json::object(), "Pass `parts`: [{version, from_s, to_s}, \u2026]."},
      {"set_layout_split", Json::object(), "Pass `split`, 0.2\u20130.8."},
      {"add_mask", Json::object(), passStyle},
      {"add_mask", {{"style", "Dim"}}, passStyle},
      {"move_item", {{"id", "i1"}}, "Pass `id` and `output_ms`."},
      {"move_item", {{"output_ms", 1000}}, "Pass `id` and `output_ms`."},
      {"set_item", {{"x", 0.5}}, "Pass `id`."},
      {"add_media", Json::object(), "Pass `file`."},
      {"add_marker", {{"label", "Here"}}, "Pass `output_ms`."},
      {"reorder_segments", {{"segment", "s1"}}, "Pass `segment` and `to_index`."},
      {"add_voiceover", Json::object(), "Pass `text`."},
      {"generate_sound", Json::object(), "Pass `prompt`."},
      {"generate_music", Json::object(), "Pass `prompt`."},
      {"make_voiceover", Json::object(), "Pass `script`: the words, or a brief with polish: true."},
      {"translate_subtitles", Json::object(), "Pass `language`, e.g. es."},
      {"import_video", Json::object(), "Pass `files`: absolute paths of videos."},
      {"archive_film_shots", Json::object(), "Pass `film` (miafilm:\u2026 from archive_search)."},
      {"archive_search", Json::object(), "kind is film or music."},
      {"archive_search", {{"kind", "video"}}, "kind is film or music."},
      {"media_search", {{"kind", "photo"}, {"q", "sea"}}, "kind is image, video or audio."},
      {"library_search", {{"kind", "font"}}, "kind is music, sound or image."},
      {"library_search", {{"q", "rain"}}, "kind is music, sound or image."},
      {"upscale_clip", Json::object(), "No item with that id."},
      {"set_device", {{"device", "phone"}}, "No item with that id."},
      {"remove_layer", Json::object(), "No item with that id."},
      {"zoom_to_text", Json::object(), "Pass `text`."},
      {"set_person_look", {{"background", "blur"}}, "background is none, mono or dim."},
      {"add_callout", {{"background", "dim"}}, "background is color, halftone or mono."},
      {"make_map_scene", Json::object(), "kind is route, pins, choropleth, spotlight or truesize."},
      {"save_take_review", {{"text", "Fine"}, {"confidence", 6}}, "confidence is 1\u20135."},
      {"cut_words", {{"to", 3}}, badWords},
      {"restore_words", {{"from", -1}, {"to", 2}}, badWords},
      {"respeak", {{"from", 2}, {"to", 4}}, respeakRange},
      {"respeak", {{"from", -1}, {"to", 4}, {"text", "Hi"}}, respeakRange},
      {"correct_transcript", Json::object(), correction},
      {"set_speaker", {{"speaker", "1"}}, "Pass from \u2264 to within the transcript."},
      {"import_drone_clips", {{"convert_log", "Yes"}}, "`convert_log` is auto, yes or no."},
      {"dub_plan", {{"voice", "mine"}}, "`voice` is my_voice, indian or eleven_stock."},
      {"add_head_text", {{"style", "wave"}}, "style is one of arc, orbit, tilt, stack, outline, split."},
      {"shot_done", Json::object(), "No shot with that id; see list_shots."},
      {"shot_done", {{"shoot", "  "}}, "No shot with that id; see list_shots."},
      {"shot_done", {{"shoot", "latest"}, {"good", true}}, "Pass `shot` (an id from list_shoot)."},
      {"runpod_stop_pod", Json::object(), "Pass the pod's id."},
      {"propose_script", {{"title", "Launch"}}, "Pass the script as `markdown`."},
      {"recorder_control", Json::object(), "action must be pause, resume or marker."},
      {"speed_ramp", {{"speed", 2}}, "Pass `segment` and `speed`."},
      {"speed_ramp", {{"segment", "s1"}}, "Pass `segment` and `speed`."},
      {"set_keyframes", {{"property", "x"}}, "Pass `id` and `property` (x, y, scale, rotation, opacity)."},
      {"set_keyframes", {{"id", "i1"}}, "Pass `id` and `property` (x, y, scale, rotation, opacity)."},
      {"save_skill", {{"description", "Intros"}}, skillParts},
      {"save_skill", {{"name", "brand-intro"}, {"instructions", "Do it"}}, skillParts},
      {"set_layout",
       {{"layout", "sideways"}},
       "Pass `layout` (pip, split, camera, screen, stack, facecam) or `design`."},
  };
  int runs = 0;
  // A tool with several rows is replaced once per row, and each replacement has to succeed. A tool
  // name the registry doesn't know stops the test here, before a call could be misread as a
  // refusal. The lambda refers to the local counter, so these handlers may only run while this
  // test does.
  for (const auto& c : cases)
    ASSERT_TRUE(registry().replaceRun(c.tool, [&runs](Json) -> QCoro::Task<ToolValue> {
      ++runs;
      co_return Json("ran");
    })) << c.tool;
  for (const auto& c : cases) {
    const ToolResult result = call(c.tool, c.arguments);
    // EXPECT lets the remaining rows run after a mismatch. The arguments are printed too, since
    // the tool name alone doesn't identify a row.
    EXPECT_FALSE(result.ok) << c.tool << " " << c.arguments;
    EXPECT_EQ(result.text, c.refusal) << c.tool << " " << c.arguments;
  }
  // Still zero after the whole table: one handler that ran for any row would show here, even if
  // its row's text check had been loosened.
  EXPECT_EQ(runs, 0);
}

// The dispatch's own sentences stand where a tool has none, and a given value inside
// the words still reaches the handler.
TEST_F(OwnRefusals, ToolsWithoutASentenceOfTheirOwnKeepTheDispatchsAndGoodValuesGoThrough) {
  int runs = 0;
  // Both tools have their own sentence for a bad word, kind for one and edge for the other, which
  // makes them fit to show where that sentence stops applying.
  for (const char* tool : {"media_search", "set_facecam"})
    ASSERT_TRUE(registry().replaceRun(tool, [&runs](Json) -> QCoro::Task<ToolValue> {
      ++runs;
      co_return Json("ran");
    }));
  // kind is present and allowed, so the tool's own sentence doesn't apply, and the missing q gets
  // the general one. The handler must not run here: the count of 1 below belongs to the next call
  // alone.
  EXPECT_EQ(call("media_search", {{"kind", "image"}}).text, "media_search needs q.");
  EXPECT_EQ(call("set_facecam", {{"size", 1}, {"edge", 2}}).text, "ran");  // not a word: the handler's to read
  EXPECT_EQ(runs, 1);
  // "shadow" is one of the three allowed words, so the call reaches the handler and the count goes
  // from 1 to 2.
  EXPECT_TRUE(call("set_facecam", {{"edge", "shadow"}}).ok);
  EXPECT_EQ(runs, 2);
}

// A sentence that names the value given is the handler's: an unknown source reaches
// it, before anything is searched.
TEST_F(OwnRefusals, AnUnknownOpenMediaSourceIsNamedByTheSearch) {
  // kind and q are both good, so the dispatch has nothing to refuse and the unknown provider gets
  // as far as the real handler.
  const ToolResult result = call("media_search", {{"kind", "image"}, {"q", "sea"}, {"provider", "flickr"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Unknown provider flickr.");
}

}  // namespace
}  // namespace brevanto
