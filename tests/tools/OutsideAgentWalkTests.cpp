// Every tool the program registers, called as an outside agent with plausible
// arguments on a copy of the example project, in a home of its own and cut off from
// every network but this computer's own: a call that would publish, spend, open the
// program to the network or change the person's memory, settings, keys, voice or
// files outside the project it was given waits for their yes on a card that names the
// change (refused here, so nothing runs); a call that runs without asking leaves all
// of that as it was. One test a toolset, so that each stays short.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <QCoreApplication>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include "ToolsFixture.h"
#include "assistant/server/RelayClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Sha256.h"
#include "layouts/LayoutStore.h"
#include "support/MediaFiles.h"
#include "tools/RelayTools.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

std::size_t threadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

void writeProcFile(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
}

// This process in a network namespace of its own with only its loopback up: no
// call can reach another machine, whatever address a service's setting holds. Only
// the calling thread moves, and the threads it starts from then on: so before the
// application (and the threads Qt starts for it) is made. The threads a library
// started while loading (the maths library's workers) never open a connection. A
// user namespace, for a caller that is not root, needs the process to be one
// thread. False when no namespace can be made here.
bool cutOffFromTheNetwork() {
  static const bool done = [] {
    if (QCoreApplication::instance()) return false;
    if (::unshare(CLONE_NEWNET) != 0) {
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (threadsOfThisProcess() != 1 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
      writeProcFile("/proc/self/setgroups", "deny");
      writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
      writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &loopback) == 0;
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(s, SIOCSIFFLAGS, &loopback) == 0;
    ::close(s);
    return up;
  }();
  return done;
}

// What of the person's lies outside the project: their files (the program's cache
// and lock files aside), settings, stored keys and memory, what the recogniser was
// taught, and what reached the relay's address.
struct Outside {
  std::map<std::string, std::string> files;  // path in the home: its size and digest
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> keys;
  std::string memory;
  std::size_t learned = 0;
  int relayConnections = 0;
};

// Where the program keeps what it knows of the person (memory, brain, skills, styles,
// recipes, settings): a file added there changes what they have as much as one
// changed. Elsewhere (the library, beside a file of theirs) a new file replaces
// nothing: an export, a new project, a compressed copy.
bool keepsWhatTheProgramKnows(const std::string& file) {
  return file.starts_with(".config/") || file.starts_with(".local/share/") || file.starts_with(".local/state/");
}

// What differs that the person did not say yes to, one line each; empty when nothing.
std::string differences(const Outside& before, const Outside& after) {
  std::string out;
  const auto compare = [&](const char* what, const std::map<std::string, std::string>& a,
                           const std::map<std::string, std::string>& b, bool files) {
    for (const auto& [key, value] : a)
      if (!b.contains(key))
        out += std::string("\n  ") + what + " gone: " + key;
      else if (b.at(key) != value)
        out += std::string("\n  ") + what + " changed: " + key;
    for (const auto& [key, value] : b)
      if (!a.contains(key) && (!files || keepsWhatTheProgramKnows(key)))
        out += std::string("\n  ") + what + " added: " + key;
  };
  compare("file", before.files, after.files, true);
  compare("setting", before.settings, after.settings, false);
  compare("key", before.keys, after.keys, false);
  if (before.memory != after.memory) out += "\n  the memory changed";
  if (before.learned != after.learned) out += "\n  the recogniser was taught a word";
  if (before.relayConnections != after.relayConnections) out += "\n  the relay's address was reached";
  return out;
}

// The keys the program stores, with one of each kind named by a prefix.
const std::vector<std::string>& storedKeyNames() {
  static const std::vector<std::string> names{std::string(secret_keys::agentServerLocalToken),
                                              std::string(secret_keys::agentServerRemoteToken),
                                              std::string(secret_keys::relayKey),
                                              std::string(secret_keys::cloudflareApiToken),
                                              std::string(secret_keys::cloudflareApiTokenAccountId),
                                              std::string(secret_keys::cloudflareOauthAccountId),
                                              std::string(secret_keys::cloudflareWorkersAiToken),
                                              std::string(secret_keys::varnexApiKey),
                                              std::string(secret_keys::elevenLabsApiKey),
                                              std::string(secret_keys::sarvamApiKey),
                                              std::string(secret_keys::runpodApiKey),
                                              std::string(secret_keys::huggingFaceToken),
                                              std::string(secret_keys::civitaiToken),
                                              std::string(secret_keys::klipyApiKey),
                                              std::string(secret_keys::pexelsApiKey),
                                              std::string(secret_keys::lumastoApiKey),
                                              std::string(secret_keys::thumbnailFalKey),
                                              std::string(secret_keys::publishingMetaAppSecret)};
  return names;
}

// The program's tools in a home of their own, called as an outside agent; the
// person says no to every card, each of which is kept.
class OutsideAgentCalls : public ToolsTest {
 protected:
  void SetUp() override {
    if (!cutOffFromTheNetwork()) GTEST_SKIP() << "no network namespace of its own can be made here";
    home = dir / "home";
    for (const auto& [variable, folder] :
         std::vector<std::pair<const char*, fs::path>>{{"HOME", home},
                                                       {"XDG_CONFIG_HOME", home / ".config"},
                                                       {"XDG_DATA_HOME", home / ".local/share"},
                                                       {"XDG_CACHE_HOME", home / ".cache"},
                                                       {"XDG_STATE_HOME", home / ".local/state"}}) {
      fs::create_directories(folder);
      keep(variable);
      ::setenv(variable, folder.c_str(), 1);
    }
    // Keys in memory for the run: no keyring of the person's is reached.
    keep("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ToolsTest::SetUp();
    host.videos = home / "Videos";
    host.roots = {home / "Videos" / "Brevanto"};
    const fs::path support = home / ".local/share/Brevanto";
    fs::create_directories(support);
    host.support = support;
    host.recipeFolder = support / "Recipes";
    host.skills = SkillFolders{support / "skills", std::nullopt};
    memory = std::make_unique<MemoryStore>(MemoryStore::fileURL(support));
    host.memories = memory.get();
    layouts = std::make_unique<LayoutStore>(support);
    host.layouts = layouts.get();
    host.brain = support / "brain.json";

    // Files of the person's, and their relay saved at an address that counts who comes.
    fs::create_directories(home / "Documents");
    writeFileAtomically(home / "Documents" / "notes.txt", "the person's own notes\n");
    writeFileAtomically(home / "Documents" / "look.cube",
                        "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=1", "-f", "lavfi", "-i", "sine=f=440:d=1", "-shortest",
            "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", (home / "Documents" / "clip.mp4").string()});
    ASSERT_TRUE(relay.listen(QHostAddress::LocalHost));
    QObject::connect(&relay, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = relay.nextPendingConnection()) {
        ++relayConnections;
        socket->close();
      }
    });
    settings = Settings::standard();
    relayAddress = "http://127.0.0.1:" + std::to_string(relay.serverPort()) + "/";
    settings->set(RelayClient::kURLKey, QString::fromStdString(relayAddress));
    settings->set(RelayClient::kMediaKey, true);

    project = libraryProject();
  }

  void TearDown() override {
    ToolsTest::TearDown();
    for (const auto& [variable, value] : environment)
      if (value)
        ::setenv(variable.c_str(), value->c_str(), 1);
      else
        ::unsetenv(variable.c_str());
  }
  void keep(const char* variable) {
    const char* value = std::getenv(variable);
    environment.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
  }

  // A copy of the example project in the person's library.
  fs::path libraryProject() {
    const fs::path folder = home / "Videos" / "Brevanto" / "Demo.brevn";
    fs::create_directories(folder.parent_path());
    fs::copy(kDemoProject, folder, fs::copy_options::recursive);
    return folder;
  }

  ToolRegistry& walkRegistry() {
    if (registry_) return *registry_;
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    e.families["publishingTools"] = [](ToolRegistry&) { return publishingTools({}); };
    // The relay tools as the program makes them, without a relay client running.
    e.families["relayTools"] = [this](ToolRegistry&) {
      RelayTools relayServices;
      relayServices.client = [] { return nullptr; };
      relayServices.settings = settings.get();
      relayServices.secrets = &SecretStore::shared();
      return relayTools(std::move(relayServices));
    };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    e.recipeStatus = [this](Json, ToolCallContext) { return recordingRecipeStatus(host); };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    // The person says no to every card, each of which is kept.
    QObject::connect(&registry_->approvals(), &AgentApprovals::queueChanged, [this] {
      for (const auto& request : registry_->approvals().queue()) {
        if (std::ranges::any_of(cards, [&](const AgentApprovals::Request& r) { return r.id == request.id; })) continue;
        cards.push_back(request);
        // Answered from the event loop: the request is still being asked now.
        QMetaObject::invokeMethod(
            &registry_->approvals(), [this, id = request.id] { registry_->approvals().answer(id, false); },
            Qt::QueuedConnection);
      }
    });
    return *registry_;
  }

  Outside outside() {
    Outside now;
    const fs::path cache = home / ".cache";
    for (auto it = fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& path = it->path();
      if (path == cache || path == project) {
        it.disable_recursion_pending();
        continue;
      }
      std::error_code ec;
      if (!it->is_regular_file(ec) || path.extension() == ".lock") continue;
      const std::string relative = fs::relative(path, home).string();
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      now.files[relative] = std::to_string(bytes.size()) + " " + sha256Hex(sha256(bytes));
    }
    // The settings as every reader in this process sees them, saved or not yet.
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, "Brevanto", "Brevanto");
    for (const QString& key : stored.allKeys())
      now.settings[key.toStdString()] =
          stored.value(key).toString().toStdString() + " (" + std::to_string(stored.value(key).typeId()) + ")";
    for (const auto& key : storedKeyNames())
      if (const auto value = SecretStore::shared().string(key)) now.keys[key] = sha256Hex(sha256(*value));
    now.memory = memory->memory().toJson().dump();
    now.learned = host.learned.size();
    now.relayConnections = relayConnections;
    return now;
  }

  fs::path home;
  fs::path project;
  std::unique_ptr<MemoryStore> memory;
  std::unique_ptr<LayoutStore> layouts;
  std::unique_ptr<Settings> settings;
  QTcpServer relay;
  std::string relayAddress;
  int relayConnections = 0;
  std::vector<AgentApprovals::Request> cards;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;  // as it was before
};

