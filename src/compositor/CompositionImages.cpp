/*
 * Finds the pictures a composition page refers to and brings new ones into its folder. One path
 * starts from HTML: imageSources pulls out the relative sources, and isMissing resolves such a
 * source against the folder. The other starts from file paths: copyImages checks the whole list
 * with isShowableImage, then names and copies file by file. The extension picks the check: a text
 * search for svg, libheif for heic, Qt's reader for the rest. Nothing mutable is shared between
 * calls; the statics are constants built on first use.
 */
#include "compositor/CompositionImages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <system_error>

#include <fmt/format.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <QImageReader>

#include "foundation/Uuid.h"
#include "model/composition/TextPatterns.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSvgHead = 4096;
// Limits the stem before uniqueFileName adds its "-2", so a final stem can be a little longer.
constexpr std::size_t kLongestStem = 60;

std::string lowerCased(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The extension after the last "." and the stem before it; a name whose only "." is
// its first character has none.
std::pair<std::string, std::string> split(const std::string& name) {
  // "archive.tar.gz" gives "archive.tar" and "gz"; ".hidden" stays whole as the stem.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool readable(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), R_OK) == 0;
}

// Reads the container and asks for at least one top-level image; no pixels are decoded. The count
// is taken before the context is freed, which happens on success and failure alike.
bool heicDecodes(const fs::path& file) {
  heif_context* context = heif_context_alloc();
  if (!context) return false;
  const heif_error error = heif_context_read_from_file(context, file.c_str(), nullptr);
  const bool ok = error.code == heif_error_Ok && heif_context_get_number_of_top_level_images(context) > 0;
  heif_context_free(context);
  return ok;
}

// The text with its %XX escapes decoded; as written when one is not well formed.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // One bad escape returns the whole input, dropping what was decoded so far: "a%20b%" comes
    // back unchanged, while "a%20b" gives "a b".
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::string(text);
    out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

fs::path expanded(const std::string& path) {
  // With HOME=/home/u, "~/a.png" becomes /home/u/a.png. The min covers a bare "~", where substr(2)
  // would be past the end and throw. "~name/a.png" is treated as an ordinary relative path.
  if (path == "~" || path.starts_with("~/"))
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
      return (fs::path(home) / path.substr(std::min<std::size_t>(2, path.size()))).lexically_normal();
  return fs::absolute(fs::path(path)).lexically_normal();
}

}  // namespace

CompositionImages::CopyError::CopyError(Kind k, std::string p)
    : Error(k == Kind::missing ? "No readable file at " + p + "."
                               : p + " isn't an image a graphic can show (png, jpg, heic, gif, webp or svg)."),
      kind(k),
      path(std::move(p)) {}

const std::set<std::string>& CompositionImages::imageExtensions() {
  static const std::set<std::string> all{"png", "jpg", "jpeg", "heic", "gif", "webp", "svg"};
  return all;
}

