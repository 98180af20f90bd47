// The person's own flows: the record and its checks, the import errors' sentences,
// the store on disk (ids that can't leave its folder), shared packages and the
// catalogue flows they become.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QSignalSpy>

#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "generate/FlowCatalogStore.h"
#include "generate/ImportError.h"
#include "generate/UserFlowStore.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Builds the smallest flow the tests need: one SaveImage node without inputs. It passes
// validate(), so a test that adds packs or models knows that any complaint comes from those.
ComfyFlow plainFlow(const std::string& id, const std::string& title = "Mine") {
  ComfyFlow f;
  f.id = id;
  f.title = title;
  f.symbol = "wand";
  f.licence = {"MIT", false, std::nullopt};
  f.output = ComfyFlow::Output::image;
  f.graph = ApiGraph{{"1", Json{{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  return f;
}

// Packs, models, issues and both confirmations stay at their defaults, and the date is fixed, so
// two records made with the same arguments compare equal. The store and package tests lean on
// that.
UserFlow userFlow(const std::string& id, double createdAt = 100) {
  UserFlow u;
  u.flow = plainFlow(id);
  u.createdAt = createdAt;
  return u;
}

const std::string kRepo = "https://github.com/owner/pack";

// The size comes last, so a model with a size but no folder or link has to pass std::nullopt
// twice, as "sized" does below.
ModelFile model(std::string name, std::optional<std::string> folder = std::nullopt,
                std::optional<std::string> url = std::nullopt, std::optional<std::int64_t> size = std::nullopt) {
  ModelFile m;
  m.name = std::move(name);
  m.folder = std::move(folder);
  m.url = std::move(url);
  m.sizeBytes = size;
  return m;
}

void writeFile(const std::filesystem::path& path, const std::string& text) { writeFileAtomically(path, text); }

// Letters are lower-cased, accented and non-Latin letters and digits stay, and a run of anything
// else becomes one hyphen, dropped at either end. A title that leaves nothing gives "flow". The
// cut to 40 characters comes after the trimming: 39 b's and " c" make 41 characters, and the cut
// takes the "c" but leaves the hyphen at the end.
TEST(UserFlowRecord, IdsFromTitles) {
  const std::string longTitle(45, 'a');
  for (const auto& [title, id] : std::vector<std::pair<std::string, std::string>>{
           {"My  Flow!!", "yours-my-flow"},
           {"?!…", "yours-flow"},
           {"", "yours-flow"},
           {"\u00DCber Caf\u00E9 2", "yours-\u00FCber-caf\u00E9-2"},
           {"\u6F22\u5B57 \u0669\u0661", "yours-\u6F22\u5B57-\u0669\u0661"},
           {longTitle, "yours-" + std::string(40, 'a')},
           {std::string(39, 'b') + " c", "yours-" + std::string(39, 'b') + "-"},
           {"../../Documents", "yours-documents"}})
    EXPECT_EQ(UserFlow::slugID(title), id) << title;
}

// The flag passed to summary() decides whether the title is shown. With no field set at all the
// line falls back to "Your own workflow", and a commit is shortened to its first eight characters.
TEST(UserFlowRecord, CreditLines) {
  UserFlow::Credit c;
  EXPECT_EQ(c.summary(true), "Your own workflow");
  c.licence = "MIT";
  EXPECT_EQ(c.summary(true), "(MIT)");
  // Starting from an empty credit drops the licence set above; otherwise "(MIT)" would also turn
  // up in the lines that follow.
  c = {};
  c.author = "Ann";
  c.commit = "0123456789abcdef";
  EXPECT_EQ(c.summary(false), "by Ann @01234567");
  c.title = "Portrait";
  c.url = "https://github.com/ann/flows";
  c.via = "templates";
  EXPECT_EQ(c.summary(false), "by Ann https://github.com/ann/flows @01234567") << "the title only when asked";
  EXPECT_EQ(c.summary(true), "Portrait by Ann https://github.com/ann/flows @01234567");
  c = {};
  c.author = "";
  EXPECT_EQ(c.summary(true), "by ") << "an empty text counts as present";
}

TEST(UserFlowRecord, CommitHashesAndModelPaths) {
  // A hash is 7 to 40 lower-case hexadecimal digits. The cases sit on both edges: 6 and 41
  // characters fail, 7 and 40 pass, and a "g" or a capital fails at a length that is otherwise
  // fine.
  for (const auto& [text, hash] : std::vector<std::pair<std::string, bool>>{{"abc1234", true},
                                                                            {"ABC1234", false},
                                                                            {"abc123", false},
                                                                            {std::string(40, 'f'), true},
                                                                            {std::string(41, 'f'), false},
                                                                            {"abc123g", false}})
    EXPECT_EQ(UserFlow::isCommitHash(text), hash) << text;
  // A path must be relative, not empty and at most 255 long. Both slashes count as separators when
  // looking for a ".." part, so "a\..\b" fails just as "a/../b" does, while a backslash, a space
  // or a leading "./" is fine. Control characters and invisible ones such as U+200B are refused.
  for (const auto& [path, safe] : std::vector<std::pair<std::string, bool>>{{"sdxl/model.safetensors", true},
                                                                            {"./model.safetensors", true},
                                                                            {"a\\b c \u00E9.ckpt", true},
                                                                            {"", false},
                                                                            {"/etc/passwd", false},
                                                                            {"a/../b", false},
                                                                            {"a\\..\\b", false},
                                                                            {"a//..//b", false},
                                                                            {"a\tb", false},
                                                                            {"a\u200Bb", false},
                                                                            {"a\x7F", false},
                                                                            {std::string(255, 'm'), true},
                                                                            {std::string(256, 'm'), false}})
    EXPECT_EQ(UserFlow::isSafeModelPath(path), safe) << path;
}

TEST(UserFlowRecord, PacksModelsAndHostsAreChecked) {
  UserFlow u = userFlow("yours-a");
  // Filled in by position: the second value is the repo, the third the commit, the fifth the node
  // classes. The commit is empty here and the record still passes, so a missing commit is accepted
  // where a malformed one is not.
  u.packs = {{std::nullopt, kRepo, std::nullopt, std::nullopt, {"Node"}, std::nullopt}};
  u.models = {model("ok/model.safetensors", "checkpoints", "https://huggingface.co/o/r/resolve/main/m", 10)};
  EXPECT_TRUE(u.validate().empty());
  // Each address breaks one rule: a trailing slash, a space in the owner, ".." as the owner, http
  // instead of https, and a path that goes on after the repo. The whole list is compared, so each
  // pack must be reported exactly once.
  for (const std::string& repo :
       std::vector<std::string>{kRepo + "/", "https://github.com/own er/pack", "https://github.com/../pack",
                                "http://github.com/owner/pack", "https://github.com/owner/pack/tree"}) {
    u.packs[0].repo = repo;
    EXPECT_EQ(u.validate(),
              std::vector<std::string>{"Pack \"" + repo + "\" isn't a pinned https://github.com/owner/repo."})
        << repo;
  }
  u.packs[0].repo = kRepo;
  // Seven hexadecimal digits, but upper case, so isCommitHash() refuses it.
  u.packs[0].commit = "ABCDEF1";
  EXPECT_EQ(u.validate().size(), 1u) << "a bad commit counts as unpinned";
  u.packs[0].commit = "abcdef1";
  // The quote and the line break in the name have to come out escaped in the message, which keeps
  // the sentence on one line. The next model has a good name and a bad folder, showing that the
  // folder is checked by itself.
  u.models.push_back(model("bad\"\n/../x"));
  u.models.push_back(model("fine", "../up"));
  EXPECT_EQ(u.validate(),
            (std::vector<std::string>{"Model file \"bad\\\"\\n/../x\" has a name or folder the pod won't accept.",
                                      "Model file \"fine\" has a name or folder the pod won't accept."}));
  u.models.push_back(model("sized", std::nullopt, std::nullopt, 5));
  // Only known sizes add up: 10 from the first model and 5 from "sized" give 15, and the two
  // models without a size count as nothing.
  EXPECT_EQ(u.modelBytes(), 15);

  // Hosts are compared without regard to case, so this spelling matches "huggingface.co". An
  // allowed host is still returned as offending when the link uses http, text that has no host is
  // returned whole, and std::nullopt means the link may be used.
  const std::vector<std::string> allowed = {"HuggingFace.co", "github.com"};
  EXPECT_EQ(UserFlow::offendingHost("http://huggingface.co/x", allowed), "huggingface.co");
  EXPECT_EQ(UserFlow::offendingHost("HTTPS://HUGGINGFACE.CO/x", allowed), std::nullopt);
  EXPECT_EQ(UserFlow::offendingHost("not a link", allowed), "not a link");
  EXPECT_EQ(UserFlow::offendingHost("https://cdn.example.com/m", allowed), "cdn.example.com");
  // The model without a link adds nothing to the list. github.com is listed although it is
  // allowed, because its link is http, and the pack's repo goes through the same check as the
  // model links.
  u.models = {model("a", "f", "https://elsewhere.example/a"), model("b"), model("c", "f", "http://github.com/c")};
  u.packs = {{std::nullopt, "https://gitlab.com/o/p", std::nullopt, std::nullopt, {}, std::nullopt}};
  EXPECT_EQ(u.disallowedHosts(allowed), (std::vector<std::string>{"elsewhere.example", "github.com", "gitlab.com"}));
}

TEST(UserFlowRecord, JsonFormNeedsEveryKey) {
  UserFlow u = userFlow("yours-a", 1234.5);
  u.credit.author = "Ann";
  u.packs = {{"reg", kRepo, "abcdef1", "1.0", {"Node"}, "GPL"}};
  // The size is 2^53 + 1, the first whole number a double can't hold. If it passed through a
  // double on the way, it would come back as 9007199254740992.
  u.models = {{"m.safetensors", "loras", "https://huggingface.co/m", 9007199254740993LL, "MIT", "hub", true}};
  u.unresolved = {"Mystery"};
  u.issues = {"Something."};
  u.originalFormat = "ui";
  const Json j = u.toJson();
  EXPECT_EQ(UserFlow::fromJson(j), u);
  EXPECT_EQ(j["models"][0]["sizeBytes"].get<std::int64_t>(), 9007199254740993LL) << "sizes stay exact";
  EXPECT_FALSE(j["credit"].contains("title")) << "absent values are left out";
  // A missing key has to throw rather than fall back to a default, even for lists that could be
  // empty. The store counts on this to skip incomplete records.
  for (const char* key : {"flow", "models", "packs", "credit", "unresolved", "issues", "packsConfirmed",
                          "modelsConfirmed", "createdAt", "originalFormat"}) {
    Json without = j;
    without.erase(key);
    EXPECT_THROW(UserFlow::fromJson(without), DecodingError) << key;
  }
  Json wrong = j;
  // The number 1 doesn't pass for true; the type has to be a boolean.
  wrong["packsConfirmed"] = 1;
  EXPECT_THROW(UserFlow::fromJson(wrong), DecodingError);
  wrong = j;
  // The rule reaches into nested records too: a pack without its classes makes the whole flow
  // unreadable.
  wrong["packs"][0].erase("classes");
  EXPECT_THROW(UserFlow::fromJson(wrong), DecodingError);
  wrong = j;
  // An unknown key is no error, so a record with additional fields still reads as the same flow.
  wrong["extra"] = "ignored";
  EXPECT_EQ(UserFlow::fromJson(wrong), u);
}

TEST(ImportErrors, SentencesAndEquality) {
  EXPECT_EQ(ImportError::fetchFailed("HTTP 404").message(), "Couldn't fetch the workflow: HTTP 404.");
  EXPECT_EQ(ImportError::badURL("not a link").message(), "That link can't be used: not a link.");
  EXPECT_EQ(ImportError::hostNotAllowed("evil.example").message(),
            "Brevanto fetches workflows only from GitHub, Hugging Face, comfy.org and Civitai (not evil.example).");
  EXPECT_EQ(ImportError::notJSON().message(), "That isn't JSON.");
  EXPECT_EQ(ImportError::notWorkflow().message(),
            "That JSON isn't a ComfyUI workflow (neither the UI format with nodes and links nor the API format).");
  EXPECT_EQ(ImportError::noEmbeddedWorkflow().message(),
            "No ComfyUI workflow is stored in that file. ComfyUI keeps it in the PNG, WebP or video it saves, unless "
            "the metadata was stripped.");
  EXPECT_EQ(ImportError::tooLarge().message(), "That file is too large to be a workflow (over 20 MB).");
  EXPECT_EQ(ImportError::fetchFailed("HTTP 404"), ImportError::fetchFailed("HTTP 404"));
  EXPECT_NE(ImportError::fetchFailed("HTTP 404"), ImportError::fetchFailed("HTTP 500"));
  // Equality takes in both the kind and the detail: the same text under another kind is a
  // different error.
  EXPECT_NE(ImportError::fetchFailed("HTTP 404"), ImportError::badURL("HTTP 404"));
  EXPECT_EQ(ImportError::tooLarge(), ImportError::tooLarge());
  EXPECT_NE(ImportError::tooLarge(), ImportError::notJSON());
}

TEST(OutsideJson, DocumentsAreObjectsOrArraysAndNestingIsCapped) {
  EXPECT_TRUE(tryParseJsonDocument("{}"));
  EXPECT_TRUE(tryParseJsonDocument("[1]"));
  // The first four are valid JSON but single values, which don't count as documents. The last two
  // are broken or empty text.
  for (const char* text : {"3", "\"text\"", "true", "null", "{", ""}) EXPECT_FALSE(tryParseJsonDocument(text)) << text;
  JsonFailure failure;
  // The brackets balance, so this is valid JSON and only its depth of 600 can be the reason for
  // refusing it. The tooDeep mark tells that apart from a syntax error.
  EXPECT_FALSE(tryParseJsonDocument(std::string(600, '[') + std::string(600, ']'), &failure));
  EXPECT_TRUE(failure.tooDeep);
  // The seed is 2^64 - 1, which fits only an unsigned 64-bit integer, and the other number is 2^53
  // + 1. A parser that fell back to a signed integer or a double would change one or both.
  const auto seed = tryParseJsonDocument(R"({"seed": 18446744073709551615, "big": 9007199254740993})");
  ASSERT_TRUE(seed);
  EXPECT_TRUE(seed->at("seed").is_number_unsigned());
  EXPECT_EQ(seed->at("seed").dump(), "18446744073709551615") << "large integers stay exact";
  EXPECT_EQ(seed->at("big").dump(), "9007199254740993");
}

TEST(UserFlowStore, SavesListsNewestFirstAndDeletes) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  // None of these nested folders exists yet, so the store has to list nothing at first and create
  // the whole path on the first save.
  const auto folder = dir / "support" / "Brevanto" / "Flows" / "Yours";
  UserFlowStore store(folder);
  EXPECT_TRUE(store.flows().empty()) << "a folder that doesn't exist yet";
  QSignalSpy changed(&store, &UserFlowStore::flowsChanged);
  // The dates 10, 30, 20 are saved out of order on purpose: the running store puts the last saved
  // flow first, while a store that loads the folder sorts by date, and only such an order tells
  // the two apart.
  store.save(userFlow("yours-old", 10), std::string("{\"nodes\": []}"));
  store.save(userFlow("yours-new", 30));
  store.save(userFlow("yours-mid", 20));
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(store.flows().front().flow.id, "yours-mid") << "a saved flow comes first whatever its date";
  EXPECT_EQ(readFile(folder / "yours-old" / "original.json"), "{\"nodes\": []}");
  const Json written = parseJson(readFile(folder / "yours-old" / "flow.json"));
  EXPECT_EQ(UserFlow::fromJson(written), userFlow("yours-old", 10));

  // Saving again without an original keeps the earlier one.
  UserFlow renamed = userFlow("yours-old", 10);
  // The id is unchanged, so this save replaces the entry and moves it to the front; the count
  // stays at three.
  renamed.flow.title = "Renamed";
  store.save(renamed);
  EXPECT_EQ(store.flows().front().flow.title, "Renamed");
  EXPECT_EQ(store.flows().size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(folder / "yours-old" / "original.json"));

  // A second store has only the disk to go by. It sorts by createdAt, newest first, so "yours-old"
  // is last again although it was saved most recently.
  UserFlowStore again(folder);
  std::vector<std::string> ids;
  for (const UserFlow& f : again.flows()) ids.push_back(f.flow.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"yours-new", "yours-mid", "yours-old"}));
  EXPECT_EQ(again.flow("yours-mid")->createdAt, 20);
  // Ids are matched with their case, whatever the file system under the folder does.
  EXPECT_FALSE(again.flow("YOURS-MID"));

  // The flow's whole folder goes, and with it anything kept beside flow.json.
  again.deleteFlow("yours-mid");
  EXPECT_FALSE(std::filesystem::exists(folder / "yours-mid"));
  EXPECT_EQ(again.flows().size(), 2u);
  // Written as try and catch so that the sentence can be checked as well as the type; ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    again.deleteFlow("yours-mid");
    ADD_FAILURE() << "deleted twice";
  } catch (const ImportError& e) {
    EXPECT_EQ(e.message(), "That link can't be used: no flow yours-mid in Yours.");
  }
}

