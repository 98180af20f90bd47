// Building a plan from a format and the answers, and what a plan says: its
// warnings, shot starts, devices, teaser, setups and script.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "director/DroneSlots.h"
#include "director/Shoot.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "model/composition/LookRules.h"

namespace brevanto {

namespace {

constexpr std::string_view kDot = " \u00B7 ";
constexpr double kShortestSeconds = 15;
constexpr double kLongestSeconds = 600;

// Hyphens turn into spaces first, so that each part of a role counts as a word when capitalised.
std::string roleWords(std::string_view role) {
  std::string spaced(role);
  std::ranges::replace(spaced, '-', ' ');
  return capitalizedWords(spaced);
}

// The wished aspect wins if the format lists it, or if it is one of the three common ones even
// when the format doesn't. Any other wish is dropped for the format's first aspect, or "16:9" when
// it lists none.
std::string chooseAspect(const Direction& format, const ShootAnswers& answers) {
  if (answers.aspect) {
    if (std::ranges::find(format.aspect, *answers.aspect) != format.aspect.end()) return *answers.aspect;
    if (*answers.aspect == "16:9" || *answers.aspect == "9:16" || *answers.aspect == "1:1") return *answers.aspect;
  }
  return format.aspect.empty() ? "16:9" : format.aspect.front();
}

// The shot keeps the whole spec besides the values copied out of it, because the queries below
// read camera, words, role and over from there. The beat is an index into the shoot's beats.
ShootShot plannedShot(const ShotSpec& spec, std::int64_t beat, const std::string& role) {
  ShootShot shot;
  shot.id = spec.id;
  shot.title = Shoot::shotTitle(spec, role);
  shot.source = spec.source;
  shot.beat = beat;
  shot.beatRole = role;
  shot.spec = spec;
  shot.seconds = spec.seconds;
  shot.note = spec.note;
  return shot;
}

}  // namespace

std::string Shoot::shotTitle(const ShotSpec& spec, std::string_view beatRole) {
  std::string kind;
  if (spec.source == "camera") {
    std::vector<std::string> parts;
    if (spec.size) parts.push_back(shotSizeAbbreviation(*spec.size));
    if (spec.camera) parts.push_back(*spec.camera);
    kind = joinedTexts(parts, " ");
  } else if (spec.source == "screen") {
    kind = "Screen";
  } else if (spec.source == "graphic") {
    kind = "Graphic";
  } else {
    kind = shotSourceLabel(spec.source);
  }
  return roleWords(beatRole) + std::string(kDot) + kind;
}

// Works on its own copy of the cue, so the format's cue stays unfilled for the next plan. Cues of
// other templates come back unchanged.
GraphicCue Shoot::fillGraphic(GraphicCue cue, const ShootAnswers& answers, std::string_view product,
                              const CreatorBrand* brand) {
  auto& vars = cue.vars;
  if (cue.templateName == "backed-lockup") {
    vars["name"] = std::string(product);
    vars["line"] = answers.oneLine;
    // Names and logos are gathered separately: a backer without a name still adds its logo, so the
    // two lists can differ in length and don't pair up by position.
    std::vector<std::string> names, logos;
    for (const auto& backer : answers.backers) {
      if (!backer.name.empty()) names.push_back(backer.name);
      if (backer.logo) logos.push_back(*backer.logo);
    }
    vars["backedBy"] = joinedTexts(names, kDot);
    if (answers.logo) vars["logo"] = *answers.logo;
    if (!logos.empty()) vars["backedLogos"] = joinedTexts(logos, "\n");
  } else if (cue.templateName == "end-card") {
    vars["title"] = std::string(product);
    vars["url"] = answers.url;
    if (answers.logo) vars["logo"] = *answers.logo;
    vars["handle"] = brand && brand->handle ? *brand->handle : std::string();
  } else if (cue.templateName == "lower-third") {
    // Without a name the product moves into the role line, and "name" keeps whatever the cue
    // already held.
    if (!answers.names.empty()) {
      vars["name"] = answers.names.front();
      vars["role"] = "Founder, " + std::string(product);
    } else {
      vars["role"] = std::string(product);
    }
  }
  return cue;
}

// Both refusals come before anything is built, so a caller gets a whole shoot or an exception. The
// format's beats are then scaled to the chosen length, and each one adds a beat and its shots in
// running order; slates are numbered last.
Shoot Shoot::plan(std::string_view formatID, const ShootAnswers& answers, const CreatorBrand* brand, std::string id) {
  const auto format = Direction::find(formatID);
  if (!format || !format->isDirectorFormat()) throw PlanError::notAFormat(std::string(formatID));
  const std::string product(trimWhitespace(answers.product));
  if (product.empty()) throw PlanError::noProduct();

  Shoot shoot;
  shoot.id = std::move(id);
  shoot.title = product + std::string(kDot) + format->title;
  shoot.formatID = format->id;
  shoot.answers = answers;
  // A length that is not a number (none can come from a file) takes the format's.
  const double wished =
      answers.seconds && std::isfinite(*answers.seconds) ? *answers.seconds : format->defaultDurationS;
  // The format's own length passes through the clamp too. A wish of 5 seconds becomes 15 and one
  // of 900 becomes 600.
  shoot.seconds = std::clamp(wished, kShortestSeconds, kLongestSeconds);
  shoot.aspect = chooseAspect(*format, answers);
  const bool vertical = shoot.aspect == "9:16";
  const std::int64_t cameras = ShootAnswers::cameraCount(answers.devices);
  const auto drones = DroneSlots::slots(format->id, answers.drone);

  const auto beats = format->scaledBeats(shoot.seconds);
  for (std::size_t b = 0; b < beats.size(); ++b) {
    const auto& slot = beats[b];
    const auto index = static_cast<std::int64_t>(b);
    // Drone shots that don't lie over another shot open the beat, ahead of its own shots.
    for (const auto& drone : drones)
      if (drone.beat == slot.role && !drone.over)
        shoot.shots.push_back(DroneSlots::shot(drone, index, slot.role, answers));

    // A slot without seconds of its own lasts as long as its words take: 75 words at 150 a minute
    // give 75 / 150 * 60 = 30 seconds.
    Beat beat;
    beat.role = slot.role;
    // A pace of 0 words a minute (a damaged direction) gives beats of no length
    // rather than endless ones.
    beat.seconds = slot.seconds.value_or(
        format->wpm > 0 ? static_cast<double>(slot.maxWords) / static_cast<double>(format->wpm) * 60 : 0.0);
    beat.maxWords = slot.maxWords;
    if (slot.graphic) beat.graphic = fillGraphic(*slot.graphic, answers, product, brand);
    shoot.beats.push_back(std::move(beat));

    for (const auto& template_ : slot.shots) {
      // A copy, so that the changes for tall pictures and for a single camera stay out of the
      // format's slot.
      ShotSpec spec = template_;
      if (vertical) {
        if (spec.tallSize) spec.size = spec.tallSize;
        if (spec.tallLayout) spec.layout = spec.tallLayout;
      }
      // With exactly one camera a B shot becomes a second take on A. The advice is added after the
      // format's own note, which is kept.
      if (spec.camera == "B" && cameras == 1) {
        spec.camera = "A";
        constexpr std::string_view kSecondTake = "One camera: do this as a second take, a size tighter.";
        spec.note = spec.note ? *spec.note + " " + std::string(kSecondTake) : std::string(kSecondTake);
      }
      shoot.shots.push_back(plannedShot(spec, index, slot.role));
      // Drone shots that lie over the beat go in just before its first shot, which was pushed last
      // and so sits at end() - 1. Two of them, X then Y, end up as X, Y, first shot. The test is
      // by id, so the ids within a slot have to differ.
      if (template_.id == slot.shots.front().id)
        for (const auto& drone : drones)
          if (drone.beat == slot.role && drone.over)
            shoot.shots.insert(shoot.shots.end() - 1, DroneSlots::shot(drone, index, slot.role, answers));
    }
  }

  // Runs after all insertions, since a slate is the shot's position in the whole list. Graphics
  // and generated shots get none but still use up a number: camera, graphic, camera gives slates 1
  // and 3.
  for (std::size_t i = 0; i < shoot.shots.size(); ++i) {
    const auto& source = shoot.shots[i].source;
    if (source == "camera" || source == "broll" || source == "drone" || source == "screen")
      shoot.shots[i].slate = static_cast<std::int64_t>(i) + 1;
  }
  shoot.created = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  shoot.updated = shoot.created;
  return shoot;
}

// ---- queries ---------------------------------------------------------------------------

std::int64_t spokenWordCount(std::string_view text) {
  // Compiled once; each thread matches with its own matcher. Square brackets go
  // first, round ones after, each over the whole text: a round aside that holds a
  // bracket's close is measured on what the first pass left.
  static const auto compiled = [](const char16_t* pattern) {
    // A pattern that fails to compile gives a null pointer, and the loop below skips that pass
    // instead of failing the count.
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, status));
  };
  static const std::unique_ptr<icu::RegexPattern> directions = compiled(u"\\[[^\\]]*\\]");
  static const std::unique_ptr<icu::RegexPattern> asides = compiled(u"\\([^)]*\\)");
  icu::UnicodeString input = toUnicode(text);
  for (const auto* pattern : {directions.get(), asides.get()}) {
    if (!pattern) continue;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) continue;
    // A space takes the place of each aside, so "one[beat]two" stays two words. If the replacement
    // fails, the text goes on as it was.
    const icu::UnicodeString spoken = matcher->replaceAll(icu::UnicodeString(u" "), status);
    if (U_SUCCESS(status)) input = spoken;
  }
  std::int64_t count = 0;
  bool inWord = false, counted = false;
  for (int32_t i = 0; i < input.length();) {
    // Steps by whole code points, so a character stored as two UTF-16 units is tested once and not
    // as two halves.
    const UChar32 c = input.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      inWord = true;
      counted = false;
    }
    if (!counted && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0)) {
      ++count;
      counted = true;
    }
  }
  return count;
}

