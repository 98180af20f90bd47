/*
 * Drafts a video's title, description and chapters, and translates its subtitles, both from the
 * words still heard in the edit. Each handler finds the project, waits for its transcript, maps
 * the words to the timeline and stops if none are left; ProjectWriter then does the writing. The
 * metadata is saved in the project's bundle, while the subtitles go to the Exports folder under
 * names reserved beforehand. Clients, settings and the creator's memory are looked up during a
 * run, not when the tools are built.
 */
#include "tools/MetadataTools.h"

#include <algorithm>
#include <cctype>

#include "assistant/llm/LLMProviderSettings.h"
#include "compositor/CompositionPages.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "generate/writing/ProjectWriter.h"
#include "generate/writing/drafts/ProjectDraft.h"
#include "generate/writing/drafts/TranslatedSubtitles.h"
#include "memory/MemoryStore.h"
#include "model/captions/CaptionPage.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Used both by the schema and by the handler, so a missing language gets the same message from
// either.
constexpr std::string_view kNoLanguage = "Pass `language`, e.g. es.";

// The part of a locale before its first "-" or "_" ("hi" of "hi-IN", "kok" of "kok_IN").
std::string languageSubtag(std::string_view locale) {
  // With no separator find_first_of returns npos, and substr then keeps the whole text, so "hi"
  // stays "hi".
  return std::string(locale.substr(0, locale.find_first_of("-_")));
}

// The project's title as a file name: white space as spaces, "/" as "-", ":" as ".".
std::string subtitleBaseName(const std::string& title) {
  std::string out = title;
  // "Q1/Q2: Recap" becomes "Q1-Q2. Recap". Left in, a "/" would be read as a folder once the name
  // is joined to a path. The cast is needed because isspace is undefined for negative char values.
  for (char& c : out) {
    if (std::isspace(static_cast<unsigned char>(c))) c = ' ';
    if (c == '/') c = '-';
    if (c == ':') c = '.';
  }
  return out;
}

// Fills only the functions the caller left empty, so supplied ones stay in force. The fillers do
// their loading when called: a changed setting or memory file counts from the next draft, without
// rebuilding the tools.
MetadataWriting completeWriting(MetadataWriting writing, VoiceToolServices services) {
  if (!writing.client)
    writing.client = [services = completeVoiceServices(std::move(services))] {
      const auto settings = LLMProviderSettings::load(*services.settings());
      StoredLLMClient stored = storedLLMClient(settings, std::string(kLLMAppTitle));
      // Replaces the stored client's model with the one metadataModelId picks from the same
      // settings.
      stored.model = metadataModelId(settings);
      return stored;
    };
  if (!writing.creator) writing.creator = [] { return MemoryStore::load(defaultMemoryFile()).promptText(); };
  if (!writing.decisions) writing.decisions = configuredDecisionClient;
  return writing;
}

// `writing` is taken by value because its functions are called after the wait for the transcript,
// when the caller's copy may be gone.
QCoro::Task<ToolValue> writeMetadata(ToolHost& host, MetadataWriting writing, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  std::vector<TranscriptSections::Word> words;
  // The draft gets timeline times, not the recording's, so chapters match the edited video.
  for (const CaptionWord& w : CaptionWord::mapToTimeline(transcript.words, context.document.timeline.segments, false))
    words.push_back({w.text, w.startMs, w.endMs});
  // Checked before any client is made, so an edit without speech costs no model call.
  if (words.empty()) throw ToolError(std::string(ProjectWriter::kNothingSaid));
  ProjectWriter::DraftModels models{writing.client(), writing.decisions()};
  // A missing writer client stops the run with the reason stored beside it; the decisions client
  // isn't checked here.
  if (!models.writer.client) throw ToolError(models.writer.failure);
  ProjectMetadata metadata;
  try {
    metadata =
        co_await ProjectWriter::draft(context.bundle.url, std::move(words), context.document.timeline.durationMs(),
                                      writing.creator(), std::move(models));
  } catch (const JsonError& e) {
    throw ToolError(std::string("The model's answer could not be read as the video's metadata: ") + e.what());
  }
  // The draft is on disk before the credits are added; when there are any, a second write saves
  // the longer description.
  metadata.write(context.bundle.url);
  const auto credits = context.document.credits();
  if (!credits.empty()) {
    metadata.description += "\n\nCredits:\n";
    // The line break goes before each credit but the first: A and B give "Credits:", A and B on
    // three lines, with no break at the end.
    for (std::size_t i = 0; i < credits.size(); ++i) metadata.description += (i > 0 ? "\n" : "") + credits[i];
    metadata.write(context.bundle.url);
  }
  Json answer = metadata.toJson();
  // Added after the last write, so these lines are in the answer only.
  answer["youtubeChapters"] = metadata.chaptersText();
  co_return answer;
}

