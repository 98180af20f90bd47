/*
 * Turns the media reference in a tool call, a local path or a library id, into a file on disk plus
 * the details needed to credit it. resolveMedia picks the source from the form of the reference
 * and awaits one helper per source, which downloads the file. Archive and open media ids must
 * already be in the registry's caches from an earlier search, because licence and rights come from
 * there. Ordinary library ids may also be looked up on the spot. The client factories prefer a
 * source supplied by the caller and otherwise build a standard one that holds its own settings.
 */
#include "tools/MediaReferences.h"

#include <QDir>
#include <QStandardPaths>

#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "stock/Lumasto.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The common parent folder for the downloads of all the clients built here, inside the user's
// shared cache location.
fs::path cacheRoot() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Brevanto";
}

// The library item an id names: as a search of this run saw it, as the built-in
// catalogue holds it, else as one search of the kind finds it.
QCoro::Task<ResolvedMedia> libraryMedia(const MediaSources& sources, std::string id, LibraryItem::Kind kind) {
  // The lookup goes from cheap to costly: this run's cache, then the built-in catalogue, then a
  // search with an empty text. A caller without a registry simply skips the cache.
  std::unique_ptr<LumastoLibrary> library = sources.library ? sources.library() : standardLumastoLibrary();
  std::optional<LibraryItem> found;
  if (sources.registry)
    if (const auto seen = sources.registry->libraryCache.find(id); seen != sources.registry->libraryCache.end())
      found = seen->second;
  if (!found && id.starts_with("lumasto:")) found = library->item(id);
  if (!found) {
    auto searching = library->search(kind, "", {});
    const std::vector<LibraryItem> items = co_await std::move(searching);
    std::optional<LibraryItem> hit;
    for (const auto& item : items) {
      // Everything the search returns is remembered, not just the hit, so the next id from the
      // same listing is found without another search.
      if (sources.registry) sources.registry->libraryCache[item.id] = item;
      if (item.id == id) hit = item;
    }
    found = hit;
  }
  if (!found)
    throw ToolError("No " + std::string(LibraryItem::rawText(kind)) + " " + printable(id) +
                    " in the library; search first.");
  const LibraryItem item = *found;
  auto fetching = library->download(item);
  fs::path file = co_await std::move(fetching);
  co_return ResolvedMedia{std::move(file), item};
}

QCoro::Task<ResolvedMedia> archiveMedia(const MediaSources& sources, std::string id) {
  // This throws for an unknown or uncleared item, so it has to stay ahead of the download.
  const ArchiveLibrary::Found record = clearedArchiveItem(sources.registry, id);
  // The settings are kept in a local of the coroutine, declared before the client, so they outlive
  // it and last through the awaited download.
  auto settings = Settings::standard();
  ArchiveLibrary::Client client = ArchiveLibrary::Client::standard(*settings);
  LibraryItem item;
  item.kind = LibraryItem::Kind::music;
  item.id = record.identifier;
  item.title = record.title;
  item.url = client.baseURL() + "/details/" + record.identifier;
  item.credit = client.credit(record);
  // The reason the item may be used stands in for a licence name, so the basis travels with the
  // file.
  item.licence = record.rights.basis;
  auto fetching = client.download(record.identifier, ArchiveLibrary::Kind::music, cacheRoot() / "library" / "archive");
  fs::path file = co_await std::move(fetching);
  co_return ResolvedMedia{std::move(file), std::move(item)};
}

QCoro::Task<ResolvedMedia> openMedia(const MediaSources& sources, std::string id, LibraryItem::Kind kind) {
  // Takes the hit from the earlier search and throws if there was none, so the kind check below
  // costs no request.
  const OpenMedia::Found hit = openMediaResult(sources.registry, id);
  if ((hit.kind == OpenMedia::Kind::image) != (kind == LibraryItem::Kind::image)) {
    const char* article = hit.kind == OpenMedia::Kind::image   ? "an image"
                          : hit.kind == OpenMedia::Kind::video ? "a video"
                                                               : "an audio";
    throw ToolError(printable(id) + " is " + article + "; use the matching add tool.");
  }
  std::unique_ptr<OpenMedia::Client> client = openMediaClient(sources);
  auto fetching = client->download(hit);
  fs::path file = co_await std::move(fetching);
  co_return ResolvedMedia{std::move(file), describedItem(hit, kind)};
}

}  // namespace

