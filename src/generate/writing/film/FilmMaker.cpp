#include "generate/writing/film/FilmMaker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <espeak-ng/speak_lib.h>

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "export/MovieWriter.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "foundation/Version.h"
#include "model/project/Manifest.h"
#include "model/script/Script.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/CafFileWriter.h"

namespace brevanto::FilmMaker {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIdentifierPrefix = "espeak:";
// The default voice: US English by its identifier, else by its language.
constexpr std::string_view kDefaultVoice = "gmw/en-US";
// Used for the search by language when the default identifier can't be set.
constexpr const char* kDefaultLanguage = "en-us";
constexpr std::string_view kBullet = "\u2022 ";
// Kept in lower case because withoutFills() looks for it in lowercased text.
constexpr std::string_view kFillOpening = "[fill:";
// The reader's output format and the AAC file share this rate, and transcodeToAAC() divides the
// frames written by it to get seconds.
constexpr int kMicrophoneRate = 48'000;
constexpr std::int64_t kMicrophoneBitRate = 128'000;
constexpr std::int64_t kStillBitRate = 400'000;
// Goes into the manifest, while the screen clip is paced by kStillFramesPerSecond; change the two
// together.
constexpr int kFilmFramesPerSecond = 30;

// A sibling of `file` to write before it replaces the file.
fs::path partialBeside(const fs::path& file) {
  // Being in the same folder keeps the later rename on one file system, and the random part keeps
  // two writers of the same file apart.
  return file.parent_path() / ("." + file.filename().string() + "." + randomUUID() + ".part");
}

// For clean-up inside catch blocks: the error code keeps a failed removal from throwing over the
// error being reported. remove_all takes a partial file or a whole project folder alike.
void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The text without "[fill: …]" blanks (a blank never closed runs to the end).
std::string withoutFills(std::string_view text) {
  std::string out;
  for (;;) {
    // Lowercasing lets "[Fill:" match as well. "Say [Fill: name] now" leaves "Say  now" with two
    // blanks, which appendJoined() reduces to one.
    const std::string lower = lowercased(text);
    const std::size_t open = lower.find(kFillOpening);
    if (open == std::string::npos) break;
    out.append(text.substr(0, open));
    const std::size_t close = text.find(']', open);
    // What stood before the unclosed blank is already in `out`; the rest is dropped.
    if (close == std::string_view::npos) return out;
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

// Leaves `out` ending in one blank whenever it isn't empty, so the next piece can follow directly:
// "x " and "a\n\tb" give "x a b ". narration() trims the last blank.
void appendJoined(std::string& out, std::string_view piece) {
  std::string_view rest = piece;
  // White space of any kind between words becomes one blank.
  std::size_t at = 0;
  while (at < rest.size()) {
    const auto c = static_cast<unsigned char>(rest[at]);
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += rest[at];
    }
    ++at;
  }
  if (!out.empty() && out.back() != ' ') out += ' ';
}

// Applied to both sides of a name comparison, so "English_(America)" finds "English (America)".
std::string sameBlanks(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '_', ' ');
  return out;
}

// The length of a control character at the start of UTF-8 text (C0, DEL, C1, and
// the line and paragraph separators); 0 when it starts with no such character.
std::size_t controlLength(std::string_view text) {
  // Reads the first byte unchecked, so the text must not be empty.
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && text.size() > 1) {
    const auto next = static_cast<unsigned char>(text[1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  if (text.starts_with("\u2028") || text.starts_with("\u2029")) return 3;
  return 0;
}

// ---- the voice on this computer ---------------------------------------------------

std::mutex& speechLock() {
  // Guards espeak's process-wide state: its setup, voice, rate and synthesis. The mutex is not
  // recursive, so code that holds it must call synthesiserRate() and listVoices() directly, not
  // computerVoices() or sampleRate(), which lock it themselves.
  static std::mutex lock;
  return lock;
}

using Deliver = std::function<bool(std::span<const std::int16_t>)>;

// espeak's callback: the samples to the narration's sink; 1 stops the synthesis
// once the sink wants no more.
int collect(short* wave, int count, espeak_EVENT* events) {
  // espeak also calls with no wave to mark the end of synthesis; answering 0 lets it carry on.
  if (wave == nullptr || count <= 0 || events == nullptr) return 0;
  // The pointer given to espeak_Synth comes back in the events, so synthesize() must pass the
  // address of a Deliver.
  const auto* deliver = static_cast<const Deliver*>(events->user_data);
  if (deliver == nullptr) return 0;
  return (*deliver)(std::span<const std::int16_t>(wave, static_cast<std::size_t>(count))) ? 0 : 1;
}

// Where the worker's samples meet the waiting narration: the first end wins (the
// end of speech, a refusal or the time-out) and the waiter is woken once, after the
// lock is let go.
class NarrationSink {
 public:
  bool receive(std::span<const std::int16_t> piece) {
    const std::scoped_lock lock(mutex_);
    // After a time-out this refusal reaches espeak as a 1 from collect(), which ends the abandoned
    // synthesis. It also keeps samples from being added to a vector that wait() has already moved
    // out.
    if (finished_) return false;
    samples_.insert(samples_.end(), piece.begin(), piece.end());
    return true;
  }
  // True for the call that finished the sink.
  bool finish(std::optional<std::string> failure) {
    {
      const std::scoped_lock lock(mutex_);
      if (finished_) return false;
      finished_ = true;
      failure_ = std::move(failure);
    }
    ended_.notify_all();
    return true;
  }
  // Waits for the end, at most `limit`; then takes what was said.
  std::pair<std::vector<std::int16_t>, std::optional<std::string>> wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate covers a worker that finished before the wait began, and spurious wake-ups.
    if (!ended_.wait_for(lock, limit, [this] { return finished_; })) {
      // finish() locks the same mutex, so it has to be free here. If the worker finishes in this
      // gap, its result stands and the time-out's finish() does nothing.
      lock.unlock();
      finish(std::string(kVoiceStopped));
      lock.lock();
    }
    // Moves the samples out, so a sink can be waited on once.
    return {std::move(samples_), failure_};
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::int16_t> samples_;
  bool finished_ = false;
  std::optional<std::string> failure_;
};

// The synthesiser's sample rate once it is set up (under speechLock); none when it
// can't be.
std::optional<int> synthesiserRate() {
  // The static runs the setup once in the process, and a failure is remembered as well: later
  // calls get none without a new attempt.
  static const int rate = [] {
    // Synchronous output plays nothing and hands the samples to the callback during espeak_Synth.
    // Without the DONT_EXIT flag, espeak would end the whole process when its data can't be found.
    const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) espeak_SetSynthCallback(collect);
    return r;
  }();
  return rate > 0 ? std::optional(rate) : std::nullopt;
}

bool setDefaultVoice() {
  // data() can serve as a C string because the view covers a whole literal.
  if (espeak_SetVoiceByName(kDefaultVoice.data()) == EE_OK) return true;
  espeak_VOICE wanted{};
  wanted.languages = kDefaultLanguage;
  return espeak_SetVoiceByProperties(&wanted) == EE_OK;
}

// Call with speechLock held after a successful setup. The fields are copied into strings, so the
// result can be used once the lock is let go.
std::vector<ComputerVoice> listVoices() {
  std::vector<ComputerVoice> voices;
  const espeak_VOICE** list = espeak_ListVoices(nullptr);
  for (; list != nullptr && *list != nullptr; ++list) {
    const espeak_VOICE* v = *list;
    if (v->identifier == nullptr || v->name == nullptr) continue;
    // A priority byte, then the language, for each language the voice speaks.
    const std::string language = v->languages != nullptr && v->languages[0] != 0 ? v->languages + 1 : "";
    voices.push_back(ComputerVoice{v->identifier, v->name, language});
  }
  return voices;
}

// espeak-ng's default rate, in words a minute.
constexpr double kDefaultWordsPerMinute = 175;

// Holds no state of its own: voice and rate live in the library and are set anew for each
// narration under the lock.
class EspeakSynthesizer : public Synthesizer {
 public:
  std::optional<int> sampleRate() override {
    const std::scoped_lock lock(speechLock());
    return synthesiserRate();
  }
  bool synthesize(const std::string& text, const std::optional<std::string>& voice, double rate,
                  const Deliver& deliver) override;
};

}  // namespace

// Reads the first sound it can decode as 48 kHz mono floats and passes it on piece by piece, so
// the whole narration is not held in memory here. The length comes from the frames written: 96,000
// frames are 2 s.
double transcodeToAAC(const fs::path& narration, const fs::path& file) {
  AudioTrackReader reader(narration);
  // A file without sound narrates nothing; an old file at `file` stays as it was.
  if (reader.audioTrackCount() == 0) throw FilmError(std::string(kEmptyNarration));
  const AudioFormat format{kMicrophoneRate, 1, AudioFormat::SampleType::float32, true};
  // Started before the writer is made, so a reader that fails to start leaves `file` untouched.
  reader.start(format);
  // The writer's failures are the film's; the reader's pass as they are.
  std::optional<AacFileWriter> writer;
  // Wraps the writer's steps alone, so its AudioErrors get the "Couldn't write the film" opening
  // while the reader's keep their own words.
  const auto writing = [](const auto& step) {
    try {
      step();
    } catch (const AudioError& e) {
      throw FilmError(std::string(kCouldntWrite) + e.what());
    }
  };
  writing([&] { writer.emplace(file, kMicrophoneRate, kMicrophoneBitRate, "mov", "the microphone track"); });
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  while (reader.next(samples, frames)) {
    // A piece without frames is not the end; next() answering false is.
    if (frames == 0) continue;
    // One channel of float32 means one float a frame, so `frames` is also the number of floats in
    // the buffer.
    writing([&] { writer->write(std::span(reinterpret_cast<const float*>(samples.data()), frames)); });
  }
  // A sound track can exist and still decode to nothing; that counts as an empty narration too.
  if (writer->written() == 0) throw FilmError(std::string(kEmptyNarration));
  writing([&] { writer->finish(); });
  return double(writer->written()) / kMicrophoneRate;
}

namespace {

QColor colour(double r, double g, double b, double a = 1) {
  return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// A separable Gaussian blur of an 8-bit plane in place.
void blurPlane(std::vector<float>& plane, int width, int height, double sigma) {
  // Three sigmas to either side hold nearly the whole bell: the rim's sigma of 9 gives a radius of
  // 27 and 55 weights.
  const int radius = int(std::ceil(sigma * 3));
  std::vector<float> kernel(std::size_t(2 * radius + 1));
  float sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += kernel[std::size_t(i + radius)] = float(std::exp(-i * i / (2 * sigma * sigma)));
  // Weights that sum to 1 keep the inside of a filled area at its full value.
  for (float& k : kernel) k /= sum;
  // Rows are blurred into `pass`, then columns back into `plane`. Two passes of 55 weights cost
  // 110 steps a pixel instead of 3,025. The copy is needed because a pixel overwritten early would
  // feed into its neighbours.
  std::vector<float> pass(plane.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float v = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int xi = x + i;
        // Neighbours beyond the edge count as 0, so a shape touching the border fades towards it.
        if (xi >= 0 && xi < width) v += kernel[std::size_t(i + radius)] * plane[std::size_t(y * width + xi)];
      }
      pass[std::size_t(y * width + x)] = v;
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float v = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int yi = y + i;
        if (yi >= 0 && yi < height) v += kernel[std::size_t(i + radius)] * pass[std::size_t(yi * width + x)];
      }
      plane[std::size_t(y * width + x)] = v;
    }
}

}  // namespace

