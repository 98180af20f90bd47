#pragma once
// Thread: any. The program's own animated graphics: the catalogue read once per
// process from the program's resources, and each template's page there.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "model/composition/CommunityBlock.h"
#include "model/composition/CompositionTemplate.h"
#include "model/composition/ProgramResources.h"

namespace brevanto {

// The built-in templates in catalogue order, read on first use.
const std::vector<CompositionTemplate>& builtInTemplates();
// The built-in template with exactly this id, or none.
const CompositionTemplate* builtInTemplate(std::string_view id);
// The template's page among the resources, looked up anew; none when it is missing.
std::optional<std::filesystem::path> templatePage(const CompositionTemplate& t);

// The community block catalogue among the resources ("community-blocks.json"), read
// once; none when it is missing or does not decode.
const std::optional<CommunityCatalog>& communityCatalog();
// A block's preview picture among the resources ("block-" + id + ".jpg"); none without one.
std::optional<std::filesystem::path> blockPreview(const CommunityBlock& block);

}  // namespace brevanto
