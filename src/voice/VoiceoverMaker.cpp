/*
 * Speaks a script line by line with the chosen engine and joins the recordings into one narration
 * with its timing and captions. make() checks the request, has speakLine write one audio file per
 * line into a temporary folder, and hands the files in script order to join(), which measures
 * them, places them and mixes them over a faint room tone. The three results go into a new folder
 * that is removed again if a step fails. Engine calls are awaited, while the blocking voice and
 * the joining run on workers. The JSON functions store the result and read it back.
 */
#include "voice/VoiceoverMaker.h"

#include <cmath>
#include <set>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrent>

#include "foundation/Files.h"
#include "generate/FlowIDs.h"
#include "generate/PodManager.h"
#include "generate/writing/film/FilmMaker.h"
#include "voice/ElevenLabs.h"
#include "voice/MacVoices.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioTrackReader.h"

namespace brevanto {

namespace {

std::string fileURL(const std::filesystem::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(path).string()))
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

// The check comes before the lookup because a const Json must not be indexed with a name it lacks.
const Json& key(const Json& j, const char* name) {
  if (!j.is_object() || !j.contains(name)) throw Error(std::string("voiceover.json has no \"") + name + "\".");
  return j[name];
}

std::string text(const Json& j, const char* name) {
  const Json& v = key(j, name);
  if (!v.is_string()) throw Error(std::string("voiceover.json's \"") + name + "\" is not text.");
  return v.get<std::string>();
}

std::filesystem::path file(const Json& j, const char* name) {
  const QUrl url(QString::fromStdString(text(j, name)));
  if (!url.isLocalFile()) throw Error(std::string("voiceover.json's \"") + name + "\" is not a file URL.");
  return url.toLocalFile().toStdString();
}

}  // namespace

Json VoiceoverResult::toJson() const {
  return {{"audio", fileURL(audio)},
          {"captions", fileURL(captions)},
          {"engine", std::string(rawValue(engine))},
          {"language", language},
          {"script", script},
          {"timing", timing.toJson()},
          {"timingFile", fileURL(timingFile)},
          {"voice", voice}};
}

// Reads what toJson() writes and needs each of its keys; a missing or wrongly typed one throws
// with the key's name. An unknown engine is refused too, not replaced by a default.
VoiceoverResult VoiceoverResult::fromJson(const Json& j) {
  VoiceoverResult r;
  r.audio = file(j, "audio");
  r.captions = file(j, "captions");
  const auto engine = voiceoverEngineFromRaw(text(j, "engine"));
  if (!engine) throw Error("voiceover.json names an engine this version doesn't know.");
  r.engine = *engine;
  r.language = text(j, "language");
  r.script = text(j, "script");
  r.timing = VoiceScript::Timing::fromJson(key(j, "timing"));
  r.timingFile = file(j, "timingFile");
  r.voice = text(j, "voice");
  return r;
}