// The switch has no default, so a compiler can warn when a new shape isn't handled.
FrameSize frameSize(Shape shape) {
  switch (shape) {
    case Shape::wide:
      return {1920, 1080};
    case Shape::square:
      return {1080, 1080};
    case Shape::vertical:
      break;
  }
  return {1080, 1920};
}

// The comparison minds case: "Wide" gives vertical, as does no name.
Shape shapeNamed(const std::optional<std::string>& name) {
  if (name == "wide") return Shape::wide;
  if (name == "square") return Shape::square;
  return Shape::vertical;
}

Colour stageColour(std::string_view stage) {
  return stage == "light" ? Colour{0.93, 0.93, 0.94} : Colour{0.035, 0.035, 0.04};
}

std::string narration(const Script& script) {
  // A blank line between beats: a voice pauses there as between paragraphs.
  std::string spoken;
  for (const Script::Beat& beat : script.beats) {
    std::string joined;
    for (const Script::Block& block : beat.blocks) {
      if (block.kind != Script::Block::Kind::say && block.kind != Script::Block::Kind::type) continue;
      std::string_view plain = block.plain;
      // The bullet is taken off only at the start of a line; one inside the text stays.
      if (plain.starts_with(kBullet)) plain.remove_prefix(kBullet.size());
      std::string text(plain);
      for (std::size_t at; (at = text.find(Script::Block::pauseMark)) != std::string::npos;)
        text.replace(at, Script::Block::pauseMark.size(), " ");
      // Pause marks are blanks by now, so a mark between two words still keeps them apart.
      appendJoined(joined, withoutFills(text));
    }
    const std::string_view said = trimWhitespace(joined);
    // A beat with nothing but blanks to fill in is skipped before the separator is added, so beats
    // saying "Hello", "[fill: name]" and "Bye" give "Hello\n\nBye".
    if (said.empty()) continue;
    if (!spoken.empty()) spoken += "\n\n";
    spoken += said;
  }
  return spoken;
}

