#include "memory/MemoryStore.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QString>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OwnFiles.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/composition/LookRules.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr OwnFileKind kOwnFile{MemoryStore::unreadablePrefix, MemoryStore::largestFileBytes};

CreatorMemory decodeMemory(const std::string& bytes) { return CreatorMemory::fromJson(parseJson(bytes)); }

void logSetAside(const OwnFileState& read) {
  if (read.wasSetAside()) qCWarning(Log::app()).noquote() << QString::fromStdString(read.note());
}

}  // namespace

fs::path MemoryStore::fileURL(const fs::path& supportFolder) {
  if (supportFolder.empty()) return {};
  return supportFolder / fileName;
}

CreatorMemory MemoryStore::load(const fs::path& file) {
  if (file.empty()) return {};
  try {
    auto read = readOwnFile<CreatorMemory>(file, kOwnFile, decodeMemory);
    logSetAside(read);
    return read.content.value_or(CreatorMemory{});
  } catch (const std::exception&) {
    return {};  // there but unreadable: a new memory, and the file stays as it is
  }
}

MemoryStore::MemoryStore(fs::path file, bool learns, QObject* parent)
    : QObject(parent), file_(std::move(file)), learns_(learns) {
  if (file_.empty()) return;
  shared_ = SharedFile(file_, kOwnFile);
  try {
    auto read = shared_.read<CreatorMemory>(decodeMemory);
    noteSetAside(read);
    if (read) memory_ = std::move(*read);
  } catch (const std::exception& e) {
    // Left as it is; saves refuse to go over it.
    qCWarning(Log::app()).noquote() << QString::fromStdString(printable(e.what()));
  }
}

const CreatorMemory& MemoryStore::memory() const {
  if (shared_.empty() || !shared_.changedSinceSeen()) return memory_;
  try {
    auto read = shared_.read<CreatorMemory>(decodeMemory);
    auto* self = const_cast<MemoryStore*>(this);
    self->noteSetAside(read);
    CreatorMemory now = read.content.value_or(CreatorMemory{});
    if (now != memory_) {
      memory_ = std::move(now);
      // Told from the event loop: the caller may be in the middle of showing it.
      QMetaObject::invokeMethod(
          self, [self] { emit self->memoryChanged(); }, Qt::QueuedConnection);
    }
  } catch (const std::exception&) {
    // Unreadable now: the memory as last read stays.
  }
  return memory_;
}

void MemoryStore::noteSetAside(const OwnFileState& read) {
  logSetAside(read);
  if (read.wasSetAside()) setAsideNote_ = read.note();
}

std::string MemoryStore::takeSetAsideNote() { return std::exchange(setAsideNote_, std::string()); }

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

bool MemoryStore::commit(const std::function<CreatorMemory(CreatorMemory)>& make, bool whole) {
  if (file_.empty()) {
    setMemory(make(memory_));
    return true;
  }
  try {
    std::optional<CreatorMemory> made;
    const auto read = shared_.change<CreatorMemory>(
        decodeMemory, [&](const std::optional<CreatorMemory>& now) -> std::optional<std::string> {
          // Nothing changed it outside: this store's memory is the newest (it may
          // hold a change whose save failed).
          const bool outside = shared_.changedSinceSeen();
          CreatorMemory base = outside ? now.value_or(CreatorMemory{}) : memory_;
          made = make(base);
          // A change that changes nothing writes nothing; neither does a save of
          // what the file already holds.
          if ((!whole && *made == base) || (now && *now == *made)) return std::nullopt;
          return dumpPretty(made->toJson());
        });
    noteSetAside(read);
    setMemory(std::move(*made));
    return true;
  } catch (const std::exception& e) {
    qCWarning(Log::app()).noquote() << QString::fromStdString(
        fmt::format("Saving memory failed: {}", printable(e.what())));
    emit saveFailed(QString::fromStdString(printable(e.what())));
    return false;
  }
}

bool MemoryStore::save() {
  const CreatorMemory whole = memory_;
  return commit([&](const CreatorMemory&) { return whole; }, true);
}

bool MemoryStore::update(const std::function<void(CreatorMemory&)>& change) {
  if (commit(
          [&](CreatorMemory memory) {
            change(memory);
            return memory;
          },
          false))
    return true;
  CreatorMemory held = memory_;  // held for this run only
  change(held);
  setMemory(std::move(held));
  return false;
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
  // Checked on the brand as it is now, so that a refused value changes nothing.
  CreatorBrand checked = memory().preferences.brand.value_or(CreatorBrand{});
  applyBrandArguments(arguments, checked, changed);
  // Applied again to the brand the file holds when it is saved: fields changed
  // outside meanwhile stay.
  return update([&](CreatorMemory& m) {
    CreatorBrand brand = m.preferences.brand.value_or(CreatorBrand{});
    std::vector<std::string> again;
    applyBrandArguments(arguments, brand, again);
    // Clearing fields of a brand never set leaves it unset.
    if (!m.preferences.brand && brand == CreatorBrand{}) return;
    m.preferences.brand = brand;
  });
}

void MemoryStore::learnCaptionStyle(const std::optional<CaptionStyle>& captions) {
  update([&](CreatorMemory& m) { m.preferences.captions = captions; });
}

void MemoryStore::learnCorrection(std::string_view heard, std::string_view corrected) {
  update([&](CreatorMemory& m) { m.learnTerm(heard, corrected); });
}

}  // namespace brevanto