// Works for a shoot whose format can't be found as well: only the camera warning needs the format,
// and the word budgets are then checked as usual.
std::vector<std::string> Shoot::planWarnings() const {
  std::vector<std::string> out;
  const auto format = Direction::find(formatID);

  // Only shots with a word budget above 0 are expected to speak. Lines of nothing but white space
  // count as missing.
  std::vector<std::string> silent;
  for (const auto& shot : shots)
    if (shot.spec && shot.spec->words && *shot.spec->words > 0 && trimWhitespace(shot.lines).empty())
      silent.push_back(shot.id);
  if (!silent.empty())
    out.push_back(fmt::format("{} shot{} no lines yet ({})", silent.size(), silent.size() == 1 ? " has" : "s have",
                              joinedTexts(silent, ", ")));

  // Budgets are skipped only when the format has director settings with a prompter other than
  // "lines".
  const bool budgeted = !format || !format->director || format->director->prompter == "lines";
  if (budgeted)
    for (const auto& shot : shots) {
      if (!shot.spec || !shot.spec->words) continue;
      const auto spoken = spokenWordCount(shot.lines);
      // Meeting the budget exactly is fine: with a budget of 12, a thirteenth word brings the
      // warning. Bracketed directions in the lines don't count.
      if (spoken > *shot.spec->words)
        out.push_back(fmt::format("{}: {} words, budget {}", shot.id, spoken, *shot.spec->words));
    }

  const auto endCard =
      std::ranges::find_if(beats, [](const Beat& b) { return b.graphic && b.graphic->templateName == "end-card"; });
  if (endCard != beats.end() && trimHorizontalWhitespace(answers.url).empty())
    out.emplace_back("No URL for the end card");

  if (format && format->director && ShootAnswers::cameraCount(answers.devices) < format->director->minCameras)
    out.push_back(fmt::format("{} wants {} cameras; with one, B shots are planned as second takes on A", format->title,
                              format->director->minCameras));
  return out;
}