std::vector<ComputerVoice> computerVoices() {
  const std::scoped_lock lock(speechLock());
  if (!synthesiserRate()) return {};
  return listVoices();
}

bool isComputerVoiceIdentifier(std::string_view voice) {
  return voice.find('/') != std::string_view::npos || voice.starts_with(kIdentifierPrefix);
}

std::optional<ComputerVoice> chooseComputerVoice(const std::optional<std::string>& wanted,
                                                 const std::vector<ComputerVoice>& voices) {
  if (!wanted || wanted->empty()) return std::nullopt;
  std::string_view identifier = *wanted;
  if (identifier.starts_with(kIdentifierPrefix)) identifier.remove_prefix(kIdentifierPrefix.size());
  // Identifiers are tried across the whole list before names, so a matching identifier wins even
  // when an earlier voice has that text as its name.
  for (const ComputerVoice& voice : voices)
    if (voice.identifier == identifier) return voice;
  // Uses the wish as it was given: an "espeak:" prefix is not taken off for the name search.
  const std::string name = sameBlanks(*wanted);
  for (const ComputerVoice& voice : voices)
    if (sameBlanks(voice.name) == name) return voice;
  return std::nullopt;
}

bool EspeakSynthesizer::synthesize(const std::string& text, const std::optional<std::string>& voice, double rate,
                                   const Deliver& deliver) {
  const std::scoped_lock lock(speechLock());
  if (!synthesiserRate()) return false;
  // An identifier espeak doesn't accept falls back to the default voice; the call is refused only
  // when that can't be set either.
  const std::string name = voice.value_or(std::string(kDefaultVoice));
  if (espeak_SetVoiceByName(name.c_str()) != EE_OK && !setDefaultVoice()) return false;
  // Kept within espeak's range of 80 to 450 words a minute: rate 2 gives 350, while rate 3 would
  // give 525 and is held at 450.
  const double wpm = std::clamp(kDefaultWordsPerMinute * rate, 80.0, 450.0);
  espeak_SetParameter(espeakRATE, static_cast<int>(std::lround(wpm)), 0);
  // `deliver` outlives the call: synchronous synthesis returns only when it ended.
  void* user = const_cast<Deliver*>(&deliver);
  // A document that starts "<speak>" is SSML (stress marks and the like).
  const unsigned flags = espeakCHARS_UTF8 | (text.starts_with("<speak>") ? espeakSSML : 0u);
  // The size counts the closing zero byte, hence the + 1.
  return espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, user) == EE_OK &&
         espeak_Synchronize() == EE_OK;
}

