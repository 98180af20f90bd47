#pragma once
// Thread: main. Finding the speaker's head in the camera picture at a moment of the
// recording, for words drawn around it (add_head_text, and add_callout's head-text
// label), and add_head_text itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "recorded/HeadAnchor.h"

namespace brevanto {

class FaceDetector;
class ToolHost;
class ToolRegistry;
struct ProjectContext;

// Makes the face finder of the tools that look for the speaker; none or an empty
// answer: this computer's (OpenCV's cascades).
using FaceDetectorMaker = std::function<std::shared_ptr<FaceDetector>()>;

// The ways words sit around the head, in the order agents are offered them.
inline constexpr std::string_view kHeadTextStyles[] = {"arc", "orbit", "tilt", "stack", "outline", "split"};
bool isHeadTextStyle(std::string_view style);

// Where words go when no head was found: where a head usually is.
inline constexpr double kUsualHeadX = 0.5, kUsualHeadY = 0.42, kUsualHeadRadius = 0.2;
inline constexpr double kSmallestHeadRadius = 0.06, kLargestHeadRadius = 0.5;

// The speaker's head on the output frame at a recording time: the largest face of
// the camera shown then (the multicam's angle, moved by its offset), its centre and
// radius as shares of the output frame. Nothing without a camera track, a readable
// frame or a face; a camera file the edit names outside the bundle counts as
// missing. The frame is read and searched off the main thread.
QCoro::Task<std::optional<HeadAnchor>> locateHead(const ProjectContext& context, double atSourceMs,
                                                  FaceDetectorMaker faces);

// Words around a head (centre and radius as shares of the output frame) from
// `startMs` of the edit for `durationMs`, drawn behind the speaker: the head-text
// graphic added through the registry's add_composition for the caller of `call`.
// Answers what add_head_text and a callout's label say ("… as arc behind the
// speaker, fitted to their head"); a refusal of add_composition becomes
// "Couldn't add the words: …".
struct HeadWords {
  std::string project;  // the bundle's path
  double startMs = 0, durationMs = 0;
  std::string text, accent, style, theme;
  HeadAnchor head;
  bool found = false;  // the head was found, not where a head usually is
};
QCoro::Task<std::string> addHeadWords(ToolRegistry& registry, HeadWords words, const ToolCallContext& call);

// add_head_text: words around the head, drawn behind the speaker, through the
// registry's add_composition.
AgentTool headTextTool(ToolHost& host, ToolRegistry* registry, FaceDetectorMaker faces);

}  // namespace brevanto
