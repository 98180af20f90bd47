// What the workflow service tells the assistant about one of the person's flows: the
// records of inputs, packs, model files and community items, whether the flow can run
// and waits for approval, the next step, and the approval that is refused without a
// byte of flow.json changing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/Json.h"
#include "generate/ImportError.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowService.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace WS = WorkflowService;

// These sentences are compared whole with the service's text, so a change of wording there has to
// be repeated here. The rules test shows two precedences: unresolved nodes come before a missing
// download, and a missing folder comes before approval.
constexpr const char* kUnresolvedNext =
    "Some nodes have no pack: swap them for core nodes with compose_flow, or ask the person for the pack.";
constexpr const char* kNoDownloadNext =
    "Some model files have no download: give each a URL with compose_flow set_model (inspect_model_link helps).";
constexpr const char* kApprovalNext =
    "Show the person the packs (they run on the pod only), the downloads and licences, then approve_flow_install.";
constexpr const char* kNoFolderNext =
    "Some model files have no folder: give each its ComfyUI folder with compose_flow set_model.";

// Leaving the commit out gives a pinned pack, which approval requires; std::nullopt has to be
// passed on purpose to get an unpinned one. Licence stays unset.
PackRef pack(std::string repo, std::optional<std::string> commit = "0123abcd") {
  PackRef p;
  p.repo = std::move(repo);
  p.commit = std::move(commit);
  p.classes = {"FancyNode"};
  return p;
}

// Folder and address have no defaults, so each table row states which of the two is missing. Size,
// licence and the gate are set by the test that needs them.
ModelFile model(std::string name, std::optional<std::string> folder, std::optional<std::string> url) {
  ModelFile m;
  m.name = std::move(name);
  m.folder = std::move(folder);
  m.url = std::move(url);
  return m;
}

// Both confirmations keep their initial values and the id is the same for each flow built here. A
// test that saves several flows must therefore change the id, or one save would land on another's
// folder.
UserFlow flowWith(std::vector<PackRef> packs, std::vector<ModelFile> models, std::vector<std::string> unresolved = {}) {
  UserFlow f;
  f.flow.id = "yours-portrait";
  f.flow.title = "Portrait";
  f.flow.output = ComfyFlow::Output::image;
  f.packs = std::move(packs);
  f.models = std::move(models);
  f.unresolved = std::move(unresolved);
  return f;
}

// This address and the repository below pass the host check with no extra hosts, so a row that
// uses them can fail for its own reason alone.
const std::string kHF = "https://huggingface.co/org/repo/resolve/main/model.safetensors";
const std::string kRepo = "https://github.com/owner/pack";

// Most records are compared as whole objects, so a key that appears without being expected fails
// the test just as a wrong value does.
TEST(WorkflowFragments, InputPackAndModelRecords) {
  const auto input = [](std::string key, std::string label, ComfyFlow::Kind kind) {
    ComfyFlow::Input in;
    in.key = std::move(key);
    in.label = std::move(label);
    in.kind = kind;
    return in;
  };
  // The helper leaves advanced unset. The record still says true for this number input and false
  // for the long text below, so the value is worked out from the input when nobody has set it.
  ComfyFlow::Input seed = input("seed", "Seed", ComfyFlow::Kind::number);
  EXPECT_EQ(WS::inputJSON(seed), Json::parse(R"({"key":"seed","label":"Seed","kind":"number","advanced":true})"));
  // An explicit false wins over the true that was worked out for the same input a line earlier.
  seed.advanced = false;
  EXPECT_EQ(WS::inputJSON(seed).at("advanced"), false);
  ComfyFlow::Input prompt = input("prompt", "Prompt", ComfyFlow::Kind::longText);
  // The default key depends on a value being set: the seed's record, compared whole, has none.
  prompt.defaultValue = Json("a cat");
  EXPECT_EQ(WS::inputJSON(prompt),
            Json::parse(R"({"key":"prompt","label":"Prompt","kind":"longText","advanced":false,"default":"a cat"})"));

  // Missing facts are spelled out for the assistant: no commit reads "unpinned" and no licence
  // reads "unknown".
  EXPECT_EQ(WS::packJSON(pack(kRepo, std::nullopt)),
            Json::parse(R"({"repo":"https://github.com/owner/pack","commit":"unpinned","classes":["FancyNode"],)"
                        R"("licence":"unknown"})"));
  // For a model file the folder and address read "unknown" when missing, but an unset size,
  // licence or gate is left out of the record altogether.
  EXPECT_EQ(WS::modelJSON(model("a.safetensors", std::nullopt, std::nullopt)),
            Json::parse(R"({"name":"a.safetensors","folder":"unknown","url":"unknown"})"));
  ModelFile full = model("b.safetensors", "checkpoints", kHF);
  full.sizeBytes = 1234;
  full.licence = "apache-2.0";
  // A known false is left out just like an unset gate; the key appears when the value is true.
  full.gated = false;
  EXPECT_FALSE(WS::modelJSON(full).contains("gated"));
  full.gated = true;
  EXPECT_EQ(WS::modelJSON(full).at("gated"), true);
  EXPECT_EQ(WS::modelJSON(full).at("sizeBytes"), 1234);
}

