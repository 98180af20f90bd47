// The community catalogue's three sources turned into items: the templates' index,
// Civitai's answers and the hub's sitemap; the ranking, credit and cost estimate.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/Json.h"
#include "generate/CommunityItem.h"

namespace brevanto {
namespace {

// Goes into every template address, so the expected addresses below can be written out in full.
const std::string kCommit = "abb9cf6477b59c52dbe234c67f82318dadd872b2";

// The index is a list of categories, each with its own "templates" list; this wraps the given
// entries in a single category.
std::vector<CommunityItem> templatesOf(const Json& templates) {
  return CommunityItem::templates(Json::array({{{"moduleName", "default"}, {"templates", templates}}}), kCommit);
}

// Two of the four entries remain. "closed" goes because openSource is false, and the last one
// because it has no name; "kept" stays because the text "no" isn't the boolean false.
TEST(CommunityTemplates, ReadsEachTemplateWithItsAddressesAndCredit) {
  const auto items = templatesOf(Json::parse(R"([
    {"name": "image_flux_dev", "title": "Flux Dev", "description": "Text to image", "mediaType": "image",
     "tags": ["Text to Image"], "models": ["flux1-dev.safetensors"], "requiresCustomNodes": ["comfyui-kjnodes"],
     "size": 4000000000.7, "tutorialUrl": "https://docs.example/flux"},
    {"name": "closed", "openSource": false},
    {"name": "kept", "openSource": "no"},
    {"title": "no name"}
  ])"));
  // An ASSERT, since the lines below index into the list and would read past its end if an entry
  // were missing.
  ASSERT_EQ(items.size(), 2u);
  const CommunityItem& flux = items[0];
  const std::string base = "https://raw.githubusercontent.com/Comfy-Org/workflow_templates/" + kCommit;
  EXPECT_EQ(flux.id, "templates:image_flux_dev");
  EXPECT_EQ(flux.title, "Flux Dev");
  EXPECT_EQ(flux.summary, "Text to image");
  EXPECT_EQ(flux.author, "Comfy-Org");
  EXPECT_EQ(flux.licence, "MIT");
  // The thumbnail's address is built from the name plus "-1" and an extension, which is webp when
  // the entry gives no mediaSubtype.
  EXPECT_EQ(flux.thumbnail, base + "/templates/image_flux_dev-1.webp");
  // The workflow's address is the raw file, for downloading; the page's address below is GitHub's
  // view of the same file at the same commit.
  EXPECT_EQ(flux.workflowURL, base + "/templates/image_flux_dev.json");
  EXPECT_EQ(flux.pageURL,
            "https://github.com/Comfy-Org/workflow_templates/blob/" + kCommit + "/templates/image_flux_dev.json");
  // The index may give a size with a fraction, which is cut off: 4000000000.7 becomes 4000000000.
  // That is already more than a signed 32-bit number can hold.
  EXPECT_EQ(flux.sizeBytes, 4000000000);
  EXPECT_EQ(flux.packs, std::vector<std::string>{"comfyui-kjnodes"});
  EXPECT_EQ(flux.commit, kCommit);
  EXPECT_EQ(flux.note, "https://docs.example/flux");
  EXPECT_EQ(flux.output, ComfyFlow::Output::image);
  // Without a title the name is shown instead.
  EXPECT_EQ(items[1].title, "kept");

  // The credit's source is "community:" plus the catalogue's name, and its url is the page a
  // person can read, not the raw file.
  const UserFlow::Credit credit = flux.credit();
  EXPECT_EQ(credit.via, "community:templates");
  EXPECT_EQ(credit.url, flux.pageURL);
  EXPECT_EQ(credit.commit, kCommit);
  EXPECT_EQ(credit.author, "Comfy-Org");
}

TEST(CommunityTemplates, ThumbnailAndOutputByTable) {
  // One index entry with the end of the thumbnail address it should get, or nothing where there
  // should be no thumbnail, and the expected output.
  struct Case {
    const char* entry;
    std::optional<std::string> thumbnailEnd;
    ComfyFlow::Output output;
  };
  // A thumbnail named by the entry comes first, and its first element is used; otherwise an image
  // entry gets a built address. For the output, the tag "Audio" wins over the media type image in
  // row e. The name is matched with case: video_wan_i2v is a video, Video_caps stays an image.
  const Case cases[] = {
      {R"({"name": "a", "mediaType": "image", "mediaSubtype": "png"})", "/templates/a-1.png", ComfyFlow::Output::image},
      {R"({"name": "b", "mediaType": "video"})", std::nullopt, ComfyFlow::Output::image},
      {R"({"name": "c", "thumbnail": ["pics/c.webp", "x"]})", "/pics/c.webp", ComfyFlow::Output::image},
      {R"({"name": "video_wan_i2v"})", std::nullopt, ComfyFlow::Output::video},
      {R"({"name": "d", "tags": ["Text to Video"]})", std::nullopt, ComfyFlow::Output::video},
      {R"({"name": "e", "mediaType": "image", "tags": ["Audio"]})", "/templates/e-1.webp", ComfyFlow::Output::audio},
      {R"({"name": "f", "mediaType": "audio"})", std::nullopt, ComfyFlow::Output::audio},
      {R"({"name": "Video_caps"})", std::nullopt, ComfyFlow::Output::image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto items = templatesOf(Json::array({Json::parse(c.entry)}));
    ASSERT_EQ(items.size(), 1u);
    if (c.thumbnailEnd) {
      ASSERT_TRUE(items[0].thumbnail);
      EXPECT_TRUE(items[0].thumbnail->ends_with(*c.thumbnailEnd)) << *items[0].thumbnail;
    } else {
      EXPECT_FALSE(items[0].thumbnail);
    }
    EXPECT_EQ(items[0].output, c.output);
  }
}

TEST(CommunityTemplates, AnIndexOfAnotherShapeGivesNothing) {
  EXPECT_TRUE(CommunityItem::templates(Json::object(), kCommit).empty());
  // The stray 1 sits among the categories here, and it makes the whole index unreadable, even
  // though the category after it is well formed.
  EXPECT_TRUE(
      CommunityItem::templates(Json::array({1, {{"templates", Json::array({{{"name", "x"}}})}}}), kCommit).empty());
  // A category's list that holds anything but objects is of another shape too; the next category still counts.
  const auto kept = CommunityItem::templates(Json::array({{{"templates", Json::array({{{"name", "x"}}, 1})}},
                                                          {{"templates", Json::array({{{"name", "y"}}})}}}),
                                             kCommit);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, "templates:y");
  EXPECT_EQ(communityTemplatesIndexURL(kCommit),
            "https://raw.githubusercontent.com/Comfy-Org/workflow_templates/" + kCommit + "/templates/index.json");
}

// The full model that the tests start from. It is parsed anew on each call, so a test may change
// its copy freely.
Json civitaiModel() {
  return Json::parse(R"({
    "id": 4242, "name": "Wan 2.2 upscale", "description": "<p>Fast &amp; small</p>\n\n<p>New</p>",
    "allowCommercialUse": ["Image", "Rent"], "allowNoCredit": false, "tags": ["wan", "t2v"],
    "creator": {"username": "maker"},
    "modelVersions": [{"baseModel": "Wan Video 2.2",
      "files": [{"name": "Workflow.JSON", "sizeKB": 1.5, "downloadUrl": "https://civitai.com/api/download/models/9"},
                {"name": "extra.zip", "sizeKB": 0.5}],
      "images": [{"url": "https://img.example/red.png", "nsfwLevel": 4}, {"url": "https://img.example/ok.png", "nsfwLevel": 1}]}]
  })");
}

TEST(CommunityCivitai, ReadsAModel) {
  const auto item = CommunityItem::civitai(civitaiModel());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "civitai:4242");
  // The tags are removed, &amp; is decoded, and the line breaks between the paragraphs shrink to
  // one space.
  EXPECT_EQ(item->summary, "Fast & small New");
  EXPECT_EQ(item->licence, "Civitai: commercial use allowed (Image, Rent), credit required");
  // The sizes of all files are added up, not just the workflow's: 1.5 + 0.5 = 2 KB, times 1024 is
  // 2048 bytes.
  EXPECT_EQ(item->sizeBytes, 2048);
  // The first image has nsfwLevel 4 and is passed over for the next one, at level 1.
  EXPECT_EQ(item->thumbnail, "https://img.example/ok.png");
  EXPECT_EQ(item->author, "maker");
  EXPECT_EQ(item->pageURL, "https://civitai.com/models/4242");
  // The file is named "Workflow.JSON", so the extension is matched without regard to case.
  EXPECT_EQ(item->workflowURL, "https://civitai.com/api/download/models/9");
  EXPECT_EQ(item->models, std::vector<std::string>{"Wan Video 2.2"});
  EXPECT_EQ(item->output, ComfyFlow::Output::video);
  EXPECT_FALSE(item->note);
  EXPECT_EQ(item->credit().via, "community:civitai");
}