std::map<std::string, double> Shoot::shotStarts() const {
  std::map<std::string, double> starts;
  double at = 0;
  for (const auto& shot : shots) {
    starts[shot.id] = at;
    // A shot lying over another doesn't move the clock, and neither does one without seconds. For
    // 5 seconds, then 3 over, then 4, the starts are 0, 5 and 5: the over shot starts together
    // with the one after it, which is why plan puts over drone shots ahead.
    if (shot.seconds && !(shot.spec && shot.spec->over == true)) at += *shot.seconds;
  }
  return starts;
}

// Picks a device for a camera letter out of those in the answers. The main camera is settled
// first, because A is that device, B must be another one, and W falls back to it.
std::optional<std::string> Shoot::device(std::optional<std::string_view> camera) const {
  const auto has = [&](std::string_view d) {
    return ShootAnswers::isCamera(d) && std::ranges::find(answers.devices, d) != answers.devices.end();
  };
  std::optional<std::string> main;
  for (const std::string_view d : {"continuity", "iphone-angle", "mac", "iphone"})
    if (has(d)) {
      main = std::string(d);
      break;
    }
  if (!camera) return std::nullopt;
  if (*camera == "A") return main;
  if (*camera == "B") {
    // The order differs from the main one, and the main device is passed over. With "mac" and
    // "iphone" the main is "mac", so B gets "iphone"; with "mac" alone B has none.
    for (const std::string_view d : {"mac", "iphone-angle", "continuity", "iphone"})
      if (has(d) && d != main) return std::string(d);
    return std::nullopt;
  }
  // Unlike B, this may give the same device as A when nothing else is there.
  if (*camera == "W") {
    if (has("iphone")) return "iphone";
    if (has("iphone-angle")) return "iphone-angle";
    return main;
  }
  // Answered without looking at the devices in the answers.
  if (*camera == "S") return "screen";
  return std::nullopt;
}

