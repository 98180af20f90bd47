#include "voice/lyrics/LineFit.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "foundation/Formatting.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {
// One table serves both reading and writing, so the JSON names cannot drift apart between fromJson
// and toJson.
const auto kDefectFields = std::tuple{field("rule", &Defect::rule), field("message", &Defect::message)};
}  // namespace

Defect Defect::fromJson(const Json& j) { return decodeFields<Defect>(j, kDefectFields); }
Json Defect::toJson() const { return encodeFields(*this, kDefectFields); }

namespace LineFit {

namespace {

// A bars range up to this many bars is tried bar by bar; no song line spans more.
constexpr double kMostBars = 1000;

// Rounds halves away from zero, so a line counted as 7.5 syllables is reported as 8.
std::string plain(double v) { return fmt::format("{}", static_cast<long long>(std::round(v))); }

std::string amount(long long n) { return n == 1 ? std::string("1 syllable") : fmt::format("{} syllables", n); }

// The result refers into the syllable, which must outlive it.
const std::string& wordOf(const Syllable& s) { return s.word ? *s.word : s.text; }

// Weight 1 counts as weak here too: weights 2, 0, 1 give 2. A line without any stress gives its
// full length, so callers cannot tell from the number alone whether there was a stress.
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
  // The loop stores a run only when a heavier syllable ends it, so one that reaches the end of the
  // line is stored here.
  if (current.size() >= minimum) out.push_back(current);
  return out;
}

// Maps a tone to a height from 0 to 3. Tones 1 and 2 share a height, as do 5 and 6, so moving
// between them is a level step. A tone outside 1 to 6, the neutral 0 included, has no height.
std::optional<int> pitchOf(const Syllable& s) {
  static const std::map<int, int> levels{{1, 3}, {2, 3}, {3, 2}, {4, 0}, {5, 1}, {6, 1}};
  if (!s.tone) return std::nullopt;
  const auto found = levels.find(*s.tone);
  if (found == levels.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// An explicit setting wins over the model's default. The value scales how many of the 35 tone
// points a mismatch can cost.
double Context::strictness() const {
  if (toneStrictness) return *toneStrictness;
  return model() == StressModel::tonalStrict ? 0.9 : 0.3;
}

// Gives one step fewer than there are syllables: 1 up, -1 down, 0 level, or nothing if either side
// has no height. Tones 1, 4, 3 have heights 3, 0, 2 and so steps -1, 1.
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
  // Lines are matched from their ends, so extra syllables at the start of the longer one are
  // ignored. Unknown steps leave the count as well as the sum: steps 1, -1, 0 against -1, -1
  // compare two pairs, one differs, and the result is 0.5.
  for (std::size_t k = 1; k <= std::min(sa.size(), sb.size()); ++k) {
    const auto& x = sa[sa.size() - k];
    const auto& y = sb[sb.size() - k];
    if (!x || !y) continue;
    ++counted;
    if (*x != *y) ++differing;
  }
  return counted == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(counted);
}

// Also matched from the end, but on the tones themselves, so tones 1 and 2 differ here though
// contourDifference sees them at one height. Nothing to compare gives 0, which costs no points.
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

// Unlike weakRuns this lets weight 1 into a run, so only a syllable of weight 2 breaks it.
std::vector<std::vector<Syllable>> lightRuns(const std::vector<Syllable>& syllables, std::size_t minimum) {
  return runs(syllables, minimum, 1);
}

std::string runWords(const std::vector<Syllable>& run) {
  std::string out;
  const std::string* previous = nullptr;
  for (const auto& s : run) {
    const std::string& w = wordOf(s);
    // Syllables of one word carry the same text, so neighbours that match are written once. A word
    // sung twice in a row is folded in the same way.
    if (previous && *previous == w) continue;
    if (!out.empty()) out += ' ';
    out += w;
    previous = &w;
  }
  return out;
}

// Counts the fewest insertions, removals and replacements that turn a into b: 2, 0, 0, 2 against
// 2, 0, 2 gives 1.
std::size_t editDistance(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // A single row stands for the whole table: row[j] still holds the value from the previous
      // row and row[j - 1] already the current one. The old value must be saved before it is
      // overwritten, as it is the next column's diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

namespace {

// One line scored rule by rule: each step adds its points to `total` and tells what
// it found wrong in `result`'s defects.
class LineScoring {
 public:
  // The syllables, partner and context are kept by reference, so they must outlive the object; fit
  // builds and scores it in one expression.
  LineScoring(const std::vector<Syllable>& syllables, bool stressKnown, const std::optional<ScannedLine>& partner,
              std::string_view label, const Context& context)
      : syllables_(syllables), partner_(partner), context_(context), name_(label), model_(context.model()) {
    tonal_ = isTonal(model_);
    counting_ = isSyllableCounting(model_);
    // Mora-timed languages have no lexical stress: a kana or Hangul weight tells only
    // a mora's length, so strong beats, the downbeat and the line's end are not judged
    // by stress there (every Japanese line would be told to add stresses it can't have).
    lexical_ = stressKnown && model_ != StressModel::moraTimed;
    // Decides whether stresses are held against beats at all. When it is false, stresses and
    // downbeat give their full points and likeliestBars goes by density alone.
    stressCounting_ = !tonal_ && model_ != StressModel::stressFixedFinal && lexical_;
    n_ = static_cast<double>(syllables.size());
    double optionalCount = 0;
    for (const auto& s : syllables) {
      if (s.optional) ++optionalCount;
      if (s.weight == 2) ++stressed_;
    }
    // Optional syllables count fully, not at all, or by half: 8 syllables with 2 optional make 8,
    // 6 or 7.
    effective_ = context.eMuet == EMuet::sung     ? n_
                 : context.eMuet == EMuet::elided ? n_ - optionalCount
                                                  : n_ - 0.5 * optionalCount;
    // A meter or pace outside what songs have (no beats in a bar, a syllable range
    // that does not rise above zero) is measured by the defaults instead.
    beatsPerCycle_ = std::max(1, context.meter.beatsPerCycle);
    RealRange perBeat = context.pace.syllablesPerBeatRange();
    // Written as a negated test so that a NaN bound, for which comparisons are false, also falls
    // back to the default. Both bounds are divisors in deviation and must be above zero.
    if (!(perBeat.low > 0 && perBeat.high >= perBeat.low && std::isfinite(perBeat.high))) perBeat = {0.75, 2.0};
    lo_ = perBeat.low;
    hi_ = perBeat.high;
    noun_ = counting_ ? "long syllable" : "stressed syllable";
  }

  // The bars come first because density and stresses must judge the line by the same length. The
  // order of the calls is also the order of the defects. The result is moved out at the end, so
  // this can be called only once per object.
  Result score() {
    const double bars = likeliestBars();
    density(bars);
    if (tonal_) {
      tones();
    } else {
      stresses(bars);
      runsOfWeakSyllables();
    }
    downbeat();
    lineEnd();
    likenessToPartner();
    result_.score = static_cast<int>(std::clamp(std::round(total_), 0.0, 100.0));
    return std::move(result_);
  }

 private:
  void defect(std::string rule, std::string message) {
    result_.defects.push_back({std::move(rule), std::move(message)});
  }

  // Tells how far the syllables per beat lie outside the range, as a share of the bound they miss.
  // With a range of 0.75 to 2, 10 syllables on 4 beats make 2.5 a beat and a deviation of 0.25.
  double deviation(double bars) const {
    const double d = effective_ / (bars * beatsPerCycle_);
    if (d < lo_) return (lo_ - d) / lo_;
    if (d > hi_) return (d - hi_) / hi_;
    return 0.0;
  }

  double strongBeats(double bars) const { return static_cast<double>(context_.meter.strongBeatCount(bars)); }

  // The bars of the pace's range the line fits best; without a valid range a line
  // counts as the default two bars.
  double likeliestBars() const {
    double bars = defaultBarsPerLine;
    const auto range = context_.pace.barsPerLineRange();
    if (!range || !std::isfinite(range->high)) return bars;
    // Density weighs double, and a difference of one stress is free: 6 stresses for 4 strong beats
    // add (2 - 1) / 4 = 0.25.
    const auto cost = [&](double b) {
      double c = 2 * deviation(b);
      if (stressCounting_) {
        const double k = strongBeats(b);
        c += std::max(0.0, std::abs(stressed_ - k) - 1) / k;
      }
      return c;
    };
    // The ends are listed themselves because they need not be whole: 1.5 to 3.2 tries 1.5, 3.2, 2
    // and 3. The cap bounds the loop, though a higher upper end is still tried once.
    std::vector<double> candidates{range->low, range->high};
    for (double b = std::ceil(range->low); b < std::min(range->high, kMostBars); ++b) candidates.push_back(b);
    bars = candidates.front();
    double best = cost(bars);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      const double c = cost(candidates[i]);
      // Only a lower cost replaces the choice, so on a tie the low end wins first, then the high
      // end, then the shorter whole number.
      if (c < best) {
        best = c;
        bars = candidates[i];
      }
    }
    return bars;
  }

  void density(double bars) {
    const double beats = beatsPerCycle_ * bars;
    const double density = effective_ / beats;
    const double dev = deviation(bars);
    // The points run out at a deviation of 0.5; 0.25 leaves 12.5. Up to 0.1 the line loses points
    // without a defect being reported.
    total_ += 25 * std::max(0.0, 1 - 2 * dev);
    if (dev <= 0.1) return;
    std::string advice;
    // The amount is rounded up so that following the advice brings the line into range: 10
    // syllables on 4 beats with a limit of 2 need 2 cut, and 4.5 on 8 beats with a minimum of 0.75
    // need 1.5, told as 2.
    if (density > hi_)
      advice = "Cut about " + amount(static_cast<long long>(std::ceil(effective_ - hi_ * beats))) + ".";
    else
      advice =
          "Add about " + amount(static_cast<long long>(std::ceil(lo_ * beats - effective_))) + " or hold fewer notes.";
    defect("density", name_ + " has " + plain(effective_) + " syllables for " +
                          fmt::format("{}", static_cast<long long>(beats)) + " beats (" + formatNumber(density, 1) +
                          " a beat); this style wants " + formatNumber(lo_) + "\u2013" + formatNumber(hi_) + ". " +
                          advice);
  }

  void tones() {
    double tonePoints = 35;
    if (partner_ && partner_->syllables.size() >= 2) {
      const bool strict = model_ == StressModel::tonalStrict;
      // A strict model compares the rise and fall of the pitch, the looser one the tones place by
      // place. A difference of 0.5 at strictness 0.9 leaves 35 - 15.75 = 19.25 points. Differences
      // below the reporting thresholds still cost points.
      const double r =
          strict ? contourDifference(syllables_, partner_->syllables) : toneDifference(syllables_, partner_->syllables);
      tonePoints = 35 - 35 * context_.strictness() * r;
      const std::string p = plain(r * 100);
      if (strict && r > 0.3)
        defect("tone", name_ + "'s pitch contour differs from its partner line in " + p +
                           "% of steps; one melody won't fit both. Pick words with the same tone shape.");
      else if (!strict && r > 0.6)
        defect("tone", name_ + "'s tones differ from its partner line in " + p +
                           "% of places; keep parallel lines tonally alike.");
    }
    // The last syllable is left out of the pairs, as the line's end has its own rule. An unset
    // tone does not equal 0 and so never makes a pair. The first pair found ends the search, so
    // the 5 points are taken once at most.
    for (std::size_t i = 1; i + 1 < syllables_.size(); ++i) {
      if (syllables_[i].tone == 0 && syllables_[i - 1].tone == 0) {
        defect("tone", "Two neutral-tone particles in a row ('" + syllables_[i].text + "'); they can't carry notes.");
        tonePoints -= 5;
        break;
      }
    }
    total_ += std::max(0.0, tonePoints);
  }

  // Stresses against the strong beats.
  void stresses(double bars) {
    if (!stressCounting_) {
      total_ += 20;
      return;
    }
    const double k = strongBeats(bars);
    const double d = std::abs(stressed_ - k);
    // Being one off costs nothing. With 4 strong beats, 2 stresses leave 15 points and 1 stress
    // leaves 10.
    total_ += d < 2 ? 20 : 20 * std::max(0.0, 1 - (d - 1) / k);
    const std::string s = plain(stressed_);
    if (stressed_ < k - 1)
      defect("stress", "Only " + s + " " + noun_ + (stressed_ == 1 ? "" : "s") + " for " + plain(k) +
                           " strong beats; the line will float. Add content words" +
                           (counting_ ? " with long vowels" : "") + ".");
    else if (stressed_ > k + 1)
      defect("stress", s + " " + noun_ + "s for " + plain(k) +
                           " strong beats; some will fall between beats. Cut a content word or lighten the line.");
  }

  // Runs of weak syllables.
  void runsOfWeakSyllables() {
    // Each run costs 8, so one leaves 7 and two already leave none, but all of them are reported.
    // Lines that neither branch covers keep the full 15.
    double runPoints = 15;
    if (model_ == StressModel::stressLexical && lexical_) {
      for (const auto& run : weakRuns(syllables_, 4)) {
        runPoints -= 8;
        defect("weak-run", "'" + runWords(run) + "' is " + fmt::format("{}", run.size()) +
                               " weak syllables in a row; they will be crammed. Put a stressed word among them.");
      }
    } else if (counting_) {
      for (const auto& run : lightRuns(syllables_, 5)) {
        runPoints -= 8;
        defect("weak-run", "'" + runWords(run) + "' is " + fmt::format("{}", run.size()) +
                               " light syllables in a row; nothing long lands on the strong beats. Use a word with "
                               "a long vowel.");
      }
    }
    total_ += std::max(0.0, runPoints);
  }

  void downbeat() {
    if (!stressCounting_) {
      total_ += 10;
      return;
    }
    // The size stands for no stress found. A line of one or two syllables without stress therefore
    // still passes the test below, and the defect is only reached with at least three syllables to
    // quote.
    std::size_t first = syllables_.size();
    for (std::size_t i = 0; i < syllables_.size(); ++i) {
      if (syllables_[i].weight == 2) {
        first = i;
        break;
      }
    }
    if (first <= 2) {
      total_ += 10;
      return;
    }
    std::string opening;
    const std::string* previous = nullptr;
    for (std::size_t i = 0; i < std::min<std::size_t>(syllables_.size(), 3); ++i) {
      if (previous && *previous == syllables_[i].text) continue;
      if (!opening.empty()) opening += ' ';
      opening += syllables_[i].text;
      previous = &syllables_[i].text;
    }
    defect("downbeat", name_ + " opens on '" + opening + "' with no " + noun_ +
                           " in the first three syllables; the downbeat lands on a weak word. Start nearer a "
                           "strong word or move the weak words into a pickup.");
  }

  void lineEnd() {
    // Relies on fit having turned away empty lines; with none, the subtraction would wrap around.
    // The order of the branches matters: the tonal models are settled before weights are looked
    // at, and a reduced ending is caught before the length and stress rules.
    const std::size_t last = syllables_.size() - 1;
    const Syllable& end = syllables_[last];
    if (model_ == StressModel::tonalLoose) {
      if (end.tone == 0)
        defect("line-end", name_ + " ends on the neutral-tone '" + end.text +
                               "'; the held note will sound clipped. End on a full-tone word.");
      else
        total_ += 15;
    } else if (model_ == StressModel::tonalStrict) {
      total_ += 15;
    } else if (end.reduced && model_ != StressModel::stressLexical) {
      total_ += 5;
      defect("line-end", name_ + " ends on a short unstressed '" + wordOf(end) +
                             "'; the held note will sound clipped. End on a long vowel.");
    } else if (counting_) {
      // One light syllable after a long one is still accepted, so weights 2, 0 at the end earn 15
      // and 2, 0, 0 earn 8.
      const bool long_ = end.weight == 2 || (syllables_.size() >= 2 && syllables_[last - 1].weight == 2);
      if (long_) {
        total_ += 15;
      } else {
        total_ += 8;
        defect("line-end", name_ + " ends on light syllables ('" + wordOf(end) +
                               "'); end on a long vowel or closed syllable for the held note.");
      }
    } else if (lexical_) {
      total_ += stressedLineEnd(end);
    } else {
      total_ += 15;
    }
  }

  // The points of a line end where stress is known: on the stress, and alike with
  // its partner line's.
  double stressedLineEnd(const Syllable& end) {
    // One weak syllable after the stress is as good as none. The check on stressed_ is needed
    // because a lone unstressed syllable also gives t = 1 and would otherwise earn 15.
    const std::size_t t = trailingWeak(syllables_);
    double endPoints = 5;
    if (t == 2)
      endPoints = 10;
    else if (t < 2 && stressed_ > 0)
      endPoints = 15;
    else
      defect("line-end", name_ + " ends with " + fmt::format("{}", t) + " weak syllables after its last stress ('" +
                             end.text + "'); end on a stressed word.");
    if (partner_ && partner_->stressKnown && !partner_->syllables.empty()) {
      const std::size_t tp = trailingWeak(partner_->syllables);
      // Only whether each line ends right on its stress is compared, not how many weak syllables
      // follow: 1 against 3 agrees, 0 against 1 takes a 15 down to 10.
      if ((t == 0) != (tp == 0)) {
        endPoints = std::max(0.0, endPoints - 5);
        const auto place = [](std::size_t v) { return v == 0 ? "on the stress" : "after the stress"; };
        defect("line-end", name_ + " ends " + place(t) + " but its partner line ends " + place(tp) +
                               "; the melody's last note won't fit both.");
      }
    }
    return endPoints;
  }

  void likenessToPartner() {
    // Tonal lines get the full points here because tones has already compared them with the
    // partner.
    if (tonal_ || !partner_ || partner_->syllables.empty()) {
      total_ += 15;
    } else if (lexical_ && partner_->stressKnown) {
      // Weight 1 is flattened to 0, so a secondary stress against a weak syllable is no
      // difference.
      const auto strongOnly = [](const std::vector<Syllable>& line) {
        std::vector<int> out;
        for (const auto& s : line) out.push_back(s.weight == 2 ? 2 : 0);
        return out;
      };
      const double d = static_cast<double>(editDistance(strongOnly(syllables_), strongOnly(partner_->syllables)));
      if (d <= 2) {
        total_ += 15;
      } else {
        // Two edits are free and the rest are measured against the longer line: 4 edits with 10
        // syllables leave 15 * (1 - 2 / 10) = 12.
        total_ += 15 * std::max(0.0, 1 - (d - 2) / std::max(n_, static_cast<double>(partner_->syllables.size())));
        defect("parallel", name_ + " has the stress shape " + Scansion::shape(syllables_) +
                               " but its partner line is " + Scansion::shape(partner_->syllables) +
                               "; the same melody won't fit both. Match its stresses.");
      }
    } else {
      // Without known stress on both sides only the lengths can be compared. A gap of 2 is free, 4
      // leaves 7.5 and 6 leaves nothing; no defect is reported.
      const double g = std::abs(static_cast<double>(partner_->syllables.size()) - n_);
      total_ += g < 3 ? 15 : 15 * std::max(0.0, 1 - 0.25 * (g - 2));
    }
  }

  const std::vector<Syllable>& syllables_;
  const std::optional<ScannedLine>& partner_;
  const Context& context_;
  const std::string name_;
  const StressModel model_;
  bool tonal_ = false;
  bool counting_ = false;
  bool lexical_ = false;
  bool stressCounting_ = false;
  // The counts are kept as doubles because optional syllables can make halves and the rules divide
  // by and with them.
  double n_ = 0;
  double stressed_ = 0;
  double effective_ = 0;
  double beatsPerCycle_ = 1;
  double lo_ = 0;
  double hi_ = 0;
  std::string noun_;
  Result result_;
  double total_ = 0;
};

}  // namespace

Result fit(const std::vector<Syllable>& syllables, bool stressKnown, const std::optional<ScannedLine>& partner,
           std::string_view label, const Context& context) {
  // LineScoring reads the last syllable without checking, so an empty line has to end here, with a
  // defect of its own.
  if (syllables.empty()) {
    Result result;
    result.defects.push_back({"density", std::string(label) + " has no sung syllables."});
    return result;
  }
  return LineScoring(syllables, stressKnown, partner, label, context).score();
}

}  // namespace LineFit

}  // namespace brevanto
