#pragma once
// Thread: main (one run awaits the decision requests, then the chat model, on the
// caller's event loop). The first version of a project's publishing text: a title,
// description, hashtags, thumbnail text and chapters written by the person's chat
// model from what is said in the edit, saved as the project's metadata.json. With a
// decision model set up, the chapter starts are chosen first from where the topic
// changes, and the chat model only titles them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/decisions/DecisionClient.h"
#include "assistant/llm/LLMClients.h"
#include "generate/writing/ProjectMetadata.h"
#include "model/transcript/TranscriptSections.h"

namespace brevanto::ProjectWriter {

inline constexpr std::string_view kChapterFallbackLog = "Chapter boundaries fell back to the chat model: ";

struct DraftModels {
  StoredLLMClient writer;                   // its failure is the error when it has no client
  std::optional<DecisionClient> decisions;  // nothing: the chat model picks the chapters
};

// Drafts from the words on the edit's time line (an edit `durationMs` long) and
// what is known of the creator (may be empty), and writes metadata.json into
// `folder`. Throws Error with kNothingSaid when no word is left (nothing is asked),
// with the writer's failure when there is no chat model, the model's own error, a
// JsonError when its reply is not the metadata, or the write's error; the file is
// written only once everything else succeeded. A failing decision model is logged
// and the chat model picks the chapters.
QCoro::Task<ProjectMetadata> draft(std::filesystem::path folder, std::vector<TranscriptSections::Word> words,
                                   double durationMs, std::string about, DraftModels models);

}  // namespace brevanto::ProjectWriter
