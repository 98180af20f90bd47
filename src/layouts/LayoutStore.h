#pragma once
// Thread: the main thread. The person's saved layout designs, kept in memory and in
// "layouts.json" of the program's application-support folder (given as a value).
// Other programs (`brevanto tool`, a second copy, a hand edit) change the same
// file: a save is made under the file's lock on the designs the file holds then,
// and a change made outside is read again when the designs are next asked for.
// Together with the built-in designs it answers look-ups by id.

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OwnFiles.h"
#include "model/looks/LayoutDesign.h"

namespace brevanto {

class LayoutStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view fileName = "layouts.json";
  // A layouts.json that could not be used is kept as this + Unix seconds + ".json".
  static constexpr std::string_view unreadablePrefix = "layouts-unreadable-";

  // Loads the file in `supportFolder`. A missing file, or one that cannot be read
  // or decoded, leaves the store empty; an unusable file is set aside at once
  // (foundation/OwnFiles.h), never written over.
  explicit LayoutStore(std::filesystem::path supportFolder, QObject* parent = nullptr);

  // In the order they were last saved; read again first when the file changed since
  // this store last read or wrote it (savedChanged() then follows from the event loop).
  const std::vector<LayoutDesign>& saved() const;
  // Replaces the list without writing the file; savedChanged() only when it differs.
  void setSaved(std::vector<LayoutDesign> designs);

  // On the designs the file holds now: replaces any saved design with the same id
  // (exact case), puts the design last and writes the file. When the write fails
  // the design stays saved for this run, the failure is logged and thrown
  // (FileError, EncodingError).
  void save(const LayoutDesign& design);
  // Writes the saved designs as this store holds them, whole: pretty-printed, keys
  // sorted, atomically, the folder made when missing. A failure is logged and
  // thrown (FileError, EncodingError).
  void write();

  // The sentence of where a layouts.json that did not read was kept, once; empty
  // when none was set aside since it was last taken.
  std::string takeSetAsideNote();

  const std::filesystem::path& fileURL() const { return file_; }

  // The first design with exactly this id among the built-ins and then the saved
  // ones: a saved design with a built-in's id is never found.
  std::optional<LayoutDesign> design(std::string_view id) const;

 signals:
  void savedChanged();

 private:
  // Under the file's lock: the designs to write made from those the file holds now.
  void change(const std::function<std::vector<LayoutDesign>(std::vector<LayoutDesign>)>& make);
  void noteSetAside(const OwnFileState& read);

  std::filesystem::path file_;
  mutable SharedFile shared_;
  mutable std::vector<LayoutDesign> saved_;
  std::string setAsideNote_;
};

}  // namespace brevanto
