/*
 * Learns an editing style from measured example videos and keeps it up to date from reviews.
 * describe condenses the examples into a Profile with readable findings and tool Settings;
 * skillText writes that profile out as a skill, using steps and stepLine for the tool calls.
 * revise then applies reviews not yet handled to the same settings and records what changed, so
 * the skill text has to be made again afterwards to show it. The JSON conversions store and
 * restore the profile and its parts.
 */
#include "model/recipes/StyleTeacher.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace {

constexpr std::size_t kLongestID = 40;
constexpr std::size_t kShownReviews = 30;
constexpr std::size_t kShownChanges = 10;
constexpr std::size_t kShownCommentCharacters = 300;

// A review's words as data inside the skill: one quoted line, escaped as a JSON
// string, so that a comment can never open a heading or a step of its own for
// whoever reads the skill; long ones are cut short.
std::string quotedComment(const std::string& comment) {
  std::string shown(firstCharacters(comment, kShownCommentCharacters));
  // Both sizes are in bytes, so they differ exactly when something was cut off.
  if (shown.size() < comment.size()) shown += "\u2026";
  // The replace handler matters: by default dump throws on malformed UTF-8, and one bad comment
  // would stop the whole skill from being written. Letters outside ASCII stay readable because
  // escaping them is off.
  return Json(shown).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One table serves both fromJson and toJson, so the two cannot drift apart. The names are the
// stored form: renaming one means that values saved under the old name are no longer found.
const auto kStatsFields = std::tuple{
    field("name", &ReferenceAnalyzer::Stats::name),
    field("seconds", &ReferenceAnalyzer::Stats::seconds),
    field("width", &ReferenceAnalyzer::Stats::width),
    field("height", &ReferenceAnalyzer::Stats::height),
    field("cuts", &ReferenceAnalyzer::Stats::cuts),
    field("faceShare", &ReferenceAnalyzer::Stats::faceShare),
    field("faceHeight", &ReferenceAnalyzer::Stats::faceHeight),
    field("faceCenterY", &ReferenceAnalyzer::Stats::faceCenterY),
    field("captionShare", &ReferenceAnalyzer::Stats::captionShare),
    field("captionWords", &ReferenceAnalyzer::Stats::captionWords),
    field("captionCenterY", &ReferenceAnalyzer::Stats::captionCenterY),
    field("words", &ReferenceAnalyzer::Stats::words),
    field("speechSeconds", &ReferenceAnalyzer::Stats::speechSeconds),
    field("hookWords", &ReferenceAnalyzer::Stats::hookWords),
    field("analyzedSeconds", &ReferenceAnalyzer::Stats::analyzedSeconds),
};

const auto kSettingsFields = std::tuple{
    field("minPauseMs", &StyleTeacher::Settings::minPauseMs),
    field("punchInsPerMinute", &StyleTeacher::Settings::punchInsPerMinute),
    field("captions", &StyleTeacher::Settings::captions),
    field("captionLook", &StyleTeacher::Settings::captionLook),
    field("captionWords", &StyleTeacher::Settings::captionWords),
    field("captionPosition", &StyleTeacher::Settings::captionPosition),
    field("captionSize", &StyleTeacher::Settings::captionSize),
    field("audioLeadMs", &StyleTeacher::Settings::audioLeadMs),
};

const auto kFeedbackFields = std::tuple{
    field("project", &StyleTeacher::Feedback::project),
    field("rating", &StyleTeacher::Feedback::rating),
    field("comment", &StyleTeacher::Feedback::comment),
    field("date", &StyleTeacher::Feedback::date, InternetDateCodec{}),
    field("revision", &StyleTeacher::Feedback::revision),
};

double nearest(double x) { return std::round(x); }

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(between) : "") + parts[i];
  return out;
}

