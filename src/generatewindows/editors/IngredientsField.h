#pragma once
// Thread: main. The ingredients editor a flow form shows in place of its
// ingredients input's file field: four columns (person, outfit, prop, place), each
// a picture slot with the cell it takes on the sheet and a short label; the box
// confirming the pictured person agreed; and, apart, the preview of what the flow
// receives: the reference sheet drawn small and the phrased prompt.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "generate/inputs/Ingredients.h"
#include "generatewindows/form/FlowFormModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brevanto {

// What each slot is called and shows while empty.
struct SlotLook {
  std::string_view title;
  std::string_view symbol;
  std::string_view placeholder;
  std::string_view emptyHeader;
};
SlotLook slotLook(Ingredients::Slot slot);

// One column: the picture (chosen, dropped or removed), its cell name, its label.
class PieceSlot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 124;
  // Asks the person for a picture; tests put in their own.
  using Chooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

  PieceSlot(Ingredients::Slot slot, QWidget* parent = nullptr);
  Ingredients::Slot slot() const { return slot_; }
  void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
  // Shows the model's state without telling back.
  void show(const std::optional<std::filesystem::path>& file, const std::optional<std::string>& position,
            const std::string& label);
  // The first of the files handed in (chosen or dropped) becomes the picture.
  void receive(const std::vector<std::filesystem::path>& files);
  void choose();
  void remove();

  QLabel* header() const { return position_; }
  QLineEdit* labelField() const { return label_; }
  QPushButton* removeButton() const { return remove_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 signals:
  void pictureSet(std::optional<std::filesystem::path> file);
  void labelEdited(std::string label);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drawWell();
  Ingredients::Slot slot_;
  Chooser chooser_;
  std::optional<std::filesystem::path> file_;
  QLabel* well_ = nullptr;
  QLabel* position_ = nullptr;
  QLineEdit* label_ = nullptr;
  QPushButton* remove_ = nullptr;
};

class IngredientsField : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kConsent = "This is me, or someone who agreed to be in it";
  static constexpr std::string_view kNote =
      "Use only people who've agreed, never public figures or trademarked characters.";

  explicit IngredientsField(FlowFormModel& model, QWidget* parent = nullptr);
  // The cell name of each slot, in slot order: the filled slots take the cells of a
  // sheet of that many pieces in order; an empty slot has none.
  static std::array<std::optional<std::string>, 4> positions(const FlowFormModel::Pieces& pieces);
  bool isFilled(Ingredients::Slot slot) const;

  PieceSlot* slot(Ingredients::Slot slot) const;
  QCheckBox* consent() const { return consent_; }

 private:
  void refresh();
  FlowFormModel& model_;
  std::array<PieceSlot*, 4> slots_{};
  QCheckBox* consent_ = nullptr;
};

// "Sent to the model": the sheet drawn small from 512-pixel thumbnails off the main
// thread, and the phrased prompt. A preview started for pictures no longer chosen
// never replaces a newer one.
class SentToModel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 192;
  static constexpr int kHeight = 112;
  static constexpr std::string_view kNoPieces = "No pieces yet";

  explicit SentToModel(QWidget* parent = nullptr);
  // Follows the form's pieces, labels, prompt and sound.
  void bind(FlowFormModel& model);
  void setContent(std::vector<Ingredients::Item> items, std::string prompt);
  const QImage& sheet() const { return sheet_; }
  std::uint64_t generation() const { return generation_; }
  QLabel* promptLabel() const { return prompt_; }
  // Draws the sheet for these pictures (thumbnails of kPreviewSide, unreadable ones
  // left out); a null image when none is left. Thread: any.
  static QImage composePreview(const std::vector<std::filesystem::path>& pictures);
  // What draws the preview off the main thread; composePreview unless replaced.
  using Composer = std::function<QImage(const std::vector<std::filesystem::path>&)>;
  void setComposer(Composer composer) { composer_ = std::move(composer); }

 signals:
  void sheetChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startPreview();
  std::vector<Ingredients::Item> items_;
  std::vector<std::filesystem::path> pictures_;
  std::uint64_t generation_ = 0;
  Composer composer_ = &SentToModel::composePreview;
  QImage sheet_;
  QWidget* box_ = nullptr;
  QLabel* prompt_ = nullptr;
};

}  // namespace brevanto
