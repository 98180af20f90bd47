// Node packs pinned to commits, a flow's model files completed and the packs of
// unknown node classes found, each against a scripted fetcher whose log of requests
// (their order and number) is what the tables hold to: a request the script doesn't
// hold fails the test.
#include <gtest/gtest.h>

#include "ScriptedFetcher.h"
#include "generate/FlowDependencies.h"
#include "generate/WorkflowService.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace WS = WorkflowService;
using Calls = std::vector<std::string>;

// Unwraps a task's result. On an error the test is marked failed and goes on with an empty T, so T
// needs a default constructor. Where T is itself an optional, "no commit" is a good answer and
// differs from an error, which is the string.
template <class T>
T ok(std::variant<T, std::string> result) {
  if (auto* error = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *error;
    return T{};
  }
  return std::get<T>(std::move(result));
}

constexpr const char* kAPI = "https://api.github.com/repos/";
// Forty digits, the longest commit accepted; a row below adds one more to get 41.
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";

std::string get(const std::string& url) { return "GET " + url; }

// GitHub's answer for one tag. The type tells what the sha names: "commit" for a lightweight tag,
// "tag" for an annotated one, where it is the tag object's own sha and can't be used as a commit.
// The ref is the same for every tag here, as the reader doesn't compare it.
std::string commitRef(const std::string& type, const std::string& sha) {
  return Json{{"ref", "refs/tags/x"}, {"object", {{"type", type}, {"sha", sha}}}}.dump();
}
// GitHub's answer to a request for one commit: a list with a single entry.
std::string commitList(const std::string& sha) { return Json::array({{{"sha", sha}}}).dump(); }

