#pragma once
// Thread: main. Helpers the media tools share: a media file's length, a picture's and
// a video's shape, the rule that turns a tool's start arguments into an anchor, and
// a video clip brought into a project's assets (made Rec. 709 first when it is HDR).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"
#include "model/timeline/Track.h"

namespace brevanto {

struct ProjectContext;

namespace MediaTiming {

// The aspect of a picture whose size can't be read.
inline constexpr double kDefaultAspect = 16.0 / 9.0;
// The furthest a time argument may lie from 0, in ms (about 31,700 years).
inline constexpr double kLatestMs = 1e15;

// A file's length in ms; none when it can't be read (a text file, say).
std::optional<double> assetDuration(const std::filesystem::path& file);
// A picture's stored width ÷ height (no orientation tag applied); 16 ÷ 9 when the
// file is no picture or has no usable size.
double imageAspect(const std::filesystem::path& file);
// A video's displayed width ÷ height (its display rotation applied); none without a
// readable video track.
std::optional<double> videoAspect(const std::filesystem::path& file);

// A length given to the assistant: seconds with one decimal (ms ÷ 100 rounded half
// away from zero, ÷ 10); null for none.
Json secondsToOneDecimal(std::optional<double> ms);

// A length or skip in ms (a JSON number, or a boolean as 1 or 0); none when absent or
// of another type. Throws ToolError for one beyond ±10^15 ms, before any integer is
// made of it.
std::optional<double> lengthArgument(const Json& arguments, std::string_view key);

// Where an item starts: `at_word` (the recording time the word is said), else
// `source_ms` (recording time), else `output_ms` (edit time). A value that is not a
// number is passed over. Throws ToolError: the word's errors, a time beyond ±10^15
// ms, or "Pass `source_ms` (recording time) or `output_ms` (edited-video time)."
// when none is given.
Anchor anchorArgument(const Json& arguments, const ProjectContext& context);

// A video clip in the project's assets: an HDR one converted to Rec. 709 once, as
// "assets/<name>-709.mov" (reused when there), any other copied in as
// copyIntoProjectAssets does. Returns the project-relative path. Throws ToolError
// with the conversion's failure, or the file system's error.
QCoro::Task<std::string> conformIntoAssets(std::filesystem::path source, std::filesystem::path bundle,
                                           std::string name);

}  // namespace MediaTiming

}  // namespace brevanto