std::string plural(std::int64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// One phrase group of a revision.
struct Group {
  // Matched as plain pieces of a lowercased comment, so they must be lower case here; "too many
  // zoom" also catches "too many zooms".
  std::vector<std::string_view> phrases;
  void (*apply)(StyleTeacher::Settings&);
};

// revise walks the table in order and lets every matching group act, so one comment can change
// several settings. The limits sit in the groups themselves: punch-ins stay within 0 to 8, caption
// size within 0.6 to 1.6, and words within the 1 to 6 that describe uses too.
const std::vector<Group>& groups() {
  using S = StyleTeacher::Settings;
  static const std::vector<Group> table{
      {{"too fast", "too many cuts", "choppy", "jumpy", "too much cutting", "frantic"},
       [](S& s) {
         s.minPauseMs += 150;
         s.punchInsPerMinute = std::max(0.0, s.punchInsPerMinute - 1);
       }},
      {{"too slow", "boring", "drags", "dragging", "dead air", "long pauses", "tighter"},
       [](S& s) {
         // A pause of 300 ms goes to 250, not 200; further complaints then leave it there.
         s.minPauseMs = std::max(250.0, s.minPauseMs - 100);
         s.punchInsPerMinute = std::min(8.0, s.punchInsPerMinute + 1);
       }},
      {{"fewer zoom", "less zoom", "too many zoom", "too much zoom", "fewer punch", "less punch", "too many punch"},
       [](S& s) { s.punchInsPerMinute = std::max(0.0, s.punchInsPerMinute - 1); }},
      {{"more zoom", "more punch"}, [](S& s) { s.punchInsPerMinute = std::min(8.0, s.punchInsPerMinute + 1); }},
      {{"captions too big", "caption too big", "smaller caption", "captions are big", "text too big"},
       [](S& s) { s.captionSize = std::max(0.6, s.captionSize - 0.15); }},
      {{"captions too small", "caption too small", "bigger caption", "larger caption", "text too small"},
       [](S& s) { s.captionSize = std::min(1.6, s.captionSize + 0.15); }},
      {{"no captions", "without captions", "remove captions", "drop the captions"}, [](S& s) { s.captions = false; }},
      {{"add captions", "needs captions", "want captions"}, [](S& s) { s.captions = true; }},
      {{"fewer words", "less words", "one word", "too many words"},
       [](S& s) { s.captionWords = std::max<std::int64_t>(1, s.captionWords - 1); }},
      {{"more words"}, [](S& s) { s.captionWords = std::min<std::int64_t>(6, s.captionWords + 1); }},
      {{"captions at the top", "captions on top", "move captions up"}, [](S& s) { s.captionPosition = "top"; }},
      {{"captions at the bottom", "move captions down"}, [](S& s) { s.captionPosition = "bottom"; }},
      {{"captions in the middle", "captions in the centre", "captions in the center"},
       [](S& s) { s.captionPosition = "middle"; }},
  };
  return table;
}
// Position of the "no captions" entry in groups(), counted from 0. It must follow any reordering
// of the table, and the "add captions" entry must stay directly after it, because revise skips the
// next one.
constexpr std::size_t kNoCaptionsGroup = 6;

std::string valueText(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  // Tested before the float case so that whole numbers are written without a decimal point.
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) {
    std::string text = fmt::format("{}", value.get<double>());
    // Keeps a float recognisable as one: 4 becomes "4.0". The letters searched for leave
    // exponents, "nan" and "inf" as they are.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
  }
  return value.dump();
}

}  // namespace

ReferenceAnalyzer::Stats ReferenceAnalyzer::Stats::fromJson(const Json& j) {
  return decodeFields<Stats>(j, kStatsFields);
}
Json ReferenceAnalyzer::Stats::toJson() const { return encodeFields(*this, kStatsFields); }

// For an even count this takes the higher of the two middle values: 1, 2, 3, 4 give 3, where
// StyleTeacher::median gives 2.5. The vector is taken by value, so sorting does not disturb the
// caller's order.
double ReferenceAnalyzer::upperMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

StyleTeacher::Settings StyleTeacher::Settings::fromJson(const Json& j) {
  return decodeFields<Settings>(j, kSettingsFields);
}
Json StyleTeacher::Settings::toJson() const { return encodeFields(*this, kSettingsFields); }

StyleTeacher::Feedback StyleTeacher::Feedback::fromJson(const Json& j) {
  return decodeFields<Feedback>(j, kFeedbackFields);
}
Json StyleTeacher::Feedback::toJson() const { return encodeFields(*this, kFeedbackFields); }

StyleTeacher::Profile StyleTeacher::Profile::fromJson(const Json& j) {
  // toJson below is written by hand and does not use this table, so a new Profile field has to be
  // added in both places or it is lost on a round trip.
  static const auto fields = std::tuple{
      field("name", &Profile::name),         field("examples", &Profile::examples),
      field("measured", &Profile::measured), field("notes", &Profile::notes),
      field("settings", &Profile::settings), field("feedback", &Profile::feedback),
      field("revision", &Profile::revision), field("changes", &Profile::changes),
  };
  return decodeFields<Profile>(j, fields);
}

