/*
 * Builds timelines, tracks and transcript words by plain arithmetic on an index, with no random
 * source, so equal arguments and callbacks that answer alike give equal data. A timeline is built
 * in steps: `cutTake` makes the segments, the caller puts tracks such as those of `emptyTracks`
 * into it, and `dealItems` then fills them. The two word makers stand apart and need only a count
 * and a recording length.
 */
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
    // Runs once the times are set and before `at` moves on, so a changed end shifts the segments
    // after it. Unchanged, lengths of 1000 with gaps of 200 give 0–1000, then 1200–2200.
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
    // The timeline needs at least one track here, or the modulo divides by zero. `make` sees the
    // track with the items dealt to it so far.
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

// Lays the words out at a natural pace first, then stretches or squeezes the whole to fit the
// recording.
std::vector<Word> spokenWords(int count, double sourceDurationMs) {
  static const std::vector<std::string> talk = splitWords(
      "So, today we are going to build a small command line tool. Um, the the first step is to open the project "
      "folder and read its manifest. We need to- we need a plan, you know, before we write any code. Actually, "
      "the parser is the easy part: it reads every line and keeps the words. Then we count them, sort them and "
      "print the ten most common ones. Okay, let's look at the output together. I mean, it works, but the numbers "
      "look odd. We could we could fix that later with a proper test.");
  std::vector<Word> words;
  words.reserve(static_cast<std::size_t>(count));
  double at = 0;
  std::size_t sentences = 0;
  for (int i = 0; i < count; ++i) {
    Word w;
    w.text = talk[static_cast<std::size_t>(i) % talk.size()];
    // Longer words last longer: three characters take 90 + 135 = 225 ms, and a comma at the end
    // adds a 260 ms gap, so the next word starts at 485.
    const double length = 90 + 45 * static_cast<double>(w.text.size());
    w.startMs = at;
    w.endMs = at + length;
    const char last = w.text.back();
    double gap = 60;
    if (last == ',' || last == ':' || last == '-') gap = 260;
    // Counts sentences across repeats of the text; each 40th ends in the long pause.
    if (last == '.') gap = ++sentences % 40 == 0 ? 2600 : 720;
    at = w.endMs + gap;
    words.push_back(std::move(w));
  }
  // `at` includes the gap after the last word, so that word ends short of the recording's end. It
  // stays 0 when there are no words, hence the guard.
  const double scale = at > 0 ? sourceDurationMs / at : 1;
  for (auto& w : words) {
    w.startMs *= scale;
    w.endMs *= scale;
  }
  return words;
}

}  // namespace brevanto::bench
