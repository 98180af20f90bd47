/*
 * Runs a dub through the ElevenLabs service from the exported microphone span to the finished mix.
 * startAutomatic() cuts the span, uploads it and returns a job id made of project and language.
 * automaticState() takes that id apart, asks how the job stands and, once it is done, downloads
 * the audio and lays it at the span's start in a file of the full duration. File work on audio is
 * handed to another thread, and temporary files are removed by guards on success and failure
 * alike.
 */
#include "dubbing/DubAutomatic.h"

#include <algorithm>
#include <fstream>

#include <QUuid>

#include "dubbing/DubAudio.h"
#include "dubbing/DubError.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubMix.h"
#include "dubbing/DubText.h"
#include "platform/async/OffMainThread.h"
#include "platform/audio/AacFileWriter.h"
#include "voice/ElevenLabs.h"
#include "voice/VoiceAudio.h"
#include "voice/service/VoiceService.h"

namespace brevanto::DubEngine {

namespace fs = std::filesystem;

namespace {

std::string freshUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Removes the file when it goes out of scope.
struct Removed {
  // An empty path disarms the guard; exportSpan() clears it once the clip is complete.
  fs::path file;
  ~Removed() {
    if (!file.empty()) removeFile(file);
  }
};

}  // namespace

void removeFile(const fs::path& file) {
  // Removal runs from a destructor, where a thrown error could end the program, so a failure is
  // dropped.
  std::error_code ignored;
  fs::remove(file, ignored);
}

fs::path exportSpan(const fs::path& microphone, double startMs, double endMs, const fs::path& folder) {
  // A reversed span becomes an empty one, which the check on the wanted frames then refuses.
  if (endMs < startMs) endMs = startMs;
  DubAudio::Reader reader(microphone, startMs);
  // frames() counts the whole file, so the part before the start is taken off. In a 10 s
  // recording, a span from 4 to 12 s wants 8 s and gets the 6 that are there.
  const std::int64_t available = std::max<std::int64_t>(0, reader.frames() - DubMix::frameOf(startMs));
  const std::int64_t wanted = std::min(DubMix::frameOf(endMs) - DubMix::frameOf(startMs), available);
  if (wanted <= 0) throw VoiceAudio::VoiceAudioError::cannotExport();
  const fs::path clip = folder / ("brevanto-dub-" + freshUUID() + ".m4a");
  // Declared before the writer and therefore destroyed after it, so on a failure the writer is
  // gone before its file is removed.
  Removed unfinished{clip};
  AacFileWriter writer(clip, DubAudio::kSampleRate, 128'000, "ipod", "the microphone track");
  for (std::int64_t written = 0; written < wanted;) {
    const auto block = reader.read(std::min(DubAudio::kChunk, wanted - written));
    // The track can end before its declared length; the clip is then shorter, not an error.
    if (block.empty()) break;
    writer.write(block);
    written += std::int64_t(block.size());
  }
  writer.finish();
  unfinished.file.clear();
  return clip;
}

QCoro::Task<std::string> startAutomatic(DubScript script, fs::path bundle, VoiceClient& client,
                                        fs::path temporaryFolder) {
  // The script, paths and folder are taken by value and live in the coroutine. The client is a
  // reference and must outlive the task.
  const auto [start, end] = script.dubSpan();
  const fs::path microphone = VoiceAudio::micFile(bundle);
  // Copies what it needs, so the worker thread touches nothing of the coroutine's.
  auto exporting = [microphone, start, end, temporaryFolder] {
    return exportSpan(microphone, start, end, temporaryFolder);
  };
  QCoro::Task<fs::path> exported = offMainThread(std::move(exporting));
  const fs::path clip = co_await std::move(exported);
  // Gone again whatever the upload does.
  Removed removed{clip};
  QCoro::Task<ElevenLabs::DubProject> uploading =
      ElevenLabs::createDub(client, clip, DubLanguages::dubCode(script.sourceLanguage),
                            DubLanguages::dubCode(script.targetLanguage), script.keepAsIs);
  const ElevenLabs::DubProject project = co_await std::move(uploading);
  std::optional<std::string> language = project.languageID;
  // The project may come back without its language id; the service is then asked for the project's
  // languages and the first one is taken.
  if (!language) {
    QCoro::Task<std::vector<std::string>> asking = ElevenLabs::dubLanguages(client, project.id);
    const auto ids = co_await std::move(asking);
    if (!ids.empty()) language = ids.front();
  }
  if (!language || language->empty())
    throw VoiceError::badResponse(VoiceServiceID::elevenLabs, "the dub has no language target");
  // For a project "p1" and a language "es" the job id is "p1/es", the form splitJobID() expects
  // back.
  co_return project.id + "/" + *language;
}

void placeClip(const fs::path& clip, const fs::path& destination, double startMs, double totalMs) {
  DubAudio::Reader reader(clip, 0);
  DubAudio::Writer writer(destination);
  const std::int64_t total = std::max<std::int64_t>(0, DubMix::frameOf(totalMs));
  // Held within the total, so a start past the end gives a file of nothing but silence. With a
  // start at 2 s, a clip of 5 s and a total of 10 s, the file has 2 s of silence, the clip, and 3
  // s of silence.
  const std::int64_t silence = std::clamp<std::int64_t>(DubMix::frameOf(startMs), 0, total);
  writer.writeSilence(silence);
  std::int64_t written = silence;
  bool ended = false;
  while (written < total) {
    // Never asks for more than is missing, which cuts a clip that would run past the total.
    const std::int64_t n = std::min(DubAudio::kChunk, total - written);
    std::vector<float> block;
    if (!ended) block = reader.read(n);
    if (block.empty()) {
      // From here on the reader isn't asked again and the rest is filled with silence, a chunk at
      // a time.
      ended = true;
      writer.writeSilence(n);
      written += n;
      continue;
    }
    writer.write(block);
    written += std::int64_t(block.size());
  }
  // The destination changes only at this point; an error before it leaves an earlier mix as it
  // was.
  writer.finish();
}

std::optional<std::pair<std::string, std::string>> splitJobID(std::string_view id) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // A missing slash is treated as one at the end of the text, which moves the position past the
  // size and ends the loop. Empty pieces are dropped, so "/a//b/" splits like "a/b".
  while (at <= id.size()) {
    const std::size_t slash = std::min(id.find('/', at), id.size());
    if (slash > at) parts.emplace_back(id.substr(at, slash - at));
    at = slash + 1;
  }
  if (parts.size() != 2) return std::nullopt;
  // Ids the service hands out: letters, digits, "-" and "_" only; anything else is no job of ours.
  for (const auto& p : parts)
    if (!std::ranges::all_of(
            p, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }))
      return std::nullopt;
  return std::pair{parts[0], parts[1]};
}

