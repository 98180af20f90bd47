#include "Synthetic.h"

#include <string>

namespace brevanto::bench {

Timeline cutTake(int count, const std::function<double(int)>& lengthMs, double gapMs,
                 const std::function<void(Timeline::Segment&, int)>& vary) {
  Timeline t;
  t.segments.reserve(static_cast<std::size_t>(count));
  double at = 0;
  for (int i = 0; i < count; ++i) {
    Timeline::Segment s;
    s.id = "s" + std::to_string(i + 1);
    s.sourceStartMs = at;
    s.sourceEndMs = at + lengthMs(i);
    if (vary) vary(s, i);
    at = s.sourceEndMs + gapMs;
    t.segments.push_back(std::move(s));
  }
  t.sourceDurationMs = at;
  return t;
}

std::vector<Track> emptyTracks(std::initializer_list<Track::Kind> kinds) {
  std::vector<Track> tracks;
  for (Track::Kind kind : kinds) {
    Track track;
    track.id = "t" + std::to_string(tracks.size() + 1);
    track.kind = kind;
    track.name = "Track " + std::to_string(tracks.size() + 1);
    tracks.push_back(std::move(track));
  }
  return tracks;
}

void dealItems(Timeline& t, int count, const std::function<TrackItem(int, const Track&)>& make) {
  for (int i = 0; i < count; ++i) {
    Track& track = t.tracks[static_cast<std::size_t>(i) % t.tracks.size()];
    TrackItem item = make(i, track);
    item.id = "i" + std::to_string(i + 1);
    track.items.push_back(std::move(item));
  }
}

std::vector<Word> spreadWords(int count, double sourceDurationMs) {
  std::vector<Word> words;
  words.reserve(static_cast<std::size_t>(count));
  const double step = sourceDurationMs / count;
  for (int i = 0; i < count; ++i) {
    Word w;
    w.text = i % 97 == 0 ? "um" : "word" + std::to_string(i % 1000);
    w.startMs = i * step;
    w.endMs = w.startMs + step * 0.7;
    words.push_back(std::move(w));
  }
  return words;
}

}  // namespace brevanto::bench
