/*
 * Finds the carried files by passing programResourcesFolder()'s answer on unchanged.
 */
#include "app/Folders.h"

#include "model/composition/ProgramResources.h"

namespace brevanto {

std::filesystem::path applicationResourcesFolder() { return programResourcesFolder(); }

}  // namespace brevanto
