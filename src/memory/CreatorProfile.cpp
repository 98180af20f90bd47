/*
 * Turns the survey's answers into card texts, a summary line and working defaults, and stores them
 * as JSON. The card titles serve twice: they label the survey and, through joinedTitles and
 * summary, become part of the text given to the assistant, so rewording one can change both. The
 * defaults are computed from the answers on each call and are not stored in the profile. Sets keep
 * answers in the order their enumerations declare them, which fixes the order in both the summary
 * and the saved lists.
 */
#include "memory/CreatorProfile.h"

#include <tuple>
#include <vector>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// Used for both reading and writing, so the two directions cannot disagree on a key.
const auto kCleanupFields = std::tuple{
    field("fillers", &CreatorCleanup::fillers),
    field("pauses", &CreatorCleanup::pauses),
    field("minPauseMs", &CreatorCleanup::minPauseMs),
    field("earlierTakes", &CreatorCleanup::earlierTakes),
};

// Reads a list first and then builds the set, which sorts the values and merges repeats, so the
// order in the file does not matter.
template <class E>
std::set<E> readSet(const Json& j, std::string_view key) {
  const auto list = readRequired<std::vector<E>>(j, key);
  return {list.begin(), list.end()};
}

// An empty set is written as an empty list, not left out, because readSet requires the key. Cases
// are stored by name, so reordering an enumeration changes the order of the list but not its
// meaning.
template <class E>
Json setJson(const std::set<E>& values) {
  Json out = Json::array();
  for (const E value : values) out.push_back(std::string(toText(value)));  // std::set keeps case order
  return out;
}

// The type of the value selects the card overload. Destinations are joined without lowercasing,
// which keeps names such as "YouTube" intact.
template <class E>
std::string joinedTitles(const std::set<E>& values, bool lowerCase) {
  std::string out;
  for (const E value : values) {
    const std::string title(CreatorProfile::card(value).title);
    out += (out.empty() ? "" : ", ") + (lowerCase ? lowercased(title) : title);
  }
  return out;
}

}  // namespace

CreatorCleanup CreatorCleanup::fromJson(const Json& j) { return decodeFields<CreatorCleanup>(j, kCleanupFields); }
Json CreatorCleanup::toJson() const { return encodeFields(*this, kCleanupFields); }

// The views point at string literals, so a Card stays valid for as long as the program runs. The
// empty card after the switch is reached only by a value outside the enumeration. The other
// overloads work the same way.
CreatorProfile::Card CreatorProfile::card(Making m) {
  switch (m) {
    case Making::tutorials: return {"Tutorials", std::nullopt, "graduationcap"};
    case Making::demos: return {"Product demos", std::nullopt, "sparkles.rectangle.stack"};
    case Making::social: return {"Social clips", std::nullopt, "bolt.heart"};
    case Making::lessons: return {"Courses", std::nullopt, "books.vertical"};
    case Making::updates: return {"Team updates", std::nullopt, "bubble.left.and.text.bubble.right"};
    case Making::sales: return {"Sales and pitches", std::nullopt, "chart.line.uptrend.xyaxis"};
  }
  return {};
}

CreatorProfile::Card CreatorProfile::card(Destination d) {
  switch (d) {
    case Destination::youtube: return {"YouTube", std::nullopt, "play.rectangle"};
    case Destination::shorts: return {"Shorts and Reels", std::nullopt, "iphone"};
    case Destination::linkedin: return {"LinkedIn, X", std::nullopt, "person.2"};
    case Destination::team: return {"Slack, email, docs", std::nullopt, "paperplane"};
    case Destination::course: return {"Course platform", std::nullopt, "studentdesk"};
  }
  return {};
}

CreatorProfile::Card CreatorProfile::card(Appearance a) {
  switch (a) {
    case Appearance::cameraAndScreen: return {"Me and my screen", "A camera bubble next to what you show", "pip"};
    case Appearance::screenOnly: return {"Just my screen", "Your voice over the screen, no camera", "display"};
    case Appearance::cameraOnly:
      return {"Just me, on camera", "Talking to the camera, full frame", "person.crop.square"};
  }
  return {};
}

