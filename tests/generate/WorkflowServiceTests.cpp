// The workflow service's fetches against one https stand-in for every community host:
// model links inspected with the person's tokens, the community search over the three
// sources with a note for each that fails, and a flow's packs and model details.
#include <gtest/gtest.h>

#include <mutex>

#include "CommunityNet.h"
#include "foundation/Json.h"
#include "generate/FlowDependencies.h"
#include "generate/ImportError.h"
#include "generate/ModelLink.h"
#include "generate/WorkflowService.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

std::string hostOf(const TlsRequest& r) { return r.header("host").value_or(""); }

// Works for any lookup whose result is either a value or an error sentence, and hands back the
// value.
template <class T>
T ok(std::variant<T, std::string> result) {
  // ADD_FAILURE records the sentence but doesn't stop. The std::get below then throws
  // std::bad_variant_access, so the test ends there with the reason already in its log.
  if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
  return std::get<T>(std::move(result));
}

// The opposite of ok: success gives a text that equals no expected error, so a link accepted by
// mistake fails its comparison.
std::string failure(std::variant<ModelLink::Info, std::string> result) {
  if (std::holds_alternative<ModelLink::Info>(result)) return "(no failure)";
  return std::get<std::string>(result);
}

// Two files are listed so that a link to one file, which must give one, can be told from a link to
// the whole repository, which gives both. The licence travels as a tag, and the lookup has to take
// "apache-2.0" out of "license:apache-2.0".
TlsAnswer hubModel(bool gated) {
  Json answer = {{"gated", gated},
                 {"tags", Json::array({"license:apache-2.0", "text-to-video"})},
                 {"siblings", Json::array({{{"rfilename", "vae/wan_vae.safetensors"}, {"size", 250}},
                                           {{"rfilename", "diffusion/wan_fp8.safetensors"}, {"size", 900}}})}};
  return TlsAnswer::json(answer.dump());
}

TEST(ModelLinkLookup, HuggingFaceLinksWithTheTokenAndTheGate) {
  testing::ensureOffscreenApplication();
  testing::CommunityNet net([](const TlsRequest& r) {
    // The path is matched by its start because the lookup adds a query to it.
    if (r.target.starts_with("/api/models/open/repo")) return hubModel(false);
    if (r.target.starts_with("/api/models/gated/repo")) return hubModel(true);
    // Files of the gated repository stand for the gate: the token "good" gets 200, and a different
    // token or none gets 403. The status is the part that matters here.
    if (r.target.starts_with("/gated/repo/resolve/main/")) {
      TlsAnswer a = TlsAnswer::json("");
      a.status = r.header("authorization") == "Bearer good" ? 200 : 403;
      return a;
    }
    return TlsAnswer::json("{}", 404);
  });
  // Both tokens default to none, so a call that passes just a link is a lookup by a person who has
  // no tokens set.
  const auto run = [&net](std::string link, std::optional<std::string> hf = {},
                          std::optional<std::string> civitai = {}) {
    return testing::runTask(ModelLink::inspect(std::move(link), net.fetcher, std::move(hf), std::move(civitai)));
  };

  // The spaces and the tab around the link are dropped. The page address with /blob/ becomes a
  // /resolve/ download, and the branch dev becomes main in the result.
  const auto one = ok(run("  https://huggingface.co/open/repo/blob/dev/vae/wan_vae.safetensors\t", "good"));
  ASSERT_EQ(one.files.size(), 1u);
  EXPECT_EQ(one.files[0].url, "https://huggingface.co/open/repo/resolve/main/vae/wan_vae.safetensors");
  EXPECT_EQ(one.files[0].kind, ModelLink::Kind::vae);
  EXPECT_EQ(one.licence, "apache-2.0");
  // An open repository leaves the gate unset. EXPECT_FALSE on an optional tests whether it holds a
  // value, unlike the comparisons with false below, where the lookup did reach an answer.
  EXPECT_FALSE(one.gateAccepted);
  EXPECT_EQ(ok(run("https://huggingface.co/open/repo")).files.size(), 2u);
  // Taken after both lookups: the first request belongs to the one with a token, the last to the
  // one without.
  auto requests = net.standIn.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, "/api/models/open/repo?blobs=true");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer good");
  EXPECT_FALSE(requests.back().header("authorization")) << "no token, no header";

  const std::string gatedNote =
      "Gated: the person needs a Hugging Face token (Settings › AI) and to accept the licence on huggingface.co.";
  const auto accepted = ok(run("https://huggingface.co/gated/repo", "good"));
  EXPECT_EQ(accepted.gateAccepted, true);
  // A wrong token also gives false, but as the gate's own answer, so no advice is added to the
  // notes.
  const auto refused = ok(run("https://huggingface.co/gated/repo", "bad"));
  EXPECT_EQ(refused.gateAccepted, false);
  EXPECT_TRUE(std::ranges::find(refused.notes, gatedNote) == refused.notes.end()) << "a 403 is an answer";
  // Without a token the result is again false, and this time the note tells the person what is
  // needed. The note is what separates the two cases.
  const auto noToken = ok(run("https://huggingface.co/gated/repo"));
  EXPECT_EQ(noToken.gateAccepted, false);
  EXPECT_EQ(noToken.notes.back(), gatedNote);
  requests = net.standIn.requests();
  // Three gated lookups were made and two had a token, hence two HEAD requests. The open
  // repository causes none, although one of its lookups had a token too.
  const auto heads = std::ranges::count_if(requests, [](const TlsRequest& r) { return r.method == "HEAD"; });
  EXPECT_EQ(heads, 2) << "the gate is tried only with a token";
  EXPECT_TRUE(net.proxy.refused().empty());
}