QCoro::Task<ToolValue> translateSubtitles(ToolHost& host, VoiceToolServices services, Json arguments,
                                          ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto language = stringArgument(arguments, "language");
  if (!language) throw ToolError(std::string(kNoLanguage));
  // The code names the files: nothing else may reach their names.
  if (!isLanguageTag(*language))
    throw ToolError("\u201C" + printable(*language) +
                    "\u201D isn't a language code; pass one such as es, hi or zh-Hans.");
  // A missing `service` or any other word leaves this false.
  const bool sarvam = stringArgument(arguments, "service") == std::optional<std::string>("sarvam");
  Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  // The mapped words are only tested for being empty; translatedSubtitles gets the whole
  // transcript and the timeline.
  if (CaptionWord::mapToTimeline(transcript.words, context.document.timeline.segments, false).empty())
    throw ToolError("There are no subtitles to translate: nothing said is left in the edit.");

  std::optional<ProjectWriter::Translator> translate;
  std::shared_ptr<VoiceClient> client;
  if (sarvam) {
    // The lambda copies the source language out of the transcript now, because the transcript is
    // moved away further down. A locale of "hi-IN" gives the source "hi".
    client = completeVoiceServices(std::move(services)).client();
    // The client outlives the run: this frame holds it until the files are written.
    translate = [client, source = languageSubtag(transcript.locale), target = *language](std::string text) {
      return Sarvam::translate(*client, std::move(text), source, target);
    };
  }

  const fs::path folder = exportsFolder(host);
  // With an error code, create_directories reports failure without throwing, and a folder that
  // already exists is no error.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw ToolError("Couldn't make the Exports folder " + printable(folder.string()) + ": " + ec.message() + ".");
  const std::string dot = "." + *language;
  // Both names are asked for in one call, before any translating starts, and takenRule settles
  // what happens if one is taken.
  std::vector<OutputName> names =
      outputNames(folder, subtitleBaseName(projectDisplayName(context.bundle, context.manifest)),
                  {dot + ".srt", dot + ".vtt"}, takenRule(arguments, call));
  const std::string srtName = names[0].path().filename().string();
  // Takes the base back from the name actually granted, which may differ from the title. For
  // "Recap.es.srt" it drops the 3 characters of ".es" and the 4 of ".srt", leaving "Recap".
  const fs::path base = folder / srtName.substr(0, srtName.size() - dot.size() - 4);
  // A project without captions falls back to the classic look.
  const CaptionLook look =
      context.document.captions ? context.document.captions->look() : CaptionLook::preset(CaptionLook::classicID);
  std::array<fs::path, 2> files;
  try {
    // The pointers lead into `names`, which must stay alive and unresized until this await ends.
    files =
        co_await ProjectWriter::translatedSubtitles(std::move(transcript), context.document.timeline, look, *language,
                                                    base, std::move(translate), nullptr, {&names[0], &names[1]});
  } catch (const std::exception& e) {
    // The names held for this run go with them; files asked to be replaced stay as they were.
    if (dynamic_cast<const ToolError*>(&e) != nullptr || dynamic_cast<const Error*>(&e) == nullptr) throw;
    // Only an Error that isn't already a ToolError gets here, and it keeps its text; the rest were
    // rethrown unchanged.
    throw ToolError(e.what());
  }
  co_return Json{{"files", {files[0].string(), files[1].string()}}};
}

}  // namespace

// A model chosen in the settings wins; an empty id falls back to the preset's quick model.
std::string metadataModelId(const LLMProviderSettings& settings) {
  return settings.modelId.empty() ? std::string(settings.preset.quickModelId()) : settings.modelId;
}

// Checks the shape only: two or three letters, then any number of groups of a hyphen and one to
// eight letters or digits. "es" and "zh-Hans" pass, and so does "xx", though no such language need
// exist. Dots and slashes fail, which matters because the tag becomes part of a file name.
bool isLanguageTag(std::string_view text) {
  const auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::size_t at = 0;
  while (at < text.size() && alpha(text[at])) ++at;
  if (at < 2 || at > 3) return false;
  while (at < text.size()) {
    // The scan stopped at the first character that didn't fit, so it must be a hyphen: "es_MX"
    // fails here.
    if (text[at++] != '-') return false;
    const std::size_t start = at;
    while (at < text.size() && alnum(text[at])) ++at;
    // A group of length 0 means a trailing or doubled hyphen, as in "es-".
    if (at - start < 1 || at - start > 8) return false;
  }
  return true;
}

std::vector<AgentTool> metadataTools(ToolHost& host, VoiceToolServices services, MetadataWriting writing) {
  ToolHost* h = &host;
  AgentTool write;
  write.name = "write_metadata";
  write.title = "Title, description and chapters";
  write.description =
      "Draft a title, description, hashtags, thumbnail text and YouTube chapters from the edited transcript (with the "
      "model in Settings \u203A AI). Chapter times come from the video, so they're exact. Saved with the project; "
      "returns the YouTube chapter lines too.";
  write.declare({param::project()});
  write.remote = true;
  write.toolset = "core";
  // completeWriting runs once, as the tool is built, and each run gets its own copy of the result.
  // The captured host pointer must stay valid for as long as the tool can run.
  write.run = [h, writing = completeWriting(std::move(writing), services)](Json arguments, ToolCallContext call) {
    return writeMetadata(*h, writing, std::move(arguments), std::move(call));
  };

  AgentTool tool;
  tool.name = "translate_subtitles";
  tool.openWorld = true;
  tool.title = "Subtitles in another language";
  tool.description =
      "Translate the subtitles into `language` (e.g. es, fr, de, hi, ja, zh-Hans), keeping their timing. `service: "
      "sarvam` uses Sarvam for the 22 Indian languages (hi, ta, te, bn, mr, \u2026; needs a Sarvam key); there is no "
      "translation on this computer yet. Writes .srt and .vtt to the Exports folder (a number is added to a taken "
      "name).";
  tool.declare({
      param::project(),
      param::string("language", "Target language code").needed().whenMissing(std::string(kNoLanguage)),
      // Only sarvam chooses the cloud; any other word translates on this computer.
      param::string("service", "Who translates").suggesting({"apple", "sarvam"}),
      overwriteParameter("subtitle files already there"),
  });
  tool.remote = true;
  tool.toolset = "core";
  // The services are kept as given and completed inside a run, and only when Sarvam is chosen.
  tool.run = [h, services](Json arguments, ToolCallContext call) {
    return translateSubtitles(*h, services, std::move(arguments), std::move(call));
  };
  return {std::move(write), std::move(tool)};
}

}  // namespace brevanto
