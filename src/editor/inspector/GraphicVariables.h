#pragma once
// Thread: main. The rows that edit one graphic's template variables: the variables
// its page declares (read from the page inside the project, kept by the page's
// change time), one control per variable, and each change written into the item's
// variables as one undo step "Change Graphic".

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "editor/inspector/BoundControls.h"
#include "model/composition/CompositionCheck.h"
#include "model/timeline/Track.h"

class QVBoxLayout;

namespace brevanto {

class CommitField;
class NumberSlider;

class CompositionVariablesSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kNoEditableText = "This graphic has no editable text.";
  static constexpr const char* kChangeGraphic = "Change Graphic";
  // The largest page read for its declarations.
  static constexpr std::uintmax_t kLargestPage = 4'000'000;

  CompositionVariablesSection(InspectorEditor editor, QWidget* parent = nullptr);

  // Shows the rows of this item of the project in the folder (rows rebuilt only
  // when the page's declarations change; otherwise refreshed in place).
  void show(const TrackItem& item, const std::filesystem::path& projectFolder);

  // The declarations of the page at `page`, read again only when its change time is
  // not the one seen last. A page that is missing, not a regular file, larger than
  // the bound or outside the project has none.
  static std::vector<CompositionCheck::Variable> variables(const std::filesystem::path& projectFolder,
                                                           const std::string& file);
  // How many times a page was read (not served from the cache), for checks.
  static std::size_t pageReads();
  // A stored value as text: a string as it is, a number in the locale without
  // grouping, a bool "true" or "false", anything else empty.
  static QString displayText(const Json& value);
  // A value's number: a number, or a string that reads plainly as one; else 0.
  static double numberOf(const Json& value);
  // Sets the variable of the item with that id in the document; nothing without it.
  static void setVariable(const std::string& itemID, const std::string& variableID, const Json& value,
                          EditDocument& document);
  // Commits a new value unless the item already holds the same.
  void commit(const Json& value, const CompositionCheck::Variable& variable);

  const TrackItem& item() const { return item_; }
  QWidget* control(const std::string& variableID) const;

 private:
  Json valueOf(const CompositionCheck::Variable& variable) const;
  void rebuild();
  void refreshValues();

  InspectorEditor editor_;
  TrackItem item_;
  std::vector<CompositionCheck::Variable> shown_;
  bool built_ = false;
  QVBoxLayout* rows_ = nullptr;
  std::map<std::string, QWidget*> controls_;
};

}  // namespace brevanto