TEST(ModelLinkLookup, RefusedLinksByTable) {
  testing::ensureOffscreenApplication();
  // Each request gets a 500, so a link that should be refused by its form but is fetched instead
  // shows a different error from the one in the table.
  testing::CommunityNet net([](const TlsRequest&) { return TlsAnswer::json("{}", 500); });
  // The rows cover four stages: the form of the link, the host, the missing Civitai key and the
  // fetch. A dataset, a path with a single part and a ".." part, plain or as %2E%2E, don't count
  // as a model. The /models/12 link is well formed and fails for want of a key, while the last row
  // is valid and gets as far as the 500.
  const std::pair<const char*, ImportError> cases[] = {
      {"http://huggingface.co/o/r", ImportError::badURL("not an https link")},
      {"not a link", ImportError::badURL("not an https link")},
      {"https://huggingface.co/datasets/o/r", ImportError::badURL("not a Hugging Face model")},
      {"https://huggingface.co/someone", ImportError::badURL("not a Hugging Face model")},
      {"https://huggingface.co/../api", ImportError::badURL("not a Hugging Face model")},
      {"https://huggingface.co/o/%2E%2E", ImportError::badURL("not a Hugging Face model")},
      {"https://civitai.com/models/abc", ImportError::badURL("not a Civitai model link")},
      {"https://civitai.com/user/x", ImportError::badURL("not a Civitai model link")},
      {"https://civitai.com/models/12",
       ImportError::fetchFailed("Civitai needs the person's Civitai API key (asked in Flows › Yours)")},
      {"https://github.com/o/r", ImportError::hostNotAllowed("github.com")},
      {"https://huggingface.co/o/r", ImportError::fetchFailed("huggingface.co answered 500")},
  };
  for (const auto& [link, error] : cases)
    EXPECT_EQ(failure(testing::runTask(ModelLink::inspect(link, net.fetcher, std::nullopt, std::string()))),
              error.message())
        << link;
  // The Civitai and GitHub rows must be settled without sending anything, so Hugging Face is the
  // one host that may appear.
  for (const TlsRequest& r : net.standIn.requests()) EXPECT_EQ(hostOf(r), "huggingface.co") << r.target;
  // Decoded, %3F is a question mark and %23 a hash, and either would end the path early and ask
  // for another model. The answer is again an error, so the request's target is checked and not
  // the result.
  const auto odd = testing::runTask(ModelLink::inspect("https://huggingface.co/o%3Fx/r%23y", net.fetcher, {}, {}));
  ASSERT_FALSE(net.standIn.requests().empty());
  EXPECT_EQ(net.standIn.requests().back().target, "/api/models/o%3Fx/r%23y?blobs=true") << "each part encoded";
}