// The order tried is the tag with a "v", the bare tag, then the newest commit up to the time of
// publishing. The first usable answer ends the search, so one to three requests are made for an
// address that is accepted.
TEST(PackPinning, AtMostThreeGitHubCallsWithoutAuthorization) {
  testing::ensureOffscreenApplication();
  const std::string tagV = get(std::string(kAPI) + "o/r/git/ref/tags/v1.4.0");
  const std::string tag = get(std::string(kAPI) + "o/r/git/ref/tags/1.4.0");
  const std::string newest = get(std::string(kAPI) + "o/r/commits?per_page=1");
  // With a time, the list holds commits up to that moment, so its first entry is what the
  // repository held when the version was published, not what it holds today.
  const std::string until = newest + "&until=2024-05-01T10:00:00Z";
  struct Answer {
    std::string request;
    int status;
    std::string body;
  };
  // The script is what the fetcher can answer and calls is what must have been asked, in order. A
  // row with both empty says that the address is refused before any request.
  struct Case {
    const char* name;
    std::string repository;
    std::optional<std::string> version, publishedAt;
    std::vector<Answer> script;
    std::optional<std::string> commit;
    Calls calls;
  };
  // One character over a round hundred; the row that uses it expects a refusal without a request.
  const std::string longOwner(101, 'o');
  // The rows on the sha fix its form at 7 to 40 lower-case hex digits: "abcdef1" and kSha pass,
  // while 6 digits, 41 digits and capitals give no commit. A refusal by status, an answer that
  // isn't JSON and an annotated tag all lead on to the next request. Version and time are encoded:
  // a bare "/" would split the tag into two segments, and a bare "+" in a query can be read as a
  // space.
  const std::vector<Case> cases = {
      {"another forge", "https://gitlab.com/o/r", "1.4.0", {}, {}, std::nullopt, {}},
      {"a label before the host", "https://www.github.com/o/r", "1.4.0", {}, {}, std::nullopt, {}},
      {"owner of 101 characters", "https://github.com/" + longOwner + "/r", std::nullopt, {}, {}, std::nullopt, {}},
      {"owner with an at sign", "https://github.com/o@x/r", std::nullopt, {}, {}, std::nullopt, {}},
      {"owner with a space", "https://github.com/o%20x/r", std::nullopt, {}, {}, std::nullopt, {}},
      {".git and a slash",
       "https://github.com/o/r.git/",
       std::nullopt,
       std::nullopt,
       {{newest, 200, commitList(kSha)}},
       kSha,
       {newest}},
      {"upper-case .GIT",
       "https://github.com/o/r.GIT",
       std::nullopt,
       std::nullopt,
       {{newest, 200, commitList(kSha)}},
       kSha,
       {newest}},
      {"lightweight v tag",
       "https://github.com/o/r",
       "1.4.0",
       "2024-05-01T10:00:00Z",
       {{tagV, 200, commitRef("commit", "abcdef1")}},
       "abcdef1",
       {tagV}},
      {"lightweight bare tag",
       "https://github.com/o/r",
       "1.4.0",
       "2024-05-01T10:00:00Z",
       {{tagV, 404, "{}"}, {tag, 200, commitRef("commit", "abcdef2")}},
       "abcdef2",
       {tagV, tag}},
      {"annotated tag isn't followed",
       "https://github.com/o/r",
       "1.4.0",
       "2024-05-01T10:00:00Z",
       {{tagV, 200, commitRef("tag", "abcdef3")},
        {tag, 200, commitRef("tag", "abcdef3")},
        {until, 200, commitList("abcdef4")}},
       "abcdef4",
       {tagV, tag, until}},
      {"no version, no time",
       "https://github.com/o/r",
       std::nullopt,
       std::nullopt,
       {{newest, 200, commitList(kSha)}},
       kSha,
       {newest}},
      {"a plus sign in the time is encoded",
       "https://github.com/o/r",
       std::nullopt,
       "2024-05-01T10:00:00+02:00",
       {{newest + "&until=2024-05-01T10:00:00%2B02:00", 200, commitList(kSha)}},
       kSha,
       {newest + "&until=2024-05-01T10:00:00%2B02:00"}},
      {"rate limited everywhere",
       "https://github.com/o/r",
       "1.4.0",
       "2024-05-01T10:00:00Z",
       {{tagV, 403, "{}"}, {tag, 403, "{}"}, {until, 403, "[]"}},
       std::nullopt,
       {tagV, tag, until}},
      {"sha of 6",
       "https://github.com/o/r",
       std::nullopt,
       std::nullopt,
       {{newest, 200, commitList("abcdef")}},
       std::nullopt,
       {newest}},
      {"sha of 41",
       "https://github.com/o/r",
       std::nullopt,
       std::nullopt,
       {{newest, 200, commitList(kSha + "0")}},
       std::nullopt,
       {newest}},
      {"upper-case sha",
       "https://github.com/o/r",
       std::nullopt,
       std::nullopt,
       {{newest, 200, commitList("ABCDEF12")}},
       std::nullopt,
       {newest}},
      {"tag answer not JSON, then an empty list",
       "https://github.com/o/r",
       "2",
       std::nullopt,
       {{get(std::string(kAPI) + "o/r/git/ref/tags/v2"), 200, "<html>"},
        {get(std::string(kAPI) + "o/r/git/ref/tags/2"), 200, "[]"},
        {newest, 200, "[]"}},
       std::nullopt,
       {get(std::string(kAPI) + "o/r/git/ref/tags/v2"), get(std::string(kAPI) + "o/r/git/ref/tags/2"), newest}},
      {"a slash in the version stays in one segment",
       "https://github.com/o/r",
       "a/b#c",
       std::nullopt,
       {{get(std::string(kAPI) + "o/r/git/ref/tags/va%2Fb%23c"), 200, commitRef("commit", "abcdef5")}},
       "abcdef5",
       {get(std::string(kAPI) + "o/r/git/ref/tags/va%2Fb%23c")}},
  };
  for (const Case& c : cases) {
    // A new fetcher for each row, so that neither the answers nor the log of one row reach the
    // next.
    testing::ScriptedFetcher fetcher;
    for (const Answer& a : c.script) fetcher.answer(a.request, a.status, a.body);
    const auto commit = ok(testing::runTask(WS::pinnedCommit(c.repository, c.version, c.publishedAt, fetcher)));
    EXPECT_EQ(commit, c.commit) << c.name;
    EXPECT_EQ(fetcher.calls(), c.calls) << c.name;
    // Implied by the comparison above for the present rows; it also holds any row added later to
    // the limit.
    EXPECT_LE(fetcher.calls().size(), 3u) << c.name;
    for (const auto& r : fetcher.log) EXPECT_TRUE(r.headers.empty()) << c.name << ": no headers of its own";
  }
}