Json StyleTeacher::Profile::toJson() const {
  Json feedbackList = Json::array();
  for (const auto& f : feedback) feedbackList.push_back(f.toJson());
  Json out{{"name", name},
           {"examples", examples},
           {"measured", measured},
           {"settings", settings.toJson()},
           {"feedback", feedbackList},
           {"revision", revision},
           {"changes", changes}};
  // The key is left out when there are no notes, instead of being stored as null.
  if (notes) out["notes"] = *notes;
  return out;
}

double StyleTeacher::median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const std::size_t n = values.size();
  // An even count averages the middle pair. The empty case has returned already, so n / 2 - 1
  // cannot wrap below zero.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

StyleTeacher::Profile StyleTeacher::describe(const std::string& name,
                                             const std::vector<ReferenceAnalyzer::Stats>& examples,
                                             const std::optional<std::string>& notes) {
  // One entry per example, except pace, which takes only those with more than 5 s of speech and
  // may stay empty.
  std::vector<double> cuts, faces, faceHeights, captions, captionWords, captionYs, pace;
  for (const auto& e : examples) {
    const double seconds = e.analyzedSeconds.value_or(e.seconds);
    // Time counts as at least one second, so an example of zero length cannot divide by zero.
    cuts.push_back(double(e.cuts.size()) / std::max(1.0 / 60, seconds / 60));
    if (e.speechSeconds > 5) pace.push_back(double(e.words) / (e.speechSeconds / 60));
    faces.push_back(e.faceShare);
    faceHeights.push_back(e.faceHeight);
    captions.push_back(e.captionShare);
    captionWords.push_back(e.captionWords);
    captionYs.push_back(e.captionCenterY);
  }
  // Medians keep one unusual example from pulling the style its way. With no examples all of them
  // are 0, which leads to a 700 ms pause, no punch-ins and captions off.
  const double C = median(cuts), F = median(faces), H = median(faceHeights), S = median(captions),
               W = median(captionWords), Y = median(captionYs), P = median(pace);
  const auto n = static_cast<std::int64_t>(nearest(W));
  // k is held to what the settings allow, while n keeps the measured value for the choice of look:
  // a median of 8 words gives k = 6 and "classic".
  const std::int64_t k = std::clamp<std::int64_t>(n, 1, 6);
  // The vertical position grows downwards, so a large value means bottom.
  const std::string place = Y > 0.66 ? "bottom" : Y > 0.4 ? "middle" : "top";

  Profile p;
  p.name = name;
  for (const auto& e : examples) p.examples.push_back(e.name);
  // The 0.1 floor only protects the division: without any cuts the line reads "a cut every 600.0 s
  // (0 a minute)".
  p.measured.push_back(fmt::format("a cut every {:.1f} s ({:.0f} a minute)", 60 / std::max(0.1, C), C));
  p.measured.push_back(F > 0.6 && H > 0.25 ? "talking to camera, face large"
                       : F < 0.2           ? "mostly screen or footage"
                                           : "camera and screen mixed");
  p.measured.push_back(S > 0.35
                           ? "captions " + std::to_string(k) + " word" + (n >= 2 ? "s" : "") + " at a time, " + place
                           : "few or no burned-in captions");
  // Zero means that no example had enough speech to measure, so the line is left out.
  if (P > 0) p.measured.push_back(fmt::format("{:.0f} words a minute", nearest(P)));
  if (notes) {
    // Notes of nothing but white space stay unset, and skillText then writes no heading for them.
    const std::string trimmed(trimWhitespace(*notes));
    if (!trimmed.empty()) p.notes = trimmed;
  }
  Settings& s = p.settings;
  // Faster cutting means shorter pauses are removed. For 12 cuts a minute the pause is 500 ms and
  // the audio lead 300; punch-ins are 12 / 3 = 4 if the face fills over half the time, else 12 / 6
  // = 2.
  s.minPauseMs = C >= 15 ? 350 : C >= 6 ? 500 : 700;
  s.punchInsPerMinute = F > 0.5 ? std::min(8.0, nearest(C / 3)) : std::min(3.0, nearest(C / 6));
  s.captions = S > 0.35;
  s.captionLook = n >= 3 ? "classic" : "bold";
  s.captionWords = k;
  s.captionPosition = place;
  s.captionSize = 1.0;
  s.audioLeadMs = C >= 15 ? 200 : 300;
  return p;
}

