#pragma once
// Thread: any. The pictures of a composition page: a page is drawn with its own
// folder only, so every picture it shows must be a file inside that folder under a
// relative name. Finds a page's relative image sources, tells which have no file
// there, checks that a file is a picture a graphic can show, and copies pictures in
// under safe, unique names.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"

namespace brevanto {

struct CompositionImages {
  // png, jpg, jpeg, heic, gif, webp, svg (compared lower-cased).
  static const std::set<std::string>& imageExtensions();

  // Refused before anything is copied; what() is the sentence for the person.
  struct CopyError : Error {
    enum class Kind { missing, notAnImage };
    CopyError(Kind k, std::string p);
    Kind kind;
    std::string path;  // as the caller gave it
  };

  // The relative sources of the page's img elements (quoted src), in page order,
  // repeats kept: no absolute paths, fragments or addresses with a scheme.
  static std::vector<std::string> imageSources(std::string_view html);
  // Whether a source has no file or folder inside `folder` (one that leads out of
  // it counts as missing).
  static bool isMissing(std::string_view source, const std::filesystem::path& folder);
  // Whether the file is a picture a graphic can show: its extension, and that it
  // decodes (an svg: "<svg" within its first 4096 bytes).
  static bool isShowableImage(const std::filesystem::path& file);
  // A regular file of at most `largest` bytes that is a showable picture.
  static bool isImageFileWithin(const std::filesystem::path& file, std::uintmax_t largest);
  // A name fit for a src attribute: letters, digits, "_" and "-" in its stem (60 at
  // most, "image" when none are left) and its extension lower-cased.
  static std::string safeFileName(std::string_view name);
  // The name, or the first of "stem-2.ext", "stem-3.ext", … not in `taken` (lower-cased names).
  static std::string uniqueFileName(std::string_view name, const std::set<std::string>& taken);
  // Copies the files into `folder` and returns their names there, in order. Every
  // file is checked first (CopyError for the first that fails), so a refusal copies
  // nothing. A file already standing there under its name is kept as it is.
  static std::vector<std::string> copyImages(const std::vector<std::string>& paths,
                                             const std::filesystem::path& folder);
};

}  // namespace brevanto