TEST(ModelLinkLookup, CivitaiWithTheKeyAndTheVersion) {
  testing::ensureOffscreenApplication();
  // The target is compared whole, so the version named in a link must not be passed on to the
  // site: it is picked from the list in the answer. Model 56 exists but has no versions.
  testing::CommunityNet net([](const TlsRequest& r) {
    if (r.target == "/api/v1/models/55")
      return TlsAnswer::json(R"({"id": 55, "name": "Wan Style", "type": "LORA", "modelVersions": [
        {"id": 1, "baseModel": "SDXL", "files": [{"name": "a.safetensors", "downloadUrl": "https://civitai.com/d/1"}]},
        {"id": 2, "baseModel": "Wan Video", "files": [{"name": "b.safetensors", "downloadUrl": "https://civitai.com/d/2"}]}]})");
    if (r.target == "/api/v1/models/56") return TlsAnswer::json(R"({"id": 56, "modelVersions": []})");
    return TlsAnswer::json("{}", 404);
  });
  // Version 2 is the second in the list, so its file b.safetensors shows that the link's choice is
  // followed. Its base model is "Wan Video", and the media comes out as video.
  const auto second = ok(testing::runTask(
      ModelLink::inspect("https://civitai.com/models/55/wan?modelVersionId=2", net.fetcher, {}, "key")));
  EXPECT_EQ(second.files.at(0).name, "b.safetensors");
  EXPECT_EQ(second.media, "video");
  EXPECT_EQ(net.standIn.requests().back().header("authorization"), "Bearer key");
  // A version that isn't a number doesn't refuse the link; the first version in the list is used.
  const auto first = ok(
      testing::runTask(ModelLink::inspect("https://civitai.com/models/55?modelVersionId=x", net.fetcher, {}, "key")));
  EXPECT_EQ(first.files.at(0).name, "a.safetensors");
  // A model without versions has nothing to download, so it counts as a failed fetch that names
  // the model and not as an empty success.
  EXPECT_EQ(failure(testing::runTask(ModelLink::inspect("https://civitai.com/models/56", net.fetcher, {}, "key"))),
            ImportError::fetchFailed("Civitai didn't describe model 56").message());
}

TEST(CommunitySearch, AsksTheSourcesInOrderWithANoteForEachFailure) {
  testing::ensureOffscreenApplication();
  // The mutex guards civitaiDown, which the test writes and the handler reads. Both are declared
  // before net because the handler holds references to them and they must outlive it.
  std::mutex lock;
  bool civitaiDown = false;
  testing::CommunityNet net([&](const TlsRequest& r) {
    // The search "wan UPSCALE" needs both words: the second template has them in its title, the
    // third has "upscale" in its name and "Wan" in its description, and the first has neither.
    if (hostOf(r) == "raw.githubusercontent.com" && r.target.ends_with("/templates/index.json"))
      return TlsAnswer::json(R"([{"templates": [
        {"name": "image_relight", "title": "Relight a portrait", "tags": ["Image"]},
        {"name": "video_wan_upscale", "title": "Wan upscale", "tags": ["Video", "upscale"], "models": ["wan_upscale.safetensors"]},
        {"name": "upscale_basic", "title": "Basic", "description": "An upscale for Wan stills"}]}])");
    if (hostOf(r) == "civitai.com") {
      std::scoped_lock held(lock);
      if (civitaiDown) return TlsAnswer::json("{}", 503);
      return TlsAnswer::json(R"({"items": [{"id": 9, "name": "Wan helper", "modelVersions": [{"files": [
        {"name": "flow.json", "downloadUrl": "https://civitai.com/api/download/models/9"}]}]}]})");
    }
    if (hostOf(r) == "comfy.org" && r.target == "/sitemap-hub.xml")
      return TlsAnswer::html(
          "<loc>https://www.comfy.org/hub/workflows/wan-upscale-video</loc>"
          "<loc>https://www.comfy.org/hub/workflows/portrait-relight</loc>");
    return TlsAnswer::json("{}", 404);
  });
  using S = CommunityItem::Source;
  // The query mixes capitals to show that they don't matter for a match. The key holds a space, an
  // ampersand and an equals sign, which would break an address if it were ever put into one.
  const auto found = ok(testing::runTask(WorkflowService::searchCommunity(
      "wan UPSCALE", {S::templates, S::civitai, S::hub}, net.fetcher, "secret key&x=1")));
  std::vector<std::string> ids;
  for (const auto& item : found.items) ids.push_back(item.id);
  // Results stay grouped by source in the order asked, and each id starts with its source. "Wan
  // helper" is kept although it lacks the word "upscale": Civitai's own search decides what
  // matches there.
  EXPECT_EQ(ids, (std::vector<std::string>{"templates:video_wan_upscale", "templates:upscale_basic", "civitai:9",
                                           "hub:wan-upscale-video"}));
  EXPECT_TRUE(found.notes.empty());
  const auto requests = net.standIn.requests();
  const auto civitai = std::ranges::find_if(requests, [](const TlsRequest& r) { return hostOf(r) == "civitai.com"; });
  ASSERT_NE(civitai, requests.end());
  // The query keeps its capitals and its space becomes %20. The key is no part of the address; it
  // goes into the header exactly as given.
  EXPECT_EQ(civitai->target, "/api/v1/models?types=Workflows&query=wan%20UPSCALE&limit=20&nsfw=false");
  EXPECT_EQ(civitai->header("authorization"), "Bearer secret key&x=1");
  for (const TlsRequest& r : requests) {
    if (hostOf(r) != "civitai.com") {
      EXPECT_FALSE(r.header("authorization")) << "the key goes to Civitai only";
    }
  }

  {
    // The inner block releases the mutex before the next search. Held any longer, it would block
    // the handler on its Civitai branch while the test waits for the answer.
    std::scoped_lock held(lock);
    civitaiDown = true;
  }
  // Civitai is already down here, yet the note speaks of the key, so the missing key is noticed
  // before a request could fail. The hub's result still arrives: one source's trouble doesn't
  // spoil the search.
  const auto partial = ok(
      testing::runTask(WorkflowService::searchCommunity("relight", {S::civitai, S::hub}, net.fetcher, std::string())));
  EXPECT_EQ(partial.notes,
            std::vector<std::string>{"Civitai search needs your Civitai API key (Settings in the review, or "
                                     "the Keychain item “civitai.token”)."});
  ASSERT_EQ(partial.items.size(), 1u);
  EXPECT_EQ(partial.items[0].id, "hub:portrait-relight");
  // With a key the request is sent and the 503 turns into a different note, so the person can tell
  // a missing key from a site that's down.
  const auto down = ok(testing::runTask(WorkflowService::searchCommunity("", {S::civitai}, net.fetcher, "k")));
  EXPECT_EQ(down.notes, std::vector<std::string>{"Civitai didn't answer."});
  EXPECT_TRUE(net.proxy.refused().empty());
}