std::shared_ptr<Synthesizer> computerSynthesizer() {
  // The same pointer on every call, which speak() relies on to recognise the computer's own voice.
  static const auto synthesizer = std::make_shared<EspeakSynthesizer>();
  return synthesizer;
}

// 1,400 characters at rate 1 take 100 s and get 300 s; 10 characters would get about 2 s and are
// raised to 10. The floor of 0.05 keeps a zero or negative rate out of the division, a rate that
// isn't finite counts as 1, and the cap keeps the milliseconds within 64 bits.
std::chrono::milliseconds narrationLimit(std::size_t characters, double rate) {
  const double c = static_cast<double>(std::max<std::size_t>(characters, 1));
  const double r = std::isfinite(rate) ? std::max(rate, 0.05) : 1.0;
  const double seconds = std::max(10.0, c / 14.0 / r * 3.0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, 1.0e9) * 1000.0));
}

void speak(std::string_view text, const std::optional<std::string>& voice, const fs::path& to,
           std::shared_ptr<Synthesizer> synthesizer, std::optional<std::chrono::milliseconds> timeout, double speed) {
  if (!synthesizer) synthesizer = computerSynthesizer();
  // Asked before the worker starts: for the computer's voice both this and computerVoices() take
  // speechLock, which the worker then holds for the whole synthesis.
  const auto rate = synthesizer->sampleRate();
  if (!rate) throw FilmError(std::string(kVoiceStopped));
  std::optional<std::string> identifier;
  // Another synthesiser gets no identifier, whatever voice was wished for, since the list holds
  // espeak's voices alone.
  if (synthesizer == computerSynthesizer())
    if (const auto chosen = chooseComputerVoice(voice, computerVoices())) identifier = chosen->identifier;
  // The worker holds what it needs itself: a voice that stalls past the limit is
  // left to end on its own, telling a sink nobody reads any more.
  const auto sink = std::make_shared<NarrationSink>();
  std::thread worker([synthesizer, sink, spoken = std::string(text), identifier, speed] {
    const Deliver deliver = [sink](std::span<const std::int16_t> piece) { return sink->receive(piece); };
    bool spokeOut = false;
    // An exception leaving a thread's function would end the process, so a throwing synthesiser is
    // reported as a voice that stopped.
    try {
      spokeOut = synthesizer->synthesize(spoken, identifier, speed, deliver);
    } catch (const std::exception&) {
    }
    sink->finish(spokeOut ? std::nullopt : std::optional<std::string>(std::string(kVoiceStopped)));
  });
  // Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are left out, so "é" counts
  // once.
  const auto characters = static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  auto [samples, failure] = sink->wait(timeout.value_or(narrationLimit(characters)));
  if (failure) {
    // The worker may still be inside the synthesiser, and joining it would wait past the limit. It
    // can run on because it owns copies of the text and shares the sink.
    worker.detach();
    throw FilmError(*failure);
  }
  // The worker has already finished the sink, so this waits just for its last few steps.
  worker.join();
  // Samples that are all zero count as no narration. Both cases are refused before a file is
  // begun, so `to` stays as it was.
  const bool silent = std::ranges::all_of(samples, [](std::int16_t s) { return s == 0; });
  if (samples.empty() || silent) throw FilmError(std::string(kEmptyNarration));

  const fs::path partial = partialBeside(to);
  try {
    CafFileWriter writer(partial, *rate, 1);
    std::vector<float> floats(samples.size());
    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
    std::ranges::transform(samples, floats.begin(), [](std::int16_t s) { return float(s) / 32768.0F; });
    writer.append(floats.data(), floats.size());
    writer.finish();
    fs::rename(partial, to);
  } catch (const std::exception& e) {
    removeQuietly(partial);
    throw FilmError(std::string(kCouldntWrite) + e.what());
  }
}