TEST(PackPinning, ANetworkFailureIsNoAnswer) {
  testing::ensureOffscreenApplication();
  testing::ScriptedFetcher fetcher;
  const std::string tagV = get(std::string(kAPI) + "o/r/git/ref/tags/v1");
  const std::string tag = get(std::string(kAPI) + "o/r/git/ref/tags/1");
  const std::string newest = get(std::string(kAPI) + "o/r/commits?per_page=1");
  // A request that fails on the network counts like a 404: the search goes on to the bare tag,
  // which has the commit.
  fetcher.fail(tagV);
  fetcher.answer(tag, 200, commitRef("commit", "abcdef9"));
  EXPECT_EQ(ok(testing::runTask(WS::pinnedCommit("https://github.com/o/r", "1", std::nullopt, fetcher))), "abcdef9");
  // Here the newest commit is the only request there is, and it fails. The result is an empty
  // optional, not an error, so the caller can keep the pack without a pin.
  fetcher.fail(newest);
  EXPECT_EQ(ok(testing::runTask(WS::pinnedCommit("https://github.com/o/r", std::nullopt, std::nullopt, fetcher))),
            std::nullopt);
}

// Sets only what is passed; size, licence, gated and source keep their defaults, which the
// expected files below rely on.
ModelFile file(std::string name, std::optional<std::string> url = {}, std::optional<std::string> folder = {}) {
  ModelFile m;
  m.name = std::move(name);
  m.url = std::move(url);
  m.folder = std::move(folder);
  return m;
}

const std::string kList = get(FlowDependencies::modelListURL());
const std::string kHubFile = "https://huggingface.co/o/r/resolve/main/a.safetensors";
// The card belongs to the repository, not to one file, so every link under o/r leads to this same
// request.
const std::string kCard = get("https://huggingface.co/api/models/o/r");