TEST(CommunityCivitai, EdgesByTable) {
  // Each row changes a fresh copy of the full model in one respect and then checks what the reader
  // makes of it.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::function<void(const std::optional<CommunityItem>&)> check;
  };
  const Case cases[] = {
      {"nsfw is left out", [](Json& m) { m["nsfw"] = true; }, [](const auto& i) { EXPECT_FALSE(i); }},
      {"an id as text is no model", [](Json& m) { m["id"] = "4242"; }, [](const auto& i) { EXPECT_FALSE(i); }},
      {"no json file: the zip note", [](Json& m) { m["modelVersions"][0]["files"][0]["name"] = "workflow.zip"; },
       [](const auto& i) {
         // An ASSERT inside a lambda leaves only the lambda, which is enough here: it keeps the
         // lines below from reading an empty optional.
         ASSERT_TRUE(i);
         EXPECT_FALSE(i->workflowURL);
         EXPECT_EQ(i->note, "Packed as a zip on Civitai: download it there and drop the workflow .json here.");
       }},
      {"no sizes: none",
       [](Json& m) {
         // With every size gone the result is no size at all, which differs from a size of 0.
         for (auto& f : m["modelVersions"][0]["files"]) f.erase("sizeKB");
       },
       [](const auto& i) { EXPECT_FALSE(i->sizeBytes); }},
      {"commercial use as one text",
       [](Json& m) {
         // allowCommercialUse is expected to be a list, so a single text grants nothing; and with
         // allowNoCredit missing, the licence says nothing about credit.
         m["allowCommercialUse"] = "Image";
         m.erase("allowNoCredit");
       },
       [](const auto& i) { EXPECT_EQ(i->licence, "Civitai: no commercial use"); }},
      {"only unsafe images: no thumbnail",
       [](Json& m) {
         // Level 2 is already too high for a thumbnail.
         m["modelVersions"][0]["images"] = Json::array({{{"url", "x"}, {"nsfwLevel", 2}}});
       },
       [](const auto& i) { EXPECT_FALSE(i->thumbnail); }},
      {"no versions: image, no models",
       [](Json& m) {
         // The tag "Video" alone doesn't make this a video once the versions are gone, and with no
         // files to pick from the model gets a note instead of a workflow address.
         m.erase("modelVersions");
         m["tags"] = Json::array({"Video"});
       },
       [](const auto& i) {
         ASSERT_TRUE(i);
         EXPECT_TRUE(i->models.empty());
         EXPECT_EQ(i->output, ComfyFlow::Output::image);
         EXPECT_TRUE(i->note);
       }},
      {"no creator", [](Json& m) { m.erase("creator"); }, [](const auto& i) { EXPECT_EQ(i->author, "Civitai user"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json model = civitaiModel();
    c.change(model);
    c.check(CommunityItem::civitai(model));
  }
  // A list is read from the "items" of an object; the entry with nothing but an id is left out
  // without harm to its neighbour. A bare array, as in the next check, isn't that shape and gives
  // nothing.
  EXPECT_EQ(CommunityItem::civitaiItems({{"items", Json::array({civitaiModel(), {{"id", 1}}})}}).size(), 1u);
  EXPECT_TRUE(CommunityItem::civitaiItems(Json::array({civitaiModel()})).empty());
}

TEST(CommunityHub, ReadsTheSitemap) {
  // Two of the five addresses count. The hub's own page has no workflow name after it, the blog
  // lies elsewhere, and "broken" has no closing tag; that one is dropped without taking the entry
  // after it along.
  const auto items = CommunityItem::hubItems(
      "<urlset><url><loc>https://www.comfy.org/hub/workflows/</loc></url>"
      "<url><loc>https://www.comfy.org/hub/workflows/flux-kontext-edit</loc></url>"
      "<url><loc>https://www.comfy.org/blog/post</loc></url>"
      "<url><loc>https://www.comfy.org/hub/workflows/broken"
      "<url><loc>https://www.comfy.org/hub/workflows/wan-image-to-video/</loc></url></urlset>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "hub:flux-kontext-edit");
  // The title is made from the address: the hyphens become spaces and each word gets a capital.
  // The workflow's address is built from the same name.
  EXPECT_EQ(items[0].title, "Flux Kontext Edit");
  EXPECT_EQ(items[0].workflowURL, "https://comfy.org/workflow-graphs/flux-kontext-edit.json");
  EXPECT_EQ(items[0].note, "Licence not stated on the hub: check the page.");
  EXPECT_FALSE(items[0].licence);
  EXPECT_EQ(items[1].title, "Wan Image To Video");
  // The page's address keeps its final slash as the sitemap gives it, although the name taken from
  // it has none.
  EXPECT_EQ(items[1].pageURL, "https://www.comfy.org/hub/workflows/wan-image-to-video/");
  EXPECT_TRUE(CommunityItem::hubItems("<loc>https://www.comfy.org/hub/workflows/</loc>").empty());
  EXPECT_TRUE(CommunityItem::hubItems("no locations").empty());
}

TEST(CommunityItemScore, CountsTitleTagsAndModels) {
  CommunityItem item;
  item.title = "Wan 2.2 upscale";
  item.tags = {"video"};
  // Each of the two words is in the title and counts 3, so 6. The model added below contains "wan"
  // but not "upscale" and brings 2 more, so 8.
  EXPECT_EQ(item.score({"upscale", "wan"}), 6);
  item.models = {"wan2.2_t2v.safetensors"};
  EXPECT_EQ(item.score({"upscale", "wan"}), 8);
  EXPECT_EQ(item.score({}), 0);
  item.summary = "Réglage fin";
  // Accents and case are ignored, and the words may be found in different fields: "reglage" in the
  // summary, "WAN" in the title.
  EXPECT_TRUE(item.matches({"reglage", "WAN"}));
  EXPECT_FALSE(item.matches({"relight"}));
  EXPECT_TRUE(item.matches({}));
}

TEST(CommunityItemEstimate, SetupAndRunCosts) {
  // The price is per hour, so seconds are divided by 3600. Four billion bytes count as 400 seconds
  // of setup, about 0.049 at 0.44 an hour, and a video run as 300 seconds.
  const auto video = CommunityItem::estimate(4'000'000'000, ComfyFlow::Output::video, 0.44);
  EXPECT_NEAR(video.setup, 400.0 / 3600 * 0.44, 1e-12);
  EXPECT_NEAR(video.run, 300.0 / 3600 * 0.44, 1e-12);
  // With the size unknown the setup is taken as 560 seconds, and an image run as 60.
  const auto image = CommunityItem::estimate(std::nullopt, ComfyFlow::Output::image, 0.44);
  EXPECT_NEAR(image.setup, 560.0 / 3600 * 0.44, 1e-12);
  EXPECT_NEAR(image.run, 60.0 / 3600 * 0.44, 1e-12);
}

TEST(CommunityItemSource, RawValuesAndLabels) {
  EXPECT_EQ(CommunityItem::sourceNamed("civitai"), CommunityItem::Source::civitai);
  // The names are matched exactly, so a capital is enough to give no source.
  EXPECT_FALSE(CommunityItem::sourceNamed("Civitai"));
  EXPECT_EQ(CommunityItem::label(CommunityItem::Source::hub), "Comfy Hub");
}

}  // namespace
}  // namespace brevanto
