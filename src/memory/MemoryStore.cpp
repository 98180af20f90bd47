#include "memory/MemoryStore.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include <QLoggingCategory>
#include <QString>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/UnreadableFile.h"
#include "log/Log.h"
#include "model/composition/LookRules.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Keeps a memory.json that is there but does not read as a memory beside itself
// ("memory-unreadable-<unix seconds>.json"), so that the save about to replace it
// loses nothing of what it held. Throws FileError when it could not be kept.
void keepUnreadableFile(const fs::path& file) {
  std::optional<std::string> bytes;
  try {
    bytes = readFile(file, {MemoryStore::largestFileBytes});
  } catch (const FileError& e) {
    if (e.notFound()) return;
  }
  if (bytes) {
    try {
      (void)CreatorMemory::fromJson(parseJson(*bytes));
      return;
    } catch (const std::exception&) {
      // Not a memory: kept below.
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::optional<std::string_view> held = bytes ? std::optional<std::string_view>(*bytes) : std::nullopt;
  const fs::path kept = setAsideUnreadableFile(file, MemoryStore::unreadablePrefix, held, seconds);
  qCWarning(Log::app()).noquote() << QString::fromStdString(
      fmt::format("{} could not be read as a memory; it is kept as {}.", printable(file.filename().string()),
                  printable(kept.filename().string())));
}

}  // namespace

fs::path MemoryStore::fileURL(const fs::path& supportFolder) {
  if (supportFolder.empty()) return {};
  return supportFolder / fileName;
}

CreatorMemory MemoryStore::load(const fs::path& file) {
  if (file.empty()) return {};
  try {
    return readJsonFile<CreatorMemory>(file, {largestFileBytes});
  } catch (const Error&) {
    return {};  // missing, unreadable or undecodable: a new memory, silently
  }
}

MemoryStore::MemoryStore(fs::path file, bool learns, QObject* parent)
    : QObject(parent), file_(std::move(file)), memory_(load(file_)), learns_(learns) {}

void MemoryStore::setMemory(CreatorMemory memory) {
  if (memory == memory_) return;
  memory_ = std::move(memory);
  emit memoryChanged();
}

void MemoryStore::setLearns(bool learns) {
  if (keepLearns_) keepLearns_(learns);
  if (learns == learns_) return;
  learns_ = learns;
  emit learnsChanged(learns_);
}

bool MemoryStore::save() {
  if (file_.empty()) return true;
  try {
    fs::create_directories(file_.parent_path());
    const std::string bytes = dumpPretty(memory_.toJson());
    keepUnreadableFile(file_);
    writeFileAtomically(file_, bytes);
    return true;
  } catch (const std::exception& e) {
    qCWarning(Log::app()).noquote() << QString::fromStdString(
        fmt::format("Saving memory failed: {}", printable(e.what())));
    emit saveFailed(QString::fromStdString(printable(e.what())));
    return false;
  }
}

bool MemoryStore::update(const std::function<void(CreatorMemory&)>& change) {
  CreatorMemory copy = memory_;
  change(copy);
  if (copy == memory_) return true;
  setMemory(std::move(copy));
  return save();
}

namespace {

// The longest brand field kept, in characters as the person sees them.
constexpr std::size_t kBrandFieldCharacters = 80;

}  // namespace

void applyBrandArguments(const Json& arguments, CreatorBrand& brand, std::vector<std::string>& changed) {
  const std::pair<const char*, std::optional<std::string> CreatorBrand::*> fields[] = {
      {"primary", &CreatorBrand::primary},
      {"accent", &CreatorBrand::accent},
      {"font", &CreatorBrand::font},
      {"name", &CreatorBrand::name},
      {"handle", &CreatorBrand::handle}};
  CreatorBrand next = brand;
  std::vector<std::string> keys;
  for (const auto& [key, field] : fields) {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) continue;
    const std::string text(firstCharacters(it->get_ref<const std::string&>(), kBrandFieldCharacters));
    // Colours and the font reach style sheets as they are written.
    const bool colour = field == &CreatorBrand::primary || field == &CreatorBrand::accent;
    if (!text.empty() && colour && !isCssColour(text))
      throw Error(fmt::format("`{}` is a CSS colour, such as #FF5A36, rgb(255 90 54) or tomato.", key));
    if (!text.empty() && field == &CreatorBrand::font && !isFontName(text))
      throw Error("`font` is a font's name: letters, digits, spaces, \"-\", \"_\" and \".\" only.");
    next.*field = text.empty() ? std::nullopt : std::optional(text);
    keys.emplace_back(key);
  }
  brand = std::move(next);
  changed.insert(changed.end(), keys.begin(), keys.end());
}

bool MemoryStore::setBrand(const Json& arguments, std::vector<std::string>& changed) {
  CreatorBrand brand = memory_.preferences.brand.value_or(CreatorBrand{});
  applyBrandArguments(arguments, brand, changed);
  // Clearing fields of a brand never set leaves it unset.
  if (!memory_.preferences.brand && brand == CreatorBrand{}) return true;
  return update([&](CreatorMemory& m) { m.preferences.brand = brand; });
}

void MemoryStore::learnCaptionStyle(const std::optional<CaptionStyle>& captions) {
  update([&](CreatorMemory& m) { m.preferences.captions = captions; });
}

void MemoryStore::learnCorrection(std::string_view heard, std::string_view corrected) {
  update([&](CreatorMemory& m) { m.learnTerm(heard, corrected); });
}

}  // namespace brevanto