TEST(UserFlowStore, IdsNeverReachOutsideItsFolder) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto folder = dir / "Yours";
  // This folder stands beside the store, exactly where the id "yours-/../../Documents" would lead:
  // the two ".." steps undo "yours-" and "Yours". Its file has to survive the whole test.
  const auto precious = dir / "Documents";
  std::filesystem::create_directories(precious);
  writeFile(precious / "keep.txt", "mine");
  // Writes a record straight to disk, past save(), so a folder's name and the id inside it can
  // disagree.
  const auto plant = [&](const std::string& folderName, const Json& record) {
    std::filesystem::create_directories(folder / folderName);
    writeFile(folder / folderName / "flow.json", record.dump());
  };
  // A record whose id would lead out of the store, in a folder of a good name.
  plant("yours-planted", userFlow("yours-/../../Documents").toJson());
  plant("yours-other", userFlow("yours-elsewhere").toJson());  // differs from its folder
  plant("plain", userFlow("plain").toJson());                  // no prefix
  plant("yours-ok", userFlow("yours-ok").toJson());
  std::filesystem::create_directories(folder / "yours-missing-key");
  // Valid JSON that lacks one required key, so fromJson() throws. The store has to skip this
  // folder and still list the good one.
  Json noIssues = userFlow("yours-missing-key").toJson();
  noIssues.erase("issues");
  writeFile(folder / "yours-missing-key" / "flow.json", noIssues.dump());
  std::filesystem::create_directories(folder / "yours-fifo");
  // Opening a FIFO for reading blocks until something opens it for writing. A store that opened
  // whatever is called flow.json would hang here, so it must look at the kind of file first.
  ASSERT_EQ(mkfifo((folder / "yours-fifo" / "flow.json").c_str(), 0600), 0);
  writeFile(folder / "stray.json", "{}");

  UserFlowStore store(folder);
  ASSERT_EQ(store.flows().size(), 1u);
  EXPECT_EQ(store.flows()[0].flow.id, "yours-ok");
  // "yours-planted" has a good name and a folder on disk, but its record was refused, so it can't
  // be deleted either. The last id has ten characters with a zero byte after "yours-ok"; taken as
  // a C string it would end there and delete the one good flow.
  for (const std::string& id :
       std::vector<std::string>{"yours-/../../Documents", "../Documents", "plain", "yours-..", "yours-a\\b", "yours-\n",
                                "yours-planted", std::string("yours-ok\0x", 10)})
    EXPECT_THROW(store.deleteFlow(id), ImportError) << id;
  EXPECT_EQ(readFile(precious / "keep.txt"), "mine");
  EXPECT_TRUE(std::filesystem::exists(folder / "plain")) << "a folder without the prefix is never deleted";
  // A good prefix doesn't help an id that climbs out of the folder, and an id without the prefix
  // is refused too. The list is the same afterwards.
  EXPECT_THROW(store.save(userFlow("yours-../../Documents")), Error);
  EXPECT_THROW(store.save(userFlow("mine")), Error);
  EXPECT_EQ(store.flows().size(), 1u);
}