TEST(WorkflowFragments, CommunityEntryCutsTheSummaryByCharacters) {
  CommunityItem item;
  item.id = "hub-1";
  item.title = "Hub flow";
  item.author = "someone";
  item.source = CommunityItem::Source::hub;
  item.pageURL = "https://comfy.org/workflows/hub-1";
  item.output = ComfyFlow::Output::video;
  std::string summary;
  // Three hundred of these characters make 600 bytes, so a cut counted in bytes and one counted in
  // characters give different results.
  for (int i = 0; i < 300; ++i) summary += "\u00e9";  // two bytes each
  item.summary = summary;
  item.thumbnail = "https://comfy.org/t.png";
  const Json j = WS::communityJSON(item);
  // Here substr counts bytes: 200 characters of two bytes each are 400 bytes. A limit of 200 bytes
  // would keep only 100 characters, and one that fell inside a character would leave broken UTF-8.
  // Nothing is added to mark the cut.
  EXPECT_EQ(j.at("summary").get<std::string>(), summary.substr(0, 400));
  EXPECT_EQ(j.at("source"), "hub");
  EXPECT_EQ(j.at("output"), "video");
  // The thumbnail was set above and is still left out on purpose; the other keys are absent
  // because the item holds nothing for them.
  for (const char* absent : {"packs", "models", "workflowURL", "licence", "sizeBytes", "note", "thumbnail"})
    EXPECT_FALSE(j.contains(absent)) << absent;
  item.packs = {"https://github.com/a/b"};
  EXPECT_EQ(WS::communityJSON(item).at("packs"), Json::array({"https://github.com/a/b"}));
}

TEST(WorkflowFlowRules, RunnableApprovalAndNextStep) {
  // The two OK flags are inputs, copied into the flow's confirmations by the loop; runnable,
  // needsApproval and next are what the flow and the service must answer.
  struct Case {
    const char* name;
    UserFlow flow;
    bool packsOK, modelsOK;
    bool runnable, needsApproval;
    std::string next;
  };
  const std::string ready = "Ready: test_flow for a cheap check, then generate_run with flow yours-portrait.";
  // An empty flow runs without confirmations, since it has nothing to approve. Otherwise one open
  // confirmation is enough to keep approval waiting. Approval alone doesn't make a flow runnable:
  // with both flags true, a file without a folder, or with the folder "..", still blocks it while
  // needsPersonApproval is already false.
  const std::vector<Case> cases = {
      {"empty flow", flowWith({}, {}), false, false, true, false, ready},
      {"unresolved first", flowWith({pack(kRepo)}, {model("m", "checkpoints", std::nullopt)}, {"Odd"}), true, true,
       false, false, kUnresolvedNext},
      {"no download", flowWith({}, {model("m", "checkpoints", std::nullopt)}), false, false, false, true,
       kNoDownloadNext},
      {"waits for approval", flowWith({pack(kRepo)}, {model("m", "checkpoints", kHF)}), false, false, false, true,
       kApprovalNext},
      {"models still waiting", flowWith({pack(kRepo)}, {model("m", "checkpoints", kHF)}), true, false, false, true,
       kApprovalNext},
      {"approved", flowWith({pack(kRepo)}, {model("m", "checkpoints", kHF)}), true, true, true, false, ready},
      {"approved without folder", flowWith({pack(kRepo)}, {model("m", std::nullopt, kHF)}), true, true, false, false,
       kNoFolderNext},
      {"no folder before approval", flowWith({pack(kRepo)}, {model("m", std::nullopt, kHF)}), false, false, false, true,
       kNoFolderNext},
      // The catalogue leaves such a file out, so the flow would run without it.
      {"approved with a folder outside the models", flowWith({pack(kRepo)}, {model("m", "..", kHF)}), true, true, false,
       false,
       "Model file \"m\" has a name or folder the pod won't accept. The flow can't run until that's changed "
       "(compose_flow set_model for a model file)."},
  };
  // Each case is taken by value because the table is const and the confirmations have to be
  // written into its flow.
  for (Case c : cases) {
    c.flow.packsConfirmed = c.packsOK;
    c.flow.modelsConfirmed = c.modelsOK;
    EXPECT_EQ(c.flow.isRunnable(), c.runnable) << c.name;
    EXPECT_EQ(c.flow.needsPersonApproval(), c.needsApproval) << c.name;
    EXPECT_EQ(WS::nextStep(c.flow), c.next) << c.name;
    // The summary must repeat the flow's own answers, so the assistant is never told something
    // that the flow's rules contradict.
    const Json summary = WS::flowSummary(c.flow);
    EXPECT_EQ(summary.at("runnable"), c.runnable) << c.name;
    EXPECT_EQ(summary.at("needsPersonApproval"), c.needsApproval) << c.name;
  }
}

