#include "voice/lyrics/LineFit.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "foundation/Formatting.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {
const auto kDefectFields = std::tuple{field("rule", &Defect::rule), field("message", &Defect::message)};
}  // namespace

Defect Defect::fromJson(const Json& j) { return decodeFields<Defect>(j, kDefectFields); }
Json Defect::toJson() const { return encodeFields(*this, kDefectFields); }

namespace LineFit {

namespace {

// A bars range up to this many bars is tried bar by bar; no song line spans more.
constexpr double kMostBars = 1000;

std::string plain(double v) { return fmt::format("{}", static_cast<long long>(std::round(v))); }

std::string amount(long long n) { return n == 1 ? std::string("1 syllable") : fmt::format("{} syllables", n); }

const std::string& wordOf(const Syllable& s) { return s.word ? *s.word : s.text; }

std::size_t trailingWeak(const std::vector<Syllable>& syllables) {
  std::size_t t = 0;
  for (auto it = syllables.rbegin(); it != syllables.rend(); ++it) {
    if (it->weight == 2) return t;
    ++t;
  }
  return syllables.size();
}

std::vector<std::vector<Syllable>> runs(const std::vector<Syllable>& syllables, std::size_t minimum, int most) {
  std::vector<std::vector<Syllable>> out;
  std::vector<Syllable> current;
  for (const auto& s : syllables) {
    if (s.weight <= most) {
      current.push_back(s);
      continue;
    }
    if (current.size() >= minimum) out.push_back(current);
    current.clear();
  }
  if (current.size() >= minimum) out.push_back(current);
  return out;
}

std::optional<int> pitchOf(const Syllable& s) {
  static const std::map<int, int> levels{{1, 3}, {2, 3}, {3, 2}, {4, 0}, {5, 1}, {6, 1}};
  if (!s.tone) return std::nullopt;
  const auto found = levels.find(*s.tone);
  if (found == levels.end()) return std::nullopt;
  return found->second;
}

}  // namespace

double Context::strictness() const {
  if (toneStrictness) return *toneStrictness;
  return model() == StressModel::tonalStrict ? 0.9 : 0.3;
}

std::vector<std::optional<int>> pitchSteps(const std::vector<Syllable>& syllables) {
  std::vector<std::optional<int>> steps;
  for (std::size_t i = 0; i + 1 < syllables.size(); ++i) {
    const auto a = pitchOf(syllables[i]);
    const auto b = pitchOf(syllables[i + 1]);
    if (!a || !b)
      steps.emplace_back();
    else
      steps.emplace_back(*b > *a ? 1 : *b < *a ? -1 : 0);
  }
  return steps;
}

double contourDifference(const std::vector<Syllable>& a, const std::vector<Syllable>& b) {
  const auto sa = pitchSteps(a);
  const auto sb = pitchSteps(b);
  std::size_t counted = 0, differing = 0;
  for (std::size_t k = 1; k <= std::min(sa.size(), sb.size()); ++k) {
    const auto& x = sa[sa.size() - k];
    const auto& y = sb[sb.size() - k];
    if (!x || !y) continue;
    ++counted;
    if (*x != *y) ++differing;
  }
  return counted == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(counted);
}

double toneDifference(const std::vector<Syllable>& a, const std::vector<Syllable>& b) {
  std::size_t counted = 0, differing = 0;
  for (std::size_t k = 1; k <= std::min(a.size(), b.size()); ++k) {
    const auto& x = a[a.size() - k].tone;
    const auto& y = b[b.size() - k].tone;
    if (!x || !y) continue;
    ++counted;
    if (*x != *y) ++differing;
  }
  return counted == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(counted);
}

std::vector<std::vector<Syllable>> weakRuns(const std::vector<Syllable>& syllables, std::size_t minimum) {
  return runs(syllables, minimum, 0);
}

std::vector<std::vector<Syllable>> lightRuns(const std::vector<Syllable>& syllables, std::size_t minimum) {
  return runs(syllables, minimum, 1);
}

std::string runWords(const std::vector<Syllable>& run) {
  std::string out;
  const std::string* previous = nullptr;
  for (const auto& s : run) {
    const std::string& w = wordOf(s);
    if (previous && *previous == w) continue;
    if (!out.empty()) out += ' ';
    out += w;
    previous = &w;
  }
  return out;
}

std::size_t editDistance(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

Result fit(const std::vector<Syllable>& syllables, bool stressKnown, const std::optional<ScannedLine>& partner,
           std::string_view label, const Context& context) {
  Result result;
  const std::string name(label);
  auto defect = [&result](std::string rule, std::string message) {
    result.defects.push_back({std::move(rule), std::move(message)});
  };
  if (syllables.empty()) {
    defect("density", name + " has no sung syllables.");
    return result;
  }

  const StressModel model = context.model();
  const bool tonal = isTonal(model);
  const bool counting = isSyllableCounting(model);
  // Mora-timed languages have no lexical stress: a kana or Hangul weight tells only
  // a mora's length, so strong beats, the downbeat and the line's end are not judged
  // by stress there (every Japanese line would be told to add stresses it can't have).
  const bool lexical = stressKnown && model != StressModel::moraTimed;
  const bool stressCounting = !tonal && model != StressModel::stressFixedFinal && lexical;

  const double n = static_cast<double>(syllables.size());
  double optionalCount = 0;
  double stressed = 0;
  for (const auto& s : syllables) {
    if (s.optional) ++optionalCount;
    if (s.weight == 2) ++stressed;
  }
  const double effective = context.eMuet == EMuet::sung     ? n
                           : context.eMuet == EMuet::elided ? n - optionalCount
                                                            : n - 0.5 * optionalCount;

  // A meter or pace outside what songs have (no beats in a bar, a syllable range
  // that does not rise above zero) is measured by the defaults instead.
  const double beatsPerCycle = std::max(1, context.meter.beatsPerCycle);
  RealRange perBeat = context.pace.syllablesPerBeatRange();
  if (!(perBeat.low > 0 && perBeat.high >= perBeat.low && std::isfinite(perBeat.high))) perBeat = {0.75, 2.0};
  const double lo = perBeat.low;
  const double hi = perBeat.high;

  const auto deviation = [&](double bars) {
    const double d = effective / (bars * beatsPerCycle);
    if (d < lo) return (lo - d) / lo;
    if (d > hi) return (d - hi) / hi;
    return 0.0;
  };
  const auto strongBeats = [&](double bars) { return static_cast<double>(context.meter.strongBeatCount(bars)); };

  // Without a valid bars range a line counts as the default two bars.
  double bars = defaultBarsPerLine;
  if (const auto range = context.pace.barsPerLineRange(); range && std::isfinite(range->high)) {
    const auto cost = [&](double b) {
      double c = 2 * deviation(b);
      if (stressCounting) {
        const double k = strongBeats(b);
        c += std::max(0.0, std::abs(stressed - k) - 1) / k;
      }
      return c;
    };
    std::vector<double> candidates{range->low, range->high};
    for (double b = std::ceil(range->low); b < std::min(range->high, kMostBars); ++b) candidates.push_back(b);
    bars = candidates.front();
    double best = cost(bars);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      const double c = cost(candidates[i]);
      if (c < best) {
        best = c;
        bars = candidates[i];
      }
    }
  }

  double total = 0;

  // Density.
  const double beats = beatsPerCycle * bars;
  const double density = effective / beats;
  const double dev = deviation(bars);
  total += 25 * std::max(0.0, 1 - 2 * dev);
  if (dev > 0.1) {
    std::string advice;
    if (density > hi)
      advice = "Cut about " + amount(static_cast<long long>(std::ceil(effective - hi * beats))) + ".";
    else
      advice =
          "Add about " + amount(static_cast<long long>(std::ceil(lo * beats - effective))) + " or hold fewer notes.";
    defect("density", name + " has " + plain(effective) + " syllables for " +
                          fmt::format("{}", static_cast<long long>(beats)) + " beats (" + formatNumber(density, 1) +
                          " a beat); this style wants " + formatNumber(lo) + "\u2013" + formatNumber(hi) + ". " +
                          advice);
  }

  const std::string noun = counting ? "long syllable" : "stressed syllable";
  const std::size_t last = syllables.size() - 1;

  if (tonal) {
    double tonePoints = 35;
    if (partner && partner->syllables.size() >= 2) {
      const bool strict = model == StressModel::tonalStrict;
      const double r =
          strict ? contourDifference(syllables, partner->syllables) : toneDifference(syllables, partner->syllables);
      tonePoints = 35 - 35 * context.strictness() * r;
      const std::string p = plain(r * 100);
      if (strict && r > 0.3)
        defect("tone", name + "'s pitch contour differs from its partner line in " + p +
                           "% of steps; one melody won't fit both. Pick words with the same tone shape.");
      else if (!strict && r > 0.6)
        defect("tone", name + "'s tones differ from its partner line in " + p +
                           "% of places; keep parallel lines tonally alike.");
    }
    for (std::size_t i = 1; i + 1 < syllables.size(); ++i) {
      if (syllables[i].tone == 0 && syllables[i - 1].tone == 0) {
        defect("tone", "Two neutral-tone particles in a row ('" + syllables[i].text + "'); they can't carry notes.");
        tonePoints -= 5;
        break;
      }
    }
    total += std::max(0.0, tonePoints);
  } else {
    // Stresses against the strong beats.
    if (stressCounting) {
      const double k = strongBeats(bars);
      const double d = std::abs(stressed - k);
      total += d < 2 ? 20 : 20 * std::max(0.0, 1 - (d - 1) / k);
      const std::string s = plain(stressed);
      if (stressed < k - 1)
        defect("stress", "Only " + s + " " + noun + (stressed == 1 ? "" : "s") + " for " + plain(k) +
                             " strong beats; the line will float. Add content words" +
                             (counting ? " with long vowels" : "") + ".");
      else if (stressed > k + 1)
        defect("stress", s + " " + noun + "s for " + plain(k) +
                             " strong beats; some will fall between beats. Cut a content word or lighten the line.");
    } else {
      total += 20;
    }

    // Runs of weak syllables.
    double runPoints = 15;
    if (model == StressModel::stressLexical && lexical) {
      for (const auto& run : weakRuns(syllables, 4)) {
        runPoints -= 8;
        defect("weak-run", "'" + runWords(run) + "' is " + fmt::format("{}", run.size()) +
                               " weak syllables in a row; they will be crammed. Put a stressed word among them.");
      }
    } else if (counting) {
      for (const auto& run : lightRuns(syllables, 5)) {
        runPoints -= 8;
        defect("weak-run", "'" + runWords(run) + "' is " + fmt::format("{}", run.size()) +
                               " light syllables in a row; nothing long lands on the strong beats. Use a word with "
                               "a long vowel.");
      }
    }
    total += std::max(0.0, runPoints);
  }

  // The downbeat.
  if (stressCounting) {
    std::size_t first = syllables.size();
    for (std::size_t i = 0; i < syllables.size(); ++i) {
      if (syllables[i].weight == 2) {
        first = i;
        break;
      }
    }
    if (first <= 2) {
      total += 10;
    } else {
      std::string opening;
      const std::string* previous = nullptr;
      for (std::size_t i = 0; i < std::min<std::size_t>(syllables.size(), 3); ++i) {
        if (previous && *previous == syllables[i].text) continue;
        if (!opening.empty()) opening += ' ';
        opening += syllables[i].text;
        previous = &syllables[i].text;
      }
      defect("downbeat", name + " opens on '" + opening + "' with no " + noun +
                             " in the first three syllables; the downbeat lands on a weak word. Start nearer a "
                             "strong word or move the weak words into a pickup.");
    }
  } else {
    total += 10;
  }

  // The line end.
  const Syllable& end = syllables[last];
  if (model == StressModel::tonalLoose) {
    if (end.tone == 0)
      defect("line-end", name + " ends on the neutral-tone '" + end.text +
                             "'; the held note will sound clipped. End on a full-tone word.");
    else
      total += 15;
  } else if (model == StressModel::tonalStrict) {
    total += 15;
  } else if (end.reduced && model != StressModel::stressLexical) {
    total += 5;
    defect("line-end", name + " ends on a short unstressed '" + wordOf(end) +
                           "'; the held note will sound clipped. End on a long vowel.");
  } else if (counting) {
    const bool long_ = end.weight == 2 || (syllables.size() >= 2 && syllables[last - 1].weight == 2);
    if (long_) {
      total += 15;
    } else {
      total += 8;
      defect("line-end", name + " ends on light syllables ('" + wordOf(end) +
                             "'); end on a long vowel or closed syllable for the held note.");
    }
  } else if (lexical) {
    const std::size_t t = trailingWeak(syllables);
    double endPoints = 5;
    if (t == 2)
      endPoints = 10;
    else if (t < 2 && stressed > 0)
      endPoints = 15;
    else
      defect("line-end", name + " ends with " + fmt::format("{}", t) + " weak syllables after its last stress ('" +
                             end.text + "'); end on a stressed word.");
    if (partner && partner->stressKnown && !partner->syllables.empty()) {
      const std::size_t tp = trailingWeak(partner->syllables);
      if ((t == 0) != (tp == 0)) {
        endPoints = std::max(0.0, endPoints - 5);
        const auto place = [](std::size_t v) { return v == 0 ? "on the stress" : "after the stress"; };
        defect("line-end", name + " ends " + place(t) + " but its partner line ends " + place(tp) +
                               "; the melody's last note won't fit both.");
      }
    }
    total += endPoints;
  } else {
    total += 15;
  }

  // Likeness to the partner line.
  if (tonal || !partner || partner->syllables.empty()) {
    total += 15;
  } else if (lexical && partner->stressKnown) {
    const auto strongOnly = [](const std::vector<Syllable>& line) {
      std::vector<int> out;
      for (const auto& s : line) out.push_back(s.weight == 2 ? 2 : 0);
      return out;
    };
    const double d = static_cast<double>(editDistance(strongOnly(syllables), strongOnly(partner->syllables)));
    if (d <= 2) {
      total += 15;
    } else {
      total += 15 * std::max(0.0, 1 - (d - 2) / std::max(n, static_cast<double>(partner->syllables.size())));
      defect("parallel", name + " has the stress shape " + Scansion::shape(syllables) + " but its partner line is " +
                             Scansion::shape(partner->syllables) +
                             "; the same melody won't fit both. Match its stresses.");
    }
  } else {
    const double g = std::abs(static_cast<double>(partner->syllables.size()) - n);
    total += g < 3 ? 15 : 15 * std::max(0.0, 1 - 0.25 * (g - 2));
  }

  result.score = static_cast<int>(std::clamp(std::round(total), 0.0, 100.0));
  return result;
}

}  // namespace LineFit

}  // namespace brevanto
