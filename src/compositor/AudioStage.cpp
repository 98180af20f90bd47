// The builder's audio stage: the sound of the edit's audio and video items on
// tracks of their own, with the volumes of their fades or of ducking under speech;
// and where every item's file is found for both stages, and told when it is not.
#include <algorithm>

#include <fmt/format.h>

#include "compositor/CompositionBuilder.h"
#include "foundation/Text.h"
#include "model/captions/CaptionPage.h"
#include "model/edit/AudioPlan.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Items are placed at a timescale of 600: the builder's item times.
MediaTime T(double ms) { return MediaTime::fromMs(ms, 600); }

constexpr double kSpeechGapMs = 700;  // words closer than this are one stretch of speech
constexpr double kSpeechPadMs = 150;  // around each word
constexpr double kDuckRampMs = 250;

// What the person calls an item of each kind; a sound that fills the edit is its music.
std::string_view noun(const TrackItem& item) {
  switch (item.kind) {
    case TrackItem::Kind::video:
      return "clip";
    case TrackItem::Kind::image:
      return "picture";
    case TrackItem::Kind::audio:
      return item.fillsEdit ? "music" : "sound";
    case TrackItem::Kind::composition:
      return "graphic";
    case TrackItem::Kind::mask:
      return "mask";
  }
  return "item";
}

// The item as the timeline shows it: its title, else its file's name, else its id.
std::string shownName(const TrackItem& item) {
  if (!item.title.empty()) return item.title;
  const std::string name = fs::path(item.file).filename().string();
  return name.empty() ? item.id : name;
}

}  // namespace

void LeftOutItems::add(const TrackItem& item, std::string_view reason) {
  if (!told_.insert(item.id).second) return;
  sentences_.push_back(fmt::format("The {} \"{}\" was left out: {}.", noun(item), printable(shownName(item)), reason));
}

std::optional<fs::path> itemFile(const TrackItem& item, const ProjectBundle& bundle, LeftOutItems& leftOut) {
  if (item.file.empty()) {
    leftOut.add(item, "it names no file");
    return std::nullopt;
  }
  const auto file = EditDocument::resolveMediaPath(item.file, bundle.url);
  if (!file) {
    leftOut.add(item, fmt::format("its file \"{}\" lies outside the project", printable(item.file)));
    return std::nullopt;
  }
  std::error_code ec;
  const auto status = fs::status(*file, ec);
  if (!fs::exists(status)) {
    leftOut.add(item, fmt::format("its file \"{}\" is missing", printable(item.file)));
    return std::nullopt;
  }
  if (!fs::is_regular_file(status)) {
    leftOut.add(item, fmt::format("its file \"{}\" is not a regular file", printable(item.file)));
    return std::nullopt;
  }
  return file;
}

std::optional<ItemWindow> itemWindow(const TrackItem& item, const Timeline& timeline, double editMs,
                                     const ProjectBundle& bundle, MediaType type, std::vector<fs::path>& mediaAssets,
                                     LeftOutItems& leftOut) {
  const std::optional<double> start =
      item.anchor.isSource() ? timeline.outputMs(item.anchor.ms) : std::optional<double>(item.anchor.ms);
  if (!start || !(*start < editMs)) return std::nullopt;
  const double end = item.fillsEdit ? editMs : std::min(*start + item.durationMs, editMs);
  if (!(*start < end)) return std::nullopt;
  // The file is named by the edit: only a place inside the project is read.
  const auto file = itemFile(item, bundle, leftOut);
  if (!file) return std::nullopt;
  const auto asset = MediaAsset::open(*file);
  mediaAssets.push_back(*file);
  const auto tracks = asset->tracks(type);
  if (tracks.empty()) {
    // A clip without sound is an ordinary clip; a clip without pictures, or a sound
    // without sound, shows or plays nothing.
    if (type == MediaType::video && item.kind == TrackItem::Kind::video)
      leftOut.add(item, fmt::format("its file \"{}\" holds no pictures", printable(item.file)));
    if (type == MediaType::audio && item.kind == TrackItem::Kind::audio)
      leftOut.add(item, fmt::format("its file \"{}\" holds no sound", printable(item.file)));
    return std::nullopt;
  }
  return ItemWindow{*start, end, MediaSource{*file, tracks.front().stream, false, {}}, tracks.front().timeRange,
                    tracks.front().transform};
}

