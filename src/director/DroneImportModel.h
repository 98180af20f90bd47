#pragma once
// Thread: main. The state behind the drone import sheet: the clips found on a
// drone's card and whether a scan of it runs. It starts empty, with no scan.

#include <string>
#include <vector>

#include <QObject>
#include <QUuid>

namespace brevanto {

class AppModel;

class DroneImportModel : public QObject {
  Q_OBJECT
 public:
  // One clip found on a card.
  struct Row {
    std::string name;
    bool operator==(const Row&) const = default;
  };

  explicit DroneImportModel(AppModel& app, QObject* parent = nullptr);

  AppModel& app() const { return app_; }
  const QUuid& id() const { return id_; }
  const std::vector<Row>& rows() const { return rows_; }
  bool isScanning() const { return scanning_; }

 signals:
  void rowsChanged();
  void scanningChanged();

 private:
  AppModel& app_;
  QUuid id_ = QUuid::createUuid();
  std::vector<Row> rows_;
  bool scanning_ = false;
};

}  // namespace brevanto