TEST(WorkflowReadiness, RefusedHostsAndNodeOrder) {
  // An empty optional in refused means the key must be absent from the report, which is different
  // from an empty list.
  struct Case {
    const char* name;
    UserFlow flow;
    std::vector<std::string> extraHosts;
    std::optional<std::vector<std::string>> refused;
  };
  // The host alone doesn't decide: huggingface.co passes with https and is refused with http.
  // Extra hosts match whatever their capitals. A repository with no host in it is listed by its
  // whole text. In the last row three addresses give two entries, since both models share
  // evil.example, and the pack's gitlab.com sorts after it although packs are given first.
  const std::vector<Case> cases = {
      {"allowed", flowWith({pack(kRepo)}, {model("m", "c", kHF)}), {}, std::nullopt},
      {"http on the hub",
       flowWith({}, {model("m", "c", "http://huggingface.co/a/b/resolve/main/m")}),
       {},
       std::vector<std::string>{"huggingface.co"}},
      {"extra host in capitals",
       flowWith({}, {model("m", "c", "https://models.example.org/m")}),
       {"Models.Example.ORG"},
       std::nullopt},
      {"repository not an address", flowWith({pack("owner/pack")}, {}), {}, std::vector<std::string>{"owner/pack"}},
      {"one entry per host, sorted",
       flowWith({pack("https://gitlab.com/o/p")},
                {model("a", "c", "https://evil.example/a"), model("b", "c", "https://evil.example/b")}),
       {},
       std::vector<std::string>{"evil.example", "gitlab.com"}},
  };
  for (const Case& c : cases) {
    const Json report = WS::readinessReport(c.flow, c.extraHosts);
    if (c.refused)
      EXPECT_EQ(report.at("hostsNotAllowed"), Json(*c.refused)) << c.name;
    else
      EXPECT_FALSE(report.contains("hostsNotAllowed")) << c.name;
  }

  UserFlow f = flowWith({}, {});
  Json report = WS::readinessReport(f, {});
  // These keys are present even for an empty flow, so a reader can rely on them. The second list
  // holds parts that need content, and next, which the answer of approveInstall carries.
  for (const char* key :
       {"id", "title", "output", "credit", "inputs", "packs", "models", "runnable", "needsPersonApproval"})
    EXPECT_TRUE(report.contains(key)) << key;
  for (const char* key : {"nodes", "unresolvedNodes", "issues", "hostsNotAllowed", "next"})
    EXPECT_FALSE(report.contains(key)) << key;
  // Plain text order would put "10" before "9". The expected order is by number, with the inner
  // node 9:2 right after its parent 9. A class_type that isn't text, here 7, is shown as "?"
  // instead of failing the report.
  f.flow.graph = ApiGraph{
      {"10", {{"class_type", "SaveImage"}}}, {"9", {{"class_type", "KSampler"}}}, {"9:2", {{"class_type", 7}}}};
  f.issues = {"One issue."};
  report = WS::readinessReport(f, {});
  EXPECT_EQ(report.at("nodes"), Json::array({"9: KSampler", "9:2: ?", "10: SaveImage"}));
  EXPECT_EQ(report.at("issues"), Json::array({"One issue."}));
}

// Binary mode keeps line endings as they are on disk, so the comparison really is byte for byte. A
// file that can't be opened reads as an empty string, which the caller has to rule out.
std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Turns a refusal into its sentence so that a table can compare it. An approval that goes through
// gives "(approved)", which matches no expected sentence; an exception of another type passes on
// and fails the test.
std::string approvalFailure(UserFlowStore& store, const std::string& id, const std::vector<std::string>& extra = {}) {
  try {
    WS::approveInstall(store, id, extra);
  } catch (const ImportError& e) {
    return e.what();
  }
  return "(approved)";
}

