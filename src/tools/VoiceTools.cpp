// The voice tools: cloning the person's voice with ElevenLabs (after their
// consent), the voices that can speak, re-speaking a few words in it, voiceovers
// (ElevenLabs or Sarvam), sound effects and music beds from a prompt, the studio
// voice and Indian-language transcription with Sarvam. Audio goes
// into the project's assets and reaches the edit through add_sound and add_music;
// a file written for a change that then did not happen is removed again.
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <cstring>

#include <QDir>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUuid>

#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "platform/async/OffMainThread.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"
#include "session/ProjectSession.h"
#include "tools/DubTools.h"
#include "tools/ProjectContext.h"
#include "tools/SpeechTools.h"
#include "tools/ToolHost.h"
#include "voice/ElevenLabs.h"
#include "voice/Sarvam.h"
#include "voice/VoiceAudio.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPassText = "Pass `text`.";
constexpr std::string_view kPassPrompt = "Pass `prompt`.";

constexpr std::string_view kNoConsent =
    "Cloning needs the person's own consent first: they confirm it's their own voice in the Dub sheet or with Voice "
    "\u203A Clone My Voice in the editor. Ask them to do that; don't clone without it.";
constexpr std::string_view kNoVoiceoverVoice =
    "Clone the voice with clone_my_voice, or pass an ElevenLabs `voice` (see list_voices).";
constexpr std::string_view kNoRespeakVoice = "Clone the voice first with clone_my_voice (or pass `voice`).";
constexpr std::string_view kRespeakRange = "Pass word indices from \u2264 to inside the transcript, and `text`.";
constexpr std::string_view kCrossesCut = "Those words cross a cut. Pick words inside one segment.";
constexpr std::string_view kNoSpeech = "ElevenLabs returned no speech.";
constexpr double kCloneSampleSeconds = 120;
// Below this size respeak doesn't open the reply to measure it and goes by the duration that came
// with the speech.
constexpr qsizetype kSmallestSpeechBytes = 1024;
// A made sound's level on the Sounds track when the call gives none.
constexpr double kSoundVolume = 0.8;
// The lengths ElevenLabs::soundEffect holds a sound effect to, in seconds.
constexpr double kShortestSound = 0.5, kLongestSound = 30;
// The language a Sarvam voiceover speaks when the call names none.
constexpr std::string_view kSarvamLanguage = "hi";

// A voice tool: `project` and its own parameters.
AgentTool voiceTool(std::string name, std::string title, std::string description,
                    std::vector<ToolParameter> parameters) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  // Put in front, so `project` comes first in the list whatever the tool declares for itself.
  parameters.insert(parameters.begin(), param::project());
  tool.declare(std::move(parameters));
  tool.confirm = true;
  tool.remote = true;
  tool.openWorld = true;  // every one works with ElevenLabs or Sarvam
  return tool;
}

// What every voice tool works with; who asked comes beside it, as the call's context.
struct Call {
  // Passed by value into the coroutines, so each running call has its own copy. The host and the
  // registry are held by reference and pointer, though, and must outlive the calls.
  ToolHost& host;
  ToolRegistry* registry;
  VoiceToolServices services;
};

// Another tool, called as the assistant; its failure is this tool's.
QCoro::Task<std::string> callTool(ToolRegistry* registry, std::string name, Json arguments) {
  // Throws where registry->call would return a failed result. Callers can then simply await it,
  // and an Asset in their frame is cleaned up as the exception passes through.
  if (!registry) throw ToolError("The " + name + " tool isn't available.");
  const ToolResult result = co_await registry->call(name, std::move(arguments), ToolCallContext::assistant());
  if (!result.ok) throw ToolError(result.text);
  co_return result.text;
}