TEST(ModelFileCompletion, ListLinksHeadSizesAndCards) {
  testing::ensureOffscreenApplication();
  // The first entry can fill link, folder and size. The second has a path that climbs out of the
  // models folder: its link is used, its path isn't.
  const std::string list = R"({"models": [
      {"filename": "listed.safetensors", "url": "https://huggingface.co/o/r/resolve/main/listed.safetensors",
       "save_path": "vae", "size": "2KB"},
      {"filename": "escaping.safetensors", "url": "https://civitai.com/m", "save_path": "../../etc"}]})";
  const std::string hubListed = "https://huggingface.co/o/r/resolve/main/listed.safetensors";
  struct Case {
    const char* name;
    std::vector<ModelFile> files;
    std::map<std::string, std::string> head;  // the HEAD answer's headers
    int headStatus;
    std::string card;
    std::vector<ModelFile> expected;
    Calls calls;
  };
  // Changes a copy, so that an expected file can be written as the input plus the fields
  // completion should add.
  const auto with = [](ModelFile m, auto change) {
    change(m);
    return m;
  };
  const std::string notGated = R"({"gated": false, "cardData": {"license": "apache-2.0"}})";
  // The rows show when each source is asked. The list is loaded only if some file has no link. A
  // HEAD goes to a Hugging Face link whose size isn't known, and the card is asked for such a link
  // even when the size is. A link to another host causes no request at all.
  const std::vector<Case> cases = {
      {"no files", {}, {}, 200, notGated, {}, {}},
      {"every file has a link, none on the hub",
       {file("c", "https://civitai.com/api/download/models/1")},
       {},
       200,
       notGated,
       {file("c", "https://civitai.com/api/download/models/1")},
       {}},
      {"a name the list lacks",
       {file("nowhere.safetensors")},
       {},
       200,
       notGated,
       {file("nowhere.safetensors")},
       {kList}},
      {"both size headers: the linked size",
       {file("a", kHubFile)},
       {{"x-linked-size", "123"}, {"content-length", "45"}},
       200,
       notGated,
       {with(file("a", kHubFile),
             [](ModelFile& m) {
               // When both headers are there the linked size wins: Hugging Face gives the stored
               // file's size in it, while content-length can be that of the answer which redirects
               // to the file.
               m.sizeBytes = 123;
               m.licence = "apache-2.0";
             })},
       {"HEAD " + kHubFile, kCard}},
      {"a linked size that isn't a number",
       {file("a", kHubFile)},
       {{"x-linked-size", "12a"}, {"content-length", "45"}},
       200,
       notGated,
       {with(file("a", kHubFile),
             [](ModelFile& m) {
               // "12a" is refused as a whole instead of being read as 12, and content-length is
               // used in its place.
               m.sizeBytes = 45;
               m.licence = "apache-2.0";
             })},
       {"HEAD " + kHubFile, kCard}},
      {"no size headers",
       {file("a", kHubFile)},
       {},
       200,
       notGated,
       {with(file("a", kHubFile), [](ModelFile& m) { m.licence = "apache-2.0"; })},
       {"HEAD " + kHubFile, kCard}},
      {"a negative size is no size",
       {file("a", kHubFile)},
       {{"x-linked-size", "-5"}, {"content-length", "+7"}},
       200,
       notGated,
       {with(file("a", kHubFile),
             [](ModelFile& m) {
               // "-5" is refused and "+7" is read as 7, so a sign by itself doesn't make a header
               // unusable.
               m.sizeBytes = 7;
               m.licence = "apache-2.0";
             })},
       {"HEAD " + kHubFile, kCard}},
      {"an error page's length is no size",
       {file("a", kHubFile)},
       {{"content-length", "3120"}},
       401,
       notGated,
       {with(file("a", kHubFile), [](ModelFile& m) { m.licence = "apache-2.0"; })},
       {"HEAD " + kHubFile, kCard}},
      {"a known size asks no HEAD",
       {with(file("a", kHubFile),
             [](ModelFile& m) {
               // Set beforehand to show which fields survive: the size and the licence do, and
               // gated doesn't.
               m.sizeBytes = 9;
               m.licence = "mine";
               m.gated = true;
             })},
       {},
       200,
       notGated,
       {with(file("a", kHubFile),
             [](ModelFile& m) {
               // The card's "gated": false replaces the flag, so the expected file leaves it at
               // its default, while its licence doesn't replace one already known.
               m.sizeBytes = 9;
               m.licence = "mine";
             })},
       {kCard}},
      {"filled from the list, own folder kept",
       {file("listed.safetensors", std::nullopt, "checkpoints"), file("escaping.safetensors")},
       {},
       200,
       R"({"gated": "manual"})",
       {with(file("listed.safetensors", hubListed, "checkpoints"),
             [](ModelFile& m) {
               // "2KB" is counted in thousands, 2000 and not 2048. As the list gave a size, no
               // HEAD is sent. The card's "manual" is a string, not true, and still means gated.
               // The file's own folder, checkpoints, stays although the list says vae.
               m.sizeBytes = 2000;
               m.source = "manager";
               m.gated = true;
             }),
        with(file("escaping.safetensors", "https://civitai.com/m"), [](ModelFile& m) { m.source = "manager"; })},
       {kList, kCard}},
  };
  for (const Case& c : cases) {
    testing::ScriptedFetcher fetcher;
    fetcher.answer(kList, 200, list);
    // All three sources are scripted for every row, needed or not; the comparison of the calls
    // shows which were asked. Only kHubFile has a HEAD answer, so a HEAD for the listed file would
    // fail the test.
    fetcher.answer("HEAD " + kHubFile, c.headStatus, "", c.head);
    fetcher.answer(kCard, 200, c.card);
    const auto completed = ok(testing::runTask(WS::completeModelFiles(c.files, fetcher)));
    EXPECT_EQ(completed, c.expected) << c.name;
    EXPECT_EQ(fetcher.calls(), c.calls) << c.name;
  }
}

TEST(ModelFileCompletion, SourcesThatDontAnswerLeaveTheFiles) {
  testing::ensureOffscreenApplication();
  testing::ScriptedFetcher fetcher;
  fetcher.answer(kList, 500);
  fetcher.fail("HEAD " + kHubFile);
  fetcher.answer(kCard, 404);
  // The file without a link needs the list and the one with a link needs the HEAD and the card, so
  // each of the three failures is met once. None of them is an error, and the files come back
  // unchanged.
  const std::vector<ModelFile> files = {file("b.safetensors"), file("a", kHubFile)};
  EXPECT_EQ(ok(testing::runTask(WS::completeModelFiles(files, fetcher))), files);
  EXPECT_EQ(fetcher.calls(), (Calls{kList, "HEAD " + kHubFile, kCard})) << "a failed HEAD still asks the card";
}

