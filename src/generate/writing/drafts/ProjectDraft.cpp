/*
 * Runs one draft from words to saved file. If there is a decision model, its topic scores are
 * turned into fixed chapter starts; then the chat model is asked once, and its reply is decoded
 * against the request's sections and written to the folder. The starts shape both the prompt and
 * the decoding, so the two must get the same list.
 */
#include "generate/writing/drafts/ProjectDraft.h"

#include <QLoggingCategory>
#include <QString>

#include "foundation/Error.h"
#include "generate/writing/ProjectWriter.h"
#include "generate/writing/drafts/TopicChanges.h"
#include "log/Log.h"

namespace brevanto::ProjectWriter {

QCoro::Task<ProjectMetadata> draft(std::filesystem::path folder, std::vector<TranscriptSections::Word> words,
                                   double durationMs, std::string about, DraftModels models) {
  if (words.empty()) throw Error(std::string(kNothingSaid));
  if (!models.writer.client) throw Error(models.writer.failure);
  const auto sections = ChapterRules::sections(words, ChapterRules::kMinimumSectionMs);

  // Stays empty when there is no decision model, when it fails, or when pickStarts finds too few
  // starts. Empty is the signal, here and in metadataFrom, that the chat model picks the chapters.
  std::vector<long long> starts;
  if (models.decisions) {
    try {
      const auto scores = co_await topicChangeScores(sections, *models.decisions, kTopicQuestionsPerRequest);
      if (auto picked = ChapterRules::pickStarts(scores, sections, durationMs)) starts = std::move(*picked);
    } catch (const std::exception& e) {
      qCCritical(Log::ai()).noquote() << QString::fromStdString(std::string(kChapterFallbackLog) + e.what());
    }
  }
  const std::string chaptersRule = starts.empty() ? std::string(kChaptersRule) : fixedChaptersRule(starts);
  const auto request = ProjectWriter::request(words, about, chaptersRule);
  if (!request) throw Error(std::string(kNothingSaid));

  std::vector<LLMMessage> messages(1);
  messages[0].content = request->prompt;
  const std::string reply =
      co_await models.writer.client->turn(std::move(messages), models.writer.model, request->responseFormat);
  ProjectMetadata metadata = metadataFrom(reply, request->sections, durationMs, starts);
  // Decoding comes first, so a bad reply throws before the folder is touched.
  metadata.write(folder);
  co_return metadata;
}

}  // namespace brevanto::ProjectWriter
