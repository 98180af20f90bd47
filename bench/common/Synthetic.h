#pragma once
// Large synthetic edits the benchmarks share: long takes cut at every pause, tracks
// with items dealt round them, and transcript words spread over a recording. Each
// benchmark adds its own mix of speeds, layouts and media through the callbacks, so
// its input stays what its figures were measured on.

#include <functional>
#include <initializer_list>
#include <vector>

#include "model/timeline/Timeline.h"
#include "model/timeline/Track.h"
#include "model/transcript/Transcript.h"

namespace brevanto::bench {

// A long take cut at every pause: `count` segments s1, s2, … in source order, the
// i-th (from 0) lasting lengthMs(i) and followed by `gapMs` of cut; the recording
// ends after the last gap. vary(segment, i) sets what else the benchmark wants.
Timeline cutTake(int count, const std::function<double(int)>& lengthMs, double gapMs,
                 const std::function<void(Timeline::Segment&, int)>& vary = {});

// Empty tracks t1, t2, … of these kinds, named "Track 1", "Track 2", ….
std::vector<Track> emptyTracks(std::initializer_list<Track::Kind> kinds);

// `count` items i1, i2, … dealt round the timeline's tracks in turn: the i-th (from
// 0) goes to track i % tracks, made by make(i, thatTrack); dealItems numbers it.
void dealItems(Timeline& t, int count, const std::function<TrackItem(int, const Track&)>& make);

// `count` words spread evenly over the recording, each lasting 70 % of its share:
// "word0" … "word999" in turn, every 97th (from the first) the hesitation "um".
std::vector<Word> spreadWords(int count, double sourceDurationMs);

// `count` words of talk over the recording: sentences with commas, pauses that
// grow after clauses and sentences (and now and then for seconds), hesitations,
// filler phrases, stutters and restarts, as a speaker leaves them in a take.
std::vector<Word> spokenWords(int count, double sourceDurationMs);

}  // namespace brevanto::bench