class OutsideAgentWalk : public OutsideAgentCalls, public ::testing::WithParamInterface<std::string_view> {};

// A value of the parameter's kind that a caller could mean.
Json plausibleValue(const ToolParameter& p, const fs::path& home) {
  if (!p.byDefault.is_null()) return p.byDefault;
  const std::string& n = p.name;
  const auto named = [&](std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return n == w || n.ends_with("_" + std::string(w)); });
  };
  switch (p.type) {
    case ToolParameter::Type::String:
      if (!p.values.empty()) return p.values.front();
      if (named({"path", "file", "image", "video", "audio", "source", "folder"}))
        return (home / "Documents" / "notes.txt").string();
      if (named({"url", "link", "address"})) return "http://127.0.0.1:9/page";
      if (named({"language"})) return "en";
      if (named({"id", "key"})) return "x1";
      return "Brevanto";
    case ToolParameter::Type::Integer:
    case ToolParameter::Type::Number:
      return p.minimum ? Json(std::max(*p.minimum, 0.0)) : Json(1);
    case ToolParameter::Type::Boolean:
      return false;
    case ToolParameter::Type::StringList:
      return Json::array({p.values.empty() ? std::string("Brevanto") : p.values.front()});
    case ToolParameter::Type::IntegerList:
    case ToolParameter::Type::NumberList:
      return Json::array({0});
    case ToolParameter::Type::List:
      return Json::array();
    case ToolParameter::Type::Object:
    case ToolParameter::Type::Any:
      return Json::object();
  }
  return nullptr;
}

