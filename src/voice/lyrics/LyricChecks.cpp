#include "voice/lyrics/LyricChecks.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "voice/lyrics/LyricSheet.h"
#include "voice/lyrics/Scalars.h"
#include "voice/lyrics/Scansion.h"

namespace brevanto {

namespace {

const auto kIssueFields = std::tuple{
    field("rule", &CheckIssue::rule),
    field("severity", &CheckIssue::severity),
    field("message", &CheckIssue::message),
    field("line", &CheckIssue::line),
};

const auto kLineFields = std::tuple{
    field("id", &LineReport::id),       field("section", &LineReport::section), field("text", &LineReport::text),
    field("syllables", &LineReport::syllables), field("shape", &LineReport::shape),
    field("score", &LineReport::score), field("defects", &LineReport::defects),
};

const auto kReportFields = std::tuple{
    field("issues", &CheckReport::issues),
    field("lines", &CheckReport::lines),
    field("fit", &CheckReport::fit),
    field("neededSeconds", &CheckReport::neededSeconds),
};

bool isRapSection(const LyricSheet::Section& section) {
  for (const auto& m : section.modifiers)
    if (lowercased(m).find("rap") != std::string::npos) return true;
  return false;
}

long long roundedHalfAway(double v) { return static_cast<long long>(std::round(v)); }

}  // namespace

CheckIssue CheckIssue::fromJson(const Json& j) { return decodeFields<CheckIssue>(j, kIssueFields); }
Json CheckIssue::toJson() const { return encodeFields(*this, kIssueFields); }
LineReport LineReport::fromJson(const Json& j) { return decodeFields<LineReport>(j, kLineFields); }
Json LineReport::toJson() const { return encodeFields(*this, kLineFields); }
CheckReport CheckReport::fromJson(const Json& j) { return decodeFields<CheckReport>(j, kReportFields); }
Json CheckReport::toJson() const { return encodeFields(*this, kReportFields); }

std::vector<CheckIssue> CheckReport::failures() const {
  std::vector<CheckIssue> out;
  for (const auto& i : issues)
    if (i.severity == CheckIssue::Severity::fail) out.push_back(i);
  return out;
}

std::vector<int> CheckReport::linesToRewrite() const {
  std::set<int> ids;
  for (const auto& l : lines)
    if (l.score < 60) ids.insert(l.id);
  for (const auto& i : issues)
    if (i.severity == CheckIssue::Severity::fail && i.line) ids.insert(*i.line);
  return {ids.begin(), ids.end()};
}

namespace LyricChecks {

std::string matchKey(std::string_view text) {
  std::u32string out;
  for (char32_t c : lyrics::scalars(text)) {
    if (c == 0x0301 || (c >= 0x064B && c <= 0x0652) || c == 0x0670) continue;
    out.push_back(c == 0x0451 ? char32_t{0x0435} : c);
  }
  return lowercased(trimWhitespace(lyrics::utf8(out)));
}

CheckReport run(const Input& input) {
  CheckReport report;
  const LyricSheet sheet = LyricSheet::parse(input.lyrics);
  const Tradition* tradition = input.tradition ? &*input.tradition : nullptr;

  LineFit::Context base;
  base.language = input.language;
  base.meter = tradition && tradition->meter ? *tradition->meter : Meter::fourFour();
  base.eMuet = tradition && tradition->eMuet ? *tradition->eMuet : EMuet::mixed;
  base.stressModel = tradition && tradition->stressModel ? *tradition->stressModel : input.language.stressModel;
  if (tradition) base.toneStrictness = tradition->toneStrictness;
  const bool hipHop = lowercased(input.style.value_or("")).find("hip") != std::string::npos;
  const StressModel model = *base.stressModel;

  // Scan hints: one a line when the counts agree, else found by their match key.
  std::vector<std::optional<std::string>> hints(sheet.lines.size());
  if (!input.scan.empty()) {
    if (input.scan.size() == sheet.lines.size()) {
      for (std::size_t i = 0; i < hints.size(); ++i) hints[i] = input.scan[i];
    } else {
      std::vector<std::string> keys;
      for (const auto& h : input.scan) keys.push_back(matchKey(h));
      for (std::size_t i = 0; i < hints.size(); ++i) {
        const std::string key = matchKey(sheet.lines[i].text);
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if (keys[k] == key) {
            hints[i] = input.scan[k];
            break;
          }
        }
      }
    }
  }