// Works on bytes without splitting a character: UTF-8 continuation bytes are none of the bytes
// looked for and are copied as they are. "News: a/b" becomes "News- a-b".
std::string folderName(std::string_view title) {
  std::string cleaned;
  for (std::size_t at = 0; at < title.size();) {
    if (const std::size_t control = controlLength(title.substr(at)); control > 0) {
      cleaned += '-';
      at += control;
    } else {
      cleaned += title[at] == '/' || title[at] == ':' ? '-' : title[at];
      ++at;
    }
  }
  // Trimmed again after the cut, since the 80th character may be a blank.
  std::string name(trimWhitespace(firstCharacters(trimWhitespace(cleaned), kLongestName)));
  return name.empty() ? std::string(kUntitled) : name;
}

ProjectBundle makeFilm(const FilmRequest& request) {
  std::error_code made;
  fs::create_directories(request.parent, made);
  if (made) throw FilmError("Couldn't make the folder " + request.parent.string() + ": " + made.message() + ".");
  const std::string base = folderName(request.title);
  fs::path folder;
  // Tries "Demo", "Demo 2", "Demo 3" and so on. create_directory answers false without an error
  // when someone else made the folder after the check, and the loop then goes on to the next
  // number. The folder it stops at was therefore made here, which is why the catch blocks below
  // may remove it whole.
  for (int n = 1;; ++n) {
    folder =
        request.parent / (base + (n == 1 ? "" : " " + std::to_string(n)) + "." + std::string(ProjectBundle::extension));
    std::error_code error;
    if (fs::exists(folder, error)) continue;
    if (fs::create_directory(folder, error)) break;
    if (error) throw FilmError(std::string(kCouldntWrite) + error.message());
  }
  try {
    // Comes first because the other lengths depend on it: 12 s of speech give a screen and a
    // manifest of 12.6 s, or 378 frames.
    const double spoken = transcodeToAAC(request.narration, folder / "mic.mov");
    const double length = spoken + kTailSeconds;
    const FrameSize size = frameSize(request.shape);
    writeStillClip(stageStill(request.stage, size.width, size.height), size.width, size.height, length,
                   folder / "screen.mov");
    writeFileAtomically(folder / ProjectBundle::scriptFile, request.markdown);

    Manifest manifest;
    manifest.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    manifest.appVersion = std::string(programVersion());
    // An empty version is stored as "0" so the field has a value.
    if (manifest.appVersion.empty()) manifest.appVersion = "0";
    manifest.preset = RecordingPreset::high;
    // Whatever its title, a film's screen is the stage: what the assistant tells films by.
    manifest.displayName = std::string(kUntitled);
    CanvasStyle canvas;
    canvas.backdrop.value = CanvasStyle::Backdrop::None{};
    canvas.padding = 0.06;
    canvas.cornerRadius = 0.02;
    canvas.shadow = true;
    canvas.aspect = CanvasStyle::Aspect::source;
    canvas.screenFit = CanvasStyle::ScreenFit::fill;
    manifest.canvas = canvas;
    manifest.framesPerSecond = kFilmFramesPerSecond;
    manifest.screenSize = {size.width, size.height};
    manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::microphone};
    manifest.duration = length;
    // Written last, once the clips and the script it goes with are in place.
    manifest.write(folder);
  } catch (const FilmError&) {
    // These messages are already worded for the person; going through the handler below would put
    // the "Couldn't write the film" opening on them twice.
    removeQuietly(folder);
    throw;
  } catch (const std::exception& e) {
    removeQuietly(folder);
    throw FilmError(std::string(kCouldntWrite) + e.what());
  }
  return ProjectBundle{folder};
}

