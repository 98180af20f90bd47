/*
 * Turns one translated line into a take. The line's text and voice settings make a key; a cache
 * entry under it ends the work early, otherwise a voice service is asked and its audio is written,
 * measured and entered in the cache, in that order, because measuring reads the written file.
 * Cached and new takes both pass through placed(), so their placement follows the line's present
 * timing.
 */
#include "dubbing/DubEngine.h"

#include <algorithm>

#include "dubbing/DubAudio.h"
#include "dubbing/DubCost.h"
#include "dubbing/DubError.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubLineCache.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "voice/ElevenLabs.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto::DubEngine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackModel = "eleven_v3";

// Times are in milliseconds from the start of the audio file, not of the recording.
struct Measured {
  double speechStartMs = 0, spokenMs = 0;
  std::vector<Word> words;
};

// The file's length and where its speech lies; words spread over the voiced part
// when the service gave none.
Measured measure(const fs::path& audio, const std::string& text, std::vector<Word> words) {
  const std::vector<float> samples = DubAudio::readAll(audio);
  const double lengthMs = double(samples.size()) / DubAudio::kSampleRate * 1000;
  if (words.empty()) {
    const auto [first, end] = DubAudio::voicedSpan(samples);
    words = Word::spread(text, std::nullopt, double(first) / DubAudio::kSampleRate * 1000,
                         double(end) / DubAudio::kSampleRate * 1000);
  }
  Measured m;
  m.words = std::move(words);
  // With no words at all the whole file counts as speech, starting at 0.
  if (m.words.empty()) {
    m.spokenMs = lengthMs;
  } else {
    m.speechStartMs = m.words.front().startMs;
    // The last word may be timed past the end of the file, so the end is cut to the file's length:
    // words from 120 to 2300 ms in a 2200 ms file give 2080 ms.
    m.spokenMs = std::max(0.0, std::min(m.words.back().endMs, lengthMs) - m.words.front().startMs);
  }
  return m;
}

DubFit::Placement placed(const DubLine& line, std::string_view model, double spokenMs) {
  // A model without a speed setting spoke at its own pace, so the line's pace is applied here:
  // 2200 ms at pace 1.1 is placed as 2000 ms. For other models the pace already went out with the
  // request, and dividing again would count it twice.
  const double rate = speaksWithoutSpeed(model) ? std::clamp(line.pace, 0.85, 1.15) : 1.0;
  return DubFit::place(spokenMs / rate, line.sourceEndMs - line.sourceStartMs, line.pauseAfterMs);
}

// The entry supplies the file, words and spoken length; the placement is worked out anew, since
// the line's slot or pause may differ from when the take was stored. `billed` stays 0.
Spoken cached(const DubLine& line, const std::string& text, const std::string& key, const DubLineCache::Entry& entry,
              const std::string& model) {
  Spoken s;
  s.take.cacheKey = key;
  s.take.file = "dub/cache/" + entry.file;
  s.take.text = text;
  s.take.pace = line.pace;
  s.take.variant = line.variant;
  s.take.words = entry.words;
  s.take.spokenMs = entry.spokenMs;
  s.take.speechStartMs = entry.words.empty() ? 0 : entry.words.front().startMs;
  s.take.placement = placed(line, model, entry.spokenMs);
  s.fromCache = true;
  s.model = model;
  return s;
}

// Matches a 400 or 422 whose message mentions "model" in any letter case. Other refusals, such as
// a 401, don't lead to a second request.
bool refusesTheModel(const VoiceError& e) {
  return e.which() == VoiceError::Case::http && (e.status() == 400 || e.status() == 422) &&
         lowercased(e.message()).find("model") != std::string::npos;
}

}  // namespace