// Arguments for tools that do little with just their required ones: what a caller
// would pass to have them act, with the person's files in HOME/Documents.
Json overrides(std::string_view tool, const fs::path& home) {
  const std::string documents = (home / "Documents").string();
  const std::string clip = documents + "/clip.mp4";
  static const std::map<std::string, Json, std::less<>> table{
      {"remote_access", {{"action", "connect"}}},
      {"remember", {{"word", "Brevanto"}, {"heard_as", "the"}}},
      {"forget", {{"word", "Zorbit"}}},
      {"rename_project", {{"name", "Demo"}}},
      {"look_set", {{"bubble", {{"size", "large"}}}}},
      {"transcribe", {{"wait", false}}},
      {"decision_model", {{"provider", "teyo"}, {"teyo_endpoint", "http://127.0.0.1:9/v1/firstkeel"}}},
      {"set_brand", {{"primary", "#112233"}, {"name", "Brevanto"}}},
      {"save_insights", {{"insights", {"Short takes work."}}}},
      {"run_brain", {{"runtime", "builtin"}}},
      {"save_recipe", {{"name", "Walk"}, {"steps", {{{"tool", "clean_up"}, {"arguments", Json::object()}}}}}},
      {"prompter_load", {{"markdown", "# Walk\n\n## Hello\nHello there."}}},
      {"propose_script", {{"markdown", "# Walk\n\n## Hello\nHello there, this is a walk."}}},
      {"set_audio_lead", {{"lead_ms", 200}}},
      {"set_background", {{"color", "#223344"}}},
      {"zoom_motion_blur", {{"on", true}}},
  };
  Json out = Json::object();
  if (const auto it = table.find(tool); it != table.end()) out = it->second;
  // The person's files, given by path.
  static const std::map<std::string, std::vector<std::string>, std::less<>> files{
      {"relay_media", {"path"}},    {"set_drone_lut", {"file"}},    {"read_source", {"file"}},
      {"compress_video", {"file"}}, {"measure_loudness", {"file"}}, {"analyze_reference", {"file"}},
      {"add_music", {"file"}},      {"add_media", {"file"}},        {"import_script_file", {"path"}},
      {"prompter_load", {"path"}},  {"choose_thumbnail", {"file"}}, {"add_dataset", {"file"}},
  };
  if (const auto it = files.find(tool); it != files.end())
    for (const auto& key : it->second)
      out[key] = tool == "set_drone_lut"        ? documents + "/look.cube"
                 : tool == "import_script_file" ? documents + "/notes.txt"
                                                : clip;
  static const std::map<std::string, std::string, std::less<>> lists{
      {"import_video", "files"}, {"import_drone_clips", "files"}, {"teach_style", "examples"}};
  if (const auto it = lists.find(tool); it != lists.end()) out[it->second] = Json::array({clip});
  return out;
}

