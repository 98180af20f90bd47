#pragma once
// Thread: any (the scans block; callers run them off the main thread). The text
// that was visible on the recorded screen: single frames of the screen movie at
// chosen source times, read by the text reader, as every line with the boxes of
// chosen parts of it (for the private-data search) or as the places where a
// searched text was seen (for zooming onto it). Frames are spread over the cores,
// one reader and one frame per worker; the results keep the order of the times.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Error.h"
#include "model/analysis/SensitiveText.h"

namespace brevanto {

class ScreenTextReader;

namespace ScreenText {

// Byte ranges of a line's text to box, in the finder's order.
using SpanFinder = std::function<std::vector<std::pair<std::size_t, std::size_t>>(std::string_view)>;
using Keep = std::function<bool(const Line&)>;

struct ScanOptions {
  // How many frames are read side by side; 0: one per core.
  int workers = 0;
  // Called from the workers after each frame with the frames done and the total.
  std::function<void(std::size_t, std::size_t)> progress;
  // Asked before every frame; a stopped scan throws ScanStopped.
  std::stop_token stop;
  // Makes one worker's reader; by default Tesseract with the dark-block pass and
  // without language correction. Throwing Error fails the scan with its sentence.
  std::function<std::unique_ptr<ScreenTextReader>()> makeReader;
};

class ScanStopped : public Error {
 public:
  ScanStopped() : Error("The screen scan was stopped.") {}
};

// Every recognised line the filter keeps, in the order of the times and, within a
// frame, in reading order. A time whose frame cannot be had is skipped; a movie
// that cannot be opened has no lines.
std::vector<Line> lines(const std::filesystem::path& movie, const std::vector<double>& sourceMs,
                        const SpanFinder& spans, const Keep& keep, const ScanOptions& options = {});

// The lines, with how many of the times had a frame to read: a caller can tell a
// screen without text from one that could not be read at all.
struct Reading {
  std::vector<Line> lines;
  std::size_t framesRead = 0;
};
Reading read(const std::filesystem::path& movie, const std::vector<double>& sourceMs, const SpanFinder& spans,
             const Keep& keep, const ScanOptions& options = {});

// At most one hit per time, in the order of the times: the first line of the frame
// that holds the text, in any letter case.
std::vector<Hit> find(std::string_view text, const std::filesystem::path& movie, const std::vector<double>& sourceMs,
                      const ScanOptions& options = {});

// The byte range of the first place the line holds the query, comparing letters
// without their case one character at a time on the line itself (so a letter whose
// lower case is longer, like "İ", never shifts the place); none when it doesn't.
std::optional<std::pair<std::size_t, std::size_t>> findCaseless(std::string_view line, std::string_view query);

}  // namespace ScreenText

}  // namespace brevanto
