#include "director/DroneImportModel.h"

namespace brevanto {

DroneImportModel::DroneImportModel(AppModel& app, QObject* parent) : QObject(parent), app_(app) {}

}  // namespace brevanto