std::string StyleTeacher::profileID(std::string_view name) {
  // Only the skill-name alphabet: a name of other letters (Café) must still give a
  // folder the skill library reads back.
  const std::string lower = lowercased(name);
  std::vector<std::string> pieces{""};
  for (const char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      pieces.back().push_back(c);
    else if (!pieces.back().empty())
      pieces.emplace_back();
  }
  if (pieces.back().empty()) pieces.pop_back();
  return "style-" + std::string(firstCharacters(joined(pieces, "-"), kLongestID));
}

std::string StyleTeacher::skillDescription(const Profile& profile) {
  // The smaller of 2 and the size keeps the range valid for a profile with one example or none.
  std::vector<std::string> firstTwo(profile.examples.begin(),
                                    profile.examples.begin() + std::min<std::ptrdiff_t>(2, profile.examples.size()));
  return "Edit in the style \"" + profile.name + "\", learned from " +
         plural(static_cast<std::int64_t>(profile.examples.size()), "example video") + ": " + joined(firstTwo, ", ") +
         ". Use when asked to edit like " + profile.name + ".";
}

std::string StyleTeacher::skillText(const Profile& profile) {
  std::vector<std::string> lines{
      "# " + profile.name,       "", "Learned from: " + joined(profile.examples, ", ") + ".", "",
      "## What the examples do", ""};
  for (const auto& m : profile.measured) lines.push_back("- " + m);
  if (profile.notes) {
    lines.insert(lines.end(), {"", "## The person's notes", "", *profile.notes});
  }
  lines.insert(lines.end(), {"", "## How to apply it", "",
                             "Run these tools in order (try_style does this on recent takes and saves each as the "
                             "version \"" +
                                 std::string(versionPrefix) + profile.name + "\"):",
                             ""});
  for (const auto& step : steps(profile.settings)) lines.push_back(stepLine(step));
  // Points into profile.feedback, which does not change while the text is built. Reviews with only
  // a rating are left out before the limit is applied, so they do not use up its places.
  std::vector<const Feedback*> commented;
  for (const auto& f : profile.feedback)
    if (!trimHorizontalWhitespace(f.comment).empty()) commented.push_back(&f);
  if (!commented.empty()) {
    lines.insert(lines.end(), {"", "## From the person's reviews (follow these over the numbers above)", ""});
    // Shows the latest entries in stored order: 35 comments start at index 5. The size is compared
    // first because subtracting from a smaller unsigned number would wrap around.
    for (std::size_t i = commented.size() > kShownReviews ? commented.size() - kShownReviews : 0; i < commented.size();
         ++i)
      lines.push_back("- " + std::to_string(commented[i]->rating) + "/5: " + quotedComment(commented[i]->comment));
  }
  if (!profile.changes.empty()) {
    lines.insert(lines.end(), {"", "## Revisions", ""});
    const auto& c = profile.changes;
    for (std::size_t i = c.size() > kShownChanges ? c.size() - kShownChanges : 0; i < c.size(); ++i)
      lines.push_back("- " + c[i]);
  }
  return joined(lines, "\n") + "\n";
}

// The order of the result is the order in which the tools are to be run. clean_up and set_captions
// are always there; a lead or punch-in rate of 0 leaves its step out.
std::vector<StyleTeacher::Step> StyleTeacher::steps(const Settings& s) {
  std::vector<Step> out;
  out.push_back({"clean_up", Json{{"min_pause_ms", s.minPauseMs}}});
  if (s.audioLeadMs > 0) out.push_back({"set_audio_lead", Json{{"all", true}, {"lead_ms", s.audioLeadMs}}});
  if (s.punchInsPerMinute > 0) out.push_back({"punch_ins", Json{{"per_minute", s.punchInsPerMinute}}});
  if (s.captions)
    out.push_back({"set_captions", Json{{"on", true},
                                        {"look", s.captionLook},
                                        {"words", s.captionWords},
                                        {"position", s.captionPosition},
                                        {"size", s.captionSize}}});
  else
    out.push_back({"set_captions", Json{{"on", false}}});
  return out;
}

std::string StyleTeacher::stepLine(const Step& step) {
  std::vector<std::string> parts;
  for (const auto& [key, value] : step.second.items()) parts.push_back(key + ": " + valueText(value));
  return "- `" + step.first + "` " + joined(parts, ", ");
}