// The class name becomes part of the address, so it is encoded in full, the way the request is
// expected to be sent.
std::string registry(const std::string& c) {
  return get(FlowDependencies::registryURL(c).toString(QUrl::FullyEncoded).toStdString());
}
const std::string kNodeMap = get(FlowDependencies::extensionNodeMapURL());

// Has a commit already, so it must come through without a request to pin it.
PackRef flowPack(std::string repo, std::vector<std::string> classes) {
  PackRef p;
  p.repo = std::move(repo);
  p.commit = "1111111";
  p.classes = std::move(classes);
  return p;
}

TEST(NodePackFinding, RegistryThenNodeMapPinsAndUnresolvedClasses) {
  testing::ensureOffscreenApplication();
  testing::ScriptedFetcher fetcher;
  fetcher.answer(registry("Known"), 404);  // never asked: a flow's pack lists it
  // This address ends in ".git" and RegTwo's doesn't. Both must come down to the same repository,
  // or the result would hold two packs. The licence stands only in this answer and has to survive
  // the second.
  fetcher.answer(registry("RegOne"), 200,
                 R"({"id": "reg-pack", "name": "Reg Pack", "repository": "https://github.com/reg/pack.git",
                          "license": "MIT", "latest_version": {"version": "2.0", "createdAt": "2024-01-02T00:00:00Z"}})");
  fetcher.answer(registry("RegTwo"), 200, R"({"id": "reg-pack", "name": "Reg Pack",
                          "repository": "https://github.com/reg/pack", "latest_version": {"version": "2.0"}})");
  // Without a latest version there is no tag to try, so pinning goes straight to the newest
  // commit, and the note shows "?" for the version.
  fetcher.answer(registry("Unpinnable"), 200, R"({"id": "lost", "name": "Lost Pack",
                          "repository": "https://github.com/lost/pack"})");
  // A registry that can't be reached is treated like one that doesn't know the class: the node map
  // is tried next.
  fetcher.fail(registry("MapOne"));
  fetcher.answer(registry("MapTwo"), 404);
  fetcher.answer(registry("Nobody"), 404);
  fetcher.answer(registry("NobodyEither"), 404);
  // The map is keyed by repository, and the first element of each value lists that repository's
  // classes.
  fetcher.answer(kNodeMap, 200, R"({"https://github.com/kijai/ComfyUI-KJNodes": [["MapOne", "MapTwo"], {}]})");
  fetcher.answer(get(std::string(kAPI) + "reg/pack/git/ref/tags/v2.0"), 200, commitRef("commit", "abcdef0"));
  fetcher.answer(get(std::string(kAPI) + "lost/pack/commits?per_page=1"), 404);
  fetcher.answer(get(std::string(kAPI) + "kijai/ComfyUI-KJNodes/commits?per_page=1"), 200, commitList(kSha));

  UserFlow flow;
  flow.packs = {flowPack("https://github.com/zed/own", {"Known"})};
  // The classes are mixed on purpose: RegTwo and MapTwo come after other packs were found, so each
  // has to be joined to an earlier pack, not just to the last one.
  const auto found = ok(testing::runTask(WS::resolveDependencies(
      flow, {"Known", "RegOne", "Nobody", "MapOne", "RegTwo", "MapTwo", "Unpinnable", "NobodyEither"}, fetcher)));
  // Requests follow the order of the classes. RegOne asks the registry and pins its pack by tag.
  // Nobody is the first the registry lacks, so the map is loaded there. MapOne finds its
  // repository in the loaded map and pins it. RegTwo and MapTwo ask only the registry, as their
  // packs have been handled. Known causes no request.
  EXPECT_EQ(fetcher.calls(),
            (Calls{registry("RegOne"), get(std::string(kAPI) + "reg/pack/git/ref/tags/v2.0"), registry("Nobody"),
                   kNodeMap, registry("MapOne"), get(std::string(kAPI) + "kijai/ComfyUI-KJNodes/commits?per_page=1"),
                   registry("RegTwo"), registry("MapTwo"), registry("Unpinnable"),
                   get(std::string(kAPI) + "lost/pack/commits?per_page=1"), registry("NobodyEither")}))
      << "one registry request per class, the node map once, one pin per new pack";
  // The flow's own pack and three new ones.
  ASSERT_EQ(found.packs.size(), 4u);
  EXPECT_EQ(found.packs[0].repo, "https://github.com/kijai/ComfyUI-KJNodes") << "sorted by repository";
  EXPECT_EQ(found.packs[0].classes, (std::vector<std::string>{"MapOne", "MapTwo"}));
  EXPECT_EQ(found.packs[0].commit, kSha);
  // The map gives a repository and its classes, nothing more, so what only the registry could tell
  // stays empty.
  EXPECT_FALSE(found.packs[0].registryID);
  EXPECT_FALSE(found.packs[0].version);
  EXPECT_FALSE(found.packs[0].licence);
  EXPECT_EQ(found.packs[1].repo, "https://github.com/lost/pack");
  // A pack that can't be pinned is still listed, without a commit, and its class isn't counted as
  // unresolved.
  EXPECT_FALSE(found.packs[1].commit);
  EXPECT_EQ(found.packs[2].repo, "https://github.com/reg/pack");
  EXPECT_EQ(found.packs[2].classes, (std::vector<std::string>{"RegOne", "RegTwo"}));
  EXPECT_EQ(found.packs[2].commit, "abcdef0");
  EXPECT_EQ(found.packs[2].registryID, "reg-pack");
  EXPECT_EQ(found.packs[2].version, "2.0");
  EXPECT_EQ(found.packs[2].licence, "MIT");
  // The flow's pack comes back as it was, last only because of the sorting.
  EXPECT_EQ(found.packs[3], flow.packs[0]);
  EXPECT_EQ(found.unresolved, (std::vector<std::string>{"Nobody", "NobodyEither"}));
  // A pack pinned by its version's tag needs no note, so reg/pack isn't mentioned. The two
  // unresolved classes share one line.
  EXPECT_EQ(found.notes,
            (std::vector<std::string>{"ComfyUI-KJNodes: found in ComfyUI-Manager's list, pinned to its latest commit.",
                                      "Lost Pack: no commit found for version ?; it can't be pinned yet.",
                                      "No pack found for Nobody, NobodyEither."}));
}

