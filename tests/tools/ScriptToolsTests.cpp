// The script tools through the registry: the direction listing with the person's
// own directions, proposing and revising a draft with its limits and messages,
// reading it back, using it on the prompter and importing script files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ToolsFixture.h"
#include "model/directions/CustomDirections.h"
#include "model/directions/ScriptFormat.h"
#include "scripts/DraftChecks.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class ScriptTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.support = dir / "support";
  }
  Json ok(const std::string& tool, Json arguments) {
    const ToolResult r = call(tool, std::move(arguments), ToolCallContext::agent("check", false));
    EXPECT_TRUE(r.ok) << tool << ": " << r.text;
    return r.structured.value_or(Json());
  }
  std::string refused(const std::string& tool, Json arguments) {
    const ToolResult r = call(tool, std::move(arguments), ToolCallContext::agent("check", false));
    EXPECT_FALSE(r.ok) << tool << ": " << r.text;
    return r.text;
  }
  void ownDirection(const std::string& id) {
    Direction d;
    d.id = id;
    d.title = "Mine";
    Direction::BeatSlot hook;
    hook.role = "hook";
    hook.maxWords = 5;
    d.beatTemplate = {hook};
    ReferenceAnalyzer::saveDirection(ReferenceAnalyzer::directionsURL(host.support), d);
  }
  fs::path scripts() const { return dir / "Videos" / "Brevanto" / "Scripts"; }
  const std::optional<ScriptDraft>& current() const { return host.scriptDraftsModel.current(); }
};

constexpr std::string_view kLaunch =
    "# Launch\n\n## Hook\nMeet Brevanto.\n\n## Demo\n[cue: Click Record]\nPress it once.\n";

TEST_F(ScriptTools, TheListingAndOneDirectionsBrief) {
  Json all = ok("list_directions", Json::object());
  EXPECT_EQ(all.at("directions").size(), 19u);
  EXPECT_EQ(all.at("formats").size(), 11u);
  EXPECT_TRUE(all.at("writing").get<std::string>().starts_with("How to write it:\n- Spoken, not written"));
  EXPECT_EQ(all.at("archive"), std::string(ScriptFormat::kArchiveGuide));

  ownDirection("ref-mine");
  all = ok("list_directions", Json::object());
  ASSERT_EQ(all.at("directions").size(), 20u);
  EXPECT_EQ(all.at("directions").back().at("id"), "ref-mine");

  const Json one = ok("list_directions", {{"id", "product-launch"}, {"seconds", 30}});
  EXPECT_EQ(one.at("direction").at("title"), "Product launch");
  EXPECT_NE(one.at("brief").get<std::string>().find("Length 30 s at 160 WPM ≈ 80 spoken words."), std::string::npos);
  // Seconds as text count as none: the direction's own length.
  const Json text = ok("list_directions", {{"id", "product-launch"}, {"seconds", "60"}});
  EXPECT_NE(text.at("brief").get<std::string>().find("Length 60 s"), std::string::npos);
  EXPECT_EQ(ok("list_directions", {{"id", "ref-mine"}}).at("direction").at("title"), "Mine");

  const std::string unknown = refused("list_directions", {{"id", "nope"}});
  EXPECT_TRUE(unknown.starts_with("No direction nope. Ids: product-launch, feature-tour, ")) << unknown;
  EXPECT_TRUE(unknown.ends_with(", freestyle, " + Direction::directorFormats().front().id + ", " +
                                Direction::directorFormats()[1].id + ", " + Direction::directorFormats()[2].id + ", " +
                                Direction::directorFormats()[3].id + ", " + Direction::directorFormats()[4].id +
                                ", ref-mine."))
      << unknown;

  // A broken directions file only hides the person's own.
  writeFileAtomically(ReferenceAnalyzer::directionsURL(host.support), "{not json");
  EXPECT_EQ(ok("list_directions", Json::object()).at("directions").size(), 19u);
}