TEST(UserFlowStore, FreshIdsAvoidStoredAndGivenOnes) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  UserFlowStore store(dir / "Yours");
  EXPECT_EQ(store.uniqueID("My Flow"), "yours-my-flow");
  store.save(userFlow("yours-my-flow"));
  // The plain id is stored and "-2" is among the given ones, so the numbering, which starts at 2,
  // goes on to 3.
  EXPECT_EQ(store.uniqueID("My Flow", {"yours-my-flow-2"}), "yours-my-flow-3");
  // The ids given to the call above aren't remembered, and asking for an id doesn't reserve it.
  // Two callers can therefore draw the same one, which is what saveNew() settles.
  EXPECT_EQ(store.uniqueID("My Flow"), "yours-my-flow-2");
}

// `brevanto flows import` and the running program each hold a store of one folder:
// a flow one imports is listed by the other without a restart, and a new flow whose
// id the other took meanwhile gets the next one instead of writing over it.
TEST(UserFlowStore, TwoStoresOfOneFolderSeeAndKeepEachOthersFlows) {
  // The wait further down runs an event loop, and that needs a Qt application.
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto folder = dir / "Yours";
  // Both stores are opened while the folder has no flows, so neither can know of a later flow from
  // its own start.
  UserFlowStore program(folder);
  UserFlowStore command(folder);
  QSignalSpy changed(&program, &UserFlowStore::flowsChanged);

  command.save(userFlow("yours-imported"));
  // No event loop has run since the other store saved, so flows() itself has to notice the change
  // in the folder.
  ASSERT_EQ(program.flows().size(), 1u) << "listed when next asked for";
  EXPECT_EQ(program.flows()[0].flow.id, "yours-imported");
  // wait() counts only signals that arrive after it is called, so the notice has to come through
  // the event loop, here within five seconds.
  EXPECT_TRUE(changed.wait(5000)) << "and told";

  // Both drew "yours-mine" while it was free; the second to save takes "-2".
  UserFlow first = userFlow("yours-mine");
  UserFlow second = userFlow("yours-mine");
  second.flow.title = "Another";
  // The flow's model set carries the flow's id. When saveNew() moves the flow to another id, this
  // name has to move with it, or the flow would point at the first flow's set.
  second.flow.modelSets = {"yours-mine"};
  EXPECT_EQ(command.saveNew(first).flow.id, "yours-mine");
  // Go on with the returned record, not the one passed in: its id and model set may have changed.
  const UserFlow saved = program.saveNew(second);
  EXPECT_EQ(saved.flow.id, "yours-mine-2");
  EXPECT_EQ(saved.flow.modelSets, std::vector<std::string>{"yours-mine-2"});
  // Read from disk rather than from a store, to show that the first flow still has its own title
  // and not "Another".
  EXPECT_EQ(UserFlow::fromJson(parseJson(readFile(folder / "yours-mine" / "flow.json"))).flow.title, "Mine");
  EXPECT_EQ(UserFlowStore(folder).flows().size(), 3u);
}

