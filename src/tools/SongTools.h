#pragma once
// Thread: main. The song tools around the Song flow (the flow catalog's "song"):
// write_song_lyrics writes or revises lyrics with the song writer on the person's
// language model and reports how every line fits the beat; make_song writes lyrics
// when none are given and starts the Song flow on the GPU pod (or starts the pod);
// save_song_take keeps one take.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "assistant/ToolParameter.h"
#include "assistant/llm/LLMClients.h"
#include "generate/ComfyFlow.h"
#include "generate/GenerateCenter.h"
#include "voice/SongRequests.h"
#include "voice/SongWriter.h"

namespace brevanto {

class Settings;

class FlowCatalogStore;
class FlowRunner;
class PodManager;
class Settings;
class ToolHost;

// The fixed lists the song tools offer when the Song flow gives none.
const std::vector<std::string>& songStyleNames();
const std::vector<std::string>& songVoiceNames();
const std::vector<std::string>& songLanguageNames();
const std::vector<std::string>& takeLetters();

struct SongToolServices {
  // The program's flow catalog; none: the host's generate center's.
  std::function<FlowCatalogStore*()> catalog;
  // The person's language model; none: the one the AI settings choose, with its key.
  std::function<StoredLLMClient()> model;
  // A song job's work folder; none: the host's flow runner's.
  std::function<std::filesystem::path(const std::string& job)> jobFolder;
  // The person's song library; none: "Brevanto Songs" in their Music folder.
  std::function<std::filesystem::path()> songLibrary;
  // The flow runner and the GPU pod the Song flow runs on; none: the host's generate
  // center's.
  std::function<FlowRunner*()> runner;
  std::function<PodManager*()> pods;
  // The settings holding the accepted licences; none: the host's, else the person's.
  std::function<Settings*()> settings;
};

// The song writer's requests through one of the person's model clients.
class AppModelCall : public SongWriter::SongLyricsModel {
 public:
  explicit AppModelCall(StoredLLMClient chosen) : chosen_(std::move(chosen)) {}
  QCoro::Task<std::string> askJSON(std::string system, std::string prompt, std::string name,
                                   std::string schema) override;
  QCoro::Task<std::string> ask(std::string system, std::string prompt) override;

 private:
  StoredLLMClient chosen_;
};

// The song writer with the language model the AI settings choose (read at each
// request); throws WriterError noModel while none is set up.
SongRequests::Writer settingsSongWriter(Settings& settings);
// The generate center's song request on that writer: the written song as JSON.
GenerateCenter::SongWriting settingsSongWriting(Settings& settings);

// A brief from tool arguments: texts trimmed (absent when empty), numbers only when
// they are JSON numbers, their fraction dropped; "Female" and "English" by default.
SongWriter::Brief songBriefFromArguments(const Json& arguments);
std::vector<ToolParameter> songBriefParameters(const std::vector<std::string>& styles,
                                               const std::vector<std::string>& voices);
std::vector<ToolParameter> writeSongLyricsParameters(const std::vector<std::string>& styles,
                                                     const std::vector<std::string>& voices);
Json songBriefProperties(const std::vector<std::string>& styles, const std::vector<std::string>& voices);
Json writeSongLyricsProperties(const std::vector<std::string>& styles, const std::vector<std::string>& voices);
// write_song_lyrics's answer for a written song (or the writer's question).
Json songLyricsReply(const SongWriter::Song& song);
Json lineScoreEntry(const LineReport& line);
// The Song flow's values of a written song: lyrics, style, tags, bpm, key, seconds,
// and time_signature unless it is "4".
RunValues songFlowValues(const SongWriter::Song& song);
std::vector<ToolParameter> makeSongParameters(const std::vector<std::string>& styles,
                                              const std::vector<std::string>& voices);

std::vector<AgentTool> songTools(ToolHost& host, SongToolServices services = {});

}  // namespace brevanto