std::vector<Direction::TeaserShot> Shoot::teaserCut() const {
  if (!answers.teaser) return {};
  const auto format = Direction::find(formatID);
  if (!format) return {};
  std::vector<Direction::TeaserShot> out;
  // Keeps the format's order and drops entries whose shot is not in this shoot, so each id
  // returned can be looked up in shots.
  for (auto& entry : format->teaserCut())
    if (std::ranges::find(shots, entry.id, &ShootShot::id) != shots.end()) out.push_back(std::move(entry));
  return out;
}

// Each role appears once, however many shots use it. Graphics and generated shots are left out, as
// they need no place to be filmed.
std::vector<std::string> Shoot::setupRoles() const {
  const auto format = Direction::find(formatID);
  const std::vector<std::string> order =
      format && format->director ? format->director->locations : std::vector<std::string>{};
  std::vector<std::string> roles;
  for (const auto& shot : shots) {
    const bool filmed =
        shot.source == "camera" || shot.source == "broll" || shot.source == "drone" || shot.source == "screen";
    if (!filmed || !shot.spec || !shot.spec->locationRole) continue;
    if (std::ranges::find(roles, *shot.spec->locationRole) == roles.end()) roles.push_back(*shot.spec->locationRole);
  }
  const auto rank = [&](const std::string& role) {
    // A role the format doesn't list ranks at order.size(), behind all listed ones. Such roles
    // tie, and the stable sort keeps them as first met: with the order desk, couch, the roles
    // street, couch, desk become desk, couch, street.
    return static_cast<std::size_t>(std::ranges::find(order, role) - order.begin());
  };
  std::ranges::stable_sort(roles, [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  return roles;
}

// Shots that share both place and setup form one group, even when other shots stand between them
// in the running order. Inside a group they keep that order.
std::vector<Shoot::SetupGroup> Shoot::setupGroups() const {
  constexpr std::string_view kMadeHere = "made in Brevanto";
  const auto format = Direction::find(formatID);
  const std::vector<std::string> order =
      format && format->director ? format->director->locations : std::vector<std::string>{};
  std::vector<SetupGroup> groups;
  for (const auto& shot : shots) {
    std::string location, setup;
    const std::optional<std::string> role = shot.spec ? shot.spec->locationRole : std::nullopt;
    if (shot.source == "graphic" || shot.source == "generate") {
      location = kMadeHere;
      setup = shot.source == "graphic" ? "Graphics" : "Generated";
    } else if (shot.source == "screen") {
      location = role.value_or("desk");
      setup = "Screen recording";
    } else {
      location = role.value_or("anywhere");
      std::vector<std::string> parts;
      if (shot.spec) {
        if (shot.spec->camera) parts.push_back("Camera " + *shot.spec->camera);
        if (shot.spec->support) parts.push_back(*shot.spec->support);
        if (shot.spec->action) {
          std::string action = *shot.spec->action;
          std::ranges::replace(action, '-', ' ');
          parts.push_back(std::move(action));
        }
      }
      setup = joinedTexts(parts, kDot);
    }
    const auto group =
        std::ranges::find_if(groups, [&](const SetupGroup& g) { return g.location == location && g.setup == setup; });
    if (group != groups.end())
      group->shots.push_back(shot);
    else
      groups.push_back({location, setup, {shot}});
  }

  // Ranks: the format's places in its order, then the others as first reached, the
  // things made here last.
  // Where each place is first reached, taken before sorting: the sort moves groups.
  std::map<std::string, std::size_t> firstReached;
  // try_emplace keeps the first index when a place has several groups, so all of them share one
  // rank and end up side by side.
  for (std::size_t i = 0; i < groups.size(); ++i) firstReached.try_emplace(groups[i].location, i);
  const auto rank = [&](const std::string& location) -> std::size_t {
    if (const auto it = std::ranges::find(order, location); it != order.end())
      return static_cast<std::size_t>(it - order.begin());
    if (location == kMadeHere) return std::numeric_limits<std::size_t>::max();
    // Starts after the listed places: with two in the order, an unlisted place first reached at
    // group 3 ranks 2 + 3 = 5. The lookup finds every group's place, as the loop above entered
    // them all.
    return order.size() + firstReached.at(location);
  };
  // Has to be stable: groups of one place rank equal and keep the order in which their setups were
  // first reached.
  std::ranges::stable_sort(
      groups, [&](const SetupGroup& a, const SetupGroup& b) { return rank(a.location) < rank(b.location); });
  return groups;
}

// Writes the title, then one block for each shot that has lines. A list in only replaces the
// shoot's shots; an empty list is still a list and leaves just the title.
std::string Shoot::scriptText(const std::optional<std::vector<ShootShot>>& only) const {
  std::vector<std::string> blocks{"# " + title};
  for (const auto& shot : only ? *only : shots) {
    const std::string lines(trimWhitespace(shot.lines));
    if (lines.empty()) continue;
    std::string block = "## " + shot.id + std::string(kDot) + shot.title;
    std::vector<std::string> label;
    if (shot.spec) {
      if (shot.spec->size) label.push_back(shotSizeAbbreviation(*shot.spec->size));
      if (shot.spec->camera) label.push_back("camera " + *shot.spec->camera);
      if (shot.spec->eyeline) label.push_back(shotCodeLabel(*shot.spec->eyeline));
      if (shot.spec->movement) label.push_back(*shot.spec->movement);
    }
    const std::string labelText = joinedTexts(label, kDot);
    if (!labelText.empty() || shot.note) {
      std::vector<std::string> parts;
      if (!labelText.empty()) parts.push_back(labelText);
      if (shot.note && !shot.note->empty()) parts.push_back(*shot.note);
      // The note stands in square brackets, the form spokenWordCount leaves out, so a label and
      // note put there don't count as spoken words.
      block += "\n[note: " + joinedTexts(parts, ". ") + "]";
    }
    block += "\n" + lines;
    blocks.push_back(std::move(block));
  }
  return joinedTexts(blocks, "\n\n");
}

}  // namespace brevanto