// A flow.json cut short is kept beside it in its folder, not read, and the flow's
// next save leaves it there.
TEST(UserFlowStore, ADamagedFlowIsKeptAsideInItsFolder) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const auto folder = dir / "Yours";
  UserFlowStore(folder).save(userFlow("yours-a"));
  std::string bytes = readFile(folder / "yours-a" / "flow.json");
  // Cutting the end takes the closing brace with it, so what is left can't be parsed.
  bytes.resize(bytes.size() - 40);
  writeFileAtomically(folder / "yours-a" / "flow.json", bytes);
  UserFlowStore store(folder);
  EXPECT_TRUE(store.flows().empty());
  std::vector<std::string> kept;
  // Only the start of the kept file's name is fixed here, so it is found by prefix and compared by
  // content. Comparing whole lists also proves that there is exactly one copy, byte for byte.
  for (const auto& e : std::filesystem::directory_iterator(folder / "yours-a"))
    if (e.path().filename().string().starts_with("flow-unreadable-")) kept.push_back(readFile(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{bytes});
}

TEST(SharedFlowPackages, RoundTripAndRefusals) {
  UserFlow u = userFlow("yours-shared");
  u.packs = {{std::nullopt, kRepo, "abcdef1", std::nullopt, {"Node"}, std::nullopt}};
  u.packsConfirmed = true;
  u.modelsConfirmed = true;
  // The original is stored as JSON, not as text, so its spacing is lost: it goes in with spaces
  // and comes back as {"nodes":[1,2]}.
  const std::string package = UserFlowStore::package(u, std::string("{ \"nodes\" : [ 1, 2 ] }"));
  const Json written = parseJson(package);
  EXPECT_EQ(written["bvflow"], 1);
  const UserFlowStore::Package read = UserFlowStore::readPackage(package);
  // Only the packs' confirmation is taken back on reading; the models' confirmation travels with
  // the package.
  UserFlow expected = u;
  expected.packsConfirmed = false;
  EXPECT_EQ(read.flow, expected) << "the receiver confirms the packs again";
  EXPECT_EQ(read.original, "{\"nodes\":[1,2]}");
  // An original that isn't JSON comes back as none and doesn't make the package unreadable.
  EXPECT_FALSE(UserFlowStore::readPackage(UserFlowStore::package(u, std::string("not json"))).original);
  EXPECT_FALSE(parseJson(UserFlowStore::package(u, std::nullopt)).contains("original"));

  // Returns the ImportError a text leads to. Both a successful read and a DecodingError give
  // std::nullopt, so a comparison with a particular ImportError fails for either.
  const auto failure = [](const std::string& text) -> std::optional<ImportError> {
    try {
      UserFlowStore::readPackage(text);
    } catch (const ImportError& e) {
      return e;
    } catch (const DecodingError&) {
      return std::nullopt;
    }
    return std::nullopt;
  };
  Json noMark = written;
  noMark.erase("bvflow");
  EXPECT_EQ(failure(noMark.dump()), ImportError::notWorkflow());
  EXPECT_EQ(failure("[1, 2]"), ImportError::notWorkflow());
  EXPECT_EQ(failure("not json"), ImportError::notJSON());
  Json wrongID = written;
  // The outer "flow" is the person's record and the inner one the flow it holds, where the id
  // lives. The id must have the prefix and must also stay inside the store's folder, so both forms
  // are refused.
  wrongID["flow"]["flow"]["id"] = "shared";
  EXPECT_EQ(failure(wrongID.dump()), ImportError::notWorkflow());
  wrongID["flow"]["flow"]["id"] = "yours-../x";
  EXPECT_EQ(failure(wrongID.dump()), ImportError::notWorkflow());
  Json unsafe = written;
  // Pack and model are both bad, yet the sentence carries only the pack's complaint, not the full
  // list from validate().
  unsafe["flow"]["packs"][0]["repo"] = "http://github.com/owner/pack";
  unsafe["flow"]["models"] = Json::array({{{"name", "../x"}}});
  EXPECT_EQ(
      failure(unsafe.dump()),
      ImportError::fetchFailed("this shared flow can't be used: Pack \"http://github.com/owner/pack\" isn't a pinned "
                               "https://github.com/owner/repo."));
}