// A file of the project's assets, written whole; removed again by dropping it.
class Asset {
 public:
  Asset(const fs::path& bundle, std::string_view prefix, std::string_view text, std::string_view extension) {
    // Constructing an Asset makes the folder and picks the name but writes no file. The expected
    // order is write, then the change that uses the file, then keep; leaving in between removes
    // the file.
    const fs::path folder = bundle / ProjectBundle::assetsFolder;
    fs::create_directories(folder);
    path_ = folder / assetFileName(prefix, text, extension);
  }
  void write(const QByteArray& bytes) {
    writeFileAtomically(path_, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // Set after the write has succeeded: if the write throws, the destructor leaves the path
    // alone, as nothing of this object's lies there.
    written_ = true;
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }
  ~Asset() {
    if (written_ && !kept_) {
      // The error is taken in a code and dropped, because the destructor also runs while another
      // exception is on its way, and a second one thrown then would end the program.
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  // Two copies would each believe they own the file, and the first to go without keep would delete
  // it under the other.
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

 private:
  fs::path path_;
  bool written_ = false;
  bool kept_ = false;
};

// Where add_sound places a made sound (the playhead is read only when no time is given).
void place(Json& sound, const Json& arguments, const ProjectContext& context, ToolHost& host) {
  // The same test as in soundPlacement, present and a number, and the two have to agree. If this
  // one counted a string as given, the playhead would not be read and the sound would land at 0.
  const auto given = [&](const char* key) {
    const auto it = arguments.find(key);
    return it != arguments.end() && it->is_number();
  };
  std::optional<double> playhead;
  // A host that knows no playhead for this project gives 0, the start of the edit.
  if (!given("output_ms") && !given("source_ms")) playhead = host.playheadMs(context.bundle.url).value_or(0.0);
  const Json placed = soundPlacement(arguments, playhead);
  for (const auto& [key, value] : placed.items()) sound[key] = value;
}

// Arguments are built outside the coroutines: GCC 12 cannot compile braced JSON
// lists inside them.
Json mediaArguments(const ProjectContext& context, const fs::path& file) {
  return {{"project", context.bundle.url.string()}, {"file", file.string()}};
}

Json correctionArguments(const ProjectContext& context, std::int64_t from, std::int64_t to, const std::string& text) {
  return {{"project", context.bundle.url.string()}, {"from", from}, {"to", to}, {"text", text}};
}

QCoro::Task<ToolValue> addSoundAsset(Call call, Json arguments, ProjectContext context, QByteArray audio,
                                     std::string_view prefix, std::string text, std::string_view extension,
                                     double volume, std::string answerPrefix) {
  // The prefix and the extension are views and must outlive the awaits below; the callers pass
  // string literals, which do. The text comes by value, since it belongs to the caller's
  // arguments.
  Asset asset(context.bundle.url, prefix, text, extension);
  // Written before add_sound is called, because that tool is given the path and not the bytes.
  asset.write(audio);
  Json sound = mediaArguments(context, asset.path());
  sound["volume"] = volume;
  place(sound, arguments, context, call.host);
  const std::string added = co_await callTool(call.registry, "add_sound", std::move(sound));
  // Reached when add_sound has succeeded. Had it failed, callTool would have thrown and the
  // asset's destructor would have removed the file.
  asset.keep();
  co_return Json(answerPrefix + added);
}

QCoro::Task<ToolValue> generateSound(Call call, Json arguments, ToolCallContext asked) {
  ProjectContext context = co_await projectContextOffMain(call.host, arguments, asked);
  const auto prompt = stringArgument(arguments, "prompt");
  if (!prompt) throw ToolError(std::string(kPassPrompt));
  // Left empty when no number is given, so that ElevenLabs::soundEffect is told there is no wish,
  // rather than a made-up length.
  std::optional<double> seconds;
  if (const auto it = arguments.find("seconds"); it != arguments.end() && it->is_number()) seconds = it->get<double>();
  // Held in this frame for the whole request: the call below gets a reference to it and is
  // awaited, so it must not go away in between. The other handlers keep their client the same way.
  auto client = call.services.client();
  const QByteArray audio = co_await ElevenLabs::soundEffect(*client, *prompt, seconds);
  double volume = kSoundVolume;
  if (const auto it = arguments.find("volume"); it != arguments.end() && it->is_number()) volume = it->get<double>();
  co_return co_await addSoundAsset(call, arguments, std::move(context), audio, "sfx-", *prompt, "mp3", volume, "");
}

QCoro::Task<ToolValue> generateMusic(Call call, Json arguments, ToolCallContext asked) {
  ProjectContext context = co_await projectContextOffMain(call.host, arguments, asked);
  const auto prompt = stringArgument(arguments, "prompt");
  if (!prompt) throw ToolError(std::string(kPassPrompt));
  // Rounded up so the music is not asked for shorter than the edit: 61,234.2 ms becomes 61,235.
  const double lengthMs = std::ceil(context.document.timeline.durationMs());
  const bool vocals = boolArgument(arguments, "vocals").value_or(false);
  auto client = call.services.client();
  // The last argument asks for instrumental music, so it is the reverse of `vocals`; without that
  // argument the music has no singing.
  const QByteArray audio = co_await ElevenLabs::music(*client, *prompt, lengthMs, !vocals);
  Asset asset(context.bundle.url, "music-", *prompt, "mp3");
  asset.write(audio);
  const std::string added = co_await callTool(call.registry, "add_music", mediaArguments(context, asset.path()));
  asset.keep();
  co_return Json(added);
}

QCoro::Task<ToolValue> addVoiceover(Call call, Json arguments, ToolCallContext asked) {
  ProjectContext context = co_await projectContextOffMain(call.host, arguments, asked);
  const auto text = stringArgument(arguments, "text");
  if (!text) throw ToolError(std::string(kPassText));
  auto client = call.services.client();
  const auto voice = stringArgument(arguments, "voice");
  // An exact comparison: a missing service or another spelling, "Sarvam" included, falls through
  // to ElevenLabs below.
  if (stringArgument(arguments, "service") == "sarvam") {
    const std::string language = stringArgument(arguments, "language").value_or(std::string(kSarvamLanguage));
    // `voice` means different things on the two paths, a speaker's name here and an ElevenLabs
    // voice id below. The stored clone is therefore not used as a fallback for Sarvam.
    std::string speaker = voice.value_or("shubh");
    const QByteArray audio = co_await Sarvam::speech(*client, *text, language, speaker, 1.0);
    co_return co_await addSoundAsset(call, arguments, std::move(context), audio, "voiceover-", *text, "wav", 1,
                                     "Voiceover added: ");
  }
  std::string voiceID = voice.value_or("");
  // The voice is settled in three steps: the one the call names, else the stored clone, else an
  // error that tells the assistant how to get one. The error comes before the text is sent.
  if (voiceID.empty()) voiceID = call.services.settings()->text(voice_settings::myVoiceID, "");
  if (voiceID.empty()) throw ToolError(std::string(kNoVoiceoverVoice));
  const ElevenLabs::TimedSpeech speech = co_await ElevenLabs::speech(*client, voiceID, *text);
  co_return co_await addSoundAsset(call, arguments, std::move(context), speech.audio, "voiceover-", *text, "mp3", 1,
                                   "Voiceover added: ");
}

// A private folder of the temporary folder (only this user can enter it, made
// under a new name each time), removed with this on every path, holding the audio
// prepared for an upload.
struct PreparedAudio {
  // QTemporaryDir replaces the X's with random characters and deletes the folder with its contents
  // when it is destroyed. Whoever needs the file must therefore hold on to the whole struct, not
  // just to the path.
  QTemporaryDir folder{QDir::tempPath() + "/brevanto-voice-XXXXXX"};
  fs::path file;
};

// The take's microphone up to `toMs` as an .m4a readable by this user alone, in a
// folder of its own. Throws ToolError.
std::shared_ptr<PreparedAudio> microphoneUpload(const fs::path& project, std::string_view name, double toMs) {
  // Shared ownership lets the worker thread hand the folder to the coroutine without recreating
  // it; it lasts until the last holder is gone.
  auto prepared = std::make_shared<PreparedAudio>();
  if (!prepared->folder.isValid()) throw ToolError(VoiceAudio::VoiceAudioError::cannotExport().what());
  prepared->file = fs::path(prepared->folder.path().toStdString()) / std::string(name);
  // A VoiceAudioError already carries a sentence for the person and is passed on as it is. Other
  // exceptions, such as one from setting the permissions, are replaced by the general export
  // message. The narrower handler has to stand first, or it would never be reached.
  try {
    VoiceAudio::exportSample(project, prepared->file, 0, toMs);
    fs::permissions(prepared->file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  } catch (const VoiceAudio::VoiceAudioError& e) {
    throw ToolError(e.what());
  } catch (const std::exception&) {
    throw ToolError(VoiceAudio::VoiceAudioError::cannotExport().what());
  }
  return prepared;
}

// Refuses a project whose take has no microphone track, before anything is sent.
void requireMicrophone(const ProjectContext& context) {
  const auto& tracks = context.manifest.tracks;
  // Both failures, no microphone in the manifest and a file micFile won't give, are raised inside
  // the try so that one handler turns them into a ToolError.
  try {
    if (std::ranges::find(tracks, ProjectBundle::Track::microphone) == tracks.end())
      throw VoiceAudio::VoiceAudioError::noMicrophone();
    // Called for the error it may throw; its result isn't used.
    VoiceAudio::micFile(context.bundle.url);
  } catch (const VoiceAudio::VoiceAudioError& e) {
    throw ToolError(e.what());
  }
}

QCoro::Task<ToolValue> cloneMyVoice(Call call, Json arguments, ToolCallContext asked) {
  auto settings = call.services.settings();
  // Checked before the project is even read, and a setting that was never written counts as no
  // consent. The tool can't give the consent itself; it just reads the setting.
  if (!settings->boolean(voice_settings::cloneConsent, false)) throw ToolError(std::string(kNoConsent));
  ProjectContext context = co_await projectContextOffMain(call.host, arguments, asked);
  requireMicrophone(context);
  auto prepare = [project = context.bundle.url] {
    return microphoneUpload(project, "brevanto-voice-sample.m4a", kCloneSampleSeconds * 1000);
  };
  // The sample stays in this frame until the method ends, which keeps its temporary folder in
  // place while the upload reads the file.
  const std::shared_ptr<PreparedAudio> sample = co_await offMainThread(std::move(prepare));
  auto client = call.services.client();
  std::vector<fs::path> files(1, sample->file);
  // The new clone is made before the old one is deleted. If cloning fails, the exception leaves
  // both the old voice and the setting that names it untouched.
  const std::string id = co_await ElevenLabs::cloneVoice(*client, std::string(ElevenLabs::kCloneName), files);
  const std::string previous = settings->text(voice_settings::myVoiceID, "");
  // The comparison with the new id matters: if the service answered with the id already stored,
  // deleting the previous voice would delete the one just made.
  if (!previous.empty() && previous != id) {
    try {
      co_await ElevenLabs::deleteVoice(*client, previous);
    } catch (const std::exception& e) {
      // The new clone is kept all the same; the old one stays on the account.
      qCWarning(Log::ai, "The previous voice clone %s could not be deleted: %s", printable(previous).c_str(), e.what());
    }
  }
  // Stored even when deleting the old voice failed. From here on respeak and add_voiceover find
  // this id when the call names no voice.
  settings->set(voice_settings::myVoiceID, QString::fromStdString(id));
  co_return Json("Your voice is ready (ElevenLabs voice " + id + "). respeak and add_voiceover use it by default.");
}

// An ID3 tag or an MPEG audio frame's sync word at the start.
bool looksLikeMp3(const QByteArray& bytes) {
  if (bytes.startsWith("ID3")) return true;
  // The sync word is eleven set bits: the whole first byte and the top three of the second. FF FB
  // passes, as FB & E0 is E0; FF D8, the start of a JPEG, gives C0 and fails. The size test keeps
  // bytes[1] within the array.
  return bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0xFF && (std::uint8_t(bytes[1]) & 0xE0) == 0xE0;
}

std::vector<Timeline::Segment> splitForRespeak(Timeline timeline, std::size_t index, double padStart, double padEnd,
                                               double speed, std::string& respokenID) {
  auto& segments = timeline.segments;
  // A copy, because the erase below destroys the original while its fields are still needed for
  // all three pieces. With a segment of 1,000 to 5,000 ms and words at 2,000 to 3,000, the pieces
  // are 1,000–2,000, 2,000–3,000 and 3,000–5,000.
  const Timeline::Segment s = segments[index];
  std::optional<Timeline::Segment> before;
  // A rest of less than 1 ms gets no piece of its own and drops out of the edit; the same holds
  // for the rest after the words.
  if (padStart - s.sourceStartMs >= 1) {
    // The first piece keeps the segment's id and its incoming transition, since it begins where
    // the segment began.
    before = s;
    before->sourceEndMs = padStart;
  }
  segments.erase(segments.begin() + std::ptrdiff_t(index));
  std::size_t at = index;
  if (before) segments.insert(segments.begin() + std::ptrdiff_t(at++), *before);
  Timeline::Segment respoken = s;
  respoken.id = timeline.nextSegmentID();
  respoken.sourceStartMs = padStart;
  respoken.sourceEndMs = padEnd;
  respoken.speed = speed;
  // The original words are silenced here; the new ones are played by a separate sound that respeak
  // adds at the same place.
  respoken.muted = true;
  // With a piece in front, this start is a cut inside the old segment and must not repeat its
  // transition. Without one, the respoken piece is the segment's beginning and keeps it.
  if (before) respoken.transitionIn.reset();
  respokenID = respoken.id;
  segments.insert(segments.begin() + std::ptrdiff_t(at++), respoken);
  if (s.sourceEndMs - padEnd >= 1) {
    Timeline::Segment after = s;
    // Asked for after the respoken piece is in the list. Keep that order, so that an id worked out
    // from the segments present can't come out the same twice.
    after.id = timeline.nextSegmentID();
    after.sourceStartMs = padEnd;
    after.transitionIn.reset();
    segments.insert(segments.begin() + std::ptrdiff_t(at), after);
  }
  return segments;
}

QCoro::Task<ToolValue> respeak(Call call, Json arguments, ToolCallContext asked) {
  ProjectContext context = co_await projectContextOffMain(call.host, arguments, asked);
  // The word indices refer to this transcript, so it is needed before they can be judged.
  const Transcript transcript = co_await waitForTranscript(call.host, context, kTranscriptWait);
  const auto from = intArgument(arguments, "from");
  const auto to = intArgument(arguments, "to");
  const auto text = stringArgument(arguments, "text");
  // The indices are judged first, then the voice, then whether one segment holds the words.
  checkRespeakRange(transcript.words, from, to, text.has_value());
  // As for voiceovers, the call's voice goes first and the stored clone second.
  std::string voice = stringArgument(arguments, "voice").value_or("");
  if (voice.empty()) voice = call.services.settings()->text(voice_settings::myVoiceID, "");
  if (voice.empty()) throw ToolError(std::string(kNoRespeakVoice));
  // Finds the segment that holds the padded words, and throws if they cross a cut. It comes before
  // the speech request, so a range that can't be used sends no text to ElevenLabs.
  const RespeakStretch stretch =
      respeakStretch(transcript.words, context.document.timeline.segments, from, to, text.has_value());
  const double padStart = stretch.padStartMs, padEnd = stretch.padEndMs;
  const std::size_t index = stretch.segment;

  auto client = call.services.client();
  const ElevenLabs::TimedSpeech speech = co_await ElevenLabs::speech(*client, voice, *text);
  Asset asset(context.bundle.url, "respoken-", *text, "mp3");
  // The file is needed on disk already here, because the reader below measures it by path.
  asset.write(speech.audio);
  double spokenMs = speech.durationMs;
  // A reply of a few bytes holds no speech worth measuring (a 50 ms MP3 is about
  // a kilobyte), and the decoder is not asked to make sense of it.
  if (speech.audio.size() >= kSmallestSpeechBytes && looksLikeMp3(speech.audio)) {
    try {
      // The length the file declares replaces the one that came with the speech. If the file
      // declares none or can't be read, the earlier value stands.
      if (const auto seconds = AudioTrackReader(asset.path()).declaredSeconds()) spokenMs = *seconds * 1000;
    } catch (const std::exception&) {
    }
  }
  // Fifty milliseconds or less counts as no speech, and NaN is refused as well because the test is
  // negated. It also keeps a zero out of the division in respeakSpeed.
  if (!(spokenMs > 50)) throw ToolError(std::string(kNoSpeech));
  const double speed = respeakSpeed(padEnd - padStart, spokenMs);

  // Kept as it was before the change, for the way back when the sound can't be added.
  const EditDocument before = context.document;
  EditDocument changed = context.document;
  std::string respokenID;
  changed.timeline.segments = splitForRespeak(changed.timeline, index, padStart, padEnd, speed, respokenID);
  // Asked of the changed timeline, since the sound is added after the picture has been retimed and
  // has to start where the respoken piece starts there.
  const double outputMs = changed.timeline.outputMs(padStart).value_or(0);
  // A QPointer turns null by itself if the session is destroyed during one of the awaits below,
  // which is why it is tested again before the undo.
  QPointer<ProjectSession> open =
      context.projectSession ? context.projectSession : QPointer<ProjectSession>(call.host.session(context.bundle.url));
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, changed);
  // The context is passed as a copy, as it is still needed for the sound, the transcript and a
  // possible way back.
  co_await changeProject(std::move(changes), context, QStringLiteral("Respeak"));
  Json sound = mediaArguments(context, asset.path());
  sound["output_ms"] = outputMs;
  sound["volume"] = 1;
  // Starting out as a failure sends a missing registry down the same path as a failed add_sound,
  // so the picture change is taken back in both cases.
  ToolResult added = ToolResult::failure("The add_sound tool isn't available.");
  // Called directly and not through callTool, which would throw: taking the change back has to
  // await, and C++ allows no co_await inside a catch handler.
  if (call.registry) added = co_await call.registry->call("add_sound", std::move(sound), ToolCallContext::assistant());
  if (!added.ok) {
    // Without its sound the retimed stretch would play silent: the edit goes back.
    if (open && open->undoStack() && open->undoStack()->undoText() == QStringLiteral("Respeak")) {
      open->undoStack()->undo();
    } else {
      // With no open session, or with another step on top of the stack, the project is read afresh
      // and the difference to the earlier edit is applied as a change of its own.
      ProjectContext now = co_await projectContextOffMain(call.host, arguments, asked);
      std::vector<DocumentChange> back = DocumentChange::between(now.document, before);
      co_await changeProject(std::move(back), std::move(now), QStringLiteral("Respeak"));
    }
    // The asset has not been kept, so the throw also removes the speech file that nothing refers
    // to now.
    throw ToolError(added.text);
  }
  // The sound in the edit points at the file from here on, so it is kept before the transcript is
  // corrected.
  asset.keep();
  // The result of correct_transcript isn't looked at: the picture and the sound are already in
  // place, and a failed correction doesn't undo them.
  if (call.registry)
    co_await call.registry->call("correct_transcript", correctionArguments(context, *from, *to, *text),
                                 ToolCallContext::assistant());
  co_return Json(fmt::format("Respoken \"{}\" in segment {} ({:.2f}\u00D7 picture, {} ms of speech).", *text,
                             respokenID, speed, std::int64_t(spokenMs)));
}

QCoro::Task<ToolValue> studioVoice(Call call, Json arguments, ToolCallContext asked) {
  ProjectContext context = co_await projectContextOffMain(call.host, arguments, asked);
  requireMicrophone(context);
  auto prepare = [project = context.bundle.url] {
    // An infinite end time asks for the take as a whole, where cloning stops at 120,000 ms.
    return microphoneUpload(project, "brevanto-studio-voice.m4a", std::numeric_limits<double>::infinity());
  };
  const std::shared_ptr<PreparedAudio> whole = co_await offMainThread(std::move(prepare));
  auto client = call.services.client();
  const QByteArray isolated = co_await ElevenLabs::isolateVoice(*client, whole->file);
  // Put in the same temporary folder as the upload, so it goes away with it once `whole` is
  // released at the end of the method.
  const fs::path out = whole->file.parent_path() / "brevanto-studio-voice-out.mp3";
  writeFileAtomically(out, std::string_view(isolated.constData(), std::size_t(isolated.size())));
  // Made under a hidden name and put in place only once the change that plays it is
  // committed; a failed change leaves the clean voice the project had.
  const fs::path clean = context.bundle.url / ProjectBundle::cleanVoiceFile;
  // Placed in the bundle beside the final file and not in the temporary folder, so that the rename
  // below stays on one file system and swaps the file in a single step.
  const fs::path made = context.bundle.url / ("." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() +
                                              clean.extension().string());
  auto convert = [out, made] {
    VoiceAudio::convert(out, made);
    return true;
  };
  std::error_code ignored;
  try {
    co_await offMainThread(std::move(convert));
  } catch (const std::exception&) {
    // A conversion that broke off may have left part of a file under the hidden name; it is
    // removed before the error goes out.
    fs::remove(made, ignored);
    throw ToolError("Couldn't read the isolated voice ElevenLabs sent.");
  }
  const EditDocument& d = context.document;
  try {
    // If voice clean-up is already on, there is nothing to change in the edit and no undo step is
    // made; just the file is replaced. Otherwise the two other flags are passed with their present
    // values, so they stay as they are.
    if (!d.voiceCleanup) {
      std::vector<DocumentChange> changes{DocumentChange::SetFlags{true, d.cameraHidesInSilence, d.zoomMotionBlur}};
      co_await changeProject(std::move(changes), context, QStringLiteral("Studio Voice"));
    }
    fs::rename(made, clean);
  } catch (...) {
    // Covers a failed change and a failed rename alike, and then passes the original exception on
    // unchanged.
    fs::remove(made, ignored);
    throw;
  }
  // The edit may not have changed at all, so an open session has to be told that the sound file
  // behind it has. It is looked up after the awaits, when it may have been closed, and then there
  // is nobody to tell.
  if (ProjectSession* open =
          context.projectSession ? context.projectSession.data() : call.host.session(context.bundle.url))
    open->mediaChanged();
  co_return Json("Studio voice is on: the isolated voice replaces the microphone in the edit.");
}

QCoro::Task<ToolValue> listVoices(Call call, Json arguments, ToolCallContext) {
  // Answered from the lists built into the program, without a client or a request. The ElevenLabs
  // list below is asked of the service each time.
  if (stringArgument(arguments, "service") == "sarvam") co_return sarvamVoiceList();
  auto client = call.services.client();
  const std::vector<ElevenLabs::Voice> voices = co_await ElevenLabs::voices(*client);
  // Copied into plain pairs because elevenLabsVoiceList takes ids and names and knows nothing of
  // the ElevenLabs types.
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& voice : voices) listed.emplace_back(voice.id, voice.name);
  co_return elevenLabsVoiceList(listed, call.services.settings()->text(voice_settings::myVoiceID, ""));
}

QCoro::Task<ToolValue> transcribeIndian(Call call, Json arguments, ToolCallContext asked) {
  ProjectContext context = co_await projectContextOffMain(call.host, arguments, asked);
  const auto language = stringArgument(arguments, "language");
  // A missing language is handed on as missing and not replaced by a default, unlike in
  // add_voiceover, since leaving it out is how the caller asks for automatic detection.
  co_return Json(co_await transcribeWithSarvam(call.host, std::move(context), language, call.services, false));
}

}  // namespace

std::string assetFileName(std::string_view prefix, std::string_view text, std::string_view extension) {
  // The prefix goes through the same clean-up as the text. "sfx-" with "Soft whoosh" becomes
  // "sfx-soft-whoosh", then a dash, six characters and ".mp3", for instance
  // sfx-soft-whoosh-3F2A9C.mp3.
  const std::string lower = QString::fromUtf8(std::string(prefix).append(text).c_str()).toLower().toStdString();
  // Every run of anything but a-z and 0-9 (a multi-byte character among them) is one dash.
  std::string name;
  for (const char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      name += c;
    else if (name.empty() || name.back() != '-')
      name += '-';
  }
  // By now the name is plain ASCII, so the cut can't split a character. It comes before the random
  // part is added, which therefore always survives whole.
  name = name.substr(0, 40);
  // Six random hex digits tell apart files made from the same text, so asking twice for one sound
  // gives two names.
  name += "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6).toStdString();
  return name + "." + std::string(extension);
}

Json sarvamVoiceList() {
  Json speakers = Json::array();
  for (const char* speaker : Sarvam::kSpeakers) speakers.push_back(speaker);
  Json languages = Json::array();
  for (const auto& language : Sarvam::kLanguages)
    languages.push_back({{"code", std::string(language.code)}, {"name", std::string(language.name)}});
  return {{"speakers", std::move(speakers)}, {"languages", std::move(languages)}};
}

Json elevenLabsVoiceList(const std::vector<std::pair<std::string, std::string>>& voices, const std::string& mine) {
  // With no clone stored, `mine` is empty and no voice is marked; the test for that keeps an entry
  // with an empty id from matching.
  Json listed = Json::array();
  for (const auto& [id, name] : voices)
    listed.push_back({{"id", id}, {"name", name}, {"mine", !mine.empty() && id == mine}});
  return {{"voices", std::move(listed)}};
}

Json soundPlacement(const Json& arguments, std::optional<double> playheadMs) {
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  // Four cases: both times given, both are passed on; one given, that one; none given, the
  // playhead as output_ms. With the playhead at 12,500 the last case yields {"output_ms": 12500},
  // and without a playhead 0.
  const auto output = number("output_ms");
  const auto source = number("source_ms");
  Json placed = Json::object();
  if (output) {
    placed["output_ms"] = *output;
    if (source) placed["source_ms"] = *source;
  } else if (source) {
    placed["source_ms"] = *source;
  } else {
    placed["output_ms"] = playheadMs.value_or(0.0);
  }
  return placed;
}

void checkRespeakRange(const std::vector<Word>& words, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                       bool hasText) {
  // Signed, so that the comparison with `to` stays a signed one. Both ends are inclusive: ten
  // words allow 0 to 9, from may equal to for a single word, and an empty transcript refuses
  // whatever is asked.
  const auto count = std::int64_t(words.size());
  if (!from || !to || !hasText || *to < *from || *from < 0 || *to >= count) throw ToolError(std::string(kRespeakRange));
}

RespeakStretch respeakStretch(const std::vector<Word>& words, const std::vector<Timeline::Segment>& segments,
                              std::optional<std::int64_t> from, std::optional<std::int64_t> to, bool hasText) {
  // Checked here again, so that this method can be called on its own; the lookups below rely on
  // both indices lying inside the list.
  checkRespeakRange(words, from, to, hasText);
  RespeakStretch stretch;
  // Some room is taken around the words: 30 ms before and 60 ms after, so words at 1,000 to 1,400
  // ms give 970 to 1,460. The start is held at 0 for a word in the first 30 ms.
  stretch.padStartMs = std::max(words[std::size_t(*from)].startMs - 30, 0.0);
  stretch.padEndMs = words[std::size_t(*to)].endMs + 60;
  // The padding has to fit in the segment too: a range ending at 1,460 doesn't fit a segment that
  // ends at 1,450 and is refused as crossing a cut. If several segments hold the stretch, the
  // first one in play order is taken.
  const auto chosen = std::ranges::find_if(segments, [&](const Timeline::Segment& s) {
    return s.sourceStartMs <= stretch.padStartMs && s.sourceEndMs >= stretch.padEndMs;
  });
  if (chosen == segments.end()) throw ToolError(std::string(kCrossesCut));
  stretch.segment = std::size_t(chosen - segments.begin());
  return stretch;
}

// 1,200 ms of picture for 800 ms of speech runs at 1.5; 3,000 for 1,000 would be 3 and is held to
// 2, so the picture then lasts 1,500 ms, longer than the speech. spokenMs must be above 0, which
// respeak has made sure of.
double respeakSpeed(double stretchMs, double spokenMs) { return std::clamp(stretchMs / spokenMs, 0.5, 2.0); }

std::vector<Timeline::Segment> respokenSegments(Timeline timeline, std::size_t index, double padStart, double padEnd,
                                                double speed, std::string& respokenID) {
  // Gives the split, which is local to this file, a name that other files can link to.
  return splitForRespeak(std::move(timeline), index, padStart, padEnd, speed, respokenID);
}

std::vector<AgentTool> voiceTools(ToolHost& host, ToolRegistry* registry, VoiceToolServices services) {
  // Done first, so that the handlers and dubTools below all get the completed services and not the
  // ones passed in.
  services = completeVoiceServices(std::move(services));
  const Call call{host, registry, services};
  std::vector<AgentTool> tools;
  const auto add = [&](AgentTool tool, auto handler) {
    // The call and the handler are captured by value because the tool outlives this function. The
    // handler's coroutine takes its own copies, so it doesn't depend on this lambda once it has
    // started.
    tool.run = [call, handler](Json arguments, ToolCallContext asked) {
      return handler(call, std::move(arguments), std::move(asked));
    };
    tools.push_back(std::move(tool));
  };
  add(voiceTool("clone_my_voice", "Clone my voice",
                "Make an ElevenLabs voice from the person's own recording (up to 2 minutes of the project's "
                "microphone), for respeak and voiceovers. Replaces the previous clone. Needs an ElevenLabs key.",
                {}),
      cloneMyVoice);
  // Put together by hand instead of through voiceTool, which would add a `project` parameter and
  // ask for confirmation; listing voices needs neither.
  AgentTool voices;
  voices.name = "list_voices";
  voices.openWorld = true;
  voices.title = "Voices";
  voices.description =
      "Voices for add_voiceover: ElevenLabs voices on the account (with the person's clone marked), or Sarvam's "
      "Bulbul speakers.";
  voices.declare({param::string("service", "Which service").suggesting({"elevenLabs", "sarvam"})});
  voices.readOnly = true;
  voices.remote = true;
  add(std::move(voices), listVoices);
  add(voiceTool("respeak", "Fix words in my voice",
                "Replace transcript words `from`\u2026`to` (indices from get_transcript, inside one segment) with "
                "`text`, spoken in the person's cloned voice (clone_my_voice first) or `voice`. The picture keeps "
                "playing, retimed (0.5\u20132\u00D7) to the new words; the old sound is left out; captions read "
                "the new words.",
                // The transcript's length is the upper end of the indices; one below 0 is refused.
                {param::integer("from", "First word index").atLeast(0).needed().refusing(std::string(kRespeakRange)),
                 param::integer("to", "Last word index").atLeast(0).needed().refusing(std::string(kRespeakRange)),
                 param::string("text", "What to say instead").needed().whenMissing(std::string(kRespeakRange)),
                 param::string("voice", "An ElevenLabs voice id (default: the person's clone)")}),
      respeak);
  add(voiceTool("add_voiceover", "Voiceover",
                "Speak `text` and put it on the Sound effects track at `output_ms` or `source_ms`. service "
                "elevenlabs (default; the person's clone unless `voice` is given) or sarvam (Indian languages: "
                "`language` like hi, ta; `voice` is a Bulbul speaker from list_voices).",
                {param::string("text", "What to say").needed().whenMissing(std::string(kPassText)),
                 // Only the exact "sarvam" picks Sarvam; any other word speaks with ElevenLabs.
                 param::string("service", "Who speaks").suggesting({"elevenLabs", "sarvam"}).defaultsTo("elevenLabs"),
                 param::string("voice", "Voice id (ElevenLabs) or speaker (Sarvam)"),
                 param::string("language", "Sarvam: language code, e.g. hi").defaultsTo(std::string(kSarvamLanguage)),
                 param::number("output_ms", "Edited-video time"), param::number("source_ms", "Or recording time")}),
      addVoiceover);
  add(voiceTool("generate_sound", "Sound effect from a prompt",
                "Make a sound effect from a description (\"soft whoosh\", \"keyboard clack\", \"crowd cheer\"), "
                "0.5\u201330 s (`seconds`, optional), with ElevenLabs, and put it at `output_ms` or `source_ms`.",
                {param::string("prompt", "The sound").needed().whenMissing(std::string(kPassPrompt)),
                 param::number("seconds", "Length, 0.5\u201330").range(kShortestSound, kLongestSound, "s").clamped(),
                 param::number("output_ms", "Edited-video time"), param::number("source_ms", "Or recording time"),
                 // add_sound judges the volume.
                 param::number("volume", "0\u20131").defaultsTo(kSoundVolume)}),
      generateSound);
  add(voiceTool("generate_music", "Music from a prompt",
                "Compose background music from a description (\"calm lo-fi with soft piano\", \"upbeat synth for a "
                "product demo\") as long as the edited video (up to 10 min), with ElevenLabs, and use it as the "
                "music bed (ducked under speech). Instrumental unless `vocals` is true.",
                {param::string("prompt", "The music").needed().whenMissing(std::string(kPassPrompt)),
                 param::boolean("vocals", "Allow singing").defaultsTo(false)}),
      generateMusic);
  add(voiceTool("studio_voice", "Studio voice",
                "Isolate the voice from background noise with ElevenLabs (stronger than on-device voice clean-up) "
                "and use it for the whole recording. Turn it off with voice_cleanup off.",
                {}),
      studioVoice);
  AgentTool indian = voiceTool("transcribe_indian", "Transcribe Indian languages",
                               "Re-transcribe the recording with Sarvam for Hindi, Hinglish (code-mixed; leave out "
                               "`language`) and 21 more Indian languages (`language`: hi, ta, te, bn, mr, gu, kn, ml, "
                               "pa, \u2026). Replaces the transcript, so text editing and captions use it.",
                               {param::string("language", "Language code; leave out for Hinglish / auto")});
  // Listed as transcribe with the Sarvam engine; callable by its own name still.
  indian.hidden = true;
  add(std::move(indian), transcribeIndian);
  // The dubbing tools get the same host, registry and services, and come after the others in the
  // list.
  for (AgentTool& tool : dubTools(host, registry, services)) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace brevanto
