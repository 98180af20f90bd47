/*
 * Turns a planned shoot into a text prompt, asks one cloud model after another for the spoken
 * lines and graphic texts as JSON, and copies the answer back into the shoot. write() builds the
 * messages with prompt(), sends them along each route and has decode() check the reply; the first
 * readable answer ends the loop. apply() is a separate step, so a failed or cancelled write()
 * leaves the caller's shoot as it was. templateKeys() ties both ends together: prompt() asks for
 * those keys and apply() accepts no others.
 */
#include "director/ShootWriter.h"

#include <exception>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "assistant/llm/StructuredAnswer.h"
#include "director/CloudRoutes.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"

namespace brevanto::ShootWriter {

namespace {

constexpr std::string_view kDot = " \u00B7 ";

// Each table serves both reading and writing, so the two directions can't drift apart. The names
// must also match the properties in kSchema, which tells the model what to return.
const auto kLinesFields = std::tuple{field("id", &Written::Lines::id), field("lines", &Written::Lines::lines)};
const auto kPairFields = std::tuple{field("key", &Written::Pair::key), field("value", &Written::Pair::value)};
const auto kGraphicFields = std::tuple{field("beat", &Written::Graphic::beat), field("vars", &Written::Graphic::vars)};
const auto kWrittenFields =
    std::tuple{field("shots", &Written::shots), field("graphics", &Written::graphics), field("note", &Written::note)};

// Spells out a missing answer, so the model sees that the fact is unknown instead of an empty
// label.
std::string orNotGiven(const std::string& text) { return text.empty() ? "(not given)" : text; }

}  // namespace

Written::Lines Written::Lines::fromJson(const Json& j) { return decodeFields<Lines>(j, kLinesFields); }
Json Written::Lines::toJson() const { return encodeFields(*this, kLinesFields); }
Written::Pair Written::Pair::fromJson(const Json& j) { return decodeFields<Pair>(j, kPairFields); }
Json Written::Pair::toJson() const { return encodeFields(*this, kPairFields); }
Written::Graphic Written::Graphic::fromJson(const Json& j) { return decodeFields<Graphic>(j, kGraphicFields); }
Json Written::Graphic::toJson() const { return encodeFields(*this, kGraphicFields); }
Written Written::fromJson(const Json& j) { return decodeFields<Written>(j, kWrittenFields); }
Json Written::toJson() const { return encodeFields(*this, kWrittenFields); }

// The text is set before a closing full stop, so pass it without one: "no shots" gives "The lines
// came back unreadable: no shots."
WriteError WriteError::badAnswer(const std::string& text) {
  return WriteError(Kind::badAnswer, "The lines came back unreadable: " + text + ".");
}

WriteError WriteError::noModel() {
  return WriteError(Kind::noModel,
                    "Writing the lines needs a cloud model: add an Anthropic key (or another provider's) in Settings "
                    "\u203A AI.");
}

// Some wording here is relied on elsewhere: apply() looks for the "[fill" marker in graphic
// values, and "questions" is compared with the prompter style that prompt() prints. Change them
// together.
const std::string_view kInstructions =
    "You write the words for a directed founder or launch video, shot by shot. The person reads each shot's lines "
    "from a prompter by the lens, one shot at a time, so:\n"
    "- Each shot's lines fit its word budget (words at the format's pace). Short spoken sentences, a full stop where "
    "a person breathes. Fragments are fine. Say it the way a founder talks, not like an ad.\n"
    "- Walking shots: at most 12 words. Screen shots: one action per sentence, said as it happens (\"Drop in a clip. "
    "It cuts the retakes.\").\n"
    "- Name the product in the first shot. One message, repeated, not a list of everything.\n"
    "- Tone: factual and plain, like YC's Launch HN guidance. No hype words (\"revolutionary\", \"game-changer\", "
    "\"seamless\", \"unlock\", \"supercharge\", \"next-gen\").\n"
    "- Never invent facts, figures, customers, quotes or investors. If a line needs a number or name nobody gave, "
    "write [fill: what's needed] in its place.\n"
    "- Graphic shots (camera G) with a budget are voice-over: write what's heard over the graphic. Shots with no "
    "budget get \"\".\n"
    "- When the prompter style is \"questions\" (an interview or a testimonial), each shot with a budget gets the "
    "interviewer's question on the first line, then 2\u20133 talking points as short \"\u00B7 \" lines. The person "
    "answers in their own words.\n"
    "- Graphics: fill only the keys listed for each beat's template, in very few words (callouts 2\u20134 words "
    "each, one per line for a list). Leave a key out rather than guess a fact.\n"
    "Return every shot id given, the graphics, and one short note.";

// Every object is closed and every property required, so a shoot without graphics still needs an
// empty array. The vars are key and value pairs because their keys differ by template, which a
// closed object couldn't express.
const std::string_view kSchema =
    R"({"type":"object","additionalProperties":false,"required":["shots","graphics","note"],"properties":{)"
    R"("shots":{"type":"array","items":{"type":"object","additionalProperties":false,"required":["id","lines"],)"
    R"("properties":{"id":{"type":"string"},"lines":{"type":"string","description":"What the person says in this shot"}}}},)"
    R"("graphics":{"type":"array","items":{"type":"object","additionalProperties":false,"required":["beat","vars"],)"
    R"("properties":{"beat":{"type":"integer"},"vars":{"type":"array","items":{"type":"object",)"
    R"("additionalProperties":false,"required":["key","value"],"properties":{"key":{"type":"string"},)"
    R"("value":{"type":"string"}}}}}}},)"
    R"("note":{"type":"string","description":"One short sentence: what you assumed, or what's missing"}}})";

// The keys a model may fill for a template, each with the hint it is shown. A template not listed
// here gives an empty map: its graphic is left out of the prompt and apply() changes none of its
// vars.
std::map<std::string, std::string> templateKeys(std::string_view templateName) {
  if (templateName == "problem-frame")
    return {{"headline", "the problem as a short headline"},
            {"points", "2\u20133 pains, one per line, 2\u20135 words each"},
            {"cost", "what it costs, only if the brief gives a number (else leave out)"},
            {"costLabel", "what the number means"}};
  if (templateName == "feature-callout") return {{"items", "up to 3 features, one per line, 2\u20134 words each"}};
  if (templateName == "end-card") return {{"cta", "the ask, 2\u20134 words (\"Try it free\")"}};
  if (templateName == "accent-title")
    return {{"text", "the start of a 2\u20135 word title"},
            {"accent", "its last word or two, shown highlighted after it"},
            {"kicker", "a small line above"}};
  if (templateName == "big-number")
    return {{"value", "a number only if the brief gives one"}, {"suffix", "unit or +"}, {"label", "what it counts"}};
  if (templateName == "steps") return {{"title", "a short title"}, {"items", "3 steps, one per line"}};
  return {};
}

// One prompt line for a beat's graphic, or none when the beat has no graphic or its template has
// no keys to fill. Beat 2 with role "cta" and template "end-card" gives: - beat 2 (cta) end-card:
// cta = the ask, 2–4 words ("Try it free").
std::optional<std::string> graphicLine(std::int64_t index, const Shoot::Beat& beat) {
  if (!beat.graphic) return std::nullopt;
  const auto keys = templateKeys(beat.graphic->templateName);
  if (keys.empty()) return std::nullopt;
  std::string line = fmt::format("- beat {} ({}) {}: ", index, beat.role, beat.graphic->templateName);
  bool first = true;
  for (const auto& [key, hint] : keys) {  // a map: sorted by key
    line += (first ? "" : "; ") + key + " = " + hint;
    first = false;
  }
  return line;
}

// The user message: the format, the brief, one line per shot and then the graphics. Returns an
// empty string when the shoot's format isn't known.
std::string prompt(const Shoot& shoot) {
  const auto format = Direction::find(shoot.formatID);
  if (!format) return {};
  const auto& a = shoot.answers;
  std::vector<std::string> lines;
  lines.push_back("Format: " + format->title + " (" + format->id + "): " + format->promise);
  lines.push_back(fmt::format("Length {} s at {} WPM, shape {}. Prompter style: {}.", clampedInt64(shoot.seconds),
                              format->wpm, shoot.aspect, format->director ? format->director->prompter : "lines"));
  lines.push_back("Product: " + a.product);
  lines.push_back("One line: " + orNotGiven(a.oneLine));
  lines.push_back("Audience: " + orNotGiven(a.audience));
  std::string backers;
  for (const auto& backer : a.backers) backers += (backers.empty() ? "" : ", ") + backer.name;
  // Without backers the line says so outright and forbids the subject, as a blank could invite
  // invented investors.
  lines.push_back("Backed by: " + (a.backers.empty() ? std::string("(none: don't mention investors)") : backers));
  lines.push_back("Where people go: " + orNotGiven(a.url));
  std::string names;
  for (const auto& name : a.names) names += (names.empty() ? "" : ", ") + name;
  // Names win over the head count; with no names and two people it reads "On camera: 2 person(s)".
  lines.push_back("On camera: " + (a.names.empty() ? std::to_string(a.people) + " person(s)" : names) + ". Setting: " +
                  ShootAnswers::settingPhrase(a.setting) + (a.city.empty() ? "" : " in " + a.city) + ".");
  lines.emplace_back();
  lines.push_back(
      "Shots in story order (id \u00B7 beat \u00B7 source/camera \u00B7 seconds \u00B7 word budget \u00B7 "
      "direction):");
  for (const auto& shot : shoot.shots) {
    std::string source = shot.source;
    if (shot.source == "camera") {
      // A camera shot whose plan names no camera is described as camera A.
      const std::string letter = shot.spec && shot.spec->camera ? *shot.spec->camera : "A";
      source = "camera " + letter + " " +
               (shot.spec && shot.spec->size ? shotSizeAbbreviation(*shot.spec->size) : std::string());
    }
    // A shot without a budget is shown as 0 words; the instructions ask for empty lines there.
    const std::int64_t words = shot.spec && shot.spec->words ? *shot.spec->words : 0;
    // A shot "demo" of beat "proof" with source "screen", 6 seconds and 15 words gives: - demo ·
    // proof · screen · 6.0 s · ≤ 15 words · and then its note. The id comes first because the
    // model must return it for apply() to find the shot.
    lines.push_back(fmt::format("- {}{}{}{}{}{}{:.1f} s{}\u2264 {} words{}{}", shot.id, kDot,
                                shot.beatRole.value_or(""), kDot, source, kDot, shot.seconds.value_or(0), kDot, words,
                                kDot, shot.note.value_or("")));
  }
  std::vector<std::string> graphics;
  // The number shown is the index in shoot.beats, not a count of graphics: with graphics on beats
  // 0 and 3 the model sees 0 and 3, and apply() uses the same index.
  for (std::size_t i = 0; i < shoot.beats.size(); ++i)
    if (auto line = graphicLine(static_cast<std::int64_t>(i), shoot.beats[i])) graphics.push_back(std::move(*line));
  if (!graphics.empty()) {
    lines.emplace_back();
    lines.push_back("Graphics to fill (beat index \u00B7 template: keys):");
    lines.insert(lines.end(), graphics.begin(), graphics.end());
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\n") + lines[i];
  return out;
}

// Reads a model's reply. Bad JSON and an answer without shots both throw badAnswer, which makes
// write() try the next route.
Written decode(std::string_view text) {
  const std::string_view body = answerBody(text);
  Written written;
  try {
    written = Written::fromJson(parseJson(body));
  } catch (const JsonError& e) {
    throw WriteError::badAnswer(printable(e.what()));
  }
  if (written.shots.empty()) throw WriteError::badAnswer("no shots");
  return written;
}

// The shoot is taken by value, so the coroutine keeps its own copy while it waits for an answer.
QCoro::Task<Result> write(Shoot shoot, ClientSettingsFor settings, std::stop_token stop) {
  std::exception_ptr last;
  CloudRoutes::Routes routes(std::move(settings), kFirstModel);
  while (true) {
    if (stop.stop_requested()) throw Cancelled();
    const auto route = routes.next();
    if (!route) break;
    // Built anew for each route, since the previous request has moved its messages away.
    std::vector<LLMMessage> messages(2);
    messages[0].role = LLMRole::system;
    messages[0].content = std::string(kInstructions);
    messages[1].role = LLMRole::user;
    messages[1].content = prompt(shoot);
    // Holds the client for as long as the request is awaited.
    const std::shared_ptr<LLMToolClient> client = route->client;
    try {
      const std::string answer =
          co_await askJSON(*client, route->model, std::move(messages), std::string(kSchemaName), std::string(kSchema));
      // A stop during the request discards even a good answer.
      if (stop.stop_requested()) throw Cancelled();
      co_return Result{decode(answer), route->model};
    } catch (const Cancelled&) {
      // Cancelling must leave the loop; the handler below could otherwise store it as a failure
      // and ask the next model.
      throw;
    } catch (...) {
      // An error that arrives after a stop counts as cancelled, not as this route's failure.
      if (stop.stop_requested()) throw Cancelled();
      last = std::current_exception();
    }
  }
  // Only the last route's error is reported. noModel is left for the case where no route was
  // offered at all.
  if (last) std::rethrow_exception(last);
  throw WriteError::noModel();
}

// Changes the shoot in memory only; saving it is up to the caller.
void apply(const Written& written, Shoot& shoot, const std::string& by) {
  for (const auto& entry : written.shots) {
    // Unknown ids are ignored, shots the answer omits keep their lines, and for a repeated id the
    // last entry wins. Empty lines do replace what was there.
    const auto shot = std::ranges::find(shoot.shots, entry.id, &ShootShot::id);
    if (shot != shoot.shots.end()) shot->lines = std::string(trimWhitespace(entry.lines));
  }
  for (const auto& entry : written.graphics) {
    // The index comes from the model, so it is checked before the cast; a negative one would turn
    // into a huge position.
    if (entry.beat < 0 || entry.beat >= static_cast<std::int64_t>(shoot.beats.size())) continue;
    auto& graphic = shoot.beats[static_cast<std::size_t>(entry.beat)].graphic;
    if (!graphic) continue;
    const auto writable = templateKeys(graphic->templateName);
    for (const auto& pair : entry.vars) {
      if (!writable.contains(pair.key)) continue;
      const std::string value(trimWhitespace(pair.value));
      // A value that is blank or still holds a "[fill: ...]" marker is dropped and the graphic
      // keeps what it had. Spoken lines are not filtered this way, so the marker stays visible in
      // them.
      if (!value.empty() && value.find("[fill") == std::string::npos) graphic->vars[pair.key] = value;
    }
  }
  shoot.linesBy = by;
  shoot.note = written.note;
}

}  // namespace brevanto::ShootWriter