namespace VoiceoverMaker {

namespace {

namespace fs = std::filesystem;

// The error code overload keeps this from throwing on a file system error, which matters because
// destructors call it. A path that doesn't exist is no error.
void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string upperUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// Passes the length along, so zero bytes inside the audio don't cut it short.
void writeWhole(const fs::path& file, const QByteArray& bytes) {
  writeFileAtomically(file, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Removes what a make has made unless it is kept.
struct Cleanup {
  // make() lists its temporary folder here, then the output folder. On success it cuts the list
  // back to the temporary one, so the destructor leaves the output in place.
  std::vector<fs::path> folders;
  bool keep = false;
  ~Cleanup() {
    for (const auto& f : folders) removeQuietly(f);
  }
};

}  // namespace

fs::path standardVoiceovers() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "Brevanto" /
         "Voiceovers";
}

// Goes by names alone and doesn't touch the disk: "Voiceovers/x/voiceover.m4a" matches, the same
// file directly in "Voiceovers" doesn't. It depends on the file name and folder depth that make()
// uses.
bool isVoiceoverAudio(const fs::path& file) {
  return file.filename() == "voiceover.m4a" && file.parent_path().parent_path().filename() == "Voiceovers";
}

// A speed multiplier for the engines that take a number. The open engine gets the pace as words in
// its values instead.
double paceFactor(VoiceScript::Pace pace) {
  switch (pace) {
    case VoiceScript::Pace::slower:
      return 0.9;
    case VoiceScript::Pace::natural:
      return 1.0;
    case VoiceScript::Pace::faster:
      return 1.1;
  }
  return 1.0;
}

// The closures refer to `center`, so it must outlive the returned value. The server is kept by
// copy and passed on by copy at each call, since run is called once per spoken line.
OpenVoice openVoice(GenerateCenter& center, ComfyServer server, fs::path generateFolder) {
  OpenVoice open;
  open.flow = [&center](const std::string& id) { return center.catalog().flow(id); };
  open.job = [&center] { return center.runner().job(); };
  open.run = [&center, server = std::move(server)](ComfyFlow flow, RunValues values,
                                                   std::map<std::string, fs::path> files) {
    return center.run(std::move(flow), std::move(values), std::move(files), server);
  };
  open.generateFolder = std::move(generateFolder);
  return open;
}

// Returns as soon as no job is under way, else polls until the deadline. The clock and the sleep
// can be supplied by the environment; without them the steady clock and a real timer are used.
QCoro::Task<> waitForGPU(Environment environment) {
  const auto now = [&] { return environment.now ? environment.now() : std::chrono::steady_clock::now(); };
  // Set once per call, and make() calls this before each line, so the limit applies to each wait
  // and not to the whole voiceover.
  const auto deadline = now() + kGPUWait;
  for (;;) {
    const auto job = environment.open.job ? environment.open.job() : std::nullopt;
    if (!job || !job->underWay()) co_return;
    const std::string quoted = "\u201C" + job->title + "\u201D";
    if (now() >= deadline) throw VoiceoverError::notReady(quoted + " kept the GPU busy; try the voiceover again.");
    if (environment.stage) environment.stage("Waiting for " + quoted);
    if (environment.stop.stop_requested()) throw VoiceoverError::cancelled();
    if (environment.sleep)
      co_await environment.sleep(kGPUPoll);
    else
      co_await QCoro::sleepFor(kGPUPoll);
    // Asked again after the sleep, so a stop during the pause ends the wait even if the job has
    // finished meanwhile.
    if (environment.stop.stop_requested()) throw VoiceoverError::cancelled();
  }
}

// Removes just the folders that lie directly in the root and hold one of the files. With root
// "/g", the file "/g/run1/a.wav" removes "/g/run1", while "/g/a.wav" and "/g/run1/sub/a.wav"
// remove nothing. Paths are compared as text, with links not resolved.
void dropRunFolders(std::span<const fs::path> files, const fs::path& root) {
  // A trailing slash leaves a path without a file name; taking the parent makes "/g/" equal to
  // "/g", which the comparison below needs.
  const auto plain = [](const fs::path& p) {
    fs::path normal = p.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
  };
  // An empty root must remove nothing: the parent of a relative folder such as "run1" is empty as
  // well and would otherwise match.
  const fs::path top = plain(root);
  std::set<fs::path> folders;
  for (const fs::path& file : files)
    if (const fs::path folder = plain(file).parent_path(); !top.empty() && folder.parent_path() == top)
      folders.insert(folder);
  for (const fs::path& folder : folders) removeQuietly(folder);
}

// Makes the audio file of one line in `folder` and returns its path. `index` counts from 0 and
// names the file; messages add 1. The parameters are taken by value because the coroutine outlives
// the call that starts it. The two web engines dereference the client without a check, which
// make() covers: without a client no key is found and it stops earlier.
QCoro::Task<fs::path> speakLine(VoiceScript::Line line, int index, VoiceoverRequest request, Environment environment,
                                fs::path folder) {
  const std::string stem = "line-" + std::to_string(index);
  switch (request.engine) {
    case VoiceoverEngine::mac: {
      const fs::path target = folder / (stem + ".caf");
      const std::string ssml = VoiceScript::ssml(line.spoken, line.emphasis);
      const auto voice = MacVoices::voice(MacVoices::candidates(), request.voice, request.language.code);
      const double factor = paceFactor(request.pace);
      // Copied to a local so that the worker's closure captures it by value along with the text,
      // voice and target.
      auto synthesizer = environment.synthesizer;
      // The voice blocks while it speaks: on a worker, so the event loop goes on.
      QFuture<void> spoken = QtConcurrent::run([=] {
        try {
          FilmMaker::speak(ssml, voice, target, synthesizer, std::nullopt, factor);
        } catch (const FilmMaker::FilmError&) {
          // Mark-up the voice refused: the plain words.
          FilmMaker::speak(line.spoken, voice, target, synthesizer, std::nullopt, factor);
        }
      });
      co_await spoken;
      spoken.waitForFinished();  // rethrows the worker's failure
      co_return target;
    }
    case VoiceoverEngine::elevenLabs: {
      const fs::path target = folder / (stem + ".mp3");
      const ElevenLabs::TimedSpeech speech =
          co_await ElevenLabs::speech(*environment.client, request.voice, line.spoken);
      // Just the audio is used. The line's length is measured from the decoded samples in join(),
      // the same way for each engine.
      writeWhole(target, speech.audio);
      co_return target;
    }
    case VoiceoverEngine::sarvam: {
      const fs::path target = folder / (stem + ".wav");
      const double factor = paceFactor(request.pace);
      const QByteArray audio =
          co_await Sarvam::speech(*environment.client, line.spoken, request.language.code, request.voice, factor);
      writeWhole(target, audio);
      co_return target;
    }
    case VoiceoverEngine::open: {
      const auto flow = environment.open.flow ? environment.open.flow(std::string(flow_ids::voiceover)) : std::nullopt;
      if (!flow || !environment.open.run) throw VoiceoverError::noFlow();
      const std::string instruction = VoiceScript::instruction(request.style, request.pace, line.direction);
      // The seed is the same for each line of a request. The pace goes in twice: as its raw value
      // and within the instruction built above.
      RunValues values{{"script", line.spoken},
                       {"voice", request.voice},
                       {"style", request.style},
                       {"language", request.language.name},
                       {"pace", std::string(VoiceScript::rawValue(request.pace))},
                       {"seed", double(request.seed)},
                       {"direction", instruction.empty() ? std::string("natural narration") : instruction}};
      std::map<std::string, fs::path> files;
      // The switch and the recording are set together, so the flow is never told to use a voice
      // without getting its file.
      if (request.myVoice) {
        values["use_my_voice"] = true;
        files["my_voice"] = *request.myVoice;
      }
      std::vector<fs::path> outputs;
      try {
        outputs = co_await environment.open.run(*flow, std::move(values), std::move(files));
      } catch (const std::exception&) {
        // A job cancelled because the make was stopped is the make's cancellation.
        if (environment.stop.stop_requested()) throw VoiceoverError::cancelled();
        // Rethrows the original exception, so a real failure of the run keeps its own type and
        // message.
        throw;
      }
      // The run's own folders go whatever becomes of the copy.
      struct Drop {
        // Both members are references. `drop` is declared after `outputs` and so destroyed before
        // it, while the list can still be read.
        const std::vector<fs::path>& outputs;
        const fs::path& root;
        ~Drop() { dropRunFolders(outputs, root); }
      } drop{outputs, environment.open.generateFolder};
      if (outputs.empty()) throw VoiceoverError::noAudio(index + 1);
      const std::string extension = outputs.front().extension().string();
      // Keeps the output's extension without its dot: ".flac" gives "line-0.flac". An empty
      // extension or a lone dot gives "wav".
      const fs::path target = folder / (stem + "." + (extension.size() > 1 ? extension.substr(1) : "wav"));
      // copy_file fails when the target exists, so a leftover from an earlier try has to go first.
      removeQuietly(target);
      std::error_code failed;
      fs::copy_file(outputs.front(), target, failed);
      if (failed)
        throw Error("Couldn't keep line " + std::to_string(index + 1) + "'s audio: " + failed.message() + ".");
      co_return target;
    }
  }
  throw VoiceoverError::unsupported("This version doesn't know that voiceover engine.");
}

// Checks what can be checked before the first line is spoken: an empty script, a missing key, an
// unsupported language and, for the open engine, a job already running. Each failure is thrown,
// and from the creation of the temporary folder on, Cleanup takes away what was made.
QCoro::Task<VoiceoverResult> make(VoiceoverRequest request, Environment environment) {
  const std::vector<VoiceScript::Line> lines = VoiceScript::lines(request.script);
  if (lines.empty()) throw VoiceoverError::noLines();
  // Without a client no service has a key, so those engines end in the hint below.
  const auto has = [&](VoiceServiceID service) { return environment.client && environment.client->hasKey(service); };
  const bool runPod = environment.hasRunPodKey && environment.hasRunPodKey();
  const VoiceoverKeys keys{runPod, has(VoiceServiceID::elevenLabs), has(VoiceServiceID::sarvam)};
  const std::string engineTitle(title(request.engine));
  if (const auto hint = setupHint(request.engine, keys))
    throw VoiceoverError::notReady(*hint + " to use " + engineTitle + ".");
  if (!supports(request.engine, request.language.code)) {
    // The suggestion takes the stored keys into account: ElevenLabs asked for Telugu names Sarvam
    // if its key is there, else this computer.
    const VoiceoverEngine other = suggestedEngine(request.language.code, runPod, keys.sarvam);
    throw VoiceoverError::unsupported(engineTitle + " doesn't speak " + request.language.name + ". Try " +
                                      std::string(title(other)) + ".");
  }
  const auto report = [&](const std::string& text) {
    if (environment.stage) environment.stage(text);
  };

  Cleanup cleanup;
  const fs::path work = fs::path(QDir::tempPath().toStdString()) / ("voiceover-" + upperUUID());
  fs::create_directories(work);
  // Replaces the folder's permissions, leaving access to its owner alone, since it holds the
  // spoken script.
  fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace);
  cleanup.folders.push_back(work);
  // A job running at the start is refused at once. One that appears between the lines is waited
  // for by waitForGPU instead.
  if (request.engine == VoiceoverEngine::open)
    if (const auto job = environment.open.job ? environment.open.job() : std::nullopt; job && job->underWay())
      throw VoiceoverError::notReady("\u201C" + job->title + "\u201D is still running; wait for it or cancel it.");

