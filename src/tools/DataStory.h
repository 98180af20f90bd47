#pragma once
// Thread: any (pure functions). A narrated data video's script: beats of one spoken
// line each, maybe paired with a chart of a list; how the person's model is asked
// for one and how its answer is read, the script written from the findings when no
// model is there, the voiceover text, and the stretch of the voice each beat's
// chart shows for.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charts/ChartSpec.h"
#include "datasets/DataLibrary.h"
#include "foundation/JsonFwd.h"
#include "insights/Insight.h"

namespace brevanto {

struct DataStory {
  struct Beat {
    std::string role;  // "hook", "finding" or "takeaway"
    std::string line;
    std::optional<int> chart;  // an index into the story's chart list
    bool operator==(const Beat&) const = default;
  };
  std::string title;
  std::vector<Beat> beats;
  bool operator==(const DataStory&) const = default;

  // The system text the person's model is given with the prompt.
  static const std::string& systemText();
  // The answer's JSON schema, compact.
  static const std::string& schema();
  inline static const std::string_view schemaName = "data_story";

  // One line per chart: "<index>. <type name>: <title>", joined by line feeds.
  static std::string chartLines(const std::vector<ChartSpec>& charts);
  // The model's reply read as a script: lines on one line and trimmed, chart
  // indexes outside the list dropped, empty lines dropped. Throws Error for a reply
  // that does not read, or "The model's script had too few beats." below two.
  static DataStory decode(const std::string& reply, std::size_t chartCount);
  // The script written from the findings: a hook, up to four findings and a
  // takeaway. Never fails.
  static DataStory fromInsights(const Dataset& dataset, const std::vector<Insight>& insights,
                                const std::vector<ChartSpec>& charts);
  // The voiceover's text: one paragraph per beat.
  static std::string script(const std::vector<Beat>& beats);
  // The stretch of the voice (start, end in ms) each of `count` beats' charts
  // shows for: from its line's start to the next line's start when every line has
  // a time, else the voice's length spread evenly (at least 3 s a beat).
  static std::vector<std::pair<double, double>> spans(int count, const std::vector<std::pair<double, double>>& lines,
                                                      double totalMs);
};

// The prompt's part about a dataset: its name, rows, whether the AI sees rows, its
// columns (samples only when it does) and the findings by id.
std::string datasetBrief(const Dataset& dataset, const std::vector<Insight>& insights);

}  // namespace brevanto
