#include "scripts/ScriptLibrary.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// Names stay well inside the 255 bytes a file name may take, with room for " 99.md".
constexpr std::size_t kLongestNameBytes = 200;

}  // namespace

std::filesystem::path ScriptLibrary::folderIn(const std::filesystem::path& videosFolder) {
  std::error_code ec;
  std::filesystem::path videos = std::filesystem::weakly_canonical(videosFolder, ec);
  if (ec) videos = videosFolder;
  return videos / "Brevanto" / "Scripts";
}

std::string ScriptLibrary::fileName(std::string_view title) {
  // One name inside the folder: no separators, no control characters, not hidden
  // and not "." or "..".
  std::string name(title);
  for (auto& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '-';
  }
  std::string_view kept = trimWhitespace(name);
  while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
  kept = trimWhitespace(kept);
  if (kept.size() > kLongestNameBytes) {
    std::size_t cut = kLongestNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept = trimWhitespace(kept.substr(0, cut));
  }
  return kept.empty() ? std::string(kUntitled) : std::string(kept);
}

std::filesystem::path ScriptLibrary::save(std::string_view title, std::string_view markdown) const {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) throw FileError("The scripts folder couldn't be made: " + ec.message() + ".", ec.value());
  const std::string name = fileName(title);
  // Written aside in full first, then claimed under the first free name in one
  // step that never replaces a file: two saves of one title at once, or a file
  // made meanwhile, take the next number instead of writing over each other.
  try {
    PartialFile partial(folder_ / (name + ".md"));
    {
      std::ofstream out(partial.path(), std::ios::binary | std::ios::trunc);
      out.write(markdown.data(), static_cast<std::streamsize>(markdown.size()));
      out.flush();
      if (!out) throw std::system_error(EIO, std::generic_category());
    }
    for (int n = 1;; ++n) {
      const auto candidate = folder_ / (n == 1 ? name + ".md" : name + " " + std::to_string(n) + ".md");
      try {
        partial.moveTo(candidate, false);
        return candidate;
      } catch (const std::system_error& e) {
        if (e.code().value() != EEXIST) throw;
      }
    }
  } catch (const std::system_error& e) {
    throw FileError("The script couldn't be saved: " + std::generic_category().message(e.code().value()) + ".",
                    e.code().value());
  }
}

std::filesystem::path ScriptLibrary::saveFromClipboard(const std::optional<std::string>& clipboard) const {
  if (!clipboard || trimWhitespace(*clipboard).empty()) throw EmptyClipboard();
  std::string title(kPastedTitle);
  std::string_view rest = *clipboard;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("# ") && !trimWhitespace(line.substr(2)).empty()) {
      title = std::string(line.substr(2));
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return save(title, *clipboard);
}

}  // namespace brevanto
