/*
 * Turns each import error case into the sentence a person reads, with the reason or host worked in
 * where the case carries one.
 */
#include "generate/ImportError.h"

namespace brevanto {

namespace {

std::string sentence(ImportError::Case c, const std::string& text) {
  using C = ImportError::Case;
  switch (c) {
    case C::badURL:
      return "That link can't be used: " + text + ".";
    case C::fetchFailed:
      return "Couldn't fetch the workflow: " + text + ".";
    case C::hostNotAllowed:
      return "Brevanto fetches workflows only from GitHub, Hugging Face, " +
             std::string(ImportError::kComfySiteDomain) + " and Civitai (not " + text + ").";
    case C::notJSON:
      return "That isn't JSON.";
    case C::notWorkflow:
      return "That JSON isn't a ComfyUI workflow (neither the UI format with nodes and links nor the API format).";
    case C::noEmbeddedWorkflow:
      return "No ComfyUI workflow is stored in that file. ComfyUI keeps it in the PNG, WebP or video it saves, unless "
             "the metadata was stripped.";
    case C::tooLarge:
      return "That file is too large to be a workflow (over 20 MB).";
  }
  // The switch has no default and covers each enumerator, so this is reached only by a value
  // outside the enum.
  return {};
}

}  // namespace

// The base class is initialized first, so the sentence is built from `text` before it is moved
// into text_.
ImportError::ImportError(Case c, std::string text) : Error(sentence(c, text)), case_(c), text_(std::move(text)) {}

}  // namespace brevanto
