#pragma once
// Thread: any (inspect: the caller's, one request after the other). What a model link
// holds: a Hugging Face repository or one file in it, or a Civitai model page, read
// into the weight files ComfyUI would load with the folder each belongs in, the
// licence, whether downloads are gated and advice for the person; the JSON object the
// assistant gets for a link; and the base-model keys flows are matched by.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/Json.h"
#include "generate/CommunityFetcher.h"
#include "generate/ServiceHosts.h"

namespace brevanto {

// What a model hub's description tells of one repository.
struct ModelCardFacts {
  struct File {
    std::string path;
    std::optional<std::int64_t> size;
    bool operator==(const File&) const = default;
  };
  std::optional<std::string> licence;
  bool gated = false;
  std::vector<std::string> baseModels;
  std::vector<std::string> tags;
  std::vector<File> files;
  bool operator==(const ModelCardFacts&) const = default;
};

namespace ModelLink {

enum class Kind { checkpoint, diffusionModel, lora, vae, textEncoder, clipVision, upscaler, controlnet, audio, other };
std::string_view rawValue(Kind kind);
std::string_view folder(Kind kind);
// The first rule that holds, on the lower-cased path and tags.
Kind guess(std::string_view path, const std::vector<std::string>& tags);
// "video", "audio" or "image".
std::string media(const std::vector<std::string>& tags);
// Whether the name's last extension is one of ComfyUI's weight files'.
bool isWeightFile(std::string_view name);

struct File {
  std::string name;
  std::string path;
  std::string url;
  Kind kind = Kind::other;
  std::string folder;
  std::optional<std::int64_t> sizeBytes;
  bool operator==(const File&) const = default;

  static std::optional<File> civitai(const Json& entry, Kind kind);
  Json dictionary() const;
};

struct Info {
  std::string source;  // "huggingface" or "civitai"
  std::string id;
  std::string title;
  std::optional<std::string> licence;
  bool gated = false;
  std::optional<bool> gateAccepted;
  std::vector<std::string> baseModels;
  std::vector<std::string> tags;
  std::string media = "image";
  std::vector<File> files;
  std::vector<std::string> notes;
  bool operator==(const Info&) const = default;

  static std::optional<Info> civitai(const Json& answer, std::optional<std::int64_t> versionID);
  static std::optional<Info> huggingFace(const Json& answer, const std::string& repo,
                                         const std::optional<std::string>& file,
                                         const ServiceHosts& hosts = ServiceHosts::builtIn());
  Json dictionary() const;
  std::vector<std::string> baseModelKeys() const;
};

std::optional<ModelCardFacts> parseModelCard(const Json& j);

struct HubParts {
  std::string repository, revision, path;
  bool operator==(const HubParts&) const = default;
};
std::optional<HubParts> huggingFaceParts(std::string_view link, const ServiceHosts& hosts = ServiceHosts::builtIn());

std::map<std::string, std::string> authorization(const std::string& token);

// Asks the service a link names what it holds. Throws ImportError badURL,
// hostNotAllowed or fetchFailed with the reasons of the lookup, and the fetcher's and
// parser's errors.
QCoro::Task<Info> inspect(std::string link, CommunityFetching& fetcher, std::optional<std::string> huggingFaceToken,
                          std::optional<std::string> civitaiToken, ServiceHosts hosts = ServiceHosts::builtIn());

}  // namespace ModelLink
}  // namespace brevanto
