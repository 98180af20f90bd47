#pragma once
// Thread: any. The community block catalogue: ready-made animated graphics from the
// HyperFrames registry, each downloaded on first use. Here the records as the
// catalogue stores them, the credit line of a block, where its files are fetched
// from, and how a downloaded page is made to draw offline.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct CommunityBlock {
  // One file of a block: fetched from `url` (when it passes the registry check) or
  // from the block's base + `path`, stored at `local` in the block's folder; `ref`,
  // when set, is the page's text that is replaced by `local`.
  struct File {
    std::string path;
    std::optional<std::string> url;
    std::string local;
    std::optional<std::string> ref;
    bool operator==(const File&) const = default;
  };

  std::string id, title, summary, author, category;
  std::vector<std::string> tags;
  std::int64_t width = 0, height = 0;
  double durationSeconds = 0;
  std::vector<std::string> assets;
  std::optional<std::int64_t> textPasses;
  std::optional<std::vector<File>> files;
  std::optional<std::string> license;
  std::optional<std::string> origin;
  std::optional<std::string> page;

  bool operator==(const CommunityBlock&) const = default;

  // “Title” by Author, HyperFrames registry (Apache-2.0): the line that credits it.
  std::string attribution() const;
  // The page's file name at the block's base: `page`, else the id + ".html".
  std::string pageName() const;
  // Every file to fetch: `files`, else one per asset stored under its own path.
  std::vector<File> fileList() const;
  // Taller than wide (square counts as wide).
  bool portrait() const { return width < height; }
};

struct CommunityCatalog {
  std::string source;  // the registry address the blocks' files are found under
  std::string license;
  std::vector<CommunityBlock> blocks;

  // The catalogue in its stored form; none when it does not decode (a block without
  // one of its ten required fields, a field of the wrong type).
  static std::optional<CommunityCatalog> parse(std::string_view json);
  const CommunityBlock* find(std::string_view id) const;
};

namespace CommunityBlocks {

// The registry's file host: a file's own address is used only over https on it.
inline constexpr std::string_view kRegistryHost = "raw.githubusercontent.com";

// The address the block's files are found under: with an `origin`, the catalogue
// source's folder + origin; else the source + "/" + the id. None when the source is
// not an http or https address.
std::optional<std::string> blockBase(const CommunityCatalog& catalog, const CommunityBlock& block);
// The address itself when it is https on the registry host; else none.
std::optional<std::string> registryAddress(std::string_view url);
// A stored path that stays inside the block's folder: relative, without a ".."
// piece (pieces such as "..." or "..a" are fine).
bool staysInside(std::string_view local);
// The last path piece of an address, the name a failed download is told by.
std::string lastPiece(std::string_view url);

// The downloaded page made to draw offline: each file's `ref` replaced by where
// it is kept (only for a block's `files`), then the links and imports of the web
// font service and the script CDN's font packages taken out, and last its words made
// variables by the block's text passes (all of them unless it names some; 0: none).
std::string offlinePage(std::string page, const CommunityBlock& block);

// The sentences of the two failures.
std::string downloadFailure(std::string_view name);
inline constexpr std::string_view kNoCatalog = "The community catalog is missing from the app.";

}  // namespace CommunityBlocks

}  // namespace brevanto