// 2.01 s make 60.3 frames, so 61. Zero, negative and NaN lengths fail the comparison and give 1,
// and the cap keeps the cast within 64 bits.
std::int64_t stillFrameCount(double seconds) {
  const double frames = std::ceil(seconds * kStillFramesPerSecond);
  return frames >= 1 ? static_cast<std::int64_t>(std::min(frames, 9.0e15)) : 1;
}

void writeStillClip(const QImage& picture, int width, int height, double seconds, const fs::path& file) {
  // H.264's 4:2:0 pictures have whole chroma samples: odd sizes round down to even.
  width &= ~1;
  // Rounding goes before the size check, so a side of 1 becomes 0 and is refused.
  height &= ~1;
  if (width <= 0 || height <= 0 || !std::isfinite(seconds)) throw Error("A still clip needs a size and a length.");
  // Stretches the picture to the size without keeping its proportions, so callers pass one of the
  // right shape. It is converted once and the same pixels serve for all frames.
  const QImage frame = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGBA8888);
  if (frame.isNull()) throw Error("The still clip's picture couldn't be made.");
  MovieWriter::Settings settings;
  settings.codec = ExportCodec::h264;
  settings.container = ExportContainer::quickTime;
  settings.width = width;
  settings.height = height;
  settings.fps = kStillFramesPerSecond;
  settings.videoBitRate = kStillBitRate;
  const fs::path partial = partialBeside(file);
  try {
    {
      // The inner block destroys the writer before the rename, so the file is closed when it takes
      // its final name.
      MovieWriter writer(partial, settings);
      const std::int64_t frames = stillFrameCount(seconds);
      for (std::int64_t i = 0; i < frames; ++i)
        writer.appendVideo(frame.constBits(), frame.bytesPerLine(), width, height, MediaTime{i, kStillFramesPerSecond});
      writer.finish();
    }
    fs::rename(partial, file);
  } catch (...) {
    removeQuietly(partial);
    throw;
  }
}

