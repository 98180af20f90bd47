/*
 * Wraps one QSettings store in a mutex and turns its loosely typed values into bool, double, int64
 * or text. A read takes the stored value, else the registered default, and runs it through a
 * static converter; when that gives nothing, the caller's fallback holds. Writes change the store
 * under the lock and emit changed after it. Once followOutsideWrites has run, known_ holds the
 * values last seen, and a delayed reread compares the file with them to find what other programs
 * changed.
 */
#include "config/Settings.h"

#include <cstdio>

#include <chrono>
#include <cmath>
#include <limits>

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTimer>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Bool is not in the list, so a typed true is no integer: toInteger and toReal give nothing for
// it.
bool isInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
      return true;
    default:
      return false;
  }
}

bool isReal(const QVariant& value) { return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float; }

}  // namespace

namespace {

// Checked as every reader checks a file, before QSettings reads it whole and without
// a bound (a FIFO would make it wait for ever, a device feed it for ever).
bool readableOrAbsent(const std::filesystem::path& file) {
  // symlink_status looks at the name itself, so a link whose target is gone counts as present and
  // goes on to the open below.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
  try {
    openForReading(file, {kLargestFileBytes});
    return true;
  } catch (const FileError&) {
    return false;
  }
}

// Where settings go when the person's file can be neither read nor moved aside:
// an empty store whose writes fail, so the settings hold for this run only.
constexpr const char* kNoSettingsFile = "/dev/null";

}  // namespace

// An empty result has several meanings: the file is readable or missing, the rename failed, or all
// 99 names were taken. standard therefore asks readableOrAbsent again.
std::optional<std::filesystem::path> Settings::setAsideUnreadable(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (readableOrAbsent(file)) return std::nullopt;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // rename would replace a file already there, so each name is checked first. For Brevanto.conf at
  // second 1000 the first try is Brevanto-unreadable-1000.conf, the next
  // Brevanto-unreadable-1000-2.conf.
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::string suffix = attempt == 1 ? "" : fmt::format("-{}", attempt);
    const fs::path kept = file.parent_path() / fmt::format("{}-unreadable-{}{}{}", file.stem().string(), seconds,
                                                           suffix, file.extension().string());
    if (fs::exists(fs::symlink_status(kept, ec))) continue;
    // The name itself moves, never what a link points at.
    if (::rename(file.c_str(), kept.c_str()) != 0) return std::nullopt;
    qCWarning(Log::app()).noquote() << QString::fromStdString(
        fmt::format("The settings file {} could not be read; it was set aside as {}.", printable(file.string()),
                    printable(kept.filename().string())));
    return kept;
  }
  return std::nullopt;
}

std::unique_ptr<Settings> Settings::standard() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (!config.isEmpty()) {
    // This has to be the path QSettings works out for the same organization and application, or
    // the check would look at a different file from the one opened below.
    const auto file = std::filesystem::path(config.toStdString()) / relativeFile();
    // A file that was moved leaves its name free and goes on to the normal store; only one still
    // unreadable in its old place gets the store that saves nothing.
    if (!setAsideUnreadable(file) && !readableOrAbsent(file))
      return std::make_unique<Settings>(std::make_unique<QSettings>(QString(kNoSettingsFile), QSettings::IniFormat));
  }
  return std::make_unique<Settings>(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                                qtext(kOrganization), qtext(kApplication)));
}

std::filesystem::path Settings::relativeFile() {
  return std::filesystem::path(std::string(kOrganization)) / (std::string(kApplication) + ".conf");
}

Settings::Settings(std::unique_ptr<QSettings> store) : store_(std::move(store)) {}

std::unique_ptr<Settings> Settings::reopened() const {
  // A store opened by file name has no organization name. One opened by organization must be
  // opened that way again, or it would lose the system-wide files behind it.
  if (!store_->organizationName().isEmpty())
    return std::make_unique<Settings>(std::make_unique<QSettings>(
        store_->format(), store_->scope(), store_->organizationName(), store_->applicationName()));
  return std::make_unique<Settings>(std::make_unique<QSettings>(store_->fileName(), store_->format()));
}
Settings::~Settings() = default;

void Settings::registerDefault(std::string_view key, const QVariant& value) {
  const std::lock_guard lock(mutex_);
  defaults_.insert_or_assign(std::string(key), value);
}

bool Settings::contains(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  return store_->contains(qtext(key)) || defaults_.contains(key);
}

QVariant Settings::value(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const QString name = qtext(key);
  if (store_->contains(name)) return store_->value(name);
  const auto it = defaults_.find(key);
  return it == defaults_.end() ? QVariant() : it->second;
}

// The fallback wins over a registered default when the stored value does not convert: with "maybe"
// stored and true registered, boolean gives the fallback.
bool Settings::boolean(std::string_view key, bool fallback) const { return toBoolean(value(key)).value_or(fallback); }
double Settings::real(std::string_view key, double fallback) const { return toReal(value(key)).value_or(fallback); }
std::int64_t Settings::integer(std::string_view key, std::int64_t fallback) const {
  return toInteger(value(key)).value_or(fallback);
}
std::string Settings::text(std::string_view key, const std::string& fallback) const {
  return toText(value(key)).value_or(fallback);
}

