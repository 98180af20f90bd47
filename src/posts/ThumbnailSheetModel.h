#pragma once
// Thread: main. The thumbnail sheet's work for one project: the pictures made for it
// before (newest first, the one the thumbnail is a copy of marked), a make with an
// image model of the provider the person picks from their words, the chosen shape and
// up to four reference pictures (the cover frame first), the provider's key, and a
// made picture chosen as the project's thumbnail. The make itself is the thumbnail
// maker's, reached through one call; a make that runs when the sheet closes finishes
// and saves its pictures, its answer dropped.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "foundation/JsonFwd.h"
#include "generate/writing/thumbnails/ThumbnailMaker.h"

namespace brevanto {

class ToolRegistry;

class ThumbnailSheetModel : public QObject {
  Q_OBJECT

 public:
  using Provider = ThumbnailMaker::Provider;
  static constexpr std::size_t kMostReferences = 4;
  static constexpr std::int64_t kReferenceLimit = 8'000'000;  // bytes; a reference this large is skipped
  static constexpr std::string_view kShapes[] = {"16:9", "9:16", "1:1"};
  static constexpr std::string_view kPromptHint =
      "What it should show, e.g. me pointing at the timeline, the words \u201cEdit by talking\u201d";

  struct Environment {
    // The maker the keys and the model catalogue are read through.
    std::function<ThumbnailMaker()> maker;
    // Stores the provider's key where the maker reads it; empty deletes it.
    std::function<void(Provider, const std::string&)> saveKey;
    // Makes pictures into the project: the make_thumbnail call's arguments in, the
    // written files back. Throws Error with the sentence to show.
    std::function<QCoro::Task<std::vector<std::filesystem::path>>(Json arguments)> make;
    // Where keys are kept: "Kept in the system keyring", or the notice that they
    // are kept for the run only.
    std::function<std::string()> keyNote;
  };

  ThumbnailSheetModel(std::filesystem::path project, Environment environment, QObject* parent = nullptr);

  // A make through the registry's make_thumbnail, called as the person: the files it
  // wrote, or its answer's sentence thrown. `tools` must outlive the makes.
  static std::function<QCoro::Task<std::vector<std::filesystem::path>>(Json arguments)> makeThrough(
      ToolRegistry& tools);

  const std::filesystem::path& project() const { return project_; }
  // The cover frame beside the project, when there is one.
  std::optional<std::filesystem::path> cover() const;

  const ThumbnailMaker::Catalogue& catalog() const { return catalog_; }
  Provider provider() const { return provider_; }
  // The chosen provider's models, its built-in ones when the catalogue has none.
  std::vector<ThumbnailMaker::Model> models() const;
  const std::string& model() const { return model_; }
  const std::string& aspect() const { return aspect_; }
  const std::string& prompt() const { return prompt_; }
  bool useCover() const { return useCover_; }
  const std::vector<std::filesystem::path>& references() const { return references_; }
  bool hasKey() const { return hasKey_; }
  bool working() const { return working_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::vector<std::filesystem::path>& made() const { return made_; }
  const std::optional<std::filesystem::path>& chosen() const { return chosen_; }
  const std::optional<std::filesystem::path>& chosenSource() const { return chosenSource_; }
  // "Kept in the system keyring. Each picture costs your <provider> account a few cents."
  std::string keyNote() const;
  // "<provider> key (<hint>)".
  std::string keyPlaceholder() const;

  // The pictures made before, the current thumbnail, the catalogue, the key.
  void load();
  void setProvider(Provider provider);
  void setModel(std::string model);
  void setAspect(std::string aspect);
  void setPrompt(std::string prompt);
  void setUseCover(bool on);
  void saveKey(const std::string& typed);
  // The file chooser's answer: appended while the list holds four or fewer.
  void addPictures(const std::vector<std::filesystem::path>& files);
  void removeReference(const std::filesystem::path& file);

  // What is sent as reference pictures: the cover (when on and there), then the
  // added pictures; only the first four are looked at, and of those the ones that
  // can't be read or are 8,000,000 bytes or more are skipped.
  std::vector<std::filesystem::path> sentReferences() const;
  bool canMake() const;
  void make();
  // Makes the picture the project's thumbnail; `chosen` is told its new file.
  void choose(const std::filesystem::path& picture);

 signals:
  void changed();
  void pictureChosen(const std::filesystem::path& thumbnail);

 private:
  void providerChanged();
  void madeDone(std::optional<std::string> problem);

  std::filesystem::path project_;
  Environment env_;
  ThumbnailMaker::Catalogue catalog_;
  Provider provider_ = Provider::openrouter;
  std::string model_;
  std::string aspect_ = "16:9";
  std::string prompt_;
  bool useCover_ = true;
  std::vector<std::filesystem::path> references_;
  bool hasKey_ = false;
  bool working_ = false;
  std::optional<std::string> problem_;
  std::vector<std::filesystem::path> made_;
  std::optional<std::filesystem::path> chosen_;
  std::optional<std::filesystem::path> chosenSource_;
};

}  // namespace brevanto
