// The look and effect tools held to their own words: values left out are asked for
// in the tools' sentences, words a handler reads for itself (a look that is none, a
// label place, a head-text style or theme, a reaction style or source) reach it, and
// the descriptions say what the tools do.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using EffectToolsAsWritten = testing::AsWrittenTest;

// Each of the pairs is tried with one half missing and then the other, and both must give the same
// sentence, which names both values.
TEST_F(EffectToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  const std::string ramp = "Pass `segment` and `speed`.";
  const std::string lane = "Pass `id` and `property` (x, y, scale, rotation, opacity).";
  expectRefusals({
      {"speed_ramp", {{"segment", "s1"}}, ramp},
      {"speed_ramp", {{"speed", 2}}, ramp},
      {"set_keyframes", {{"id", "i1"}}, lane},
      {"set_keyframes", {{"property", "x"}}, lane},
      {"measure_loudness", Json::object(), "Pass `file`."},
  });
  // `file` is also listed as required, and still a call without it is answered with the tool's own
  // sentence rather than a general one about missing parameters.
  EXPECT_EQ(listed("measure_loudness").required, std::vector<std::string>{"file"});
}

TEST_F(EffectToolsAsWritten, WordsTheHandlerReadsGoThrough) {
  // The example take shows no face, so each text placed behind the speaker ends with this same
  // remark.
  const std::string noFace = " behind the speaker (no face found there: placed where a head usually is)";
  const std::string noReaction =
      "No line in this take clearly calls for a reaction (with room to play before the end).";
  // The third value is empty where the answer is a plain sentence and otherwise names the field to
  // compare. `wave`, `neon`, `wild` and `klipy` are in none of the lists offered to the agent, yet
  // these calls must succeed. `wave` even comes back in the label, while the head text without a
  // style is an arc.
  expectAnswers({
      // Not a look: the look goes, and with nothing else the grade.
      {"set_grade", {{"look", "sunset"}}, "", "Grade removed."},
      // Anything but above puts the label behind.
      {"add_callout",
       {{"output_ms", 4000}, {"text", "Saved 40 hours"}, {"label", "top"}},
       "label",
       "Saved 40 hours (behind the speaker)"},
      {"add_callout",
       {{"output_ms", 4000}, {"text", "Wow"}, {"text_style", "wave"}},
       "label",
       "\"Wow\" as wave" + noFace},
      {"add_head_text", {{"text", "Hi"}, {"theme", "neon"}}, "", "\"Hi\" as arc" + noFace},
      {"add_reactions", {{"style", "wild"}}, "note", noReaction},
      {"add_reactions", {{"style", "clean"}, {"source", "klipy"}}, "note", noReaction},
  });
}

TEST_F(EffectToolsAsWritten, DescriptionsSayWhatTheToolsDo) {
  // Long descriptions are compared whole, so each edit of the tool's text needs the same edit
  // here.
  EXPECT_EQ(listed("find_gestures").description,
            "Hand gestures the speaker makes on camera, found on this computer (hand pose, 4 times a second, held for "
            "half a second): point (index finger out), palm (an open hand held up), count (2\u20134 fingers). Each "
            "with its time (recording and edited video), where the hand is in the frame (x, y in % while the camera "
            "fills it) and the words said then. Suggestions only: add_gesture_callouts places the ones the person "
            "wants. Long takes take a while (about a minute per 10 minutes of edit).");
  EXPECT_EQ(listed("voice_cleanup").description,
            "Turn the voice isolation of this computer on or off for the microphone: removes fans, keyboards and "
            "room echo, keeps the voice. The first time takes a few seconds per minute of audio; the original is "
            "kept.");
  // The schema's description is the parameter's text with the default added after it. The table
  // below checks the same parameter's bare text, `On or off`.
  EXPECT_EQ(declared("voice_cleanup", "on").schema().value("description", ""), "On or off (default true)");
  const struct {
    const char* tool;
    const char* parameter;
    const char* text;
  } parameters[] = {
      {"add_gesture_callouts", "indexes", "Which gestures (find_gestures indexes)"},
      {"focus_pull", "pulls", "Stretches, recording time"},
      {"focus_pull", "off", "Remove the focus pulls"},
      {"voice_cleanup", "on", "On or off"},
  };
  for (const auto& p : parameters)
    EXPECT_EQ(declared(p.tool, p.parameter).text, p.text) << p.tool << " " << p.parameter;
  // A null in the third place asks only for some list that is not empty, so looks can be added
  // without touching this test. The other lists must match word for word and in order.
  for (const auto& [tool, parameter, words] : std::vector<std::tuple<std::string, std::string, Json>>{
           {"set_grade", "look", nullptr},
           {"add_callout", "label", Json::array({"behind", "above"})},
           {"add_callout", "text_style", Json::array({"line", "arc", "orbit", "tilt", "stack", "outline", "split"})},
           {"add_head_text", "theme", Json::array({"dark", "light"})},
           {"add_reactions", "style", Json::array({"kinetic", "story", "clean"})},
           {"add_reactions", "source", Json::array({"gif", "sticker"})},
       }) {
    // A parameter without a list gives null here, which fails both branches below, so a lost list
    // can't slip through.
    const Json shown = declared(tool, parameter).schema().value("enum", Json());
    if (words.is_null())
      EXPECT_TRUE(shown.is_array() && !shown.empty()) << tool << " " << parameter;
    else
      EXPECT_EQ(shown, words) << tool << " " << parameter;
  }
}

}  // namespace
}  // namespace brevanto