  std::vector<fs::path> files;
  const auto stopIfAsked = [&] {
    if (environment.stop.stop_requested()) throw VoiceoverError::cancelled();
  };
  // Strictly one after another, so files[i] is the recording of lines[i]. join() pairs the two by
  // that index.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    stopIfAsked();
    if (request.engine == VoiceoverEngine::open) co_await waitForGPU(environment);
    report("Line " + std::to_string(i + 1) + " of " + std::to_string(lines.size()));
    files.push_back(co_await speakLine(lines[i], int(i), request, environment, work));
  }
  // The last look at the stop request; once the joining starts, the make runs to its end.
  stopIfAsked();
  report("Joining the lines");

  const std::string stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss").toStdString();
  // The UTC time makes names sort by age, and four characters of a UUID keep apart two voiceovers
  // made in the same second.
  const fs::path output = environment.voiceovers / (stamp + "-" + upperUUID().substr(0, 4));
  // A folder that was already there is not listed for removal, so a failure here can't delete what
  // it held before.
  const bool existed = fs::exists(output);
  fs::create_directories(output);
  if (!existed) cleanup.folders.push_back(output);

  VoiceoverResult result;
  result.audio = output / "voiceover.m4a";
  result.timingFile = output / "voiceover.json";
  result.captions = output / "voiceover.srt";
  // The whole narration is made off the main thread.
  QFuture<VoiceScript::Timing> joining =
      QtConcurrent::run([files, lines, audio = result.audio] { return join(files, lines, audio); });
  co_await joining;
  result.timing = joining.result();  // rethrows the join's failure
  result.engine = request.engine;
  result.voice = request.voice;
  // The code and not the name is kept; filmOfVoiceover uses it as the transcript's locale.
  result.language = request.language.code;
  result.script = request.script;
  (void)writeOwnFile(result.timingFile, VoiceoverResult::ownFile, VoiceoverResult::decode,
                     result.toJson().dump(2) + "\n");
  writeFileAtomically(result.captions, VoiceScript::srt(result.timing.lines));
  // Must stay after the last write: until here a failure removes the output folder too, so no
  // voiceover is left with some of its files missing.
  cleanup.folders = {work};
  co_return result;
}

