#pragma once
// Thread: main. What the ideas panel shows and does, apart from its drawing: the
// sections of requests and, when offered, the page of film techniques; which
// section and category are chosen; the texts of its header and footer. Picking
// and closing go to the host, which decides what follows (the panel never closes
// itself after a pick).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "assistant/IdeaSection.h"
#include "generate/FilmTechnique.h"

namespace brevanto {

class IdeasPanelModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kTitle = "Things you can ask";
  static constexpr std::string_view kTitleSymbol = "lightbulb";
  static constexpr std::string_view kRequestsSegment = "Things to ask";
  static constexpr std::string_view kTechniquesSegment = "Film techniques";
  static constexpr std::string_view kRequestsFooter =
      "Click one to put it in the chat box. Replace … with your own words.";
  static constexpr std::string_view kTechniquesFooter =
      "Use puts the request in the chat box; fill in … with your moment.";
  static constexpr std::string_view kCloseTooltip = "Close (Esc)";
  static constexpr std::string_view kUse = "Use";
  static constexpr std::string_view kFirstCategory = "Cuts";

  IdeasPanelModel(std::vector<IdeaSection> sections, bool techniques, std::function<void(const std::string&)> pick,
                  std::function<void()> close, QObject* parent = nullptr);

  const std::vector<IdeaSection>& sections() const { return sections_; }
  bool offersTechniques() const { return techniques_; }

  const std::optional<std::string>& selected() const { return selected_; }
  bool showingTechniques() const { return showingTechniques_; }
  const std::string& techniqueCategory() const { return techniqueCategory_; }

  // The section shown: the first whose title is the selected one, else the first;
  // none without sections.
  const IdeaSection* shownSection() const;
  // The techniques of the chosen category, in catalogue order.
  std::vector<FilmTechnique> shownTechniques() const;
  std::string_view footer() const { return showingTechniques_ ? kTechniquesFooter : kRequestsFooter; }

  void select(const std::string& title);
  // Switches pages; the chosen section and category stay. Without the techniques
  // page nothing happens.
  void setShowingTechniques(bool techniques);
  void chooseCategory(const std::string& category);

  // The person chose a request or a technique's phrase: the full text, "…" included.
  void pick(const std::string& text) const;
  // The close button or Escape.
  void close() const;

 signals:
  void changed();

 private:
  std::vector<IdeaSection> sections_;
  bool techniques_;
  std::function<void(const std::string&)> pick_;
  std::function<void()> close_;
  std::optional<std::string> selected_;
  bool showingTechniques_ = false;
  std::string techniqueCategory_{kFirstCategory};
};

}  // namespace brevanto