TEST(NodePackFinding, AMapThatDoesntLoadIsAskedOnceAndModelsAreStillCompleted) {
  testing::ensureOffscreenApplication();
  testing::ScriptedFetcher fetcher;
  fetcher.answer(registry("A"), 404);
  // A server error from the registry has the same effect as the 404 for A: the class goes on to
  // the map.
  fetcher.answer(registry("B"), 500);
  fetcher.answer(kNodeMap, 503);
  fetcher.answer(kList, 200, R"({"models": []})");
  UserFlow flow;
  flow.models = {file("m.safetensors")};
  const auto found = ok(testing::runTask(WS::resolveDependencies(flow, {"A", "B"}, fetcher)));
  // The map fails while A is looked up and isn't asked again for B. The model list comes last,
  // after all classes, and is asked although no pack was found.
  EXPECT_EQ(fetcher.calls(), (Calls{registry("A"), kNodeMap, registry("B"), kList}));
  EXPECT_EQ(found.unresolved, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(found.notes, std::vector<std::string>{"No pack found for A, B."});
  EXPECT_EQ(found.models, flow.models);

  // Knows only the model list, so any request to the registry or the map would fail the test.
  testing::ScriptedFetcher quiet;
  quiet.answer(kList, 200, R"({"models": []})");
  const auto none = ok(testing::runTask(WS::resolveDependencies(flow, {}, quiet)));
  EXPECT_EQ(quiet.calls(), Calls{kList}) << "no classes: no registry or map request, the files still completed";
  EXPECT_TRUE(none.notes.empty());
}

}  // namespace
}  // namespace brevanto
