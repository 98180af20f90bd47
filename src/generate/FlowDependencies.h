#pragma once
// Thread: any (the registry lookup: the caller's, suspending only in its fetch). What
// a community workflow depends on and where to find it: ComfyUI-Manager's two lists
// at one pinned commit (which pack repository provides which node class; which model
// files are known, with link, folder and size), one node class looked up in the Comfy
// Registry, and small helpers for code-host links, sizes and licence texts. The
// readers skip what they can't read and never fail.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "foundation/Json.h"
#include "generate/CommunityFetcher.h"
#include "generate/ServiceHosts.h"

namespace brevanto::FlowDependencies {

inline constexpr std::string_view kManagerCommit = "8afdee041650a18e7b66b88a06668c7b684d7c6f";

std::string extensionNodeMapURL(const ServiceHosts& hosts = ServiceHosts::builtIn());
std::string modelListURL(const ServiceHosts& hosts = ServiceHosts::builtIn());

struct ListedModel {
  std::string filename;
  std::string url;  // always https
  std::string folder;
  std::optional<std::int64_t> sizeBytes;
  std::string name;
  bool operator==(const ListedModel&) const = default;
};

struct RegistryPack {
  std::string id;
  std::string name;
  std::string repository;  // https, without a trailing "/" or ".git"
  std::optional<std::string> licence;
  std::optional<std::string> version;
  std::optional<std::string> publishedAt;
  std::int64_t downloads = 0;
  bool operator==(const RegistryPack&) const = default;

  static std::optional<RegistryPack> fromJson(const Json& j);
};

// extension-node-map.json: node class to the repository link providing it (the
// first one met keeps a class).
std::map<std::string, std::string> extensionNodeMap(const Json& j, const ServiceHosts& hosts = ServiceHosts::builtIn());
// model-list.json: file name to its entry (a later entry replaces an earlier one).
std::map<std::string, ListedModel> modelFiles(const Json& j);
std::string folder(const std::optional<std::string>& listedType);
// "6.94GB" → 6,940,000,000; decimal units only ("1.5 GiB" gives none).
std::optional<std::int64_t> parseSize(const std::optional<std::string>& text);
// The registry's pack for a node class; none when the registry doesn't know it
// (any status but 200). Throws the fetcher's errors and DecodingError for a body
// that isn't JSON.
QCoro::Task<std::optional<RegistryPack>> registryPack(std::string classType, CommunityFetching& fetcher,
                                                      ServiceHosts hosts = ServiceHosts::builtIn());
// The address the registry is asked at for a class: its name encoded as one path
// segment.
QUrl registryURL(std::string_view classType, const ServiceHosts& hosts = ServiceHosts::builtIn());
std::optional<std::string> licenceText(const Json* value);
// "owner/name" of a code-host link, however deep inside the repository.
std::optional<std::string> repositoryPath(std::string_view link, const ServiceHosts& hosts = ServiceHosts::builtIn());
std::string normalizedRepository(std::string text);

}  // namespace brevanto::FlowDependencies
