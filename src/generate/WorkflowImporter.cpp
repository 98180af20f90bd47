#include "generate/WorkflowImporter.h"

#include <cerrno>

#include <QString>

#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "generate/ImportError.h"
#include "generate/UserFlowStore.h"

namespace brevanto::WorkflowImporter {

namespace {

// The editor's graph (nodes and links) or the server's prompt (node ids to objects
// with a class type).
bool looksLikeWorkflow(const Json& value) {
  if (!value.is_object() || value.empty()) return false;
  if (value.contains("nodes") && value.contains("links")) return true;
  for (const auto& [_, node] : value.items())
    if (!node.is_object() || !node.contains("class_type")) return false;
  return true;
}

}  // namespace

std::string readFile(const std::filesystem::path& file) {
  std::error_code failed;
  if (!std::filesystem::is_regular_file(file, failed)) throw ImportError::badURL("not a file on this computer");
  try {
    return brevanto::readFile(file, ReadBounds(static_cast<std::uintmax_t>(ImportError::kLargestWorkflowBytes)));
  } catch (const FileError& e) {
    if (e.code() == EFBIG) throw ImportError::tooLarge();
    throw;
  }
}

Draft draft(std::string_view bytes, std::optional<std::string_view> name) {
  if (bytes.size() > static_cast<std::size_t>(ImportError::kLargestWorkflowBytes)) throw ImportError::tooLarge();
  const bool packageName =
      name && QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size()))
                  .endsWith(QStringLiteral(".") + QString::fromLatin1(UserFlowStore::kPackageExtension.data()),
                            Qt::CaseInsensitive);
  const std::optional<Json> value = tryParseJsonDocument(bytes);
  if (!value) throw ImportError::notJSON();
  if (packageName || (value->is_object() && value->contains("bvflow"))) {
    UserFlowStore::Package package = UserFlowStore::readPackage(bytes);
    return {std::move(package.flow), std::move(package.original)};
  }
  if (looksLikeWorkflow(*value))
    throw Error("Turning a ComfyUI workflow into a flow isn't in this version yet; shared .bvflow packages import.");
  throw ImportError::notWorkflow();
}

}  // namespace brevanto::WorkflowImporter