TEST_F(ScriptTools, ProposingChecksItsArgumentsBeforeTouchingTheDraft) {
  struct Case {
    const char* name;
    Json arguments;
    const char* message;
  } cases[] = {
      // A call without it is refused by the dispatch, in the tool's own words.
      {"no markdown", Json::object(), "Pass the script as `markdown`."},
      {"blank", {{"markdown", " \n\t\n"}}, "Pass the script as `markdown`."},
      {"not text", {{"markdown", 3}}, "Pass the script as `markdown`."},
      {"too long", {{"markdown", std::string(300'000, 'a')}}, "The script is too long."},
      {"unknown direction",
       {{"markdown", "## Hook\nHi."}, {"direction", "nope"}},
       "No direction nope. See list_directions."},
  };
  for (const auto& c : cases) EXPECT_EQ(refused("propose_script", c.arguments), c.message) << c.name;
  EXPECT_FALSE(current());

  // 299,999 characters pass; an emoji of several code points is one character.
  std::string longest(299'998, 'a');
  longest += "\U0001F469\u200D\U0001F4BB";
  EXPECT_EQ(ok("propose_script", {{"markdown", longest}}).at("title"), "Untitled");
  EXPECT_EQ(refused("propose_script", {{"markdown", longest + "b"}}), "The script is too long.");
}

TEST_F(ScriptTools, ARevisionKeepsWhatItLeavesOut) {
  ownDirection("ref-mine");
  const Json first = ok("propose_script", {{"markdown", std::string(kLaunch)},
                                           {"brief", "A launch"},
                                           {"direction", "ref-mine"},
                                           {"targetSeconds", 30},
                                           {"aspect", "4:3"},
                                           {"camera", true},
                                           {"assumptions", {"Mac users"}},
                                           {"verbatim", true},
                                           {"sourceText", "Meet Brevanto. Press it once."}});
  EXPECT_EQ(first.at("title"), "Launch");
  // Two seconds of script against a 30 s target is a problem to fix.
  EXPECT_EQ(first.at("note"), "Fix the problems and call propose_script again.");
  const Json report = first.at("report");
  EXPECT_EQ(report.at("wordCount"), 5);
  ASSERT_EQ(report.at("beats").size(), 2u);
  EXPECT_EQ(report.at("beats")[1],
            (Json{{"title", "Demo"}, {"words", 3}, {"seconds", 1.2}, {"cues", {"Click Record"}}}));
  EXPECT_FALSE(report.contains("fills"));
  EXPECT_EQ(current()->aspect, "4:3") << "a shape outside the list is kept as given";

  // The markdown alone: everything else but the title stays.
  const std::string revised = "## Hook\nMeet Brevanto today.\n\n## Demo\nPress it once. [fill: real number of users]\n";
  const Json second = ok("propose_script", {{"markdown", revised}});
  EXPECT_EQ(second.at("title"), "Untitled") << "the title never comes from the draft before";
  EXPECT_FALSE(second.at("report").contains("fills")) << "a verbatim draft has no blanks to fill";
  const ScriptDraft kept = *current();
  EXPECT_EQ(kept.brief, "A launch");
  EXPECT_EQ(kept.directionID, "ref-mine");
  EXPECT_EQ(kept.targetSeconds, 30);
  EXPECT_EQ(kept.cameraOn, true);
  EXPECT_EQ(kept.assumptions, (std::vector<std::string>{"Mac users"}));
  EXPECT_TRUE(kept.verbatim);
  EXPECT_EQ(kept.sourceText, "Meet Brevanto. Press it once.");

  // Dropping the person's words is a problem to fix; verbatim off stores no source text.
  const Json dropped = ok("propose_script", {{"markdown", "## Hook\nMeet it.\n"}});
  EXPECT_EQ(dropped.at("note"), "Fix the problems and call propose_script again.");
  EXPECT_EQ(dropped.at("report").at("problems"),
            Json::array({"It runs about 0.8 s for a 30 s target (-97 %): aim for about 75 spoken words at 150 words a "
                         "minute.",
                         "Verbatim: word 2 (beat \"Hook\") differs after \"meet\" \u2014 the source says \"brevanto "
                         "press it once\", the script says \"it\". Keep the person's words as written; only add "
                         "headings and cues."}));
  ok("propose_script", {{"markdown", "## Hook\nMeet it.\n"}, {"verbatim", false}, {"sourceText", "ignored"}});
  EXPECT_FALSE(current()->sourceText);

  const Json noBeats = ok("propose_script", {{"markdown", "Just words, no beats."}});
  // Text before any beat is notes to the prompter: nothing to read either.
  EXPECT_EQ(noBeats.at("report").at("problems"),
            Json::array({std::string(DraftChecks::kNoBeats),
                         "It runs about 1.6 s for a 30 s target (-95 %): aim for about 75 spoken words at 150 words a "
                         "minute."}));
  EXPECT_EQ(noBeats.at("report").at("wordCount"), 4) << "its words count all the same";
}

TEST_F(ScriptTools, ReadingAndUsingTheDraft) {
  EXPECT_EQ(ok("get_script_draft", Json::object()),
            (Json{{"draft", nullptr}, {"note", "No draft yet. Write one with propose_script."}}));
  EXPECT_EQ(refused("use_script_draft", Json::object()), "No script draft yet. Write one with propose_script.");

  ok("propose_script", {{"markdown", std::string(kLaunch)}, {"verbatim", true}, {"sourceText", "Meet Brevanto."}});
  const Json read = ok("get_script_draft", Json::object());
  EXPECT_EQ(read.at("draft").at("title"), "Launch");
  EXPECT_FALSE(read.at("draft").contains("sourceText"));
  EXPECT_EQ(read.at("report").at("wordCount"), 5);

  const fs::path file = scripts() / "Launch.md";
  const ToolResult used = call("use_script_draft", {{"show", "none"}});
  ASSERT_TRUE(used.ok) << used.text;
  EXPECT_EQ(used.text, fmt::format("On the prompter: \"Launch\" ({}), 2 beats, about 0:02. Press Record when ready.",
                                   file.string()));
  EXPECT_EQ(readFile(file), kLaunch);
  EXPECT_EQ(host.prompterModel.script(), file);
  EXPECT_FALSE(host.prompterModel.isPill()) << "show none leaves the pill away";
  EXPECT_EQ(current()->fileURL, file.string());

  // Used again after the person edited it on the card: the same file, rewritten;
  // "None" is not "none".
  ScriptDraft edited = *current();
  edited.markdown = "# Launch\n\n## Hook\nNew words.\n";
  host.scriptDraftsModel.setCurrent(edited);
  ASSERT_TRUE(call("use_script_draft", {{"show", "None"}}).ok);
  EXPECT_EQ(readFile(file), "# Launch\n\n## Hook\nNew words.\n");
  EXPECT_TRUE(host.prompterModel.isPill());
  // Its file gone, the next use saves a new one and the draft follows it.
  fs::remove(file);
  ASSERT_TRUE(call("use_script_draft", Json::object()).ok);
  EXPECT_TRUE(fs::exists(file));

  // A new draft titled like the saved script is a script of its own: a new file,
  // and the saved one keeps its words.
  const std::string saved = readFile(file);
  ok("propose_script", {{"markdown", "# Launch\n\n## Hook\nAnother script.\n"}});
  EXPECT_FALSE(current()->fileURL);
  ASSERT_TRUE(call("use_script_draft", {{"show", "none"}}).ok);
  EXPECT_EQ(readFile(file), saved);
  EXPECT_EQ(*current()->fileURL, (scripts() / "Launch 2.md").string());
  EXPECT_EQ(readFile(scripts() / "Launch 2.md"), "# Launch\n\n## Hook\nAnother script.\n");

  // A title that would leave the folder stays one file inside it.
  ok("propose_script", {{"markdown", "## Hook\nHi.\n"}, {"title", "../../escape\n/x"}});
  ASSERT_TRUE(call("use_script_draft", Json::object()).ok);
  const fs::path escaped(*current()->fileURL);
  EXPECT_EQ(escaped.parent_path(), scripts());
  EXPECT_EQ(escaped.filename(), "-..-escape--x.md");
}

TEST_F(ScriptTools, ImportingFiles) {
  const auto write = [&](const std::string& name, const std::string& text) {
    fs::create_directories(dir / "in");
    writeFileAtomically(dir / "in" / name, text);
    return (dir / "in" / name).string();
  };
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  } cases[] = {
      {"no path", "", "Pass `path`."},
      {"blank path", "  ", "Pass `path`."},
      {"rtf", write("notes.rtf", "x"), "Only .md and .txt files can be a script (this is .rtf)."},
      {"no extension", write("notes", "x"), "Only .md and .txt files can be a script (this is .)."},
      {"too large", write("big.md", std::string(200'001, 'a')), "The file is 200 KB; scripts can be up to 200 KB."},
      {"not UTF-8", write("bad.txt", "\xff\xfe"), "The file isn't UTF-8 text."},
      {"blank", write("blank.md", "\xEF\xBB\xBF \n\n"), "The file is empty."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refused("import_script_file", c.name == std::string("no path") ? Json::object() : Json{{"path", c.path}}),
              c.message)
        << c.name;

  const Json prose = ok("import_script_file", {{"path", write("notes.TXT", "Some words\n### Step\nmore")}});
  EXPECT_EQ(prose.at("kind"), "source");
  EXPECT_EQ(prose.at("title"), "notes");
  EXPECT_EQ(prose.at("text"), "Some words\n### Step\nmore");
  EXPECT_FALSE(current()) << "prose leaves the draft as it was";

  EXPECT_EQ(ok("import_script_file", {{"path", write("ok.md", std::string(200'000, 'a'))}}).at("kind"), "source");

  const Json script =
      ok("import_script_file", {{"path", write("launch.md", "\xEF\xBB\xBF# Launch\n   ## Hook\nHi.\n")}});
  EXPECT_EQ(script.at("kind"), "script");
  EXPECT_EQ(script.at("title"), "Launch");
  EXPECT_EQ(script.at("note"), "Loaded as written onto the script card. Don't change the spoken words unless asked.");
  ASSERT_TRUE(current());
  EXPECT_TRUE(current()->verbatim);
  EXPECT_EQ(current()->markdown, "# Launch\n   ## Hook\nHi.\n");
  EXPECT_EQ(current()->sourceText, current()->markdown);
  EXPECT_FALSE(current()->fileURL);

  EXPECT_EQ(ok("import_script_file", {{"path", write("indented.md", "  # Not a title\n## Hook\nHi.")}}).at("title"),
            "indented");
  // Not offered to remote callers.
  EXPECT_FALSE(call("import_script_file", {{"path", "/x.md"}}, ToolCallContext::agent("relay", true)).ok);
}

}  // namespace
}  // namespace brevanto