TEST(CatalogueFlows, UserFlowsJoinSwitchedOffUntilSafe) {
  FlowCatalog::Document doc;
  doc.flows = {plainFlow("yours-taken", "Catalog's")};
  // With no user flows the document must come back equal, without even an empty map of packs
  // added.
  EXPECT_EQ(FlowCatalog::addingUserFlows(doc, {}, {}), doc);

  UserFlow taken = userFlow("yours-taken");
  UserFlow bare = userFlow("yours-bare");
  // Stored issues don't switch a flow off: this one has no packs, models or unresolved nodes, so
  // it stays on.
  bare.issues = {"An old problem."};
  UserFlow noURL = userFlow("yours-no-url");
  // The models are confirmed, so the missing link of the second one is the only thing left to
  // switch this flow off. In the next flow that is the host.
  noURL.modelsConfirmed = true;
  noURL.models = {model("a.safetensors", "loras", "https://huggingface.co/a"), model("b.safetensors", "loras")};
  UserFlow extra = userFlow("yours-extra");
  extra.modelsConfirmed = true;
  extra.models = {model("c.safetensors", "loras", "https://models.example.org/c")};
  UserFlow unconfirmed = userFlow("yours-unconfirmed");
  // The first pack is pinned to a commit; the second has no commit and an http address, so it has
  // to be left out of the document's packs.
  unconfirmed.packs = {{std::nullopt, kRepo, "abcdef1", std::nullopt, {"Node"}, std::nullopt},
                       {std::nullopt, "http://github.com/x/y", std::nullopt, std::nullopt, {}, std::nullopt}};
  UserFlow unresolved = userFlow("yours-unresolved");
  unresolved.unresolved = {"Mystery"};

  // A flow with no enabled value counts as on.
  const auto enabled = [](const FlowCatalog::Document& d) {
    std::map<std::string, bool> out;
    for (const ComfyFlow& f : d.flows) out[f.id] = f.enabled.value_or(true);
    return out;
  };
  const std::vector<UserFlow> flows{taken, bare, noURL, extra, unconfirmed, unresolved};
  const FlowCatalog::Document without = FlowCatalog::addingUserFlows(doc, flows, {});
  EXPECT_EQ(enabled(without), (std::map<std::string, bool>{{"yours-taken", true},
                                                           {"yours-bare", true},
                                                           {"yours-no-url", false},
                                                           {"yours-extra", false},
                                                           {"yours-unconfirmed", false},
                                                           {"yours-unresolved", false}}));
  EXPECT_EQ(without.flows[0].title, "Catalog's") << "the catalog's flow wins";
  // One flow of the catalogue and six of the person's, less the one whose id was taken, make six.
  // The catalogue's come first, so index 1 below is "yours-bare".
  EXPECT_EQ(without.flows.size(), 6u);
  EXPECT_FALSE(without.modelSets.contains("yours-taken"));
  EXPECT_EQ(without.modelSets.at("yours-no-url").size(), 1u) << "the model without a link is left out";
  EXPECT_EQ(without.packs->at("yours-unconfirmed"), (std::vector<FlowCatalog::Pack>{{kRepo, "abcdef1"}}))
      << "only pinned packs reach the pod";
  EXPECT_EQ(without.flows[1].modelSets, std::vector<std::string>{"yours-bare"});
  // An empty document gains its map of packs as soon as a user flow joins, even one that needs no
  // packs.
  EXPECT_TRUE(FlowCatalog::addingUserFlows({}, {bare}, {}).packs.has_value());

  const FlowCatalog::Document with = FlowCatalog::addingUserFlows(doc, flows, {"models.example.org"});
  EXPECT_TRUE(enabled(with).at("yours-extra")) << "a host the person added";
}

