#pragma once
// Thread: main. The person's saved shoot plans and what changes a plan as a whole:
// looking one up, planning a shoot from a format and the answers with its lines
// written by the person's language model, and writing the lines of a stored plan
// again. The list is the Shoots folder as last read whole; it is read again after
// every save, never patched by hand.

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "director/Shoot.h"
#include "director/ShootWriter.h"
#include "director/ShotEdit.h"
#include "model/composition/LookRules.h"

namespace brevanto {

class DirectorModel : public QObject {
  Q_OBJECT

 public:
  // How the lines of a new plan come.
  struct ModelLines {};  // the language model writes them
  struct NoLines {};     // none: the plan keeps what the builder gave it
  struct GivenLines {    // the caller's: lines per shot id, graphic words per beat
    std::map<std::string, std::string> lines;
    std::map<std::int64_t, std::map<std::string, std::string>> graphics;
  };
  using PlanLines = std::variant<ModelLines, NoLines, GivenLines>;

  // `folder` is the Shoots folder; `settings` finds the language model to ask.
  DirectorModel(std::filesystem::path folder, ShootWriter::ClientSettingsFor settings, QObject* parent = nullptr);

  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<Shoot>& shoots() const { return shoots_; }
  // Announces a list that differs from the one held.
  void setShoots(std::vector<Shoot> shoots);
  // Reads the folder again into the list, as Shoot::loadAll does; a file whose
  // inode, size and change times are those of its last reading is not read again.
  void reload();

  // The listed shoot of that id, else the one in its file; none for an id that
  // names no file of the folder.
  std::optional<Shoot> shoot(const std::string& id) const;

  // Builds, writes the lines of, saves and returns a plan. A given id plans that
  // shoot again, keeping the coach it has when saved; otherwise a new eight-hex id
  // is drawn. A failure of the builder or the save is thrown, and so is
  // ShootWriter::Cancelled when `stop` is requested; a model that could not write
  // leaves the plan without lines and says why in its note.
  QCoro::Task<Shoot> plan(std::string formatID, ShootAnswers answers, std::optional<CreatorBrand> brand,
                          PlanLines lines, std::optional<std::string> id, std::stop_token stop = {});
  // Has the lines of a stored shoot written again and saved; takes and edits saved
  // while the model wrote are kept. Throws Error ("No shoot …") for an unknown id,
  // and the writer's and the save's failures.
  QCoro::Task<Shoot> writeLines(std::string id, std::stop_token stop = {});

  // Writes a changed shoot back with the filming progress its file holds now (the
  // takes, statuses and the project link guided filming stored meanwhile), then
  // reads the folder again. Returns the saved copy; throws the save's failure.
  Shoot saveKeepingProgress(const Shoot& changed);

  // The language model that shoot planning asks, as the model was made with.
  const ShootWriter::ClientSettingsFor& modelSettings() const { return settings_; }

  // Applies one edit to the shot of that id: the angle, eyeline, movement, support
  // and camera are checked against their lists (nothing changes when one is not
  // in its list), a changed length is balanced against the next shot of its beat
  // or else lengthens the beat and the shoot, and a camera shot's title is made
  // again. Touches no list and saves nothing. Throws ShootEditError.
  static void editShot(Shoot& shoot, const std::string& shotID, const ShotEdit& edit);

  // Where new ids are drawn from: the first eight characters of each text, lower
  // case (random UUIDs unless another source is set).
  void setIDSource(std::function<std::string()> source) { idSource_ = std::move(source); }

  // The sentence for a failed line writing, after "Lines not written: ".
  static std::string linesFailureMessage(const std::exception& error);

 signals:
  void shootsChanged();

 private:
  std::string newID() const;

  std::filesystem::path folder_;
  ShootWriter::ClientSettingsFor settings_;
  std::vector<Shoot> shoots_;
  std::function<std::string()> idSource_;
  // What each file of the folder held when last read, by name, with its stamp.
  struct Read {
    std::array<std::int64_t, 6> stamp{};
    std::optional<Shoot> shoot;
  };
  std::map<std::filesystem::path, Read> read_;
  std::vector<Shoot> readFolder();
  // A shoot file as Shoot::load reads it; none when it does not read, which is logged.
  static std::optional<Shoot> readQuietly(const std::filesystem::path& file);
};

}  // namespace brevanto