bool StyleTeacher::mentionsAny(const std::vector<std::string_view>& phrases, std::string_view text) {
  return std::ranges::any_of(phrases, [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// Gives positions instead of copies because revise writes the revision number back into those
// entries.
std::vector<std::size_t> StyleTeacher::pendingFeedback(const Profile& profile) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < profile.feedback.size(); ++i)
    if (!profile.feedback[i].revision) out.push_back(i);
  return out;
}

// Compares only the settings that the phrase groups can change; captionLook and audioLeadMs are
// not among them. A new group touching either needs a line here, or its revision would be logged
// as "no setting changed".
std::vector<std::string> StyleTeacher::settingChanges(const Settings& before, const Settings& after) {
  // Drops the fraction, so 3.5 is shown as 3.
  auto whole = [](double v) { return std::to_string(static_cast<std::int64_t>(std::trunc(v))); };
  std::vector<std::string> out;
  if (after.minPauseMs != before.minPauseMs)
    out.push_back("pauses over " + whole(after.minPauseMs) + " ms cut (was " + whole(before.minPauseMs) + ")");
  if (after.punchInsPerMinute != before.punchInsPerMinute) {
    // The plural goes by the text shown, so 1.5 reads "1 punch-in".
    const std::string now = whole(after.punchInsPerMinute);
    out.push_back(now + " punch-in" + (now == "1" ? "" : "s") + " a minute (was " + whole(before.punchInsPerMinute) +
                  ")");
  }
  if (after.captions != before.captions) out.push_back(after.captions ? "captions on" : "captions off");
  if (after.captionWords != before.captionWords)
    out.push_back(std::to_string(after.captionWords) + " caption words at a time (was " +
                  std::to_string(before.captionWords) + ")");
  if (after.captionSize != before.captionSize)
    out.push_back(fmt::format("caption size {:.2f} (was {:.2f})", after.captionSize, before.captionSize));
  if (after.captionPosition != before.captionPosition)
    out.push_back("captions " + after.captionPosition + " (was " + before.captionPosition + ")");
  return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> StyleTeacher::revise(Profile& profile) {
  const auto pending = pendingFeedback(profile);
  // Returns before the revision number moves, so calling again without new reviews changes
  // nothing.
  if (pending.empty()) return {};
  const std::int64_t n = profile.revision + 1;
  profile.revision = n;
  const Settings before = profile.settings;
  // Adjustments build up from one review to the next: two that say "too fast" take the pause from
  // 500 to 800 ms. before stays untouched for the comparison at the end.
  Settings running = before;
  std::vector<std::string> judgment;
  double sum = 0;
  for (const std::size_t i : pending) {
    Feedback& f = profile.feedback[i];
    // Marks the review as handled, so the next call passes over it and its effect is not applied
    // twice.
    f.revision = n;
    sum += double(f.rating);
    const std::string lower = lowercased(f.comment);
    bool fired = false;
    for (std::size_t g = 0; g < groups().size(); ++g) {
      // A group acts once per comment, however many of its phrases appear in it.
      if (!mentionsAny(groups()[g].phrases, lower)) continue;
      groups()[g].apply(running);
      fired = true;
      // Together with the loop's own step this jumps over the "add captions" group. Otherwise "no
      // captions, nobody needs captions" would switch them off and straight back on.
      if (g == kNoCaptionsGroup) ++g;  // captions off wins over asking for them
    }
    // Comments that matched no group are returned in their original wording, for someone to judge.
    // A blank one is dropped here, though its rating still counts in the average.
    if (!fired && !trimHorizontalWhitespace(lower).empty()) judgment.push_back(f.comment);
  }
  profile.settings = running;
  // Lists the net result only: "too fast" followed by "too slow" takes the pause from 500 to 650
  // to 550, and one line reports 550 (was 500).
  auto changes = settingChanges(before, running);
  const auto count = static_cast<std::int64_t>(pending.size());
  profile.changes.push_back(fmt::format("Revision {} ({}, average {:.1f}/5): {}", n, plural(count, "review"),
                                        sum / double(count),
                                        changes.empty() ? std::string("no setting changed") : joined(changes, "; ")));
  // changes is moved out only now, after the log entry above has used it.
  return {std::move(changes), std::move(judgment)};
}

}  // namespace brevanto
