#pragma once
// Thread: main. The inspector's Graphics section: a graphic from the built-in
// templates or a blur, pixelation or spotlight dropped at the playhead (through the
// same tools the assistant uses, which place, save and undo), and the person's
// brand, which lives in their memory rather than in the project.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "editor/inspector/InspectorSection.h"
#include "foundation/JsonFwd.h"
#include "model/composition/CompositionTemplate.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

class QMenu;
class QPushButton;

namespace brevanto {

class CommitField;
class EditorModel;
class MemoryStore;

// The add_composition arguments for a template at the playhead: the project, the
// template and the playhead unrounded, then "region": "stage" when the segment
// there shows a design with an open area (and the theme of its stage when the
// template declares "theme").
Json graphicArguments(const std::filesystem::path& project, double playheadMs, const CompositionTemplate& chosen,
                      const std::optional<EditDocument>& document, const std::optional<Manifest>& manifest);
// The add_mask arguments for a style at the playhead.
Json maskArguments(const std::filesystem::path& project, double playheadMs, MaskStyle style);

enum class BrandField { primary, accent, name, handle };
inline constexpr const char* kBrandColourDefault = "#111827";
inline constexpr const char* kAccentColourDefault = "#FF5A36";

// Stores a brand field (trimmed of spaces and tabs; empty removes it) in the
// memory and saves it; false, with nothing stored, when it holds that already or
// a colour is not one of CSS's colour forms.
bool setBrandField(MemoryStore& memory, BrandField field, const std::string& text);

class BrandControls : public QWidget {
  Q_OBJECT
 public:
  BrandControls(MemoryStore* memory, std::function<void()> changed, QWidget* parent = nullptr);

  QPushButton* colourButton(BrandField field) const { return field == BrandField::primary ? primary_ : accent_; }
  CommitField* field(BrandField field) const { return field == BrandField::name ? name_ : handle_; }
  // What a picked colour does (the colour dialog's answer).
  void pick(BrandField field, const QColor& colour);
  void refresh();

 private:
  void set(BrandField field, const std::string& text);
  QPointer<MemoryStore> memory_;
  std::function<void()> changed_;
  QPushButton* primary_ = nullptr;
  QPushButton* accent_ = nullptr;
  CommitField* name_ = nullptr;
  CommitField* handle_ = nullptr;
};

class GraphicsSection : public InspectorSection {
  Q_OBJECT
 public:
  // Runs a tool as the assistant would; its result is not read.
  using RunTool = std::function<void(const std::string& name, const Json& arguments)>;
  GraphicsSection(EditorModel* model, RunTool runTool, MemoryStore* memory, std::vector<CompositionTemplate> templates,
                  QWidget* parent = nullptr);

  QPushButton* graphicButton() const { return graphic_; }
  QPushButton* maskButton() const { return mask_; }
  QMenu* graphicMenu() const { return graphicMenu_; }
  QMenu* maskMenu() const { return maskMenu_; }
  BrandControls* brand() const { return brand_; }

  void addGraphic(const CompositionTemplate& chosen);
  void addMask(MaskStyle style);

 private:
  QPointer<EditorModel> model_;
  RunTool runTool_;
  std::vector<CompositionTemplate> templates_;
  QPushButton* graphic_ = nullptr;
  QPushButton* mask_ = nullptr;
  QMenu* graphicMenu_ = nullptr;
  QMenu* maskMenu_ = nullptr;
  BrandControls* brand_ = nullptr;
};

}  // namespace brevanto