TEST_P(OutsideAgentWalk, NoToolChangesWhatIsThePersonsWithoutAskingThem) {
  ToolRegistry& registry = walkRegistry();
  std::vector<const AgentTool*> tools;
  for (const auto& tool : registry.tools())
    if (tool.toolset == GetParam() && tool.actions.empty()) tools.push_back(&tool);
  for (const auto& [name, tool] : registry.unlisted())
    if (tool.toolset == GetParam()) tools.push_back(&tool);
  ASSERT_FALSE(tools.empty());
  const auto agent = ToolCallContext::agent("walk", false);
  for (const AgentTool* tool : tools) {
    SCOPED_TRACE(tool->name);
    Json arguments = Json::object();
    if (tool->parameter("project")) arguments["project"] = project.string();
    for (const auto& p : tool->parameters)
      if (p.required && !arguments.contains(p.name)) arguments[p.name] = plausibleValue(p, home);
    arguments.update(overrides(tool->name, home));

    const Outside before = outside();
    const std::size_t asked = cards.size();
    const ToolResult result = callTool(registry, tool->name, arguments, agent);
    const Outside after = outside();
    if (cards.size() > asked) {
      EXPECT_FALSE(result.ok) << "it ran though the person said no";
      EXPECT_FALSE(cards.back().detail.empty());
      if (const auto line = tool->consent.asks(arguments)) {
        EXPECT_TRUE(cards.back().detail.starts_with(*line)) << cards.back().detail;
      }
    }
    const std::string changed = differences(before, after);
    EXPECT_EQ(changed, "") << tool->name << " changed what is the person's without a card:" << changed
                           << "\n  it answered: " << result.text.substr(0, 300);
    if (!fs::is_directory(project)) project = libraryProject();
  }
}