QCoro::Task<AutomaticState> automaticState(std::string jobID, DubScript script, double durationMs, fs::path bundle,
                                           VoiceClient& client, fs::path temporaryFolder) {
  // Checked before anything is sent, as both parts go into the request.
  const auto parts = splitJobID(jobID);
  if (!parts) throw DubError::lostJob();
  QCoro::Task<ElevenLabs::DubTargetState> asking = ElevenLabs::dubState(client, parts->first, parts->second);
  const ElevenLabs::DubTargetState state = co_await std::move(asking);
  // While the job runs, nothing is downloaded or written, and the caller gets the default state.
  if (state.kind == ElevenLabs::DubTargetState::Kind::running) co_return AutomaticState{};
  if (state.kind == ElevenLabs::DubTargetState::Kind::failed) throw DubError::automaticFailed(state.message);

  // The uploaded clip began at the start of the dub span, so time 0 of the returned audio and
  // subtitles belongs there. Both are shifted by this amount.
  const double startMs = script.dubSpan().first;
  QCoro::Task<QByteArray> downloading = ElevenLabs::download(client, state.audio);
  const QByteArray audio = co_await std::move(downloading);
  const fs::path downloaded = temporaryFolder / ("brevanto-dub-" + freshUUID() + ".flac");
  Removed removed{downloaded};
  {
    // The enclosing block closes the stream, and so writes out its buffer, before the worker opens
    // the file.
    std::ofstream out(downloaded, std::ios::binary);
    out.write(audio.constData(), audio.size());
    if (!out) throw DubAudio::AudioError::renderFailed();
  }
  const fs::path mix = bundle / DubScript::mixPath(script.targetLanguage);
  // The Writer makes its temporary file beside the target, so the folder must exist first.
  fs::create_directories(mix.parent_path());
  auto placing = [downloaded, mix, startMs, durationMs] {
    placeClip(downloaded, mix, startMs, durationMs);
    // The value carries no information; it only gives the task a result to wait for.
    return true;
  };
  QCoro::Task<bool> placed = offMainThread(std::move(placing));
  co_await std::move(placed);

  AutomaticState done{true, mix, {}};
  // Without subtitles the state is still done, with its words left empty.
  if (state.subtitles) {
    QCoro::Task<QByteArray> fetching = ElevenLabs::download(client, *state.subtitles, std::int64_t(16) << 20);
    const QByteArray subtitles = co_await std::move(fetching);
    done.words = DubText::parseSubtitles(subtitles.toStdString(), startMs);
  }
  co_return done;
}

}  // namespace brevanto::DubEngine