TEST(CatalogueFlows, TheCatalogStoreListsYoursAndWhyTheyCantRun) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  // The built-in catalogue has no flows, so whatever gets listed below comes from the person's
  // own.
  const Json doc = {{"version", 1}, {"modelSets", Json::object()}, {"flows", Json::array()}};
  FlowCatalogStore catalog(
      {.applicationSupport = dir / "support", .appVersion = "0", .builtIn = QByteArray::fromStdString(doc.dump())},
      false);
  UserFlow waiting = userFlow("yours-waiting");
  // Folder and link are both in order, so only the missing confirmation of the models holds this
  // flow back. "yours-ready" has nothing to confirm and is listed at once.
  waiting.models = {model("a.safetensors", "loras", "https://huggingface.co/a")};
  catalog.yours().save(waiting);
  catalog.yours().save(userFlow("yours-ready"));
  ASSERT_EQ(catalog.flows().size(), 1u);
  EXPECT_EQ(catalog.flows()[0].id, "yours-ready");
  ASSERT_EQ(catalog.unavailableFlows().size(), 1u);
  EXPECT_EQ(catalog.unavailableFlows()[0].flow.id, "yours-waiting");
  EXPECT_EQ(catalog.unavailableFlows()[0].reason, FlowCatalogStore::kNotReady);
}

}  // namespace
}  // namespace brevanto