std::optional<AudioMix> mixItemAudio(const EditDocument& document, const ProjectBundle& bundle,
                                     const std::optional<Transcript>& transcript, MediaComposition& composition,
                                     MediaTime endTime, std::vector<fs::path>& mediaAssets, LeftOutItems& leftOut) {
  std::vector<MsRange> speech;
  if (transcript) {
    std::vector<Word> words;
    for (const auto& w : CaptionWord::mapToTimeline(transcript->words, document.timeline.segments, false))
      words.push_back(Word{w.text, w.startMs, w.endMs, {}, {}});
    speech = AudioPlan::speechSpans(words, kSpeechGapMs, kSpeechPadMs);
  }
  if (!(endTime.seconds() * 1000 > 0)) return std::nullopt;
  const double editMs = document.timeline.durationMs();

  AudioMix mix;
  for (const auto& track : document.timeline.tracks) {
    if (track.isMuted) continue;
    for (const auto& item : track.items) {
      // Time-mapped video keeps its picture (the items stage) but not its sound.
      const bool candidate = item.kind == TrackItem::Kind::audio ||
                             (item.kind == TrackItem::Kind::video && item.volume > 0 && !item.timemap());
      if (!candidate) continue;
      const auto window = itemWindow(item, document.timeline, editMs, bundle, MediaType::audio, mediaAssets, leftOut);
      if (!window || window->media.isEmpty()) continue;
      const auto id = composition.addTrack(MediaType::audio);
      if (!id) continue;
      const MediaTime mediaStart = window->media.start + T(item.inMs);
      const MediaTime available = window->media.end() - mediaStart;
      if (!(available > MediaTime::zero())) continue;

      // A looping or edit-filling clip repeats its media from the in-point to the end.
      MediaTime cursor = T(window->startMs);
      const MediaTime stop = T(window->endMs);
      do {
        const MediaTime piece = std::min(available, stop - cursor);
        if (!(piece > MediaTime::zero())) break;
        composition.insert(*id, window->source, {mediaStart, piece}, cursor);
        cursor += piece;
      } while ((item.fillsEdit || item.loops) && cursor < stop);

      AudioMix::Input input{*id, {}, {}};
      const double start = window->startMs, end = window->endMs;
      if (item.ducks) {
        MusicBed bed{item.assetID.value_or(""), item.file, item.title,    item.credit,   item.volume,
                     item.duckedVolume,         true,      item.fadeInMs, item.fadeOutMs};
        std::vector<MsRange> shifted;
        for (const auto& r : speech) shifted.push_back({r.lower - start, r.upper - start});
        const auto keys = AudioPlan::keyframes(bed, std::move(shifted), end - start, kDuckRampMs);
        for (std::size_t k = 1; k < keys.size(); ++k) {
          if (!(keys[k].ms > keys[k - 1].ms)) continue;
          const MediaTime from = T(start + keys[k - 1].ms);
          input.ramps.push_back({{from, T(start + keys[k].ms) - from},
                                 static_cast<float>(keys[k - 1].gain),
                                 static_cast<float>(keys[k].gain)});
        }
      } else {
        const auto volume = static_cast<float>(item.volume);
        input.levels.emplace_back(MediaTime::zero(), item.fadeInMs > 0 ? 0.0f : volume);
        if (item.fadeInMs > 0)
          input.ramps.push_back({{T(start), T(std::min(end - start, item.fadeInMs))}, 0.0f, volume});
        if (item.fadeOutMs > 0) {
          const MediaTime from = T(std::max(end - item.fadeOutMs, start));
          input.ramps.push_back({{from, T(end) - from}, volume, 0.0f});
        }
      }
      mix.inputs.push_back(std::move(input));
    }
  }
  if (mix.inputs.empty()) return std::nullopt;
  return mix;
}

}  // namespace brevanto
