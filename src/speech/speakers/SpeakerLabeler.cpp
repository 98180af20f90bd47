/*
 * Turns a recording's sound into speaker numbers on the words of its transcript. label() decodes
 * the track with loadSamples(), has the diarizer cut it into stretches of one voice, moves those
 * onto the track's own clock in milliseconds and hands them to assign(). There speaker() picks a
 * voice for each word, alignToSentences() shifts changes of voice to nearby sentence ends, and
 * numbering comes last because that shift can alter which voice is heard first.
 */
#include "speech/speakers/SpeakerLabeler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <QString>

#include "log/Log.h"
#include "model/analysis/Sentences.h"
#include "platform/audio/AudioTrackReader.h"

namespace brevanto {

namespace {

using Turn = SpeakerLabeler::Turn;
using Label = std::optional<std::string>;

constexpr double kSampleRate = 16000;
// How far from a word a turn can still say who spoke it.
constexpr double kReachMs = 1000;
constexpr std::size_t kSentenceReach = 2;  // words a speaker change may move

// "Speaker 1" for number 0.
std::string defaultName(std::size_t number) { return fmt::format("Speaker {}", number + 1); }

// A path ending in a slash has an empty last part, so its parent is taken first:
// "takes/Monday.rec/" gives "Monday", as it does without the slash.
std::string folderName(const std::filesystem::path& folder) {
  auto p = folder.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.stem().string();
}

}  // namespace

Transcript SpeakerLabeler::label(const Transcript& transcript, const std::filesystem::path& recordingFolder,
                                 std::optional<int> speakers, const DiarizerFactory& diarizer) {
  DiarizerConfiguration configuration;
  // Zero or a negative count is treated like none given: numSpeakers stays unset and the threshold
  // decides how many voices there are.
  if (speakers && *speakers > 0) configuration.numSpeakers = *speakers;
  const auto engine = diarizer(configuration);
  // Made ready before the track is decoded, so a failure here costs no decoding.
  engine->prepareModels();

  const Samples track = loadSamples(recordingFolder / std::string(ProjectBundle::fileName(transcript.source)));
  const auto& samples = track.samples;
  // all_of is also true of an empty vector, so a track that decodes to no samples ends here too.
  if (std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; })) throw LabelError::noAudio();

  std::vector<Turn> turns;
  std::set<std::string> voices;
  const double startMs = track.startSeconds * 1000;
  for (const auto& segment : engine->process(samples)) {
    // The diarizer counts seconds from the first sample, the words count from the start of the
    // track. With sound starting at 2.5 s, a segment from 1.0 to 3.0 becomes a turn from 3500 to
    // 5500 ms.
    turns.push_back({segment.speaker, startMs + static_cast<double>(segment.start) * 1000,
                     startMs + static_cast<double>(segment.end) * 1000});
    voices.insert(segment.speaker);
  }
  qCInfo(Log::editor()).noquote() << QStringLiteral("Speakers: %1 in %2 turns for %3")
                                         .arg(voices.size())
                                         .arg(turns.size())
                                         .arg(QString::fromStdString(folderName(recordingFolder)));
  return assign(std::move(turns), transcript);
}

SpeakerLabeler::Samples SpeakerLabeler::loadSamples(const std::filesystem::path& file) {
  AudioTrackReader reader(file);
  if (reader.audioTrackCount() == 0) throw LabelError::noAudio();
  AudioFormat format;
  format.sampleRate = kSampleRate;
  format.channels = 1;
  format.sampleType = AudioFormat::SampleType::float32;
  reader.start(format, std::nullopt,
               AudioTrackReader::lowestSpeechSampleRate);  // a 1 Hz file would become hours of samples

  Samples track;
  auto& samples = track.samples;
  // Room for what the header declares, up to a long take's worth: a longer one
  // grows as it decodes, and a false header reserves no more than that.
  constexpr double kMostReservedSeconds = 3600;
  // The finite and positive checks come before the cast, since turning NaN, infinity or a negative
  // double into a size is undefined. The extra second leaves room for slight overrun: 10 s
  // declared reserves 176,000 samples.
  if (const auto seconds = reader.durationSeconds(); seconds && std::isfinite(*seconds) && *seconds > 0)
    samples.reserve(static_cast<std::size_t>((std::min(*seconds, kMostReservedSeconds) + 1) * kSampleRate));
  std::vector<std::uint8_t> buffer;
  std::size_t frames = 0;
  bool first = true;
  while (reader.next(buffer, frames)) {
    // Only the first buffer's time is asked for, as the later samples are appended straight behind
    // it. A missing, negative or non-finite time leaves the start at 0.
    if (std::exchange(first, false)) {
      if (const auto start = reader.bufferTrackSeconds(); start && std::isfinite(*start) && *start > 0)
        track.startSeconds = *start;
    }
    const std::size_t count = buffer.size() / sizeof(float);
    const std::size_t at = samples.size();
    samples.resize(at + count);
    // The bytes are copied rather than read through a float pointer, which the language's aliasing
    // rules would not allow on a byte buffer.
    std::memcpy(samples.data() + at, buffer.data(), count * sizeof(float));
  }
  return track;
}

