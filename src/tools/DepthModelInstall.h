#pragma once
// Thread: main. The depth model's install for the tools that need it before they
// change anything: awaited, the transfer on the main thread's event loop, its failure
// the tool's failure.

#include <functional>

#include <QCoro/QCoroTask>

#include "looks/DepthModelDownload.h"

namespace brevanto {

// Installs the depth model through `depth` (none: the program's) when it is missing.
// Throws ToolError with the download's sentence when that fails.
QCoro::Task<> installDepthModel(const std::function<DepthModelAccess()>& depth);

}  // namespace brevanto
