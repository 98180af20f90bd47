#pragma once
// Thread: any. The one error of every step of getting a ComfyUI workflow in: checking
// and downloading links, reading files and pictures, the node catalogue, shared flow
// packages, the person's flow store and model-link lookups. Its sentence is what the
// import screens, the assistant and outside agents show the person.

#include <string>
#include <string_view>

#include "foundation/Error.h"

namespace brevanto {

class ImportError : public Error {
 public:
  enum class Case { badURL, fetchFailed, hostNotAllowed, notJSON, notWorkflow, noEmbeddedWorkflow, tooLarge };

  static ImportError badURL(std::string reason) { return {Case::badURL, std::move(reason)}; }
  static ImportError fetchFailed(std::string reason) { return {Case::fetchFailed, std::move(reason)}; }
  static ImportError hostNotAllowed(std::string host) { return {Case::hostNotAllowed, std::move(host)}; }
  static ImportError notJSON() { return {Case::notJSON, {}}; }
  static ImportError notWorkflow() { return {Case::notWorkflow, {}}; }
  static ImportError noEmbeddedWorkflow() { return {Case::noEmbeddedWorkflow, {}}; }
  static ImportError tooLarge() { return {Case::tooLarge, {}}; }

  Case which() const { return case_; }
  // The reason or host the first three cases carry; empty for the others.
  const std::string& text() const { return text_; }
  // The person's sentence (what() too).
  std::string message() const { return what(); }
  bool operator==(const ImportError& other) const { return case_ == other.case_ && text_ == other.text_; }

  // The largest JSON workflow a download or an imported file may be: the "over 20 MB"
  // of the tooLarge sentence.
  static constexpr long long kLargestWorkflowBytes = 20'971'520;
  // The ComfyUI project's site domain the hostNotAllowed sentence names.
  static constexpr std::string_view kComfySiteDomain = "comfy.org";

 private:
  ImportError(Case c, std::string text);
  Case case_;
  std::string text_;
};

}  // namespace brevanto