Transcript SpeakerLabeler::assign(std::vector<Turn> turns, const Transcript& transcript) {
  // The binary searches below need the starts in ascending order, and `starts` must keep the same
  // indexes as `turns`.
  std::stable_sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) { return a.startMs < b.startMs; });
  double longest = 0;
  if (!turns.empty()) {
    longest = -std::numeric_limits<double>::infinity();
    for (const auto& t : turns) longest = std::max(longest, t.endMs - t.startMs);
  }
  std::vector<double> starts;
  starts.reserve(turns.size());
  for (const auto& t : turns) starts.push_back(t.startMs);

  // Only turns starting in this window can overlap a word or lie within reach of its
  // middle: found by two binary searches over the sorted starts.
  std::vector<Label> labels;
  labels.reserve(transcript.words.size());
  for (const Word& w : transcript.words) {
    // With a longest turn of 3000 ms, a word from 5000 to 5400 gets the turns starting from 1000
    // up to 6400. One starting before 1000 has ended by 4000, more than a second before the word
    // begins.
    const auto lo = std::lower_bound(starts.begin(), starts.end(), w.startMs - longest - kReachMs) - starts.begin();
    const auto hi = std::lower_bound(starts.begin(), starts.end(), w.endMs + kReachMs) - starts.begin();
    std::span<const Turn> candidates;
    if (lo < hi)
      candidates =
          std::span<const Turn>(turns).subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
    labels.push_back(speaker(w.startMs, w.endMs, candidates));
  }
  labels = alignToSentences(std::move(labels), transcript.words);

  std::map<std::string, int, std::less<>> numbers;
  Transcript out = transcript;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i]) {
      out.words[i].speaker.reset();
      continue;
    }
    // The map's size is read before the insertion, so a new voice gets the next free number and a
    // known one keeps its own: voices B, B, A give 0, 0, 1.
    const auto [it, added] = numbers.try_emplace(*labels[i], static_cast<int>(numbers.size()));
    out.words[i].speaker = it->second;
  }
  const std::vector<std::string> earlier = transcript.speakers.value_or(std::vector<std::string>{});
  std::vector<std::string> names;
  // Earlier names go by number, not by voice, and those beyond the new count are dropped. With one
  // earlier name and two voices, the second becomes "Speaker 2".
  for (std::size_t n = 0; n < numbers.size(); ++n) names.push_back(n < earlier.size() ? earlier[n] : defaultName(n));
  out.speakers = std::move(names);
  return out;
}

std::optional<std::string> SpeakerLabeler::speaker(double fromMs, double toMs, std::span<const Turn> candidates) {
  std::vector<std::pair<std::string_view, double>> totals;
  for (const Turn& t : candidates) {
    const double overlap = std::min(t.endMs, toMs) - std::max(t.startMs, fromMs);
    // A turn that merely touches the word has overlap 0 and doesn't count; written this way, the
    // test drops NaN as well.
    if (!(overlap > 0)) continue;
    auto found = std::find_if(totals.begin(), totals.end(), [&](const auto& e) { return e.first == t.speaker; });
    if (found == totals.end())
      totals.emplace_back(t.speaker, overlap);
    else
      found->second += overlap;
  }
  if (!totals.empty()) {
    const auto* best = &totals.front();
    // Totals are per voice, not per turn: for a word from 1000 to 1600, A until 1200 and again
    // from 1400 has 400 ms and beats B's 200 in between.
    for (const auto& e : totals)
      if (e.second > best->second || (e.second == best->second && e.first < best->first)) best = &e;
    return std::string(best->first);
  }
  if (candidates.empty()) return std::nullopt;

  const double mid = (fromMs + toMs) * 0.5;
  const Turn* nearest = nullptr;
  double nearestDistance = std::numeric_limits<double>::infinity();
  for (const Turn& t : candidates) {
    // Distance is 0 when the middle lies within the turn, as for a word of no length, which
    // overlaps nothing. On equal distances the earlier candidate stays.
    const double distance = mid < t.startMs ? t.startMs - mid : mid > t.endMs ? mid - t.endMs : 0.0;
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = &t;
    }
  }
  // The candidate window is wider than the reach, so the distance must be checked again: a turn
  // ending at 4100 is 1100 ms from a middle at 5200 and gives no speaker.
  if (nearest && nearestDistance <= kReachMs) return nearest->speaker;
  return std::nullopt;
}

std::vector<std::optional<std::string>> SpeakerLabeler::alignToSentences(std::vector<Label> labels,
                                                                         std::span<const Word> words) {
  const std::size_t n = std::min(labels.size(), words.size());
  if (n <= 1) return labels;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Copies, because the loops below overwrite entries of `labels` while these two values are
    // still needed.
    const Label a = labels[i];
    const Label b = labels[i + 1];
    if (!a || !b || *a == *b) continue;
    if (endsSentence(words[i].text)) continue;

    bool moved = false;
    // Looking back comes first, even if a sentence end ahead is nearer. For "Yes." "I" "think"
    // "so" with labels A A B B, the change after "I" finds the end at "Yes." and "I" becomes B.
    // `back <= i` keeps j from going below 0.
    for (std::size_t back = 1; back <= kSentenceReach && back <= i; ++back) {
      const std::size_t j = i - back;
      if (!endsSentence(words[j].text)) continue;
      for (std::size_t k = j + 1; k <= i; ++k) labels[k] = b;
      moved = true;
      break;
    }
    if (moved) continue;
    for (std::size_t ahead = 1; ahead <= kSentenceReach && i + ahead < n; ++ahead) {
      const std::size_t j = i + ahead;
      if (!endsSentence(words[j].text)) continue;
      // The words up to and including the sentence end take the earlier voice, also those that had
      // none. When the outer loop reaches j, the sentence end there stops the change from being
      // moved again.
      for (std::size_t k = i + 1; k <= j; ++k) labels[k] = a;
      break;
    }
  }
  return labels;
}

}  // namespace brevanto
