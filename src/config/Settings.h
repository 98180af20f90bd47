#pragma once
// Thread: any; one lock guards the underlying QSettings. `changed` is emitted on
// the writing thread after the lock is let go.
//
// The person's settings with typed reads. An INI file stores every value as text,
// so a value reads back as text after a restart although it was stored typed:
// each typed read takes the typed value or its text alike ("false", "0.5"), and a
// value that does not parse gives the caller's default.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QVariant>

#include "foundation/EnumTable.h"

class QFileSystemWatcher;
class QSettings;
class QTimer;

namespace brevanto {

class Settings : public QObject {
  Q_OBJECT
 public:
  // The names the person's settings file is filed under:
  // <config folder>/Brevanto/Brevanto.conf.
  static constexpr std::string_view kOrganization = "Brevanto";
  static constexpr std::string_view kApplication = "Brevanto";

  // The person's settings (an INI file; QSettings' native format on Linux), with
  // the system-wide files of the XDG config folders behind them. A settings file
  // that cannot be read as one (see setAsideUnreadable) is set aside first, so the
  // start never waits on it and the next save writes a new file.
  static std::unique_ptr<Settings> standard();
  // Moves `file` aside ("<stem>-unreadable-<unix seconds><extension>" beside it) when
  // it is there but is not a regular file or is larger than any settings file:
  // what every reader refuses. Returns where it went; nothing when it was readable,
  // missing or could not be moved.
  static std::optional<std::filesystem::path> setAsideUnreadable(const std::filesystem::path& file);
  // The settings file relative to the person's config folder.
  static std::filesystem::path relativeFile();

  explicit Settings(std::unique_ptr<QSettings> store);
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Another reader and writer of the same store (the same file, or the person's
  // settings with the system-wide files behind them), for work that keeps settings
  // of its own. Defaults registered on this one are not carried over.
  std::unique_ptr<Settings> reopened() const;

  // Values that hold while nothing is stored under their key: kept in memory only.
  void registerDefault(std::string_view key, const QVariant& value);

  // Whether the key has a value: stored by the person, in a system-wide file, or
  // registered as a default.
  bool contains(std::string_view key) const;
  // The value as stored, else the registered default, else an invalid variant.
  QVariant value(std::string_view key) const;

  // Typed reads: the stored (or registered) value when it is of the type or its
  // text parses as one, else `fallback`.
  bool boolean(std::string_view key, bool fallback) const;
  double real(std::string_view key, double fallback) const;  // finite only
  std::int64_t integer(std::string_view key, std::int64_t fallback) const;
  std::string text(std::string_view key, const std::string& fallback) const;  // a text, not a list
  template <TextEnum E>
  E choice(std::string_view key, E fallback) const {
    const auto stored = text(key, {});
    return fromText<E>(stored).value_or(fallback);
  }

  // Every write goes through these, so that open views can follow a key.
  void set(std::string_view key, const QVariant& value);
  void remove(std::string_view key);
  // Writes pending changes to the file.
  void sync();
  // Follows writes that other programs make to the file (brevanto companion on, a
  // second Brevanto): when it changes, it is read again and `changed` is emitted for
  // every key whose value that changed. Main thread; calling it again does nothing.
  void followOutsideWrites();

  // The typed reads on a bare value (exposed for values from other sources).
  static std::optional<bool> toBoolean(const QVariant& value);
  static std::optional<double> toReal(const QVariant& value);
  static std::optional<std::int64_t> toInteger(const QVariant& value);
  static std::optional<std::string> toText(const QVariant& value);

 signals:
  // A key was written or removed.
  void changed(const QString& key);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<QSettings> store_;
  std::map<std::string, QVariant, std::less<>> defaults_;
  // While following the file: the values as this program last knew them (QSettings
  // itself may read the file again at any sync, so the file's own earlier state is no
  // guide to what changed).
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* reread_ = nullptr;
  std::map<QString, QVariant> known_;
  void rereadFile();
};

}  // namespace brevanto