TEST(WorkflowApproval, RefusalsLeaveFlowJsonByteIdentical) {
  testing::ScratchFolder dir;
  UserFlowStore store(dir / "Yours");
  struct Case {
    const char* name;
    UserFlow flow;
    std::string sentence;
  };
  // All cases share one store, so each needs its own id, which also names its folder and appears
  // in some of the refusals.
  const auto named = [](UserFlow f, std::string id) {
    f.flow.id = std::move(id);
    return f;
  };
  // The first row also has a model without a download, so its sentence shows that unresolved nodes
  // are checked first. The hosts row gathers refused hosts from packs and models into one sorted,
  // comma-separated list.
  const std::vector<Case> cases = {
      {"unresolved", named(flowWith({}, {model("m", "c", std::nullopt)}, {"OddNode", "OtherNode"}), "yours-unresolved"),
       "That link can't be used: yours-unresolved still has nodes with no pack: OddNode, OtherNode."},
      {"no download", named(flowWith({pack(kRepo)}, {model("m", "c", std::nullopt)}), "yours-nodownload"),
       "That link can't be used: yours-nodownload has model files with no download yet."},
      {"refused hosts",
       named(flowWith({pack("https://gitlab.com/o/p")}, {model("m", "c", "https://evil.example/m")}), "yours-hosts"),
       ImportError::hostNotAllowed("evil.example, gitlab.com").what()},
      {"pack without commit", named(flowWith({pack(kRepo, std::nullopt)}, {model("m", "c", kHF)}), "yours-commit"),
       "That link can't be used: every pack needs a pinned commit."},
  };
  for (const Case& c : cases) {
    // Saving comes before the first read: the bytes compared are those the store itself wrote for
    // this flow.
    store.save(c.flow);
    const auto file = store.folder() / c.flow.flow.id / UserFlowStore::kFlowFile;
    const std::string before = fileBytes(file);
    // Without this check a wrong path would read as empty both before and after, and the
    // comparison would pass while proving nothing.
    ASSERT_FALSE(before.empty()) << c.name;
    EXPECT_EQ(approvalFailure(store, c.flow.flow.id), c.sentence) << c.name;
    EXPECT_EQ(fileBytes(file), before) << c.name;
    EXPECT_FALSE(store.flow(c.flow.flow.id)->packsConfirmed) << c.name;
  }
  // There is no file to compare for an unknown flow; it gets the same kind of refusal, not a new
  // folder or an empty report.
  EXPECT_EQ(approvalFailure(store, "yours-missing"), "That link can't be used: no flow yours-missing in Yours.");
  EXPECT_EQ(approvalFailure(store, ""), "That link can't be used: no flow  in Yours.");
}

TEST(WorkflowApproval, ApprovesRecordsAndAnswersTheReport) {
  testing::ScratchFolder dir;
  UserFlowStore store(dir / "Yours");
  // The model has an address but no folder, which is enough for approval and not enough to run.
  // Its host is passed as an extra one in the calls below.
  UserFlow f = flowWith({pack(kRepo)}, {model("m", std::nullopt, "https://models.example.org/m")});
  store.save(f);
  const Json report = WS::approveInstall(store, f.flow.id, {"models.example.org"});
  EXPECT_EQ(report.at("needsPersonApproval"), false);
  EXPECT_EQ(report.at("runnable"), false);  // the file has no folder yet
  EXPECT_EQ(report.at("next"), kNoFolderNext) << "never the Ready line for a flow that can't run";
  // approveInstall is given the id and not the flow, so f keeps its old flags and the result has
  // to be read back from the store.
  const UserFlow stored = *store.flow(f.flow.id);
  EXPECT_TRUE(stored.packsConfirmed);
  EXPECT_TRUE(stored.modelsConfirmed);
  // Approving again passes the same checks and answers the same report.
  EXPECT_EQ(WS::approveInstall(store, f.flow.id, {"models.example.org"}), report);

  // A flow with nothing to approve still gets both confirmations written. Since it would be
  // runnable without them, the two flags below are what show that the approval was recorded.
  UserFlow bare = flowWith({}, {});
  bare.flow.id = "yours-bare";
  store.save(bare);
  EXPECT_EQ(WS::approveInstall(store, "yours-bare", {}).at("runnable"), true);
  EXPECT_TRUE(store.flow("yours-bare")->packsConfirmed);
  EXPECT_TRUE(store.flow("yours-bare")->modelsConfirmed);
}

}  // namespace
}  // namespace brevanto