// The line, script and path are taken by value so that they live on in the coroutine while it
// waits. `client` is a reference and must outlive the task.
QCoro::Task<Spoken> speak(DubLine line, DubScript script, std::optional<std::string> previous,
                          std::optional<std::string> next, fs::path bundle, VoiceClient& client) {
  // A missing translation and one of nothing but whitespace end the same way. The trimmed text
  // makes the key, so outer spaces don't cause another paid take.
  const std::string text(line.translation ? trimWhitespace(*line.translation) : std::string_view());
  if (text.empty()) throw DubError::notTranslated(line.id);
  const DubVoice voice = script.voice;
  const std::string key = DubLineCache::key(text, voice, script.targetLanguage, line.pace, line.variant);
  if (const auto entry = DubLineCache::lookup(key, bundle)) co_return cached(line, text, key, *entry, voice.model);
  // When the voice's model was refused earlier, the take was stored under the fallback model's
  // key. Without this second lookup the line would be sent and paid for again.
  if (speaksWithoutSpeed(voice.model)) {
    DubVoice older = voice;
    older.model = kFallbackModel;
    const std::string olderKey = DubLineCache::key(text, older, script.targetLanguage, line.pace, line.variant);
    if (const auto entry = DubLineCache::lookup(olderKey, bundle))
      co_return cached(line, text, olderKey, *entry, older.model);
  }
  const std::string code = DubLanguages::dubCode(script.targetLanguage);

  QByteArray audio;
  std::string extension, model = voice.model, takeKey = key;
  std::vector<Word> words;
  if (voice.spokenBySarvam()) {
    const std::string tag = Sarvam::languageCode(code), speaker = lowercased(voice.id);
    // Each service gets its own range: a pace of 1.4 goes to Sarvam as it is, but to ElevenLabs as
    // 1.2.
    const double pace = std::clamp(line.pace, 0.5, 2.0);
    QCoro::Task<QByteArray> asking = Sarvam::speech(client, text, tag, speaker, pace);
    audio = co_await std::move(asking);
    extension = "wav";
  } else {
    ElevenLabs::LineSpeech request{voice.id, voice.model, text, std::nullopt, previous, next, code};
    if (!speaksWithoutSpeed(voice.model)) request.speed = std::clamp(line.pace, 0.7, 1.2);
    ElevenLabs::TimedSpeech speech;
    try {
      QCoro::Task<ElevenLabs::TimedSpeech> asking = ElevenLabs::speakLine(client, request);
      speech = co_await std::move(asking);
    } catch (const VoiceError& e) {
      // A model the service does not offer (yet) to this account: the one before it.
      // Any other refusal is the person's to read, unchanged.
      if (!speaksWithoutSpeed(voice.model) || !refusesTheModel(e)) throw;
      request.model = kFallbackModel;
      request.speed = std::clamp(line.pace, 0.7, 1.2);
      model = kFallbackModel;
      DubVoice older = voice;
      older.model = model;
      // The key follows the model that really speaks, so this take is never filed as the refused
      // model's.
      takeKey = DubLineCache::key(text, older, script.targetLanguage, line.pace, line.variant);
    }
    // C++ doesn't allow co_await inside a catch block, so the handler only prepares the request
    // and the second attempt runs here. If that fails too, its error goes to the caller.
    if (model == kFallbackModel && speaksWithoutSpeed(voice.model)) {
      QCoro::Task<ElevenLabs::TimedSpeech> again = ElevenLabs::speakLine(client, request);
      speech = co_await std::move(again);
    }
    audio = speech.audio;
    words = std::move(speech.words);
    extension = "mp3";
  }

  const fs::path folder = DubLineCache::folder(bundle);
  fs::create_directories(folder);
  const std::string fileName = takeKey + "." + extension;
  writeFileAtomically(folder / fileName, std::string_view(audio.constData(), std::size_t(audio.size())));
  // The lambda owns its path, text and words, as it runs on another thread.
  auto measuring = [file = folder / fileName, text, words = std::move(words)]() mutable {
    return measure(file, text, std::move(words));
  };
  QCoro::Task<Measured> measured = offMainThread(std::move(measuring));
  Measured m = co_await std::move(measured);
  // Written at once: audio that was paid for never lacks its entry.
  DubLineCache::store(takeKey, {fileName, m.spokenMs, m.words}, bundle);

  Spoken s;
  s.take.cacheKey = takeKey;
  s.take.file = "dub/cache/" + fileName;
  s.take.text = text;
  s.take.pace = line.pace;
  s.take.variant = line.variant;
  s.take.speechStartMs = m.speechStartMs;
  s.take.spokenMs = m.spokenMs;
  s.take.words = std::move(m.words);
  s.take.placement = placed(line, model, s.take.spokenMs);
  // Counted on the trimmed text that was sent, by the same measure the estimate uses.
  s.billed = DubCost::characters(text);
  s.model = model;
  co_return s;
}

}  // namespace brevanto::DubEngine