namespace {

// Reads a file's first track as 48 kHz mono samples, a buffer at a time, refusing
// more than kLongestLine in all. Ends at once when the file has no audio track.
class LineReader {
 public:
  explicit LineReader(const fs::path& file) : file_(file), reader_(file) {
    // Without a track open_ stays false and the first next() is empty, which join() reports as a
    // line without audio.
    if (reader_.audioTrackCount() == 0) return;
    reader_.start(AudioFormat{double(kSampleRate), 1, AudioFormat::SampleType::float32, true});
    open_ = true;
  }
  // The next buffer's samples; empty at the end.
  std::span<const float> next() {
    // The span points into buffer_ and holds until the next call, which fills the buffer anew.
    // Once the end is reached the reader isn't asked again.
    std::size_t frames = 0;
    if (!open_ || !reader_.next(buffer_, frames)) {
      open_ = false;
      return {};
    }
    // Counted over all buffers so far. With one channel a frame is one sample, so the limit and
    // the count share a unit.
    read_ += frames;
    if (read_ > kLongestLine)
      throw Error(file_.filename().string() + " is longer than ten minutes, too long for one voiceover line.");
    return {reinterpret_cast<const float*>(buffer_.data()), frames};
  }

 private:
  fs::path file_;
  AudioTrackReader reader_;
  std::vector<std::uint8_t> buffer_;
  std::size_t read_ = 0;
  bool open_ = false;
};

// The room tone's samples one after another: the same sequence every time.
class RoomTone {
 public:
  float next() {
    // Unsigned arithmetic wraps around by design here. The upper 24 bits fit a float exactly and
    // are scaled to -1 up to but not including 1: 2^23 gives 0.5 and then 0.
    x_ = x_ * 1664525u + 1013904223u;
    const float white = float(x_ >> 8) * 0x1p-24f * 2.0f - 1.0f;
    // Each value is mostly the one before it, which dulls the noise. It stays within -1 and 1, so
    // the result stays below about 0.0032.
    s_ = s_ * 0.92f + white * 0.08f;
    return s_ * 0.0007943282f * 4.0f;
  }