void Settings::set(std::string_view key, const QVariant& value) {
  {
    // The lock ends with this block, before the signal: std::mutex is not recursive, so a directly
    // connected slot that reads a setting would deadlock.
    const std::lock_guard lock(mutex_);
    store_->setValue(qtext(key), value);
    // Recorded as known, or the next reread would report this write as one from outside.
    if (watcher_) known_.insert_or_assign(qtext(key), value);
  }
  emit changed(qtext(key));
}

void Settings::remove(std::string_view key) {
  {
    const std::lock_guard lock(mutex_);
    store_->remove(qtext(key));
    // QSettings removes a key together with the keys under it, so known_ must lose them too:
    // "panel" takes "panel/width" with it but leaves "panels".
    if (watcher_)
      std::erase_if(known_, [&](const auto& entry) {
        return entry.first == qtext(key) || entry.first.startsWith(qtext(key) + u'/');
      });
  }
  emit changed(qtext(key));
}

void Settings::sync() {
  const std::lock_guard lock(mutex_);
  store_->sync();
}

void Settings::followOutsideWrites() {
  if (watcher_ || store_->fileName() == QLatin1String(kNoSettingsFile)) return;
  const std::filesystem::path file = store_->fileName().toStdString();
  std::error_code ec;
  // QFileSystemWatcher can't watch a folder that does not exist, so it is made first.
  std::filesystem::create_directories(file.parent_path(), ec);
  {
    const std::lock_guard lock(mutex_);
    for (const QString& key : store_->allKeys()) known_.emplace(key, store_->value(key));
  }
  watcher_ = new QFileSystemWatcher(this);
  // The folder as well: a save replaces the file, which ends a watch on the file alone.
  watcher_->addPath(QString::fromStdString(file.parent_path().string()));
  if (std::filesystem::exists(file, ec)) watcher_->addPath(store_->fileName());
  // A save comes as several events; they are read once they settle.
  reread_ = new QTimer(this);
  reread_->setSingleShot(true);
  reread_->setInterval(100);
  connect(reread_, &QTimer::timeout, this, &Settings::rereadFile);
  // Starting a running QTimer restarts it, so events at 0, 40 and 90 ms lead to one reread at
  // about 190 ms.
  const auto changedOnDisk = [this] { reread_->start(); };
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changedOnDisk);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, changedOnDisk);
}

namespace {

// Typed values written here read back as text from the file: the same either way.
bool sameValue(const QVariant& a, const QVariant& b) {
  if (a == b) return true;
  // A list of several strings has no text form and gives an empty string; the test for empty keeps
  // two different lists from counting as equal.
  const QString text = a.toString();
  return !text.isEmpty() && text == b.toString();
}

}  // namespace

void Settings::rereadFile() {
  if (!readableOrAbsent(store_->fileName().toStdString())) return;  // never read unbounded
  std::vector<QString> moved;
  {
    const std::lock_guard lock(mutex_);
    store_->sync();
    std::map<QString, QVariant> now;
    for (const QString& key : store_->allKeys()) now.emplace(key, store_->value(key));
    // With a=1 and b=2 known and a=1 and c=3 in the file, this loop finds c, and the next one
    // finds b, which is gone.
    for (const auto& [key, value] : now) {
      const auto was = known_.find(key);
      if (was == known_.end() || !sameValue(was->second, value)) moved.push_back(key);
    }
    for (const auto& [key, value] : known_)
      if (!now.contains(key)) moved.push_back(key);
    known_ = std::move(now);
  }
  // A save that replaced the file ended the watch on it, so the new file is added; this also picks
  // up a file that was missing at the start.
  if (watcher_->files().isEmpty() && QFileInfo::exists(store_->fileName())) watcher_->addPath(store_->fileName());
  for (const QString& key : moved) emit changed(key);
}

std::optional<bool> Settings::toBoolean(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (isInteger(value)) {
    const auto n = value.toLongLong();
    if (n == 0 || n == 1) return n == 1;
    return std::nullopt;
  }
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString().trimmed();
    if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1") return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0") return false;
  }
  return std::nullopt;
}

std::optional<double> Settings::toReal(const QVariant& value) {
  double result;
  if (isReal(value) || isInteger(value)) {
    result = value.toDouble();
  } else if (value.typeId() == QMetaType::QString) {
    bool ok = false;
    result = value.toString().toDouble(&ok);  // C locale: a point, whatever the person's language
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Texts such as "inf" and "nan" parse as doubles and are turned away here.
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

std::optional<std::int64_t> Settings::toInteger(const QVariant& value) {
  // Unsigned values come first, since toLongLong would wrap them: 9223372036854775808 is one above
  // the largest int64 and would turn negative.
  if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
    const auto n = value.toULongLong();
    if (n > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (isInteger(value)) return value.toLongLong();
  if (isReal(value)) {
    const double d = value.toDouble();
    // Only whole numbers that an int64 holds; 2^63 itself does not fit.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -0x1p63 || d >= 0x1p63) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.typeId() == QMetaType::QString) {
    bool ok = false;
    // Base 10 is fixed: "010" reads as 10, while "0x10", "7.0" or a number beyond int64 gives
    // nothing.
    const qlonglong n = value.toString().trimmed().toLongLong(&ok, 10);
    if (ok) return n;
  }
  return std::nullopt;
}

std::optional<std::string> Settings::toText(const QVariant& value) {
  // Numbers and booleans are not turned into text. QSettings reads an unquoted INI value with
  // commas as a string list, which gives nothing either.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

}  // namespace brevanto