std::vector<std::string> CompositionImages::imageSources(std::string_view html) {
  std::vector<std::string> out;
  try {
    static const auto img =
        TextPatterns::compile(R"re(<img\b[^>]*?\bsrc\s*=\s*["']([^"']+)["'])re", UREGEX_CASE_INSENSITIVE);
    // "https:" and "data:" sources match. "pics/a:b.png" does not, because the slash comes before
    // the colon, so it stays a relative source.
    static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    for (auto& source : TextPatterns::captures(*img, TextPatterns::unicode(html))) {
      if (source.starts_with('/') || source.starts_with('#')) continue;
      if (std::regex_search(source, scheme)) continue;
      out.push_back(std::move(source));
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

bool CompositionImages::isMissing(std::string_view source, const fs::path& folder) {
  // The query and fragment are cut before decoding, so an escaped "?" stays part of the name:
  // "a%3Fb.png?v=2" looks for "a?b.png".
  const std::string text = percentDecoded(source.substr(0, source.find_first_of("?#")));
  const fs::path base = folder.lexically_normal();
  const fs::path target = (base / text).lexically_normal();
  auto b = base.begin(), t = target.begin();
  // Compares whole path components, so /p/page-old is not taken as inside /p/page, as a plain
  // prefix test would have it. From /p/page, "../x.png" becomes /p/x.png and differs at the second
  // name.
  for (; b != base.end(); ++b, ++t) {
    if (b->empty() && std::next(b) == base.end()) break;  // the trailing separator of a folder
    if (t == target.end() || *t != *b) return true;
  }
  std::error_code ec;
  return !fs::exists(target, ec);
}

bool CompositionImages::isShowableImage(const fs::path& file) {
  // extension() keeps its dot, which substr drops; a file without an extension gives an empty
  // string, and substr(1) on that would throw.
  const std::string extension = lowerCased(file.extension().string().substr(file.extension().empty() ? 0 : 1));
  if (!imageExtensions().count(extension) || !readable(file)) return false;
  if (extension == "svg") {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string head(kSvgHead, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer leaves zero bytes behind; trimming to gcount searches only
    // what was read.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return lowerCased(head).find("<svg") != std::string::npos;
  }
  if (extension == "heic") return heicDecodes(file);
  QImageReader reader(QString::fromStdString(file.string()));
  // Goes by the bytes instead of the name, so a png saved as .jpg still passes.
  reader.setDecideFormatFromContent(true);
  return reader.canRead() && reader.imageCount() != 0;
}

bool CompositionImages::isImageFileWithin(const fs::path& file, std::uintmax_t largest) {
  std::error_code error;
  if (!fs::is_regular_file(fs::status(file, error)) || error) return false;
  // The size is compared before isShowableImage opens the file, so one over the limit is refused
  // unread. Exactly `largest` bytes passes.
  const auto bytes = fs::file_size(file, error);
  return !error && bytes <= largest && isShowableImage(file);
}

std::string CompositionImages::safeFileName(std::string_view name) {
  const std::string last = fs::path(std::string(name)).filename().string();
  auto [stem, extension] = split(last);
  extension = lowerCased(extension);
  static const std::regex unsafe("[^A-Za-z0-9_-]+");
  // Each run of other bytes becomes one "-": "My Photo (1).PNG" gives "My-Photo-1-", trimmed below
  // to "My-Photo-1" and returned as "My-Photo-1.png". Only ASCII is left, so the later cut to
  // length can't split a character.
  stem = std::regex_replace(stem, unsafe, "-");
  const auto first = stem.find_first_not_of("-_");
  stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of("-_") - first + 1);
  if (stem.size() > kLongestStem) stem.resize(kLongestStem);
  if (stem.empty()) stem = "image";
  return extension.empty() ? stem : stem + "." + extension;
}

std::string CompositionImages::uniqueFileName(std::string_view name, const std::set<std::string>& taken) {
  const std::string given(name);
  // Compared in lower case, so "A.png" and "a.png" count as the same name. With "a.png" and
  // "a-2.png" taken, "a.png" becomes "a-3.png".
  if (!taken.count(lowerCased(given))) return given;
  const auto [stem, extension] = split(given);
  for (int n = 2;; ++n) {
    const std::string candidate = stem + "-" + std::to_string(n) + (extension.empty() ? "" : "." + extension);
    if (!taken.count(lowerCased(candidate))) return candidate;
  }
}

std::vector<std::string> CompositionImages::copyImages(const std::vector<std::string>& paths, const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& path : paths) {
    const fs::path file = expanded(path);
    if (!readable(file)) throw CopyError(CopyError::Kind::missing, path);
    if (!isShowableImage(file)) throw CopyError(CopyError::Kind::notAnImage, path);
    files.push_back(file);
  }
  fs::create_directories(folder);
  // Holds only the names given out by this call: two sources called a.png become a.png and
  // a-2.png.
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (const auto& file : files) {
    const std::string name = uniqueFileName(safeFileName(file.filename().string()), taken);
    taken.insert(lowerCased(name));
    const fs::path destination = folder / name;
    std::error_code ec;
    // The same file by another path (a link, another spelling of the folder) is in
    // place already: deleting the destination first would lose it.
    if (fs::equivalent(destination, file, ec) && !ec) {
      names.push_back(name);
      continue;
    }
    // Copied beside the destination and renamed over it, so a failed copy leaves
    // what stood there.
    const fs::path partial = folder / fmt::format(".{}.partial-{}", name, Uuid::random().text());
    try {
      fs::copy_file(file, partial, fs::copy_options::overwrite_existing);
      fs::rename(partial, destination);
    } catch (...) {
      // The error_code form doesn't throw on a file system error, so the copy's own exception is
      // the one passed on.
      fs::remove(partial, ec);
      throw;
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace brevanto
