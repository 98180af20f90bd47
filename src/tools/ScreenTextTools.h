#pragma once
// Thread: main. The tools that read the recorded screen: zoom_to_text (a zoom on a
// label the person names) and the private-data pair find_sensitive_text and
// blur_sensitive_text (keys, tokens, passwords, addresses and numbers found on the
// screen, then hidden under masks in one undo step), with the scan they share, its
// cache, and the review of the remaining lines by the model on this computer.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "assistant/llm/LocalModel.h"
#include "model/analysis/SensitiveText.h"
#include "model/timeline/Timeline.h"
#include "recorded/ScreenText.h"

namespace brevanto {

class ToolHost;

// What the tools reach beyond the project: the local model, and how frames are read.
struct ScreenTextSetup {
  // The model set up as this computer's; none: the one in the settings.
  std::function<LocalModel()> model;
  // The readers and workers of the scans (tests give their own).
  ScreenText::ScanOptions scan;
};

// zoom_to_text.
std::vector<AgentTool> screenTextTools(ToolHost& host, ScreenTextSetup setup = {});
// find_sensitive_text, blur_sensitive_text.
std::vector<AgentTool> sensitiveTools(ToolHost& host, ScreenTextSetup setup = {});

namespace SensitiveText {

struct Review {
  std::set<std::string> flagged;  // the texts of the lines the model flagged
  int failedBatches = 0;
};

// Asks the model about the texts in batches of 25, one after another, each in a
// request of its own; a failed batch is counted and the rest go on. Nothing is
// asked when the model is not this computer's or the list is empty. Stops between
// batches when asked.
QCoro::Task<Review> reviewLines(std::vector<std::string> texts, const LocalModel& model, std::stop_token stop = {});

// The JSON schema the model answers in.
const Json& verdictSchema();

// The stretches of edit time in which a finding's source range plays, in segment order.
std::vector<std::pair<double, double>> outputSpans(const Finding& finding,
                                                   const std::vector<Timeline::Segment>& segments);

// Forgets every cached scan (tests).
void forgetScans();

}  // namespace SensitiveText

// The last sensitive-text scan that ran to its end, kept in memory for this run of
// the program and never written anywhere: blur_sensitive_text after
// find_sensitive_text with the same settings on an unchanged edit reuses it, so the
// ids it handed out still name the same findings.
namespace SensitiveScanCache {

struct Entry {
  // What the scan depended on: the interval, the model setting, each segment's
  // source range and which file the screen recording is.
  std::string signature;
  std::vector<SensitiveText::Finding> findings;
  bool modelUsed = false;
  std::vector<std::string> notes;  // the parts of the scan that did not run
};

// By the bundle's path; at most one entry, replaced whole by every finished scan.
// Main thread only.
std::map<std::string, Entry>& entries();

}  // namespace SensitiveScanCache

}  // namespace brevanto