// The hub's sitemap lists every workflow: only the best twenty reach the answer, while the
// templates index is not capped.
TEST(CommunitySearch, TheHubAnswersAtMostTwentyOfItsBest) {
  testing::ensureOffscreenApplication();
  std::string sitemap;
  // Twenty-five numbered flows and wan-video make 26 entries, six more than the limit.
  for (int i = 1; i <= 25; ++i)
    sitemap += "<loc>https://www.comfy.org/hub/workflows/flow-" + std::to_string(i) + "</loc>";
  sitemap += "<loc>https://www.comfy.org/hub/workflows/wan-video</loc>";
  testing::CommunityNet net([&sitemap](const TlsRequest& r) {
    if (hostOf(r) == "comfy.org" && r.target == "/sitemap-hub.xml") return TlsAnswer::html(sitemap);
    return TlsAnswer::json("{}", 404);
  });
  using S = CommunityItem::Source;
  const auto all = ok(testing::runTask(WorkflowService::searchCommunity("", {S::hub}, net.fetcher, {})));
  // The first twenty are kept in the sitemap's order. Sorting the ids as text would have put
  // flow-10 right after flow-1 and ended elsewhere.
  ASSERT_EQ(all.items.size(), 20u);
  EXPECT_EQ(all.items.front().id, "hub:flow-1");
  EXPECT_EQ(all.items.back().id, "hub:flow-20");
  // Twenty-five names contain "flow" and match equally well, so the limit still applies and ties
  // keep the sitemap's order.
  const auto matched = ok(testing::runTask(WorkflowService::searchCommunity("flow", {S::hub}, net.fetcher, {})));
  ASSERT_EQ(matched.items.size(), 20u);
  EXPECT_EQ(matched.items.back().id, "hub:flow-20");
}

TEST(CommunitySearch, SourcesThatDontLoadBecomeNotes) {
  testing::ensureOffscreenApplication();
  // Two kinds of failure: the templates host answers with a page that can't be read as JSON, and
  // the hub answers with an error status.
  testing::CommunityNet net([](const TlsRequest& r) {
    if (hostOf(r) == "raw.githubusercontent.com") return TlsAnswer::html("<html>not json</html>");
    return TlsAnswer::json("{}", 500);
  });
  using S = CommunityItem::Source;
  // Even when no source works the search itself succeeds, with no items and one note per source in
  // the order asked; ok would fail the test on an error.
  const auto found =
      ok(testing::runTask(WorkflowService::searchCommunity("", {S::templates, S::hub}, net.fetcher, {})));
  EXPECT_TRUE(found.items.empty());
  EXPECT_EQ(found.notes,
            (std::vector<std::string>{"Comfy-Org templates didn't load.", "The Comfy Hub didn't answer."}));
}

