// The prompter tools through the registry, by name and through the grouped
// `prompter`: a Markdown script saved as a new file in Scripts and loaded, its
// status, the transport with the clamps of beat and speed, the verb as `command`
// with `action` read when it is missing, which paths may be loaded, and the lists.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QTest>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Covers what the reader has to tell apart. Hook has 6 spoken words and Demo 5, and the plain
// fenced block gives 2 typed ones, 13 in all. The note, the `python` block and the `[[SCREEN]]`
// cue add no words, and Close is a beat with nothing to read.
constexpr std::string_view kScript =
    "# Launch day\n\nA note before the first beat.\n\n## Hook\n\nWe saved **forty** hours // every week.\n\n"
    "## Demo\n\n- Open the app\n- Click record\n\n```\nbrevanto record\n```\n\n```python\nprint(1)\n```\n\n"
    "[[SCREEN]]\n\n## Close\n";

class PrompterTools : public testing::ToolsTest {
 protected:
  ToolResult run(const std::string& tool, Json arguments, ToolCallContext context = ToolCallContext::assistant()) {
    return call(tool, std::move(arguments), std::move(context));
  }
  // Returns the text even when the call was refused: the failed expectation is recorded and the
  // test goes on, so a text comparison after it may fail too.
  std::string ok(const std::string& tool, Json arguments) {
    const ToolResult r = run(tool, std::move(arguments));
    EXPECT_TRUE(r.ok) << tool << ": " << r.text;
    return r.text;
  }
  // The counterpart of `ok`, with a context of its own because some refusals depend on who calls.
  std::string refused(const std::string& tool, Json arguments, ToolCallContext context = ToolCallContext::assistant()) {
    const ToolResult r = run(tool, std::move(arguments), std::move(context));
    EXPECT_FALSE(r.ok) << tool << ": " << r.text;
    return r.text;
  }
  // Dereferences the structured answer directly, so it relies on the status tool giving one, with
  // or without a script loaded.
  Json status() { return *run("prompter_status", Json::object()).structured; }
  // Only builds the path. A test that puts files there itself has to create the folder first.
  fs::path scripts() const { return dir / "Videos" / "Brevanto" / "Scripts"; }
};

TEST_F(PrompterTools, AMarkdownScriptIsSavedAsANewFileLoadedAndReported) {
  // Before a script is loaded the status has just these two members, against sixteen afterwards.
  EXPECT_EQ(status(), (Json{{"loaded", false}, {"shown", false}}));
  EXPECT_EQ(refused("prompter_control", {{"command", "play"}}), "No script loaded. Use prompter(action: load) first.");
  // Markdown of nothing but white space counts as not given.
  EXPECT_EQ(refused("prompter_load", {{"markdown", "  \n "}}), "Pass `markdown` or `path`.");

  fs::create_directories(scripts());
  // Takes the file name that the script's title would get, so the load has to move on to `Launch
  // day 2.md`.
  testing::writeLines(scripts() / "Launch day.md", {"# taken already"});
  const std::string loaded = ok("prompter_load", {{"markdown", std::string(kScript)}, {"show", "none"}});
  const fs::path file = scripts() / "Launch day 2.md";
  // 11 words read and 2 typed (at 0.6 of the pace), at 150 a minute; the note
  // before the first beat is an untitled beat of its own.
  EXPECT_EQ(loaded, fmt::format("Loaded \"Launch day\" ({}): 4 beats, 13 words, about 0:05.", file.string()));
  EXPECT_EQ(readFile(scripts() / "Launch day.md"), "# taken already\n") << "never written over";
  EXPECT_EQ(readFile(file), kScript) << "saved exactly as passed";

  const Json s = status();
  EXPECT_EQ(s.size(), 16u);
  EXPECT_EQ(s.at("title"), "Launch day");
  EXPECT_EQ(s.at("path"), file.string());
  EXPECT_EQ(s.at("shown"), false) << "show none shows nothing";
  EXPECT_EQ(s.at("mode"), "voice");
  EXPECT_EQ(s.at("currentBeat"), (Json{{"index", 0}, {"title", ""}}));
  EXPECT_EQ(s.at("progress"), 0.0);
  // Words come in lower case without their marks, and `//` is skipped. Twelve of the 13 are given,
  // so the closing `record` is cut off.
  EXPECT_EQ(s.at("upcomingWords"), "we saved forty hours every week open the app click record brevanto");
  // Fractions are dropped, not rounded: 11 words at 150 a minute take 4.4 seconds and 2 at 90 take
  // 1.33, together 5.73, given as 5. By beat, Hook's 2.4 gives 2 and Demo's 3.33 gives 3.
  EXPECT_EQ(s.at("estimatedSeconds"), 5);
  EXPECT_EQ(s.at("beats"), (Json::array({{{"index", 0}, {"title", ""}, {"estimatedSeconds", 0}},
                                         {{"index", 1}, {"title", "Hook"}, {"estimatedSeconds", 2}},
                                         {{"index", 2}, {"title", "Demo"}, {"estimatedSeconds", 3}},
                                         {{"index", 3}, {"title", "Close"}, {"estimatedSeconds", 0}}})));
  EXPECT_EQ(s.at("lastHeard"), "");
  EXPECT_EQ(s.at("elapsedSeconds"), 0);

  const Json listed = *run("list_scripts", Json::object()).structured;
  EXPECT_EQ(listed.at("folder"), scripts().string());
  EXPECT_EQ(listed.at("scripts").size(), 2u);
  // The folder holds two scripts, but only the loaded one counts as recent.
  EXPECT_EQ(listed.at("recent"), Json::array({file.string()}));

  // Shown in the window by default, as the pill while the main window fills the screen.
  host.fullScreen = true;
  ok("prompter_load", {{"path", file.string()}});
  EXPECT_TRUE(host.prompterModel.isPill());
  host.fullScreen = false;
  // Blank markdown doesn't hide the path given beside it: the script is loaded from the file.
  ok("prompter_load", {{"markdown", "  "}, {"path", file.string()}, {"show", "window"}});
  EXPECT_TRUE(host.prompterModel.isShown());
}

