// Node packs and model files a workflow depends on (ComfyUI-Manager's lists, the
// registry's answers), and model links read from the model hub's and Civitai's answers.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "generate/FlowDependencies.h"
#include "generate/ModelLink.h"

namespace brevanto {
namespace {

namespace FD = FlowDependencies;

// Six repositories go in and two class names come out. The entries for "three" (another host),
// "four" (empty class list), "five" (a number among the class names) and "six" (a string instead
// of a list) contribute nothing. One bad element therefore discards the whole list: "Mixed" is a
// valid string and is still lost.
TEST(FlowDependencies, ExtensionNodeMapKeepsCodeHostRepositoriesWithClassLists) {
  const auto map = FD::extensionNodeMap(Json::parse(R"({
    "https://github.com/a/one": [["Shared", "OnlyOne"], {"title": "one"}],
    "https://github.com/b/two": [["Shared"], {}],
    "https://gitlab.com/c/three": [["Elsewhere"], {}],
    "https://github.com/d/four": [[], {}],
    "https://github.com/e/five": [["Mixed", 3]],
    "https://github.com/f/six": "not a list"
  })"));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("OnlyOne"), "https://github.com/a/one");
  // Two repositories list this class. Either is accepted, so callers can't rely on which one wins.
  EXPECT_TRUE(map.at("Shared") == "https://github.com/a/one" || map.at("Shared") == "https://github.com/b/two");
  // A top-level array in place of the object gives an empty map, not an exception.
  EXPECT_TRUE(FD::extensionNodeMap(Json::array()).empty());
}

TEST(FlowDependencies, ModelListFoldersSizesAndLinks) {
  // Seven entries reduce to four names: a.safetensors appears twice and counts once, d.pth has a
  // plain http link and is left out, and the bare string is skipped without spoiling the rest of
  // the list.
  const auto files = FD::modelFiles(Json::parse(R"({"models": [
    {"filename": "a.safetensors", "url": "https://hf.example/a", "save_path": "default", "type": "lora", "size": "335 MB"},
    {"filename": "b.safetensors", "url": "https://hf.example/b", "save_path": "checkpoints/SDXL", "name": "Bee"},
    {"filename": "c.pth", "url": "https://hf.example/c", "save_path": "default", "type": "TAESD"},
    {"filename": "d.pth", "url": "http://hf.example/d"},
    {"filename": "e.pth", "url": "https://hf.example/e", "save_path": "//"},
    {"filename": "a.safetensors", "url": "https://hf.example/a2", "save_path": "vae"},
    "junk"
  ]})"));
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files.at("a.safetensors").folder, "vae") << "a later entry replaces an earlier one";
  EXPECT_EQ(files.at("a.safetensors").url, "https://hf.example/a2");
  // The folder is the first part of save_path, so "checkpoints/SDXL" gives "checkpoints" and the
  // subfolder is dropped.
  EXPECT_EQ(files.at("b.safetensors").folder, "checkpoints");
  EXPECT_EQ(files.at("b.safetensors").name, "Bee");
  // A save_path of "default" hands the choice to type, and a type missing from the folder table,
  // such as TAESD, ends in diffusion_models.
  EXPECT_EQ(files.at("c.pth").folder, "diffusion_models");
  // Without a name field the filename serves as the name.
  EXPECT_EQ(files.at("c.pth").name, "c.pth");
  EXPECT_EQ(files.at("e.pth").folder, "diffusion_models") << "no part of the path is \"default\"";
  EXPECT_FALSE(files.contains("d.pth"));
  // The lora entry in the list above is overwritten by its later duplicate, so its type and size
  // have to be checked in a list of their own. This entry also has no save_path at all, which
  // works like "default".
  const auto lora = FD::modelFiles(
      Json::parse(R"({"models": [{"filename": "a", "url": "https://x/a", "type": "lora", "size": "335 MB"}]})"));
  EXPECT_EQ(lora.at("a").folder, "loras");
  EXPECT_EQ(lora.at("a").sizeBytes, 335'000'000);
}

TEST(FlowDependencies, SizesAndFoldersByTable) {
  // Units are decimal, in either case, with an optional space: "2.1 kb" is 2.1 * 1000 = 2100.
  // Binary units, a missing unit or number, a sign and an exponent all give no size. 99999999TB is
  // about 1e20 bytes, beyond the int64 limit of about 9.2e18, so it gives none instead of
  // wrapping. 0.5B becomes 1, which shows rounding, not truncation.
  const std::pair<std::optional<std::string>, std::optional<std::int64_t>> sizes[] = {{"6.94GB", 6'940'000'000},
                                                                                      {"335 MB", 335'000'000},
                                                                                      {"2.1 kb", 2100},
                                                                                      {"1.5 GiB", std::nullopt},
                                                                                      {"12", std::nullopt},
                                                                                      {"-1MB", std::nullopt},
                                                                                      {"1e3KB", std::nullopt},
                                                                                      {"99999999TB", std::nullopt},
                                                                                      {std::nullopt, std::nullopt},
                                                                                      {"0.5B", 1},
                                                                                      {"MB", std::nullopt}};
  for (const auto& [text, bytes] : sizes) EXPECT_EQ(FD::parseSize(text), bytes) << text.value_or("(none)");
  // Lookup ignores case and needs the whole word: "clip" maps to text_encoders while "clip_vision"
  // keeps its own folder, so matching by prefix would break the table. A missing type gets the
  // same folder as "unet".
  const std::pair<std::optional<std::string>, std::string> folders[] = {{"Checkpoints", "checkpoints"},
                                                                        {"lora", "loras"},
                                                                        {"VAE", "vae"},
                                                                        {"clip", "text_encoders"},
                                                                        {"upscale", "upscale_models"},
                                                                        {"clip_vision", "clip_vision"},
                                                                        {"controlnet", "controlnet"},
                                                                        {"unet", "diffusion_models"},
                                                                        {std::nullopt, "diffusion_models"}};
  for (const auto& [type, folder] : folders) EXPECT_EQ(FD::folder(type), folder) << type.value_or("(none)");
}

TEST(FlowDependencies, RegistryAnswersAndLicences) {
  // The repository ends in ".git/", so the slash has to come off before the ".git" suffix can be
  // recognised. The licence is JSON text inside a string, and as it names just a file it counts as
  // no licence.
  const auto pack =
      FD::RegistryPack::fromJson(Json::parse(R"({"id": "kj", "repository": "https://github.com/kijai/KJNodes.git/",
      "license": "{\"file\": \"LICENSE\"}", "downloads": 12})"));
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->repository, "https://github.com/kijai/KJNodes");
  // The id stands in for the missing name.
  EXPECT_EQ(pack->name, "kj");
  EXPECT_FALSE(pack->licence);
  EXPECT_FALSE(pack->version);
  EXPECT_FALSE(pack->publishedAt);
  EXPECT_EQ(pack->downloads, 12);
  const auto latest =
      FD::RegistryPack::fromJson(Json::parse(R"({"id": "x", "name": "X", "repository": "https://github.com/o/x",
      "license": "MIT", "latest_version": {"version": "1.2.0", "createdAt": "2025-01-02T00:00:00Z"}, "downloads": 1.5})"));
  EXPECT_EQ(latest->licence, "MIT");
  EXPECT_EQ(latest->version, "1.2.0");
  EXPECT_EQ(latest->publishedAt, "2025-01-02T00:00:00Z");
  // A fractional count is treated as absent and reads 0; it is not cut down to 1.
  EXPECT_EQ(latest->downloads, 0);
  // An http repository refuses the whole pack, not just its link. The missing name is not the
  // reason, since the first pack lacks one too.
  EXPECT_FALSE(FD::RegistryPack::fromJson(Json::parse(R"({"id": "x", "repository": "http://github.com/o/x"})")));
  // All three are JSON strings whose content may itself be JSON. An object yields its "text"
  // member, an empty string yields nothing, and "[1]" parses but is no object, so it stays as the
  // literal licence text.
  const Json object = "{\"text\": \"Apache-2.0\"}", emptyText = "", list = "[1]";
  EXPECT_EQ(FD::licenceText(&object), "Apache-2.0");
  EXPECT_FALSE(FD::licenceText(&emptyText));
  EXPECT_EQ(FD::licenceText(&list), "[1]");
  EXPECT_FALSE(FD::licenceText(nullptr));
  // The slash inside the id must become %2F, or it would split the id into two path segments.
  // FullyEncoded keeps the space visible as %20 in the compared text.
  EXPECT_EQ(FD::registryURL("My Node/Two").toString(QUrl::FullyEncoded).toStdString(),
            "https://api.comfy.org/comfy-nodes/My%20Node%2FTwo/node");
}

TEST(FlowDependencies, RepositoryPathsAndHubParts) {
  // Owner and repository are kept and everything after them is dropped, so a link to a subfolder
  // identifies the same pack as a link to its root.
  EXPECT_EQ(FD::repositoryPath("https://github.com/kijai/ComfyUI-KJNodes/tree/main/nodes"), "kijai/ComfyUI-KJNodes");
  EXPECT_EQ(FD::repositoryPath("https://github.com/o/r.git"), "o/r");
  EXPECT_FALSE(FD::repositoryPath("https://gitlab.com/o/r"));
  EXPECT_FALSE(FD::repositoryPath("https://github.com/o"));
  // A blob link opens the file's page and a resolve link downloads it. Both must give equal parts,
  // so a user can paste either form.
  const auto blob =
      ModelLink::huggingFaceParts("https://huggingface.co/Comfy-Org/wan/blob/main/split/vae/w.safetensors");
  const auto resolve =
      ModelLink::huggingFaceParts("https://huggingface.co/Comfy-Org/wan/resolve/main/split/vae/w.safetensors");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob, resolve);
  EXPECT_EQ(blob->repository, "Comfy-Org/wan");
  EXPECT_EQ(blob->revision, "main");
  EXPECT_EQ(blob->path, "split/vae/w.safetensors");
  // Dataset and space links carry an extra segment before the owner, and a bare repository link
  // has no file part. None of them yields parts.
  EXPECT_FALSE(ModelLink::huggingFaceParts("https://huggingface.co/datasets/o/r/resolve/main/f.json"));
  EXPECT_FALSE(ModelLink::huggingFaceParts("https://huggingface.co/spaces/o/r/blob/main/app.py"));
  EXPECT_FALSE(ModelLink::huggingFaceParts("https://huggingface.co/o/r"));
}

TEST(ModelCard, ReadsLicenceGateBaseModelsAndFiles) {
  // Here gated is a word instead of a boolean, and the licence comes from a tag because there is
  // no cardData. Base model tags with a relation such as "finetune:" add nothing, which leaves
  // org/base once. The sibling without rfilename is dropped, while the one without a size stays
  // with its size unset.
  const auto facts = ModelLink::parseModelCard(Json::parse(R"({"gated": "manual",
    "tags": ["license:apache-2.0", "base_model:org/base", "base_model:quantized:org/base", "base_model:finetune:org/other"],
    "siblings": [{"rfilename": "a.safetensors", "size": 10}, {"rfilename": "README.md"}, {"size": 3}]})"));
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->gated);
  EXPECT_EQ(facts->licence, "apache-2.0");
  EXPECT_EQ(facts->baseModels, std::vector<std::string>{"org/base"});
  ASSERT_EQ(facts->files.size(), 2u);
  EXPECT_EQ(facts->files[0].size, 10);
  EXPECT_FALSE(facts->files[1].size);
  // The text "false" must read as not gated, so testing for a non-empty string would be wrong.
  // Licence and base models come from cardData here, and base_model may be a list.
  const auto card = ModelLink::parseModelCard(
      Json::parse(R"({"gated": "false", "cardData": {"license": "mit", "base_model": ["a/b", "c/d"]}})"));
  EXPECT_FALSE(card->gated);
  EXPECT_EQ(card->licence, "mit");
  EXPECT_EQ(card->baseModels, (std::vector<std::string>{"a/b", "c/d"}));
  EXPECT_FALSE(ModelLink::parseModelCard(Json::array()));
}

TEST(ModelLinkKind, GuessesByTable) {
  using K = ModelLink::Kind;
  // The rows pin precedence as well as matches. "taesd_vae_approx" contains "vae" yet is no VAE,
  // and a "unet/" folder outweighs the stable-diffusion tag that makes a plain model.safetensors a
  // checkpoint. Tags match in any case.
  const std::tuple<const char*, std::vector<std::string>, K> cases[] = {
      {"vae/wan_2.1_vae.safetensors", {}, K::vae},
      {"taesd_vae_approx.safetensors", {}, K::diffusionModel},
      {"umt5_xxl_fp8_e4m3fn_scaled.safetensors", {}, K::textEncoder},
      {"4x-UltraSharp.pth", {}, K::upscaler},
      {"model.safetensors", {"stable-diffusion"}, K::checkpoint},
      {"unet/model.safetensors", {"stable-diffusion"}, K::diffusionModel},
      {"style.safetensors", {"LoRA"}, K::lora},
      {"image_encoder/model.safetensors", {}, K::clipVision},
      {"x.safetensors", {"ControlNet"}, K::controlnet},
      {"my_checkpoint.ckpt", {}, K::checkpoint},
      {"tts.safetensors", {"text-to-speech"}, K::audio},
  };
  for (const auto& [path, tags, kind] : cases) EXPECT_EQ(ModelLink::guess(path, tags), kind) << path;
  EXPECT_EQ(ModelLink::folder(K::upscaler), "upscale_models");
  // Audio has no folder of its own and shares diffusion_models.
  EXPECT_EQ(ModelLink::folder(K::audio), "diffusion_models");
  EXPECT_EQ(ModelLink::media({"Text-To-Video"}), "video");
  EXPECT_EQ(ModelLink::media({"music"}), "audio");
  // With no tags to go by, the medium defaults to image.
  EXPECT_EQ(ModelLink::media({}), "image");
}

// Builds a fresh answer on each call, so a test can alter its copy freely. The first version mixes
// an oddly cased extension, an archive and a negative size; the second has no files.
Json civitaiAnswer() {
  return Json::parse(R"({"id": 77, "name": "Style", "type": "LoCon", "allowCommercialUse": ["Image", "RentCivit"],
    "tags": ["anime"], "modelVersions": [
      {"id": 1, "baseModel": "SDXL 1.0", "files": [
        {"name": "style.SafeTensors", "downloadUrl": "https://civitai.com/api/download/models/1", "sizeKB": 1.5},
        {"name": "style.zip", "downloadUrl": "https://civitai.com/api/download/models/1z"},
        {"name": "neg.pt", "downloadUrl": "https://civitai.com/api/download/models/1n", "sizeKB": -2}]},
      {"id": 2, "baseModel": "Wan Video 14B", "files": []}]})");
}

TEST(ModelLinkCivitai, ReadsTheModelAndVersion) {
  // With no version asked for, the first in the list is used.
  const auto info = ModelLink::Info::civitai(civitaiAnswer(), std::nullopt);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, "77");
  EXPECT_EQ(info->licence, "Civitai: commercial use allowed (Image, RentCivit)");
  EXPECT_EQ(info->media, "image");
  // The zip is left out, so files[1] is neg.pt. The extension check ignores case, or
  // "style.SafeTensors" would be lost too.
  ASSERT_EQ(info->files.size(), 2u);
  EXPECT_EQ(info->files[0].kind, ModelLink::Kind::lora);
  EXPECT_EQ(info->files[0].folder, "loras");
  // sizeKB counts units of 1024 bytes, 1.5 * 1024 = 1536, unlike the decimal units parseSize
  // reads.
  EXPECT_EQ(info->files[0].sizeBytes, 1536);
  EXPECT_FALSE(info->files[1].sizeBytes) << "a negative size is none";
  EXPECT_EQ(info->notes,
            std::vector<std::string>{"Civitai downloads need your Civitai API key on the pod (asked in the review)."});
  // The tags say nothing about video, so the medium follows the chosen version's base model, "Wan
  // Video 14B". A version without files still gives an Info.
  const auto second = ModelLink::Info::civitai(civitaiAnswer(), 2);
  EXPECT_EQ(second->media, "video");
  EXPECT_TRUE(second->files.empty());
  // An unknown version id falls back to the first version instead of failing.
  EXPECT_EQ(ModelLink::Info::civitai(civitaiAnswer(), 99)->baseModels, std::vector<std::string>{"SDXL 1.0"});

  Json other = civitaiAnswer();
  other["type"] = "TextualInversion";
  // An empty list means no commercial use, which differs from naming the allowed uses.
  other["allowCommercialUse"] = Json::array();
  const auto inversion = ModelLink::Info::civitai(other, std::nullopt);
  EXPECT_EQ(inversion->files[0].folder, "diffusion_models");
  EXPECT_EQ(inversion->licence, "Civitai: no commercial use");
  Json noVersions = civitaiAnswer();
  noVersions["modelVersions"] = Json::array();
  EXPECT_FALSE(ModelLink::Info::civitai(noVersions, std::nullopt));
  Json textID = civitaiAnswer();
  // The id must be a number in the answer, even though Info holds it as text.
  textID["id"] = "77";
  EXPECT_FALSE(ModelLink::Info::civitai(textID, std::nullopt));
}

// Part i has size 100 + i, so a test can tell from the size which file was picked. The README is
// always present and must never count as a weight file. The diffusers flag changes just the folder
// name, which is what the format is recognised by.
Json hubAnswer(int weightFiles, bool diffusers = false) {
  Json siblings = Json::array({{{"rfilename", "README.md"}}});
  for (int i = 0; i < weightFiles; ++i)
    siblings.push_back(
        {{"rfilename", (diffusers ? "transformer/part" : "split/part") + std::to_string(i) + ".safetensors"},
         {"size", 100 + i}});
  return {{"tags", Json::array({"text-to-video"})}, {"siblings", siblings}};
}

TEST(ModelLinkHub, FilesNotesAndLinks) {
  // Twelve files pass without a note and thirteen bring the advice to pick, so these two calls fix
  // both sides of the limit.
  const auto twelve = ModelLink::Info::huggingFace(hubAnswer(12), "o/r", std::nullopt);
  ASSERT_TRUE(twelve);
  EXPECT_EQ(twelve->files.size(), 12u);
  EXPECT_TRUE(twelve->notes.empty());
  EXPECT_EQ(twelve->media, "video");
  // With no revision given, links point at main; the name is the last part of the path.
  EXPECT_EQ(twelve->files[0].url, "https://huggingface.co/o/r/resolve/main/split/part0.safetensors");
  EXPECT_EQ(twelve->files[0].name, "part0.safetensors");
  const auto thirteen = ModelLink::Info::huggingFace(hubAnswer(13, true), "o/r", std::nullopt);
  // The notes are read by index below, so their order matters: the file count first, then the
  // format.
  ASSERT_EQ(thirteen->notes.size(), 2u);
  EXPECT_EQ(thirteen->notes[0],
            "13 weight files: pick the ones the workflow loads (fp8 versions fit a 48 GB card best).");
  EXPECT_TRUE(thirteen->notes[1].starts_with("This repo is in Diffusers format"));
  // Naming a path narrows thirteen files to one, and 103 = 100 + 3 proves it is part3.
  const auto one = ModelLink::Info::huggingFace(hubAnswer(13), "o/r", "split/part3.safetensors");
  ASSERT_EQ(one->files.size(), 1u);
  EXPECT_EQ(one->files[0].sizeBytes, 103);
  // A path to something other than a weight file leaves the list empty, but the Info still exists.
  EXPECT_TRUE(ModelLink::Info::huggingFace(hubAnswer(3), "o/r", "README.md")->files.empty());

  const Json dict = one->dictionary();
  EXPECT_FALSE(dict.contains("tags"));
  EXPECT_FALSE(dict.contains("notes"));
  EXPECT_FALSE(dict.contains("gateAccepted"));
  // The kind is written as a snake_case word, and this name gives no hint of its kind, so it shows
  // the default.
  EXPECT_EQ(dict["files"][0]["kind"], "diffusion_model");
  EXPECT_FALSE(dict["files"][0].contains("path"));
}

TEST(ModelLinkKeys, BaseModelKeys) {
  ModelLink::Info flux;
  flux.title = "black-forest-labs/FLUX.1-dev";
  flux.baseModels = {"FLUX.1-dev"};
  // The title and the base model lead to the same key, which must appear once, in lower case,
  // without the owner or the "-dev" suffix.
  EXPECT_EQ(flux.baseModelKeys(), std::vector<std::string>{"flux.1"});
  ModelLink::Info sd;
  sd.title = "SD 1.5";
  // A title can yield no key at all, so callers have to cope with an empty list.
  EXPECT_TRUE(sd.baseModelKeys().empty());
  ModelLink::Info wan;
  wan.title = "Comfy-Org/Wan_2.2_ComfyUI_Repackaged";
  wan.baseModels = {"Wan-AI/Wan2.2-T2V"};
  // The vectors are compared in order. The title's "Wan_2.2" gives "wan" and the base model's
  // "Wan2.2-T2V" gives "wan2.2", so differently written names add separate keys.
  EXPECT_EQ(wan.baseModelKeys(), (std::vector<std::string>{"wan", "wan2.2"}));
}

}  // namespace
}  // namespace brevanto