 private:
  // The fixed start makes the sequence repeat for each new RoomTone. The state runs on between
  // calls, so the chunk size has no effect on the tone.
  std::uint32_t x_ = 2654435769u;
  float s_ = 0;
};

// One line to lay: where it starts, how many samples it has, and where they come from.
struct Laid {
  // The count must be known before mixing, because the fade-out is reckoned back from the line's
  // last sample.
  std::size_t start = 0, count = 0;
  std::function<std::span<const float>()> next;  // the following samples; empty at the end
};

// The narration made a chunk at a time: the room tone with each line faded in and out
// over kFade samples at its place; a line's samples past the total are dropped, and a
// line that gives fewer samples than counted leaves the room tone there.
void mix(std::span<Laid> lines, std::size_t total, const std::function<void(std::span<const float>)>& out) {
  RoomTone tone;
  std::vector<float> chunk;
  // Per line: its samples taken from the source but not yet laid, and how many it has laid.
  struct Progress {
    std::vector<float> pending;
    std::size_t laid = 0;
    bool ended = false;
  };
  std::vector<Progress> progress(lines.size());
  for (std::size_t at = 0; at < total; at += kChunk) {
    const std::size_t size = std::min(kChunk, total - at);
    chunk.resize(size);
    // The tone is laid under the whole chunk first; the lines are then blended into it.
    for (float& sample : chunk) sample = tone.next();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Laid& line = lines[i];
      Progress& p = progress[i];
      // Goes on while the line still has samples that fall before the chunk's end. A line that
      // starts later isn't asked for samples yet. Each pass lays a sample or ends the line, so the
      // loop can't stall.
      while (!p.ended && p.laid < line.count && line.start + p.laid < at + size) {
        if (p.pending.empty()) {
          const std::span<const float> more = line.next();
          if (more.empty()) {
            p.ended = true;
            break;
          }
          p.pending.assign(more.begin(), more.end());
        }
        std::size_t used = 0;
        for (; used < p.pending.size() && p.laid < line.count; ++used, ++p.laid) {
          const std::size_t place = line.start + p.laid;
          // What doesn't fit stays pending: with 100 places left in the chunk and 4096 samples at
          // hand, 3996 wait for the next chunk.
          if (place >= at + size) break;
          if (place < at) continue;  // under an earlier chunk already handed on
          // The distance to the nearer end of the line: of 10 samples, number 0 and number 9 get
          // 0, number 3 gets 3. Divided by kFade it is the line's weight, so the ends are pure
          // room tone. A line of 2 * kFade samples or fewer never reaches full weight.
          const std::size_t edge = std::min(p.laid, line.count - 1 - p.laid);
          const float w = edge > std::size_t(kFade - 1) ? 1.0f : float(edge) / float(kFade);
          float& target = chunk[place - at];
          // The two weights add up to 1, so the tone fades out as the voice fades in, with no jump
          // at the edge.
          target = p.pending[used] * w + (1 - w) * target;
        }
        p.pending.erase(p.pending.begin(), p.pending.begin() + std::ptrdiff_t(used));
      }
    }
    out(chunk);
  }
}