TEST_F(PrompterTools, TheTransportAnswersWithTheBeatAndHoldsItsClamps) {
  ok("prompter_load", {{"markdown", std::string(kScript)}, {"show", "none"}});
  // The first play counts down, and says so; toggling then stops the countdown.
  PrompterModel& prompter = host.prompterModel;
  // A step this long keeps the count at 3 while the checks below run.
  prompter.countdownStep = std::chrono::seconds(10);
  EXPECT_EQ(ok("prompter_control", {{"command", "play"}}),
            "OK: play. Beat 1 \"\", counting down from 3, then playing.");
  EXPECT_EQ(prompter.countdown(), 3);
  EXPECT_EQ(ok("prompter_control", {{"command", "toggle"}}), "OK: toggle. Beat 1 \"\", paused.");
  EXPECT_FALSE(prompter.countdown());
  // Now three steps take about 30 ms. Moving to Hook first means that playing starts on a beat
  // with words, which the untitled first one doesn't have.
  prompter.countdownStep = std::chrono::milliseconds(10);
  ok("prompter_control", {{"command", "next_beat"}});
  ok("prompter_control", {{"command", "play"}});
  // Waiting runs the event loop, which the countdown needs to get to playing; the two seconds are
  // only an upper bound.
  EXPECT_TRUE(QTest::qWaitFor([&] { return prompter.isPlaying(); }, 2000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return prompter.elapsed() > 0; }, 2000));
  // Ticks by hand on a clock of the test's own: 40 steps of 0.05 from 1000.05 add 2 seconds of
  // reading. The gap between the timer's last tick and 1000 must not be counted as reading, or the
  // status would be far from 2.
  prompter.tick(1000);
  prompter.tick(1000.05);
  for (int i = 0; i < 40; ++i) prompter.tick(1000.05 + 0.05 * (i + 1));
  EXPECT_EQ(status().at("elapsedSeconds"), 2) << "the reading time, in whole seconds";
  struct Step {
    Json arguments;
    bool ok;
    std::string text;  // the answer, or the refusal
  };
  // Each row starts from the state the row before it left. `beat` counts from 0 while the answer
  // counts from 1, so `goto_beat` 2 gives beat 3. An index of 1e300 or -4 leaves the current beat
  // alone, where holding it to the ends would give beat 4 or 1. Playing on doesn't count down
  // again, next at the last beat stays there, and numbers sent as text are refused.
  const Step steps[] = {
      {{{"command", "play"}}, true, "OK: play. Beat 2 \"Hook\", playing."},
      {{{"command", "next_beat"}}, true, "OK: next_beat. Beat 3 \"Demo\", playing."},
      {{{"command", "next_beat"}}, true, "OK: next_beat. Beat 4 \"Close\", playing."},
      {{{"command", "next_beat"}}, true, "OK: next_beat. Beat 4 \"Close\", playing."},
      {{{"command", "goto_beat"}, {"beat", 2}}, true, "OK: goto_beat. Beat 3 \"Demo\", playing."},
      {{{"command", "goto_beat"}, {"beat", 1e300}}, true, "OK: goto_beat. Beat 3 \"Demo\", playing."},
      {{{"command", "goto_beat"}, {"beat", -4}}, true, "OK: goto_beat. Beat 3 \"Demo\", playing."},
      {{{"command", "goto_beat"}, {"beat", "1"}}, false, "goto_beat needs `beat`."},
      {{{"command", "prev_beat"}}, true, "OK: prev_beat. Beat 2 \"Hook\", playing."},
      {{{"command", "toggle"}}, true, "OK: toggle. Beat 2 \"Hook\", paused."},
      {{{"command", "set_mode"}, {"mode", "auto"}}, true, "OK: set_mode. Beat 2 \"Hook\", paused."},
      {{{"command", "set_mode"}, {"mode", "AUTO"}}, false, "mode is voice or auto."},
      {{{"command", "set_speed"}, {"speed", "90"}}, false, "set_speed needs `speed`."},
      {{{"command", "mark"}}, true, "OK: mark. Beat 2 \"Hook\", paused."},
      {{{"command", "restart"}}, true, "OK: restart. Beat 1 \"\", paused."},
      {{{"command", "wave"}}, false, "Unknown action wave."},
      // The verb by its old name, when `command` is missing.
      {{{"action", "next_beat"}}, true, "OK: next_beat. Beat 2 \"Hook\", paused."},
      {{{"action", "next_beat"}}, true, "OK: next_beat. Beat 3 \"Demo\", paused."},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.arguments.dump());
    if (step.ok)
      EXPECT_EQ(ok("prompter_control", step.arguments), step.text);
    else
      EXPECT_EQ(refused("prompter_control", step.arguments), step.text);
  }
  // Still the mode set by `auto`: neither the refused `AUTO` nor the restart changed it.
  EXPECT_EQ(host.prompterModel.mode(), PrompterModel::Mode::automatic);
  // The two steps by `action` went from the first beat to Demo, whose five spoken words are
  // followed by the two typed ones; the `python` block stays out.
  EXPECT_EQ(status().at("upcomingWords"), "open the app click record brevanto record");

  // Speeds are held between 10 and 400, so 5 becomes 10 and 1e308 becomes 400, while 55.5 inside
  // the range is kept unrounded.
  for (const auto& [speed, held] :
       std::vector<std::pair<Json, double>>{{5, 10}, {1000, 400}, {1e308, 400}, {55.5, 55.5}}) {
    ok("prompter_control", {{"command", "set_speed"}, {"speed", speed}});
    EXPECT_EQ(host.prompterModel.speed(), held) << speed.dump();
  }
}

