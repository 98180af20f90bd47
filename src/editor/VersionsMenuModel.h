#pragma once
// Thread: main. The state and the operations of the editor's Versions menu: the
// project's saved versions as last read (read on a worker, delivered to the main
// thread while the menu still exists), saving the edit under a name, going back to
// a version as one undo step, deleting one, and condensing the edit to a length
// through the assistant's condense tool. The menu's items are listed in one place,
// items(), which the view draws; a job's failure shows as the menu's error line.
//
// A job keeps running when its menu goes away; its answer then changes nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "memory/CreatorBrain.h"
#include "model/edit/EditVersion.h"

class QUndoStack;

namespace brevanto {

class EditorModel;
class ToolRegistry;

class VersionsMenuModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kLabel = "Versions";
  static constexpr std::string_view kSymbol = "square.stack.3d.up";
  static constexpr std::string_view kHelp = "Save this edit under a name, or go back to a saved one";
  static constexpr std::string_view kSaveItem = "Save Version\u2026";
  static constexpr std::string_view kCondenseItem = "Condense\u2026";
  static constexpr std::string_view kCondensingItem = "Condensing\u2026";
  static constexpr std::string_view kSavedSection = "Saved versions";
  static constexpr std::string_view kMakeItem = "Make Instant Versions";
  static constexpr std::string_view kMakingItem = "Making Instant Versions\u2026";
  static constexpr std::string_view kTeachItem = "Teach a Style\u2026";
  static constexpr std::string_view kTeachingItem = "Teaching a Style\u2026";
  static constexpr std::string_view kRateEntry = "Rate\u2026";
  static constexpr std::string_view kStylePrefix = "Style \u00b7 ";
  static constexpr std::string_view kPickMessage = "Pick 4\u20135 videos edited the way you like";
  static constexpr std::string_view kPickButton = "Use These";
  static constexpr std::size_t kMostExamples = 8;
  static constexpr std::string_view kStyleTitle = "Name the style";
  static constexpr std::string_view kStylePrompt = "e.g. Fast tech";
  static constexpr std::string_view kTeachButton = "Teach";
  static constexpr std::string_view kRateTitle = "How is this take in its style?";
  static constexpr std::string_view kRateMessage = "Your words go into the style; Revise from Reviews changes it.";
  static constexpr std::string_view kCommentLabel = "What to change or keep";
  static constexpr std::string_view kCommentPrompt = "e.g. too choppy, captions too big";
  static constexpr std::string_view kRestoreEntry = "Restore";
  static constexpr std::string_view kDeleteEntry = "Delete";

  static constexpr std::string_view kSaveTitle = "Save a version";
  static constexpr std::string_view kSaveMessage =
      "Keeps this edit so you can come back to it after trying something else.";
  static constexpr std::string_view kNameLabel = "Name";
  static constexpr std::string_view kNamePrompt = "e.g. Long cut";
  static constexpr std::string_view kSaveButton = "Save";

  static constexpr std::string_view kCondenseTitle = "Condense to how many minutes?";
  static constexpr std::string_view kCondenseMessage =
      "Keeps the intro and the best part of each topic, then the best of the rest, in order. Saved as a version; "
      "Ctrl+Z goes back.";
  static constexpr std::string_view kMinutesLabel = "Minutes";
  static constexpr std::string_view kCondenseButton = "Condense";
  static constexpr std::string_view kCancelButton = "Cancel";

  static constexpr std::string_view kCondenseTool = "condense";
  static constexpr std::string_view kCondenseStep = "Condense";
  static constexpr std::string_view kRestoreStepPrefix = "Restore ";
  static constexpr std::string_view kSaveFailedPrefix = "Couldn't save the version: ";
  static constexpr std::string_view kNoTools = "The assistant's tools are not available here.";
  static constexpr std::size_t kErrorLength = 120;  // characters of a failure the menu shows

  // One line of the menu, top to bottom. Actions are told apart by `id`.
  struct Item {
    enum class Kind { action, line, section, version };
    Kind kind = Kind::action;
    std::string id;  // actions: "save", "condense"; versions: the version's id
    std::string label;
    bool enabled = true;
    bool operator==(const Item&) const = default;
  };
  // One entry of a version's submenu.
  struct Entry {
    enum class Kind { line, action };
    Kind kind = Kind::action;
    std::string id;  // "restore", "delete"
    std::string label;
    bool destructive = false;
    bool operator==(const Entry&) const = default;
  };