// Rounded up, so a part of a sample at the end still gets a place: at 48 kHz, 1000.01 ms is
// 48000.48 and gives 48001. Negative or non-finite lengths become 0 before the conversion, which
// is undefined for them.
std::size_t totalSamples(double totalMs) {
  const double total = std::isfinite(totalMs) ? std::max(totalMs, 0.0) : 0;
  return std::size_t(std::ceil(total / 1000 * kSampleRate));
}

// Rounded to the nearest sample: the 300 ms lead-in puts the first line at 14400. Unusable starts
// become 0.
std::size_t startSample(double startMs) {
  return std::size_t(std::round(std::isfinite(startMs) ? std::max(startMs, 0.0) / 1000 * kSampleRate : 0));
}

}  // namespace

// Holds the whole file in memory, up to the reader's limit, beyond which it throws. A file without
// an audio track gives an empty result.
std::vector<float> readSamples(const std::filesystem::path& file) {
  LineReader reader(file);
  std::vector<float> out;
  for (std::span<const float> samples = reader.next(); !samples.empty(); samples = reader.next())
    out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// Starts a fresh RoomTone, so this equals what mix() puts where no line is laid.
std::vector<float> roomTone(std::size_t count) {
  std::vector<float> bed(count);
  RoomTone tone;
  for (float& sample : bed) sample = tone.next();
  return bed;
}

void writeM4A(std::span<const float> samples, const std::filesystem::path& to) {
  try {
    AacFileWriter writer(to, kSampleRate, kBitRate, "ipod", "Couldn't write " + to.filename().string());
    for (std::size_t at = 0; at < samples.size(); at += kChunk)
      writer.write(samples.subspan(at, std::min(kChunk, samples.size() - at)));
    // Inside the try, so a failure on completing the file is also turned into an Error with a full
    // stop.
    writer.finish();
  } catch (const AudioError& e) {
    throw Error(std::string(e.what()) + ".");
  }
}

// Does in memory what join() does with files, through the same mix(). Lines without a partner in
// the other list are left out.
std::vector<float> lay(std::span<const std::vector<float>> decoded, const VoiceScript::Timing& timing) {
  std::vector<Laid> laid;
  for (std::size_t i = 0; i < timing.lines.size() && i < decoded.size(); ++i) {
    // Each source hands over its whole line once, then an empty span. The flag is shared, so
    // copies of the function agree on whether that has happened.
    auto given = std::make_shared<bool>(false);
    const std::vector<float>& line = decoded[i];
    laid.push_back({startSample(timing.lines[i].startMs), line.size(), [given, &line]() -> std::span<const float> {
                      if (*given) return {};
                      *given = true;
                      return line;
                    }});
  }
  std::vector<float> bed;
  mix(laid, totalSamples(timing.totalMs),
      [&](std::span<const float> chunk) { bed.insert(bed.end(), chunk.begin(), chunk.end()); });
  return bed;
}

// Writes the narration to `to` and returns where each line lies in it. Both reads go through
// LineReader, so the counts fit what is laid later. A reading failure names its line, counted from
// 1.
VoiceScript::Timing join(std::span<const std::filesystem::path> files, std::span<const VoiceScript::Line> lines,
                         const std::filesystem::path& to) {
  // Each file is read twice: once to measure it, once as the narration is written,
  // so only a chunk of it is ever held.
  const auto failedLine = [](std::size_t i, const std::exception& e) {
    return Error("Couldn't read line " + std::to_string(i + 1) + ": " + e.what());
  };
  std::vector<std::size_t> counts;
  std::vector<double> durations;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::size_t count = 0;
    try {
      LineReader reader(files[i]);
      for (std::span<const float> samples = reader.next(); !samples.empty(); samples = reader.next())
        count += samples.size();
    } catch (const std::exception& e) {
      throw failedLine(i, e);
    }
    if (count == 0) throw VoiceoverError::noAudio(int(i) + 1);
    counts.push_back(count);
    // The length comes from the samples themselves: 72000 at 48 kHz are 1500 ms.
    durations.push_back(double(count) / kSampleRate * 1000);
  }
  VoiceScript::Timing timing = VoiceScript::timing(lines, durations, VoiceScript::kLeadInMs, VoiceScript::kTailMs);

  // Filled at a line's first use, so files are opened as the mix reaches them and not all at the
  // start.
  std::vector<std::unique_ptr<LineReader>> readers(files.size());
  std::vector<Laid> laid;
  for (std::size_t i = 0; i < files.size() && i < timing.lines.size(); ++i)
    laid.push_back({startSample(timing.lines[i].startMs), counts[i], [&, i]() -> std::span<const float> {
                      try {
                        if (!readers[i]) readers[i] = std::make_unique<LineReader>(files[i]);
                        const std::span<const float> samples = readers[i]->next();
                        // A further call after this would open the file anew and play it from the
                        // beginning. mix() marks a line as ended at the first empty span and
                        // doesn't ask again.
                        if (samples.empty()) readers[i].reset();  // done with: its file closed
                        return samples;
                      } catch (const std::exception& e) {
                        throw failedLine(i, e);
                      }
                    }});
  try {
    AacFileWriter writer(to, kSampleRate, kBitRate, "ipod", "Couldn't write " + to.filename().string());
    // Each chunk goes straight to the writer, in order, so the finished narration is never in
    // memory as a whole.
    mix(laid, totalSamples(timing.totalMs), [&](std::span<const float> chunk) { writer.write(chunk); });
    writer.finish();
  } catch (const AudioError& e) {
    throw Error(std::string(e.what()) + ".");
  }
  return timing;
}

}  // namespace VoiceoverMaker

}  // namespace brevanto
