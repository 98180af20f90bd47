/*
 * Keeps the panel's choices and tells its view when to redraw. The setters return early when
 * nothing would change, so changed() fires only for a real change, after the new value is stored.
 */
#include "ideas/IdeasPanelModel.h"

#include "ideas/IdeaCatalog.h"

namespace brevanto {

IdeasPanelModel::IdeasPanelModel(std::vector<IdeaSection> sections, bool techniques,
                                 std::function<void(const std::string&)> pick, std::function<void()> close,
                                 QObject* parent)
    : QObject(parent),
      sections_(std::move(sections)),
      techniques_(techniques),
      pick_(std::move(pick)),
      close_(std::move(close)) {}

// The pointer leads into the model's own list, so it must not outlive the model.
const IdeaSection* IdeasPanelModel::shownSection() const {
  if (sections_.empty()) return nullptr;
  if (selected_)
    for (const auto& section : sections_)
      if (section.title == *selected_) return &section;
  return &sections_.front();
}

std::vector<FilmTechnique> IdeasPanelModel::shownTechniques() const {
  std::vector<FilmTechnique> shown;
  for (const auto& technique : filmTechniques())
    if (technique.category == techniqueCategory_) shown.push_back(technique);
  return shown;
}

void IdeasPanelModel::select(const std::string& title) {
  // An unset selection equals no title, so choosing the first section, though already shown, still
  // stores it and signals once.
  if (selected_ == title) return;
  selected_ = title;
  emit changed();
}

void IdeasPanelModel::setShowingTechniques(bool techniques) {
  if (!techniques_ || techniques == showingTechniques_) return;
  showingTechniques_ = techniques;
  emit changed();
}

void IdeasPanelModel::chooseCategory(const std::string& category) {
  if (category == techniqueCategory_) return;
  techniqueCategory_ = category;
  emit changed();
}

void IdeasPanelModel::pick(const std::string& text) const {
  if (pick_) pick_(text);
}

void IdeasPanelModel::close() const {
  if (close_) close_();
}

}  // namespace brevanto
