#include "capture/bubble/AreaSelectionModel.h"

namespace brevanto {

QCoro::Task<std::optional<AreaSelection>> AreaSelectionModel::pick() {
  if (!picker) co_return std::nullopt;
  co_return co_await picker();
}

}  // namespace brevanto