QImage standInSilhouette() {
  QImage image(kStandInWidth, kStandInHeight, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) {
    QImage grey(kStandInWidth, kStandInHeight, QImage::Format_RGBA8888_Premultiplied);
    grey.fill(Qt::gray);
    return grey;
  }
  // Drawn with the origin at the bottom left, y upwards.
  const auto upright = [](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps (x, y) to (x, 720 - y): the glow's centre at y 446.4 lands 273.6 below the top.
    painter.translate(0, kStandInHeight);
    painter.scale(1, -1);
  };
  // Head, neck and shoulders as one shape: the parts run in different directions,
  // so filled as one path by winding their overlaps would open up.
  QPainterPath head, neck, shoulders;
  head.addEllipse(QRectF(546.4, 302.4, 187.2, 230.4));
  neck.addRect(QRectF(596.8, 244.8, 86.4, 86.4));
  // The shoulders mirror around x = 640: 323.2 and 956.8 both lie 316.8 from it.
  shoulders.moveTo(323.2, 0);
  shoulders.cubicTo(QPointF(337.6, 216), QPointF(496, 266.4), QPointF(640, 266.4));
  shoulders.cubicTo(QPointF(784, 266.4), QPointF(942.4, 216), QPointF(956.8, 0));
  shoulders.closeSubpath();
  QPainterPath figure = head.united(neck).united(shoulders);
  figure.setFillRule(Qt::WindingFill);

  {
    QPainter painter(&image);
    // Layers go from back to front: the glow, the blurred rim, then the sharp figure. The
    // painter's block ends before the pixels are changed directly below.
    upright(painter);
    QRadialGradient glow(QPointF(640, 446.4), 704);
    glow.setSpread(QGradient::PadSpread);
    glow.setColorAt(0, colour(0.98, 0.62, 0.36));
    glow.setColorAt(0.45, colour(0.42, 0.2, 0.22));
    glow.setColorAt(1, colour(0.07, 0.06, 0.09));
    painter.fillRect(QRectF(0, 0, kStandInWidth, kStandInHeight), glow);
  }

  // The warm rim: the figure's shape blurred under it.
  QImage mask(kStandInWidth, kStandInHeight, QImage::Format_Alpha8);
  // A new QImage's pixels are uninitialised, so the mask has to be cleared before the figure is
  // drawn into it.
  mask.fill(0);
  {
    QPainter painter(&mask);
    upright(painter);
    painter.fillPath(figure, QColor(0, 0, 0, 255));
  }
  std::vector<float> alpha(std::size_t(kStandInWidth) * kStandInHeight);
  for (int y = 0; y < kStandInHeight; ++y) {
    const uchar* row = mask.constScanLine(y);
    for (int x = 0; x < kStandInWidth; ++x) alpha[std::size_t(y * kStandInWidth + x)] = row[x] / 255.0F;
  }
  constexpr double kBlur = 18;
  blurPlane(alpha, kStandInWidth, kStandInHeight, kBlur / 2);
  constexpr float kRimRed = 1, kRimGreen = 0.82F, kRimBlue = 0.62F, kRimAlpha = 0.9F;
  for (int y = 0; y < kStandInHeight; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < kStandInWidth; ++x) {
      const float a = std::clamp(alpha[std::size_t(y * kStandInWidth + x)] * kRimAlpha, 0.0F, 1.0F);
      uchar* px = row + 4 * x;
      const float rim[3] = {kRimRed, kRimGreen, kRimBlue};
      // Source-over on premultiplied colour. Where the mask is full, a is 0.9, so a green of 20
      // becomes 0.82 * 255 * 0.9 + 20 * 0.1, about 190. An opaque pixel keeps its alpha of 255.
      for (int c = 0; c < 3; ++c) px[c] = uchar(std::lround(rim[c] * 255 * a + px[c] * (1 - a)));
      px[3] = uchar(std::lround(255 * a + px[3] * (1 - a)));
    }
  }
  {
    QPainter painter(&image);
    upright(painter);
    // Covers the middle of the rim, so what still shows is the part the blur spread past the
    // figure's edge.
    painter.fillPath(figure, colour(0.04, 0.035, 0.05));
  }
  return image;
}

void addStandInCamera(const fs::path& bundle, double seconds) {
  // The clip comes before the manifest, so a failed encode leaves the manifest without a camera it
  // can't show.
  writeStillClip(standInSilhouette(), kStandInWidth, kStandInHeight, seconds, bundle / "camera.mov");
  Manifest manifest = Manifest::load(bundle);
  if (std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) == manifest.tracks.end())
    manifest.tracks.push_back(ProjectBundle::Track::camera);
  manifest.cameraSize = Manifest::Size{kStandInWidth, kStandInHeight};
  manifest.cameraName = std::string(kStandInName);
  manifest.write(bundle);
}

QImage stageStill(Colour stage, int width, int height) {
  QImage still(width, height, QImage::Format_RGBA8888);
  still.fill(colour(stage.red, stage.green, stage.blue));
  return still;
}

}  // namespace brevanto::FilmMaker