TEST_F(PrompterTools, TheGroupedPrompterReachesEveryMemberWithTheVerbAsCommand) {
  // Here `action` picks the member, which is why the verb has to travel as `command`. No script is
  // loaded yet: the speed can be set all the same, unlike `play`, and the status below shows that
  // it outlasts the load.
  EXPECT_EQ(ok("prompter", {{"action", "control"}, {"command", "set_speed"}, {"speed", 120}}),
            "OK: set_speed. Beat 1 \"\", paused.");
  ok("prompter", {{"action", "load"}, {"markdown", std::string(kScript)}, {"show", "none"}});
  EXPECT_EQ(ok("prompter", {{"action", "control"}, {"command", "goto_beat"}, {"beat", 3}}),
            "OK: goto_beat. Beat 4 \"Close\", paused.");
  const Json s = *run("prompter", {{"action", "status"}}).structured;
  EXPECT_EQ(s.at("speed"), 120);
  EXPECT_EQ(s.at("currentBeat").at("index"), 3);
  // The one script listed is the file that loading the markdown saved.
  EXPECT_EQ(run("prompter", {{"action", "list_scripts"}}).structured->at("scripts").size(), 1u);
}

TEST_F(PrompterTools, OnlyLibraryAndRecentScriptsLoadByPathAndLongScriptsAreRefused) {
  // A real, readable script, so the refusals are about its place and the caller, not its content.
  const fs::path outside = dir / "elsewhere" / "notes.md";
  fs::create_directories(outside.parent_path());
  testing::writeLines(outside, {"# Notes", "## One", "hello"});
  EXPECT_EQ(refused("prompter_load", {{"path", outside.string()}}),
            "That script isn't in the library (its Scripts folder included) or among the recent scripts. Pass its "
            "text as `markdown` instead.");
  EXPECT_EQ(refused("prompter_load", {{"path", outside.string()}}, ToolCallContext::agent("claude", true)),
            "Remote callers send the script as `markdown`, not a path.");
  // Noted among the recent scripts, it loads.
  host.prompterModel.setRecentScripts({outside});
  // Only part of the answer is compared. `# Notes` is the title, `One` the single beat and `hello`
  // its single word.
  EXPECT_NE(ok("prompter_load", {{"path", outside.string()}, {"show", "none"}}).find("1 beats, 1 words"),
            std::string::npos);

  // Lengths count code points: 299,999 two-byte letters pass, 300,000 do not.
  std::string longest;
  // The text comes to 599,998 bytes, so a limit that counted bytes would refuse it. One more
  // letter reaches 300,000, which is already too long.
  for (int i = 0; i < 299'999; ++i) longest += "\u00e9";
  EXPECT_TRUE(run("prompter_load", {{"markdown", longest}, {"title", "Long"}, {"show", "none"}}).ok);
  EXPECT_EQ(refused("prompter_load", {{"markdown", longest + "\u00e9"}}), "The script is too long.");
}

TEST_F(PrompterTools, ScriptsListOnlyMarkdownFiles) {
  fs::create_directories(scripts());
  for (const char* name : {"a.md", "b.MD", "c.txt"}) testing::writeLines(scripts() / name, {"# x"});
  const Json listed = *run("list_scripts", Json::object()).structured;
  // The ending is matched by case, so `b.MD` is left out along with the text file.
  EXPECT_EQ(listed.at("scripts"), Json::array({(scripts() / "a.md").string()}));
}

}  // namespace
}  // namespace brevanto