  struct Environment {
    // The registry the jobs call their tools through; none: a job fails at once.
    ToolRegistry* tools = nullptr;
    // Records what the person did for the creator brain; may be empty.
    std::function<void(CreatorBrain::Signal::Kind kind, const std::string& value, const std::filesystem::path& project)>
        recordSignal;
    // How a version's date reads in its submenu's title; the person's locale and
    // time zone when empty.
    std::function<std::string(EditVersion::Date)> formatDate;
    // The projects whose instant versions are being made (the application's set):
    // whether one is, marking one (false when it is already) and unmarking it.
    std::function<bool(const std::string& path)> building;
    std::function<bool(const std::string& path)> markBuilding;
    std::function<void(const std::string& path)> unmarkBuilding;
    // Writes a setting (the instant versions card's hiding flag).
    std::function<void(std::string_view key, const QVariant& value)> writeSetting;
  };

  VersionsMenuModel(EditorModel& model, QUndoStack* undo, Environment environment, QObject* parent = nullptr);
  ~VersionsMenuModel() override;

  const std::vector<EditVersion>& versions() const { return versions_; }
  bool condensing() const { return condensing_; }
  bool making() const { return making_; }
  bool teaching() const { return teaching_; }
  const std::optional<std::string>& makeError() const { return makeError_; }

  // The menu as it reads now.
  std::vector<Item> items() const;
  std::vector<Entry> entries(const EditVersion& version) const;
  // "Long cut — Mar 5, 2026, 1:07 PM".
  std::string submenuTitle(const EditVersion& version) const;

  // Reads the saved versions again, on a worker; versionsChanged when they arrive.
  void reload();
  // Saves the edit under the typed name (see EditVersion::save); a failure shows as
  // the error line. Then the list is read again.
  void saveVersion(const std::string& name);
  // Makes the version's document the edit as one undo step, then records that it
  // was restored, also when the edit did not change.
  void restore(const EditVersion& version);
  // Deletes the version's file at once, then reads the list again.
  void remove(const EditVersion& version);

  // Makes the take's three instant versions with make_instant_versions, the project
  // marked as being made until the tool returns, whatever it returns; the card
  // hidden for the project shows again.
  void makeInstantVersions();
  // Teaches a style from the example files (the first 8), then tries it on the
  // three latest takes; a blank name does nothing.
  void teach(const std::string& name, const std::vector<std::filesystem::path>& examples);
  // The "Name the style" alert's message for that many examples.
  static std::string teachMessage(std::size_t examples);
  // Rates a "Style · " version's take (5, 3 or 1) with the comment as typed.
  void rate(const EditVersion& version, int rating, const std::string& comment);
  // Revises the style from its reviews, then tries it again on this take only.
  void revise(const std::string& style);
  // The style a version was made in: its name without "Style · "; none otherwise.
  static std::optional<std::string> styleOf(const EditVersion& version);

  // The length the condense alert proposes, in whole minutes.
  int proposedMinutes() const;
  // Condenses to the typed length; false (nothing happens) when it does not read.
  bool condense(const std::string& typed);

  // ---- rules, without a menu --------------------------------------------------

  // Half the edit's length in whole minutes (halves away from zero), at least 1;
  // 20 for an edit longer than 40 minutes.
  static int proposedMinutes(double durationMs);
  // Spaces and tabs trimmed, commas read as points, then exactly [+-]digits[.digits];
  // a finite number above 0 whose whole minutes fit a signed 64-bit integer.
  static std::optional<double> parseMinutes(std::string_view typed);
  // "Condensed · 13 min": the name the condense tool gives its version.
  static std::string condensedName(double minutes);
  // The first 120 characters of a failure.
  static std::string errorLine(std::string_view text);
  // The date in the locale's medium date and short time, in the given zone.
  static std::string mediumDateShortTime(EditVersion::Date date, const char* locale = nullptr,
                                         const char* timeZone = nullptr);

 signals:
  // The list, a running flag or the error line changed.
  void changed();

 private:
  void setVersions(std::vector<EditVersion> versions);
  void finishCondense(bool ok, const std::string& text, std::vector<EditVersion> versions, const std::string& sought);

  QPointer<EditorModel> model_;
  QPointer<QUndoStack> undo_;
  Environment environment_;
  std::filesystem::path bundle_;
  std::vector<EditVersion> versions_;
  bool condensing_ = false;
  bool making_ = false;
  bool teaching_ = false;
  std::optional<std::string> makeError_;
  std::uint64_t readings_ = 0;  // the newest reading's number; older ones are dropped
};

}  // namespace brevanto