CreatorProfile::Card CreatorProfile::card(Delivery d) {
  switch (d) {
    case Delivery::script: return {"I read a script", "The prompter scrolls as you speak", "text.alignleft"};
    case Delivery::outline: return {"I follow a few notes", "Bullet points in a small pill", "list.bullet"};
    case Delivery::freestyle: return {"I just talk", "No prompter, you can open it any time", "waveform"};
  }
  return {};
}

CreatorProfile::Card CreatorProfile::card(Polish p) {
  switch (p) {
    case Polish::tight: return {"Tight and snappy", "Cut ums, retakes and every pause", "scissors"};
    case Polish::natural:
      return {"Clean but natural", "Cut ums and long pauses, keep the breathing room", "leaf"};
    case Polish::untouched: return {"Leave it to me", "Nothing is cut until you say so", "hand.raised"};
  }
  return {};
}

// Appearance, delivery and polish always have a value, so a new profile already gives "Profile: me
// and my screen; talks freely; likes edits clean but natural".
std::string CreatorProfile::summary() const {
  std::vector<std::string> parts;
  if (!making.empty()) parts.push_back("makes " + joinedTitles(making, true));
  if (!destinations.empty()) parts.push_back("posts to " + joinedTitles(destinations, false));
  parts.push_back(lowercased(card(appearance).title));
  // Delivery has its own wording here, so changing its card titles does not alter the summary.
  switch (delivery) {
    case Delivery::script: parts.emplace_back("reads from a script"); break;
    case Delivery::outline: parts.emplace_back("follows notes"); break;
    case Delivery::freestyle: parts.emplace_back("talks freely"); break;
  }
  parts.push_back("likes edits " + lowercased(card(polish).title));
  std::string out = "Profile: ";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

// YouTube or a course platform decides the preset whatever else is chosen. The small preset needs
// the team as the only destination: team with LinkedIn gives "universal1080", and so does an empty
// set.
std::string CreatorProfile::exportPreset() const {
  if (destinations.contains(Destination::youtube) || destinations.contains(Destination::course)) return "youtube4K";
  if (destinations == std::set{Destination::team}) return "small1080";
  return "universal1080";
}

CanvasStyle::Aspect CreatorProfile::canvasAspect() const {
  // Compares the whole set, so Shorts together with YouTube falls through to wide, and Shorts with
  // LinkedIn to source.
  if (destinations == std::set{Destination::shorts}) return CanvasStyle::Aspect::vertical;
  if (destinations.empty()) return CanvasStyle::Aspect::source;
  if (destinations.contains(Destination::youtube) || destinations.contains(Destination::course))
    return CanvasStyle::Aspect::wide;
  return CanvasStyle::Aspect::source;
}

// The values are positional: fillers, pauses, minPauseMs, earlierTakes. Reordering the members of
// CreatorCleanup would change what these lines mean, and the two neighbouring booleans could swap
// without a compile error. Tight cuts pauses from 400 ms, natural only from 900 ms.
CreatorCleanup CreatorProfile::cleanup() const {
  switch (polish) {
    case Polish::tight: return {true, true, 400, true};
    case Polish::natural: return {true, true, 900, true};
    case Polish::untouched: return {false, false, 600, false};
  }
  // The member defaults are not the same as untouched: they leave earlierTakes on.
  return {};
}

CreatorProfile CreatorProfile::fromJson(const Json& j) {
  // Checked before any key is read, so a list or a plain value is reported as the wrong type. A
  // failure in a later read also leaves by exception, so no partly filled profile is returned.
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  CreatorProfile p;
  p.making = readSet<Making>(j, "making");
  p.destinations = readSet<Destination>(j, "destinations");
  p.appearance = readRequired<Appearance>(j, "appearance");
  p.delivery = readRequired<Delivery>(j, "delivery");
  p.polish = readRequired<Polish>(j, "polish");
  return p;
}

Json CreatorProfile::toJson() const {
  return Json{{"making", setJson(making)},
              {"destinations", setJson(destinations)},
              {"appearance", std::string(toText(appearance))},
              {"delivery", std::string(toText(delivery))},
              {"polish", std::string(toText(polish))}};
}

}  // namespace brevanto