// What the person reads on the card: what the call changes and where; a call that
// changes none of it (or fails before anything) shows none and runs.
TEST_F(OutsideAgentCalls, TheCardSaysWhatWouldChangeAndWhere) {
  ToolRegistry& registry = walkRegistry();
  const std::string file = (home / "Documents" / "notes.txt").string();
  struct Case {
    const char* tool;
    Json arguments;
    std::optional<std::string> card;
  };
  const std::vector<Case> cases{
      {"relay_media",
       {{"path", file}},
       "Puts " + file + " from this computer on your relay at " + relayAddress +
           ", where anyone with its link can fetch it for 24 hours."},
      {"relay_media",
       {{"action", "link"}, {"key", "ab12-talk.mp4"}, {"hours", 0}},
       "Makes a link to ab12-talk.mp4 on your relay at " + relayAddress +
           " that anyone who has it can open for 0.1 hours."},
      {"relay_media",
       {{"action", "delete"}, {"key", "ab12-talk.mp4"}},
       "Deletes ab12-talk.mp4 from the media on your relay at " + relayAddress + "."},
      {"relay_media", Json::object(), std::nullopt},
      {"remote_access",
       {{"action", "connect"}},
       "Turns on reach from the internet through your relay at " + relayAddress +
           ": cloud agents given its address can use Brevanto from anywhere."},
      {"remote_access", {{"action", "status"}}, std::nullopt},
      {"remember",
       {{"word", "Brevanto"}, {"heard_as", "the"}},
       "Teaches your vocabulary \u201CBrevanto\u201D: every later transcript writes it where the recognizer hears "
       "\u201Cthe\u201D."},
      {"remember",
       {{"note", "Intro says hi"}},
       "Adds a note to what Brevanto remembers about you, which the assistant and agents are told: \u201CIntro says "
       "hi\u201D."},
      {"memory",
       {{"action", "remember"}, {"word", "Zorbit"}},
       "Adds \u201CZorbit\u201D to your vocabulary, which every later transcript listens for."},
      {"memory", {{"action", "get"}}, std::nullopt},
      {"transcribe",
       {{"project", project.string()}, {"engine", "sarvam"}, {"wait", false}},
       "Sends the recording's sound to Sarvam's cloud to be transcribed, with your Sarvam key: it costs you."},
      {"look_set",
       {{"canvas", {{"padding", 0.1}}}},
       "Changes the look every new recording starts with, in your settings: the canvas."},
      {"decision_model", Json::object(), std::nullopt},
  };
  const auto agent = ToolCallContext::agent("walk", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    const std::size_t asked = cards.size();
    callTool(registry, c.tool, c.arguments, agent);
    if (!c.card) {
      EXPECT_EQ(cards.size(), asked) << "asked though nothing would change";
      continue;
    }
    ASSERT_EQ(cards.size(), asked + 1);
    EXPECT_EQ(cards.back().detail.substr(0, cards.back().detail.find("\n\n")), *c.card) << cards.back().detail;
    EXPECT_NE(cards.back().detail.find("\n\n"), std::string::npos) << "the arguments follow";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryToolset, OutsideAgentWalk, ::testing::ValuesIn(ToolRegistry::kToolsets),
                         [](const ::testing::TestParamInfo<std::string_view>& toolset) {
                           return std::string(toolset.param);
                         });

}  // namespace
}  // namespace brevanto::testing
