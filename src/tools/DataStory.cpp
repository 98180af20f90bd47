// A data video's script: written by the person's model from the findings and the
// numbered charts, or by a plain template from the same findings.
#include "tools/DataStory.h"

#include <algorithm>
#include <cmath>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "tools/DataCharts.h"

namespace brevanto {

namespace {

// Produces the beats of a narrated data video and their timing. datasetBrief and chartLines put
// the findings and charts into text, systemText and schema state the rules and shape of a reply,
// and decode turns such a reply into beats; fromInsights builds beats from the same findings
// without a model. Charts are tied to beats by their position in the chart list, so the list must
// keep its order between numbering and use. script and spans then give the spoken text and each
// beat's time on screen.
std::string oneLine(std::string text) {
  std::ranges::replace(text, '\n', ' ');
  return text;
}

// Lets a title follow a colon in mid-sentence: "Sales rose" becomes "sales rose". Only A to Z is
// changed.
std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// A sentence ends with its full stop once.
std::string sentence(std::string text) {
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
  return text;
}

// Matches by equality of the whole spec, so a chart altered after its insight was made is not
// found and the beat has none. Of equal charts the first position is returned.
std::optional<int> indexOf(const ChartSpec& chart, const std::vector<ChartSpec>& charts) {
  const auto it = std::ranges::find(charts, chart);
  if (it == charts.end()) return std::nullopt;
  return static_cast<int>(it - charts.begin());
}

}  // namespace

const std::string& DataStory::systemText() {
  // decode does not enforce the word limit or the number of findings asked for here; it checks for
  // at least two beats with text.
  static const std::string text =
      "You write short narrated data explainers for video. You get a dataset's schema, findings computed exactly on "
      "the person's computer, and a numbered list of charts. Write the narration as beats: one hook, then 3 to 5 "
      "findings, "
      "then one takeaway. Each beat is ONE spoken line (at most 24 words, no line breaks) and names a chart by its "
      "number when one shows it (hook and takeaway may use a counter or none).\n"
      "- Write for the ear: short sentences, numbers said the way people say them (\"thirty-eight percent\", \"two "
      "point four million\"), one idea per line.\n"
      "- Never invent numbers, causes, names or context; every figure must come from the findings. Correlation is not "
      "cause.\n"
      "- No stock phrases (\"unlock\", \"dive in\", \"game-changer\", \"in today's world\"). No questions as hooks "
      "unless they earn it; prefer a surprising true number.\n"
      "- The takeaway says what the numbers mean for the viewer, without overclaiming.";
  return text;
}

const std::string& DataStory::schema() {
  // The chart key is required but may be null, so a beat without a chart says so explicitly. The
  // adjacent raw strings join with nothing between them, so a split can fall anywhere in the JSON.
  static const std::string text =
      R"({"type":"object","additionalProperties":false,"required":["title","beats"],"properties":{"title":{"type":)"
      R"("string"},"beats":{"type":"array","items":{"type":"object","additionalProperties":false,"required":["role",)"
      R"("line","chart"],"properties":{"role":{"type":"string","enum":["hook","finding","takeaway"]},"line":{"type":)"
      R"("string"},"chart":{"type":["integer","null"]}}}}}})";
  return text;
}

std::string DataStory::chartLines(const std::vector<ChartSpec>& charts) {
  std::string out;
  // Numbering starts at 0 so that the number in a reply is the vector index: "0. Bar: Sales by
  // region", then "1. Line: ...".
  for (std::size_t i = 0; i < charts.size(); ++i) {
    if (i) out += '\n';
    out += std::to_string(i) + ". " + std::string(DataCharts::displayName(charts[i].type)) + ": " + charts[i].title;
  }
  return out;
}

DataStory DataStory::decode(const std::string& reply, std::size_t chartCount) {
  const Json read = parseJson(reply);
  DataStory story;
  story.title = read.at("title").get<std::string>();
  for (const Json& beat : read.at("beats")) {
    Beat b;
    // A missing or non-text role counts as a finding. A missing title or line, by contrast, makes
    // at() throw and the whole reply fails.
    b.role = beat.contains("role") && beat.at("role").is_string() ? beat.at("role").get<std::string>() : "finding";
    b.line = std::string(trimWhitespace(oneLine(beat.at("line").get<std::string>())));
    if (const auto c = beat.find("chart"); c != beat.end() && c->is_number_integer()) {
      const auto index = c->get<std::int64_t>();
      // A number outside the list drops the chart but keeps the beat. With three charts 0 to 2 are
      // accepted, while 3 and -1 leave none. The range is tested before narrowing to int.
      if (index >= 0 && static_cast<std::size_t>(index) < chartCount) b.chart = static_cast<int>(index);
    }
    if (!b.line.empty()) story.beats.push_back(std::move(b));
  }
  // Counted after blank lines have been dropped, so two beats of which one is empty fail too.
  if (story.beats.size() < 2) throw Error("The model's script had too few beats.");
  return story;
}

DataStory DataStory::fromInsights(const Dataset& dataset, const std::vector<Insight>& insights,
                                  const std::vector<ChartSpec>& charts) {
  DataStory story;
  story.title = dataset.name;
  // Pointers into the caller's insights, valid for this call; the beats copy the text they need.
  std::vector<const Insight*> others;
  const Insight* headline = nullptr;
  for (const Insight& i : insights) {
    if (i.kind == Insight::Kind::headline) {
      // The first headline becomes the hook. Further ones are dropped, not moved to the findings.
      if (!headline) headline = &i;
    } else {
      others.push_back(&i);
    }
  }
  std::vector<int> used;
  // Records each chart as it is shown, so that the findings loop can skip it.
  const auto add = [&](std::string role, std::string line, const Insight* from) {
    Beat beat{std::move(role), std::move(line), from ? indexOf(from->chart, charts) : std::nullopt};
    if (beat.chart) used.push_back(*beat.chart);
    story.beats.push_back(std::move(beat));
  };
  if (headline)
    add("hook", sentence(headline->title), headline);
  else if (!others.empty())
    add("hook", "Here's the number that stands out: " + sentence(lowerFirst(others.front()->title)), others.front());
  // Looks at the first four findings and does not replace one it skips. Without a headline the
  // first finding is already the hook, so if its chart is in the list it is skipped here, and at
  // most three findings follow.
  for (std::size_t k = 0; k < others.size() && k < 4; ++k) {
    const auto index = indexOf(others[k]->chart, charts);
    if (index && std::ranges::find(used, *index) != used.end()) continue;
    add("finding", sentence(others[k]->title), others[k]);
  }
  // Added even when there are no insights; the story is then this single beat, ending in "the
  // data."
  story.beats.push_back({"takeaway",
                         "So the one thing to remember from " + dataset.name + ": " +
                             sentence(others.empty() ? std::string("the data") : lowerFirst(others.front()->title)),
                         std::nullopt});
  return story;
}

std::string DataStory::script(const std::vector<Beat>& beats) {
  std::string out;
  // A blank line separates beats, and oneLine removes breaks inside a beat, so the text can be
  // told apart beat by beat.
  for (std::size_t i = 0; i < beats.size(); ++i) out += (i ? "\n\n" : "") + oneLine(beats[i].line);
  return out;
}

std::vector<std::pair<double, double>> DataStory::spans(int count, const std::vector<std::pair<double, double>>& lines,
                                                        double totalMs) {
  std::vector<std::pair<double, double>> out;
  // Returns before the division by count below.
  if (count <= 0) return out;
  const auto n = static_cast<std::size_t>(count);
  if (lines.size() == n) {
    // Each beat lasts until the next line starts, so a pause belongs to the beat before it. Lines
    // (0, 2000) and (2500, 4000) with a total of 5000 give (0, 2500) and (2500, 5000).
    for (std::size_t k = 0; k < n; ++k)
      out.emplace_back(lines[k].first, k + 1 < n ? lines[k + 1].first : std::max(totalMs, lines[k].second));
    return out;
  }
  // When the line timings do not match the beats, the time is shared equally with at least 3000 ms
  // each. Three beats in 6000 ms get 3000 each, so the last span ends at 9000, past the given
  // total.
  const double each = std::max(totalMs, 3000.0 * count) / count;
  for (std::size_t k = 0; k < n; ++k)
    out.emplace_back(each * static_cast<double>(k), each * static_cast<double>(k + 1));
  return out;
}

std::string datasetBrief(const Dataset& dataset, const std::vector<Insight>& insights) {
  Json columns = Json::array();
  for (const auto& column : dataset.columns) columns.push_back(modelDescription(column, dataset));
  std::string out = "Dataset: " + dataset.name + " (" + std::to_string(dataset.rowCount) +
                    " rows). Row access for AI: " + (dataset.shareRows ? "allowed" : "not allowed (aggregates only)") +
                    ".\n\nSchema (JSON): " + columns.dump();
  // With no insights the heading is left out too, so the brief ends with the schema.
  if (!insights.empty()) {
    out += "\n\nFindings (computed on device):\n";
    for (std::size_t i = 0; i < insights.size(); ++i)
      out += (i ? "\n" : "") + ("- [" + insights[i].id + "] " + insights[i].title + ". " + insights[i].detail);
  }
  return out;
}

}  // namespace brevanto
