#include "layouts/LayoutStore.h"

#include <QMetaObject>
#include <QString>

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OwnFiles.h"
#include "log/Log.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Designs are a few hundred bytes each; anything this large is not a designs file.
constexpr std::uintmax_t kLargestDesignsBytes = 16u << 20;

std::vector<LayoutDesign> decodeDesigns(const std::string& bytes) {
  // One design that does not decode makes the whole file unusable: it is kept whole.
  return decodeJson<std::vector<LayoutDesign>>(parseJson(bytes));
}

constexpr OwnFileKind kOwnFile{LayoutStore::unreadablePrefix, kLargestDesignsBytes};

}  // namespace

LayoutStore::LayoutStore(fs::path supportFolder, QObject* parent)
    : QObject(parent), file_(std::move(supportFolder) / fileName), shared_(file_, kOwnFile) {
  try {
    auto read = shared_.read<std::vector<LayoutDesign>>(decodeDesigns);
    noteSetAside(read);
    if (read) saved_ = std::move(*read);
  } catch (const Error& e) {
    // Left as it is; saves refuse to go over it.
    qCWarning(Log::app()).noquote() << QString::fromUtf8(e.what());
  }
}

const std::vector<LayoutDesign>& LayoutStore::saved() const {
  if (!shared_.changedSinceSeen()) return saved_;
  try {
    auto read = shared_.read<std::vector<LayoutDesign>>(decodeDesigns);
    auto* self = const_cast<LayoutStore*>(this);
    self->noteSetAside(read);
    std::vector<LayoutDesign> now = read.content.value_or(std::vector<LayoutDesign>{});
    if (now != saved_) {
      saved_ = std::move(now);
      // Told from the event loop: the caller may be walking the list.
      QMetaObject::invokeMethod(
          self, [self] { emit self->savedChanged(); }, Qt::QueuedConnection);
    }
  } catch (const Error&) {
    // Unreadable now: the designs as last read stay.
  }
  return saved_;
}

void LayoutStore::noteSetAside(const OwnFileState& read) {
  if (!read.wasSetAside()) return;
  setAsideNote_ = read.note();
  qCWarning(Log::app()).noquote() << QString::fromStdString(setAsideNote_);
}

std::string LayoutStore::takeSetAsideNote() { return std::exchange(setAsideNote_, std::string()); }

void LayoutStore::setSaved(std::vector<LayoutDesign> designs) {
  if (designs == saved_) return;
  saved_ = std::move(designs);
  emit savedChanged();
}

void LayoutStore::change(const std::function<std::vector<LayoutDesign>(std::vector<LayoutDesign>)>& make) {
  try {
    std::vector<LayoutDesign> made;
    const auto read = shared_.change<std::vector<LayoutDesign>>(
        decodeDesigns, [&](const std::optional<std::vector<LayoutDesign>>& now) -> std::optional<std::string> {
          made = make(now.value_or(std::vector<LayoutDesign>{}));
          // Encoded before anything is written: a design that cannot be leaves the file.
          return dumpPretty(encodeJson(made));
        });
    noteSetAside(read);
    setSaved(std::move(made));
  } catch (const Error& e) {
    qCCritical(Log::app()).noquote() << QStringLiteral("Saving layouts failed: %1").arg(QString::fromUtf8(e.what()));
    throw;
  }
}

void LayoutStore::save(const LayoutDesign& design) {
  const auto put = [&](std::vector<LayoutDesign> designs) {
    std::erase_if(designs, [&](const LayoutDesign& d) { return d.id == design.id; });
    designs.push_back(design);
    return designs;
  };
  try {
    change(put);
  } catch (const Error&) {
    setSaved(put(saved_));  // kept for this run
    throw;
  }
}

void LayoutStore::write() {
  const std::vector<LayoutDesign> whole = saved_;
  change([&](const std::vector<LayoutDesign>&) { return whole; });
}

std::optional<LayoutDesign> LayoutStore::design(std::string_view id) const {
  if (const LayoutDesign* builtin = LayoutDesign::builtin(id)) return *builtin;
  for (const auto& d : saved())
    if (d.id == id) return d;
  return std::nullopt;
}

}  // namespace brevanto
