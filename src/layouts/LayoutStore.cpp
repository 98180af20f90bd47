#include "layouts/LayoutStore.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/Log.h"
#include "model/edit/UnreadableEdit.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Designs are a few hundred bytes each; anything this large is not a designs file.
constexpr std::uintmax_t kLargestDesignsBytes = 16u << 20;

}  // namespace

LayoutStore::LayoutStore(fs::path supportFolder, QObject* parent)
    : QObject(parent), file_(std::move(supportFolder) / fileName) {
  std::string bytes;
  try {
    // Not a regular file or too large: unusable, and kept as it is.
    bytes = readFile(file_, {kLargestDesignsBytes});
  } catch (const FileError& e) {
    if (!e.notFound()) unusable_ = Unusable{};
    return;
  }
  try {
    saved_ = decodeJson<std::vector<LayoutDesign>>(parseJson(bytes));
  } catch (const Error&) {
    // One design that does not decode makes the whole file unusable: keep it all.
    saved_.clear();
    unusable_ = Unusable{std::move(bytes)};
  }
}

void LayoutStore::setSaved(std::vector<LayoutDesign> designs) {
  if (designs == saved_) return;
  saved_ = std::move(designs);
  emit savedChanged();
}

void LayoutStore::save(const LayoutDesign& design) {
  auto designs = saved_;
  std::erase_if(designs, [&](const LayoutDesign& d) { return d.id == design.id; });
  designs.push_back(design);
  setSaved(std::move(designs));
  write();
}

void LayoutStore::write() {
  try {
    writeFile();
  } catch (const Error& e) {
    qCCritical(Log::app()).noquote() << QStringLiteral("Saving layouts failed: %1").arg(QString::fromUtf8(e.what()));
    throw;
  }
}

void LayoutStore::writeFile() {
  const std::string text = dumpPretty(encodeJson(saved_));
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec)
    throw FileError(fmt::format("The folder {} could not be made ({}).", file_.parent_path().string(), ec.message()),
                    ec.value());
  // Gone by now: nothing is left to keep.
  if (unusable_ && !fs::exists(fs::symlink_status(file_, ec))) unusable_.reset();
  if (unusable_) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::optional<std::string_view> bytes;
    if (unusable_->bytes) bytes = *unusable_->bytes;
    setAsideUnreadableFile(file_, unreadablePrefix, bytes, seconds);
    unusable_.reset();
  }
  writeFileAtomically(file_, text);
}

std::optional<LayoutDesign> LayoutStore::design(std::string_view id) const {
  if (const LayoutDesign* builtin = LayoutDesign::builtin(id)) return *builtin;
  for (const auto& d : saved_)
    if (d.id == id) return d;
  return std::nullopt;
}

}  // namespace brevanto
