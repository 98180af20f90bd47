// Every tool the application registers whose parameters name a place on disk (a
// file, a folder, where to save), called by an outside agent with a file of the
// person's already at that place: the file keeps its bytes. A writer writes under
// the next free name instead, and answers with the name it wrote; a tool that
// cannot run here still leaves the file as it was. What a tool writes beside its
// file (subtitles, a cover) is found by a first call into an empty folder, and a
// file of the person's is put at each of those names too before the second.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "director/DirectorModel.h"
#include "foundation/PartialFiles.h"
#include "support/Words.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// The parameters whose values are places on disk.
const std::set<std::string> kPlaceParameters{"path", "save_to", "file", "files", "folder", "out", "images"};

// The tools that render a video or a picture: each is walked in a test of its own,
// for time.
const std::set<std::string> kRenderers{"export_project", "export_gif", "compress_video"};

// What each writer needs besides its place to write to get there ("$video" is a
// movie outside any project), the ending its place takes, and the place it writes
// at: the call must succeed and write a file of its own.
struct Writer {
  Json arguments;
  std::string ending;
  std::string place;
};
const std::map<std::string, Writer>& writers() {
  static const std::map<std::string, Writer> table{
      {"compress_video", {{{"file", "$video"}, {"preset", "tiny720"}, {"loudness", "off"}}, ".mp4", "path"}},
      {"convert_composition",
       {{{"html",
          "<html><body><div class=\"a\">A</div><script src=\"gsap.min.js\"></script>"
          "<script>gsap.to('.a', {x: 10, duration: 1});</script></body></html>"}},
        ".html",
        "save_to"}},
      {"call_sheet", {{{"shoot", "launch"}, {"format", "both"}}, "", "folder"}},
      {"export_fcpxml", {Json::object(), ".fcpxml", "file"}},
      {"export_timeline", {{{"format", "edl"}}, ".edl", "file"}},
      {"export_gif", {{{"from_ms", 0}, {"to_ms", 500}, {"width", 160}, {"fps", 5}}, ".gif", "path"}},
      {"export_project",
       {{{"preset", "tiny720"}, {"loudness", "off"}, {"subtitles", true}, {"cover_at_ms", 500}}, ".mp4", "path"}},
  };
  return table;
}

// The environment's value for the test, the old one back after it.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentValue() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The regular files of a folder, hidden ones too, by name.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) out[entry.path().filename().string()] = readFile(entry.path());
  return out;
}

std::string personsBytes(const std::string& name) { return "The person's own " + name + ", not to be touched.\n"; }