std::unique_ptr<OpenMedia::Client> openMediaClient(const MediaSources& sources) {
  if (sources.openMedia) return std::make_unique<OpenMedia::Client>(sources.openMedia());
  // The client reads its settings on every request, so it keeps them for its life.
  struct Owned : OpenMedia::Client {
    // The base is constructed before the member, whatever the order written, so `*s` is read
    // before `s` is moved from.
    explicit Owned(std::shared_ptr<Settings> s)
        : OpenMedia::Client(OpenMedia::Client::standard(*s, SecretStore::shared(), cacheRoot())),
          settings(std::move(s)) {}
    std::shared_ptr<Settings> settings;
  };
  return std::make_unique<Owned>(std::shared_ptr<Settings>(Settings::standard()));
}

// Refuses remote callers before the disk is touched, so they can't learn from the error whether a
// file exists. The path returned is absolute.
fs::path localFileArgument(const std::string& file, const ToolCallContext& call) {
  if (call.remote) throw ToolError("Remote callers use library ids, not file paths.");
  fs::path path;
  if (file == "~" || file.starts_with("~/"))
    path = fs::path(QDir::homePath().toStdString()) / file.substr(std::min<std::size_t>(2, file.size()));
  else
    path = fs::path(file);
  std::error_code ec;
  // A folder, a pipe or a device would hang the copy or fill the disk.
  if (!path.is_absolute() || !fs::is_regular_file(path, ec)) throw ToolError("No file at " + printable(file) + ".");
  // The clean-up works on the text alone: "/a/../b" becomes "/b", and symbolic links aren't
  // followed.
  return path.lexically_normal();
}

// A `file` wins over an id and carries an empty library item. `sources` is taken by value so that
// it lives in this coroutine while the helpers, which hold it by reference, are awaited.
QCoro::Task<ResolvedMedia> resolveMedia(MediaSources sources, Json arguments, std::string idKey, LibraryItem::Kind kind,
                                        ToolCallContext call) {
  if (const auto file = stringArgument(arguments, "file")) co_return ResolvedMedia{localFileArgument(*file, call), {}};
  const auto id = stringArgument(arguments, idKey);
  if (!id) throw ToolError("Pass `" + idKey + "` (from library_search) or `file`.");
  if (id->starts_with("ia:")) {
    if (kind != LibraryItem::Kind::music) throw ToolError("Internet Archive films go in with add_clip `clip_id`.");
    auto fetching = archiveMedia(sources, *id);
    co_return co_await std::move(fetching);
  }
  // Known open media prefixes have to be tested before the library, which takes any id that is
  // left.
  if (OpenMedia::providerOfResultID(*id)) {
    auto fetching = openMedia(sources, *id, kind);
    co_return co_await std::move(fetching);
  }
  auto fetching = libraryMedia(sources, *id, kind);
  co_return co_await std::move(fetching);
}

// Returns a copy, so the hit stays valid if the cache changes during a later download.
OpenMedia::Found openMediaResult(const ToolRegistry* registry, std::string_view id) {
  if (registry)
    if (const auto seen = registry->openMediaCache.find(id); seen != registry->openMediaCache.end())
      return seen->second;
  throw ToolError("Find " + printable(id) + " with media_search first, so its licence is checked.");
}

ArchiveLibrary::Found clearedArchiveItem(const ToolRegistry* registry, std::string_view id) {
  if (registry)
    if (const auto seen = registry->archiveCache.find(id); seen != registry->archiveCache.end()) {
      const ArchiveLibrary::Found& record = seen->second;
      // An item passes when its rights are cleared or when it belongs to the "prelinger"
      // collection. Otherwise the error gives the recorded basis as the reason.
      if (!record.rights.cleared && record.collection != "prelinger")
        throw ToolError(printable(record.title) + " isn't cleared for reuse: " + record.rights.basis + ".");
      return record;
    }
  throw ToolError("Find " + printable(id) + " with archive_search first, so its rights are checked.");
}

// Copies the credit, page and licence name of the hit into the library's own item type. The kind
// comes from the caller, since it says how the media will be used.
LibraryItem describedItem(const OpenMedia::Found& hit, LibraryItem::Kind kind) {
  LibraryItem item;
  item.kind = kind;
  item.id = hit.id();
  item.title = hit.title;
  item.url = hit.page;
  item.credit = hit.credit();
  item.licence = hit.licence.name;
  return item;
}

std::unique_ptr<LumastoLibrary> standardLumastoLibrary() {
  // The library reads its settings on every request, so it keeps them for its life.
  struct Owned : LumastoLibrary {
    // As in openMediaClient, the base reads the settings first and the pointer is moved into the
    // member afterwards.
    explicit Owned(std::shared_ptr<Settings> s)
        : LumastoLibrary(LumastoLibrary::standard(*s, SecretStore::shared(), cacheRoot())), settings(std::move(s)) {}
    std::shared_ptr<Settings> settings;
  };
  return std::make_unique<Owned>(std::shared_ptr<Settings>(Settings::standard()));
}

}  // namespace brevanto