TEST(FlowDependencyLookup, PacksFromTheRegistryAndTheMapAndModelDetails) {
  testing::ensureOffscreenApplication();
  // Three sources feed the result: the node map for packs by class, the model list for files by
  // name, and the registry for a single class. What isn't listed here gets a 404, including the
  // commits of the registry's pack.
  testing::CommunityNet net([](const TlsRequest& r) {
    if (r.target.ends_with("/extension-node-map.json"))
      return TlsAnswer::json(R"({"https://github.com/kijai/ComfyUI-KJNodes": [["ImageResizeKJ", "GetNode"], {}]})");
    if (r.target.ends_with("/model-list.json"))
      return TlsAnswer::json(
          R"({"models": [{"filename": "wan_vae.safetensors", "url": "https://huggingface.co/o/r/resolve/main/wan_vae.safetensors",
        "save_path": "vae", "size": "254MB"}]})");
    if (r.target == "/comfy-nodes/Registry%20Only/node")
      return TlsAnswer::json(R"({"id": "reg", "repository": "https://github.com/o/reg.git", "license": "MIT",
        "latest_version": {"version": "2.0"}})");
    if (hostOf(r) == "api.github.com" && r.target == "/repos/kijai/ComfyUI-KJNodes/commits?per_page=1")
      return TlsAnswer::json(R"([{"sha": "89abcdef"}])");
    return TlsAnswer::json("{}", 404);
  });
  UserFlow flow;
  flow.flow.id = "yours-test";
  // The fields are filled by position, the repository second and the classes fifth, so a change in
  // the order of PackRef's fields has to be followed here.
  flow.packs = {{std::nullopt, "https://github.com/a/listed", std::nullopt, std::nullopt, {"Listed"}, std::nullopt}};
  flow.models.resize(2);
  flow.models[0].name = "wan_vae.safetensors";
  flow.models[1].name = "unknown.safetensors";
  // The five classes cover each outcome: two from the same mapped pack, one the flow already has,
  // one known to the registry alone and one nobody knows.
  const auto found = ok(testing::runTask(WorkflowService::resolveDependencies(
      flow, {"ImageResizeKJ", "Listed", "Registry Only", "Nobody", "GetNode"}, net.fetcher)));
  // The flow's own pack stays first and new ones follow. ImageResizeKJ and GetNode share one entry
  // although other classes stand between them in the request.
  ASSERT_EQ(found.packs.size(), 3u);
  EXPECT_EQ(found.packs[0].repo, "https://github.com/a/listed");
  EXPECT_EQ(found.packs[1].repo, "https://github.com/kijai/ComfyUI-KJNodes");
  EXPECT_EQ(found.packs[1].classes, (std::vector<std::string>{"ImageResizeKJ", "GetNode"}));
  EXPECT_EQ(found.packs[1].commit, "89abcdef");
  // The registry gave the address with .git at the end; the pack is kept without it.
  EXPECT_EQ(found.packs[2].repo, "https://github.com/o/reg");
  EXPECT_EQ(found.packs[2].registryID, "reg");
  EXPECT_EQ(found.packs[2].version, "2.0");
  EXPECT_EQ(found.packs[2].licence, "MIT");
  EXPECT_FALSE(found.packs[2].commit) << "no tag and no commit list answered";
  EXPECT_EQ(found.unresolved, std::vector<std::string>{"Nobody"});
  ASSERT_EQ(found.models.size(), 2u);
  EXPECT_EQ(found.models[0].folder, "vae");
  // The list's "254MB" is read in decimal units: 254 times 1,000,000. Units of 1,048,576 would
  // give 266,338,304.
  EXPECT_EQ(found.models[0].sizeBytes, 254'000'000);
  EXPECT_EQ(found.models[0].source, "manager");
  // A file the list doesn't know stays in the result without an address, and no note mentions it,
  // as the whole comparison below shows.
  EXPECT_FALSE(found.models[1].url);
  // A mapped pack is named by the last part of its repository and a registry pack by its id. The
  // first is pinned to the sha answered above, so its note says where the commit came from.
  EXPECT_EQ(found.notes,
            (std::vector<std::string>{"ComfyUI-KJNodes: found in ComfyUI-Manager's list, pinned to its latest commit.",
                                      "reg: no commit found for version 2.0; it can't be pinned yet.",
                                      "No pack found for Nobody."}));
  for (const TlsRequest& r : net.standIn.requests()) {
    // The flow already has a pack for this class, so asking the registry would be a wasted request
    // and could add a second pack for it.
    EXPECT_NE(r.target, "/comfy-nodes/Listed/node") << "a listed class isn't asked for";
    if (hostOf(r) == "api.github.com") {
      EXPECT_FALSE(r.header("authorization")) << "GitHub is asked without a token";
    }
  }
  EXPECT_TRUE(net.proxy.refused().empty());
}

}  // namespace
}  // namespace brevanto
