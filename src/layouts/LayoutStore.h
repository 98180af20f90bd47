#pragma once
// Thread: the main thread. The person's saved layout designs, kept in memory and in
// "layouts.json" of the program's application-support folder (given as a value):
// read once when the store is made, written whole after every save. Together with
// the built-in designs it answers look-ups by id.

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/looks/LayoutDesign.h"

namespace brevanto {

class LayoutStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view fileName = "layouts.json";
  // A layouts.json that could not be used is kept as this + Unix seconds + ".json".
  static constexpr std::string_view unreadablePrefix = "layouts-unreadable-";

  // Loads the file in `supportFolder`. A missing file, or one that cannot be read
  // or decoded, leaves the store empty; an unusable file is set aside before the
  // first write, never written over.
  explicit LayoutStore(std::filesystem::path supportFolder, QObject* parent = nullptr);

  // In the order they were last saved.
  const std::vector<LayoutDesign>& saved() const { return saved_; }
  // Replaces the list without writing the file; savedChanged() only when it differs.
  void setSaved(std::vector<LayoutDesign> designs);

  // Replaces any saved design with the same id (exact case), puts the design last
  // and writes the file. When the write fails the design stays saved for this run,
  // the failure is logged and thrown (FileError, EncodingError).
  void save(const LayoutDesign& design);
  // Writes the saved designs: pretty-printed, keys sorted, atomically, the folder
  // made when missing. A failure is logged and thrown (FileError, EncodingError).
  void write();

  const std::filesystem::path& fileURL() const { return file_; }

  // The first design with exactly this id among the built-ins and then the saved
  // ones: a saved design with a built-in's id is never found.
  std::optional<LayoutDesign> design(std::string_view id) const;

 signals:
  void savedChanged();

 private:
  void writeFile();

  std::filesystem::path file_;
  std::vector<LayoutDesign> saved_;
  // What was found in an unusable file; set aside before the first write.
  struct Unusable {
    std::optional<std::string> bytes;  // absent when the file could not be read
  };
  std::optional<Unusable> unusable_;
};

}  // namespace brevanto
