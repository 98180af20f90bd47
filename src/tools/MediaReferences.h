#pragma once
// Thread: main. The media a tool names by an id from an earlier search or by a file of
// the person's own, turned into a local file: which ids are taken, which search must
// come first, whether a found item's rights allow reuse, and whether the caller may
// name a file at all. add_music, add_sound and add_image resolve through it; add_clip
// takes its archive films itself and the rest through it too.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"
#include "stock/ArchiveLibrary.h"
#include "stock/LibraryItem.h"
#include "stock/OpenMedia.h"

namespace brevanto {

class LumastoLibrary;
class ToolHost;
class ToolRegistry;

// What resolution reaches: the registry's result caches (none: every cache empty)
// and the lumasto library.
struct MediaSources {
  ToolHost* host = nullptr;
  ToolRegistry* registry = nullptr;
  std::function<std::unique_ptr<LumastoLibrary>()> library;
  // The open media sources' settings, keys and folder; none: the program's own.
  std::function<OpenMedia::Client::Environment()> openMedia;
};

// The open media client these sources reach, made for one call.
std::unique_ptr<OpenMedia::Client> openMediaClient(const MediaSources& sources);

struct ResolvedMedia {
  std::filesystem::path file;
  std::optional<LibraryItem> item;  // what the file is; none for a file of the person's own
};

// The file the `file` argument names: a regular file at an absolute path ("~/" for
// the home folder). Refused to remote callers ("Remote callers use library ids, not
// file paths.") and for anything else ("No file at <file>."). Throws ToolError.
std::filesystem::path localFileArgument(const std::string& file, const ToolCallContext& call);

// `file` when given, else the id under `idKey`: a library id (the registry's cache,
// then the built-in catalogue, then one library search of the kind), an "ia:" record
// of archive_search (music only), or an open-media id of media_search (a picture
// exactly when a picture is asked for), fetched into the library's cache. Throws
// ToolError, or the searches' and downloads' errors.
QCoro::Task<ResolvedMedia> resolveMedia(MediaSources sources, Json arguments, std::string idKey, LibraryItem::Kind kind,
                                        ToolCallContext call);

// The open-media result media_search found under the id. Throws ToolError ("Find
// <id> with media_search first, so its licence is checked.").
OpenMedia::Found openMediaResult(const ToolRegistry* registry, std::string_view id);
// The Internet Archive record archive_search found under the id, when it is cleared
// for reuse or a Prelinger reel. Throws ToolError.
ArchiveLibrary::Found clearedArchiveItem(const ToolRegistry* registry, std::string_view id);

// The item that describes an open-media result or an archive record.
LibraryItem describedItem(const OpenMedia::Found& hit, LibraryItem::Kind kind);

// The program's lumasto library, with its settings and key read at every use.
std::unique_ptr<LumastoLibrary> standardLumastoLibrary();

}  // namespace brevanto