  std::vector<ScannedLine> scans;
  for (std::size_t i = 0; i < sheet.lines.size(); ++i) {
    const auto& h = hints[i];
    scans.push_back(Scansion::scan(sheet.lines[i].text, input.language.code, input.language.script,
                                   h ? std::optional<std::string_view>(*h) : std::nullopt));
  }

  const SongScript script = input.language.script;
  const int tolerance =
      (script == SongScript::arabic || model == StressModel::syllableTimed || model == StressModel::quantity) ? 2 : 0;

  long long total = 0;
  for (const auto& line : sheet.lines) {
    const ScannedLine& scan = scans[static_cast<std::size_t>(line.id)];
    const LyricSheet::Section* section =
        line.section >= 0 ? &sheet.sections[static_cast<std::size_t>(line.section)] : nullptr;
    const bool rap = section && (isRapSection(*section) || (hipHop && section->kind() == "verse"));

    LineFit::Context context = base;
    if (tradition && tradition->pace)
      context.pace = rap ? Pace::rapPace() : *tradition->pace;
    else
      context.pace = Pace::forStyle(input.style, input.bpm, rap);

    const std::string label = section ? fmt::format("{} line {}", section->name, line.position + 1)
                                      : fmt::format("Line {}", line.id + 1);
    const auto partnerLine = line.section >= 0 ? sheet.partnerLine(line.section, line.position) : std::nullopt;
    const std::optional<ScannedLine> partner =
        partnerLine ? std::optional<ScannedLine>(scans[static_cast<std::size_t>(partnerLine->id)]) : std::nullopt;

    const LineFit::Result fit = LineFit::fit(scan.syllables, scan.stressKnown, partner, label, context);
    const int n = static_cast<int>(scan.syllables.size());
    report.lines.push_back({line.id, section ? section->raw : std::string(), line.text, n,
                            Scansion::shape(scan.syllables), fit.score, fit.defects});
    total += fit.score;

    const int optional = static_cast<int>(Scansion::optionalCount(scan.syllables));
    const long long count = base.eMuet == EMuet::elided ? n - optional
                            : base.eMuet == EMuet::mixed ? roundedHalfAway(n - optional / 2.0)
                                                         : n;
    int lo = 6, hi = 10;
    if (rap) {
      lo = 10;
      hi = 16;
    } else if (tradition && tradition->lineSyllables.size() == 2 &&
               tradition->lineSyllables[1] >= tradition->lineSyllables[0]) {
      lo = tradition->lineSyllables[0];
      hi = tradition->lineSyllables[1];
    } else if (script == SongScript::han || script == SongScript::kana) {
      lo = 5;
      hi = 12;
    }
    const auto issue = [&](CheckIssue::Severity severity, std::string rule, std::string message) {
      report.issues.push_back({std::move(rule), severity, std::move(message), line.id});
    };
    const long long top = static_cast<long long>(hi) + 2;
    const long long bottom = static_cast<long long>(lo) - 2;
    if (count > top + tolerance)
      issue(CheckIssue::Severity::fail, "length",
            fmt::format("{} has {} syllables; more than {} won't fit one breath. Split or trim it.", label, count, top));
    else if (count < bottom - tolerance)
      issue(CheckIssue::Severity::fail, "length",
            fmt::format("{} has {} syllables; under {} leaves the melody empty. Fill it out.", label, count, bottom));
    else if (count < lo || count > hi)
      issue(CheckIssue::Severity::warn, "length",
            fmt::format("{} has {} syllables (aim for {}\u2013{}).", label, count, lo, hi));

    if (partner) {
      const int theirs = static_cast<int>(partner->syllables.size());
      const int allowance = section && section->kind() == "chorus" ? 1 : 2;
      if (std::abs(theirs - n) > allowance + tolerance)
        issue(CheckIssue::Severity::fail, "parallel",
              fmt::format("{} has {} syllables but its partner line has {}; keep them within \u00b1{} so one melody "
                          "fits both.",
                          label, n, theirs, allowance));
    }
  }
  report.fit = report.lines.empty()
                   ? 0
                   : static_cast<int>(roundedHalfAway(static_cast<double>(total) / static_cast<double>(report.lines.size())));
  return report;
}

}  // namespace LyricChecks

}  // namespace brevanto
