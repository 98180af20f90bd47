#pragma once
// Thread: any. One of the person's own flows ("Yours"): a runnable flow together with
// what was learned while importing or composing it (the model files to download, the
// custom node packs to install, where the workflow came from, the node classes no
// pack was found for, the problems found, whether the person confirmed the packs and
// the models, when it was made and in which format the original came), its JSON form
// (flow.json and the "flow" of a shared package) and the checks that decide whether
// it can run on a GPU pod safely. Pure computation: no files, no network.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "generate/ComfyFlow.h"

namespace brevanto {

// A custom node pack the flow needs on the server.
struct PackRef {
  std::optional<std::string> registryID;
  std::string repo;  // "https://github.com/owner/repo" to pass the checks
  std::optional<std::string> commit;
  std::optional<std::string> version;
  std::vector<std::string> classes;  // this flow's node classes the pack provides
  std::optional<std::string> licence;
  bool operator==(const PackRef&) const = default;
  auto operator<=>(const PackRef&) const = default;
  // "repo" and "classes" are required.
  static PackRef fromJson(const Json& j);
  Json toJson() const;
};

// A model file the flow needs on the server.
struct ModelFile {
  std::string name;  // as the loader node names it; may hold sub-folders
  std::optional<std::string> folder;
  std::optional<std::string> url;
  std::optional<std::int64_t> sizeBytes;
  std::optional<std::string> licence;
  std::optional<std::string> source;
  std::optional<bool> gated;
  bool operator==(const ModelFile&) const = default;
  auto operator<=>(const ModelFile&) const = default;
  // "name" is required.
  static ModelFile fromJson(const Json& j);
  Json toJson() const;
};

struct UserFlow {
  // Where the workflow came from; every field optional.
  struct Credit {
    std::optional<std::string> title, author, url, commit, licence, via;
    bool operator==(const Credit&) const = default;
    static Credit fromJson(const Json& j);
    Json toJson() const;
    // "Title by Author URL @12345678 (Licence)", each part only when present (the
    // title only when asked for); "Your own workflow" when nothing is. `via` never shows.
    std::string summary(bool includeTitle) const;
  };

  ComfyFlow flow;  // its id is the user flow's id, its title the name shown
  std::vector<ModelFile> models;
  std::vector<PackRef> packs;
  Credit credit;
  std::vector<std::string> unresolved;  // node classes no pack was found for
  std::vector<std::string> issues;      // problems found on import, one sentence each
  bool packsConfirmed = false;
  bool modelsConfirmed = false;
  // Seconds since 2001-01-01 00:00:00 UTC, with fraction, as stored.
  double createdAt = 0;
  std::string originalFormat = "api";  // "ui" or "api"

  bool operator==(const UserFlow&) const = default;

  // All ten keys are required, each with its type; unknown keys are ignored.
  // Throws DecodingError.
  static UserFlow fromJson(const Json& j);
  Json toJson() const;

  // The time now in the record's coding.
  static double now();

  // Every user flow id begins with this.
  static constexpr std::string_view kIDPrefix = "yours-";
  static constexpr std::string_view repoCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
  // The code host whose repositories packs come from.
  static constexpr std::string_view kCodeHost = "github.com";

  // "yours-" and the title lowercased, every run of characters that are neither
  // letters nor numbers (of any script) one "-", trimmed, cut to 40 characters;
  // "yours-flow" when nothing is left.
  static std::string slugID(std::string_view title);
  // Whether an id may name a flow's folder: one path component that begins with
  // "yours-", without "/", "\", ".." or control characters.
  static bool isFolderSafeID(std::string_view id);

  // Nothing unresolved, the packs and the model files approved when there are any,
  // every model file with both a folder and a download link, and nothing that
  // validate() finds.
  bool isRunnable() const;
  // Packs or model files that the person hasn't approved yet.
  bool needsPersonApproval() const;

  // The sum of the models' sizes that are known; 0 when none is.
  std::int64_t modelBytes() const;
  // One sentence per pack that isn't pinned to a repository on the code host, then
  // one per model whose name or folder the pod won't accept; empty when all pass.
  std::vector<std::string> validate() const;

  // 7 to 40 characters, each 0-9 or a-f.
  static bool isCommitHash(std::string_view text);
  // A file name or folder the pod accepts: not empty, at most 255 characters, not
  // absolute, no control or format characters, no ".." piece between "/" or "\".
  static bool isSafeModelPath(std::string_view text);
  static bool hasOnlyRepoCharacters(std::string_view text);
  // "https://github.com/owner/repo" with a pinned commit when one is given.
  static bool isPinnedPack(const PackRef& pack);

  // The download hosts a user flow's links may use: Hugging Face, GitHub, GitHub's
  // raw content and Civitai; callers add the person's "yours.extraHosts".
  static const std::vector<std::string>& defaultHosts();
  // Nothing when the link is https on an allowed host; otherwise its host
  // (lowercased), or the whole text when it names none.
  static std::optional<std::string> offendingHost(std::string_view link, const std::vector<std::string>& allowed);
  // The offending hosts of the models' links, then of the packs' repositories,
  // duplicates kept.
  std::vector<std::string> disallowedHosts(const std::vector<std::string>& allowed) const;

  // The models with both folder and url, and every pack, as the catalog has them.
  std::vector<FlowCatalog::Model> catalogModels() const;
  std::vector<FlowCatalog::Pack> catalogPacks() const;
};

// A text as a quoted literal: in double quotes, with quotes, backslashes and control
// characters escaped by a backslash.
std::string quotedLiteral(std::string_view text);

}  // namespace brevanto