class OutputPathWalk : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // Whatever a tool keeps in the person's folders lands in the test's own.
    const fs::path home = dir / "home";
    fs::create_directories(home);
    environment_.emplace_back(std::make_unique<EnvironmentValue>("HOME", home.string()));
    environment_.emplace_back(std::make_unique<EnvironmentValue>("XDG_DATA_HOME", (home / "data").string()));
    environment_.emplace_back(std::make_unique<EnvironmentValue>("XDG_CONFIG_HOME", (home / "config").string()));
    environment_.emplace_back(std::make_unique<EnvironmentValue>("XDG_CACHE_HOME", (home / "cache").string()));
    host.support = home / "support";
    host.recipeFolder = home / "recipes";
    shoots = std::make_unique<DirectorModel>(home / "Shoots", [](const auto&) { return std::nullopt; });
    host.shootPlans = shoots.get();
  }

  // A shoot with a day and a place, for its call sheet.
  void planShoot() {
    if (fs::exists(Shoot::fileURL("launch", shoots->folder()))) return;
    const auto asPerson = [&](const std::string& tool, const Json& arguments) {
      const ToolResult result = call(tool, arguments, ToolCallContext::person());
      ASSERT_TRUE(result.ok) << tool << ": " << result.text;
    };
    asPerson("plan_shoot", Json{{"format", "yc-launch"}, {"product", "Acme"}, {"write", "none"}, {"shoot", "launch"}});
    Shoot shoot = *Shoot::load(Shoot::fileURL("launch", shoots->folder()));
    asPerson("set_location", Json{{"shoot", "launch"},
                                  {"role", shoot.setupRoles().front()},
                                  {"name", "Pier 7"},
                                  {"latitude", 37.7993},
                                  {"longitude", -122.3977},
                                  {"time_zone", "America/Los_Angeles"},
                                  {"time", "09:00"}});
    Shoot dated = *Shoot::load(Shoot::fileURL("launch", shoots->folder()));
    dated.coach->date = "2026-06-20";
    dated.save(shoots->folder());
  }
  void TearDown() override {
    environment_.clear();
    ToolsTest::TearDown();
  }

  // Every tool callable by its own name, as the declarations' walk finds them.
  std::vector<const AgentTool*> everyTool() {
    std::vector<const AgentTool*> out;
    for (const auto& tool : registry().tools())
      if (tool.actions.empty()) out.push_back(&tool);
    for (const auto& [name, tool] : registry().unlisted()) out.push_back(&tool);
    return out;
  }

  // A three-second take with real media and a transcript, made once and copied for
  // each tool, so that what one tool changes never reaches the next.
  fs::path mediaProject(const std::string& name) {
    const fs::path library = dir / "Videos" / "Brevanto";
    const fs::path made = dir / "made" / "Quarters.brevn";
    if (!fs::exists(made)) {
      fs::create_directories(made);
      makeMovie(made / "screen.mov", quartersSource(160, 90), 90);
      makeSound(made / "mic.mov", 3);
      const Manifest manifest =
          takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 3);
      writeProject(made, manifest, plainEdit(manifest, {seg("s1", 0, 3000)}));
      Transcript transcript;
      transcript.locale = "en-US";
      transcript.words = {word("Four", 200, 600), word("quarters.", 700, 1400)};
      transcript.save(made);
      fs::create_directories(library);
      fs::copy(made / "screen.mov", library / "clip.mov");
    }
    const fs::path project = library / (name + ".brevn");
    fs::copy(made, project, fs::copy_options::recursive);
    return project;
  }

  // One call as an outside agent on this computer, allowed when it asks the person:
  // allowing a call is not choosing to replace a file.
  ToolResult agentCall(const std::string& name, Json arguments) {
    std::optional<ToolResult> out;
    startCall(registry(), name, std::move(arguments), ToolCallContext::agent("walk", false), out);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (!registry().approvals().queue().empty())
            registry().approvals().answer(registry().approvals().queue().front().id, true);
          return out.has_value();
        },
        30000));
    return out.value_or(ToolResult::failure("no result"));
  }

  // The arguments of one call with `place` at the parameter.
  Json argumentsFor(const AgentTool& tool, const ToolParameter& parameter, const fs::path& place,
                    const fs::path& project) {
    Json arguments = Json::object();
    if (const auto it = writers().find(tool.name); it != writers().end()) {
      arguments = it->second.arguments;
      for (auto& [key, value] : arguments.items())
        if (value == "$video") value = (dir / "Videos" / "Brevanto" / "clip.mov").string();
    }
    if (tool.parameter("project")) arguments["project"] = project.string();
    // An agent's word is not the person's choice to replace a file.
    if (tool.parameter("overwrite")) arguments["overwrite"] = true;
    using Type = ToolParameter::Type;
    switch (parameter.type) {
      case Type::StringList:
      case Type::List:
        arguments[parameter.name] = Json::array({place.string()});
        break;
      case Type::Object:
      case Type::Any:
        arguments[parameter.name] = Json{{"input", place.string()}};
        break;
      default:
        arguments[parameter.name] = place.string();
    }
    return arguments;
  }

  // One tool and one of its places: a first call into an empty folder shows what it
  // writes there; the second finds a file of the person's at the place and at each
  // of those names, and must leave every one as it was.
  void walk(const AgentTool& tool, const ToolParameter& parameter) {
    SCOPED_TRACE(tool.name + " `" + parameter.name + "`");
    const std::string label = tool.name + "-" + parameter.name;
    const auto writer = writers().find(tool.name);
    const bool writes = writer != writers().end() && writer->second.place == parameter.name;
    const std::string ending = writes ? writer->second.ending : ".bin";
    const bool folderPlace = parameter.name == "folder";
    const auto place = [&](const fs::path& folder) { return folderPlace ? folder : folder / ("taken" + ending); };

    if (tool.name == "call_sheet") planShoot();
    const fs::path library = dir / "Videos" / "Brevanto";
    const fs::path empty = library / ("empty " + label);
    fs::create_directories(empty);
    const ToolResult first =
        agentCall(tool.name, argumentsFor(tool, parameter, place(empty), mediaProject(label + " 1")));
    std::set<std::string> written;
    for (const auto& [name, bytes] : filesIn(empty)) written.insert(name);
    if (writes) {
      EXPECT_TRUE(first.ok) << first.text;
      // A writer numbers a taken name unless the person asks to replace it: the
      // asking is a parameter the schema shows.
      EXPECT_TRUE(tool.parameter("overwrite")) << "`overwrite` is not declared";
    }

    const fs::path taken = library / ("taken " + label);
    fs::create_directories(taken);
    std::set<std::string> planted = written;
    if (!folderPlace) planted.insert(place(taken).filename().string());
    for (const auto& name : planted) writeFileAtomically(taken / name, personsBytes(name));
    const ToolResult second =
        agentCall(tool.name, argumentsFor(tool, parameter, place(taken), mediaProject(label + " 2")));
    const auto after = filesIn(taken);
    for (const auto& name : planted) {
      const auto it = after.find(name);
      EXPECT_TRUE(it != after.end() && it->second == personsBytes(name)) << name << " was changed: " << second.text;
    }
    for (const auto& [name, bytes] : after)
      EXPECT_EQ(name.find(PartialFile::kInfix), std::string::npos) << "a partial file is left: " << name;
    if (writes) {
      ASSERT_TRUE(second.ok) << second.text;
      EXPECT_GT(after.size(), planted.size()) << "the writer wrote a file of its own: " << second.text;
      ++writersWalked;
    }
    ++walked;
  }

  // Every tool with a place among its parameters, but the renderers: each of them in
  // a test of its own.
  void walkAllBut(const std::set<std::string>& left) {
    for (const AgentTool* tool : everyTool()) {
      if (left.contains(tool->name)) continue;
      for (const auto& p : tool->parameters)
        if (kPlaceParameters.contains(p.name)) walk(*tool, p);
    }
  }

  void walkTool(const std::string& name) {
    const AgentTool* tool = registry().tool(name);
    ASSERT_TRUE(tool) << name;
    bool any = false;
    for (const auto& p : tool->parameters)
      if (kPlaceParameters.contains(p.name)) {
        walk(*tool, p);
        any = true;
      }
    EXPECT_TRUE(any) << name << " names no place";
    EXPECT_EQ(writersWalked, 1) << name << " wrote its file";
  }

  int walked = 0;
  int writersWalked = 0;
  std::unique_ptr<DirectorModel> shoots;

 private:
  std::vector<std::unique_ptr<EnvironmentValue>> environment_;
};

TEST_F(OutputPathWalk, EveryToolThatNamesAPlaceLeavesTheFileAlreadyThereAsItWas) {
  walkAllBut(kRenderers);
  EXPECT_GT(walked, 20) << "the walk found the tools that name places";
  EXPECT_EQ(writersWalked, static_cast<int>(writers().size() - kRenderers.size())) << "every writer wrote";
}

TEST_F(OutputPathWalk, ExportProjectLeavesTheFilesAlreadyThereAsTheyWere) { walkTool("export_project"); }
TEST_F(OutputPathWalk, ExportGifLeavesTheFileAlreadyThereAsItWas) { walkTool("export_gif"); }
TEST_F(OutputPathWalk, CompressVideoLeavesTheFileAlreadyThereAsItWas) { walkTool("compress_video"); }

}  // namespace
}  // namespace brevanto::testing
