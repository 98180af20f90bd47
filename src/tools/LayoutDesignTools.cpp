// The layouts the assistant can use and the ones it draws: list_layouts reports the
// classic layouts, the built-in and saved designs and the stages; design_layout
// saves a new design in the person's layout store (where the editor's Layout menu
// and the gallery find it) and, when asked, applies it as one undo step.
#include <algorithm>
#include <string>
#include <vector>

#include <QString>

#include "assistant/AgentTool.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "layouts/LayoutStore.h"
#include "model/looks/SegmentLayout.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

// Built-in designs come first, then the saved ones in the store's order; without a store just the
// built-ins remain. The list is a copy, so later changes to the store do not reach it.
std::vector<LayoutDesign> ToolHost::layoutDesigns() const {
  std::vector<LayoutDesign> designs = LayoutDesign::builtins();
  if (const LayoutStore* store = layoutStore())
    designs.insert(designs.end(), store->saved().begin(), store->saved().end());
  return designs;
}

namespace {

constexpr std::string_view kAllSegments = "all";
constexpr std::string_view kDefaultStage = "dark";
constexpr std::string_view kNoStore = "This program keeps no saved layout designs.";

// Returns the words in table order. The stages that list_layouts reports and those design_layout
// suggests both come from here, so the two cannot drift apart.
template <class E>
std::vector<std::string> enumWords() {
  std::vector<std::string> words;
  for (const auto& [value, word] : EnumTable<E>::entries) words.emplace_back(word);
  return words;
}

// A design that cannot be written as JSON still gets an entry, holding just `builtIn`, so one
// failure does not lose the whole list.
Json designEntry(const LayoutDesign& design) {
  Json entry;
  try {
    entry = design.toJson();
  } catch (const std::exception&) {
    entry = Json::object();
  }
  if (!entry.is_object()) entry = Json::object();
  // Decided by looking up the id, not by which list the design came from. designLayout refuses
  // built-in ids, which keeps its own saves from being marked as built in.
  entry["builtIn"] = LayoutDesign::builtin(design.id) != nullptr;
  return entry;
}

Json listLayouts(const ToolHost& host) {
  Json classic = Json::array();
  for (const auto& [layout, word] : EnumTable<SegmentLayout>::entries)
    classic.push_back({{"id", std::string(word)}, {"name", std::string(title(layout))}});
  Json designs = Json::array();
  for (const LayoutDesign& design : LayoutDesign::builtins()) designs.push_back(designEntry(design));
  if (const LayoutStore* store = host.layoutStore())
    for (const LayoutDesign& design : store->saved()) designs.push_back(designEntry(design));
  return {
      {"classic", std::move(classic)}, {"designs", std::move(designs)}, {"stages", enumWords<LayoutDesign::Stage>()}};
}

}  // namespace

// Lower case, each letter and digit kept, every other character a dash, runs of
// dashes one and none at either end: "My Card! 2" gives "my-card-2".
std::string designIdentifier(std::string_view text) {
  // Lowering the whole text first means the loop below handles letter case nowhere.
  const QString lower = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
  QString id;
  // Remembers that a separator was passed but writes nothing yet. In "My Card! 2" the "!" and the
  // space set it twice, and a single dash is written when "2" arrives. A separator at the end is
  // never followed by a letter, so it leaves no dash.
  bool dash = false;
  // Walks whole code points rather than UTF-16 units, so a letter stored as a surrogate pair is
  // judged and kept in one piece. Letters outside ASCII, such as "é", count as letters.
  for (const char32_t c : lower.toUcs4()) {
    if (QChar::isLetterOrNumber(c)) {
      // The check for an empty id drops separators at the start: "--a" gives "a".
      if (dash && !id.isEmpty()) id += QLatin1Char('-');
      dash = false;
      id += QString::fromUcs4(&c, 1);
    } else {
      dash = true;
    }
  }
  return id.toStdString();
}

namespace {

// A string argument trimmed (a blank one counts as absent); any other value as given.
Json passedOr(const Json& arguments, std::string_view key, Json fallback) {
  const auto it = arguments.find(std::string(key));
  // An explicit null is treated like a missing key.
  if (it == arguments.end() || it->is_null()) return fallback;
  if (it->is_string()) {
    auto text = stringArgument(arguments, key);
    return text ? Json(*text) : fallback;
  }
  // Numbers, arrays and objects pass through unchecked, so a wrong type, such as a number for
  // `stage`, is left for the design's decoding to judge.
  return *it;
}

// The sentence of a decoding failure, without its own closing stop.
std::string withoutStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// Runs in a fixed order: settle the id, decode, collect problems, save, then apply. Nothing
// reaches the store until the design has passed every check before it.
QCoro::Task<ToolValue> designLayout(ToolHost& host, Json arguments, ToolCallContext call) {
  const std::optional<std::string> name = stringArgument(arguments, "name");
  const std::optional<std::string> givenID = stringArgument(arguments, "id");
  // A given id is normalised just like a name, so "My Card" and "my-card" address the same saved
  // design. With neither an id nor a name the result is empty, which the check after decoding
  // catches.
  const std::string id = designIdentifier(givenID ? *givenID : name.value_or(""));
  // Compares the normalised id, so changing capitals or punctuation does not get past the check.
  if (LayoutDesign::builtin(id)) throw ToolError("\"" + id + "\" is a built-in design; pick another id.");

  Json object{{"id", id},
              {"name", name.value_or("")},
              {"summary", stringArgument(arguments, "summary").value_or("")},
              {"stage", passedOr(arguments, "stage", std::string(kDefaultStage))},
              {"tall", passedOr(arguments, "tall", Json::object())}};
  // The key is left out altogether when `wide` is absent, null or blank, so the decoder sees no
  // wide arrangement instead of a null one.
  if (Json wide = passedOr(arguments, "wide", nullptr); !wide.is_null()) object["wide"] = std::move(wide);
  LayoutDesign design;
  try {
    // Writing, parsing and decoding share one try block, so a failure in any of them reaches the
    // caller as a sentence that also shows the slot format.
    design = LayoutDesign::fromJson(parseJson(object.dump()));
  } catch (const std::exception& e) {
    throw ToolError("That design doesn't read: " + withoutStop(e.what()) +
                    ". Slots are {x, y, w, h, radius?, fit?, square?}.");
  }

  std::vector<std::string> problems = design.problems();
  // A name of nothing but punctuation makes no id, and a design without one could
  // never be applied: it counts as no name.
  if (id.empty() && (problems.empty() || problems.front() != layout_problems::noName))
    problems.insert(problems.begin(), std::string(layout_problems::noName));
  // All problems are joined into one error, so a caller can correct them in a single new call.
  if (!problems.empty()) {
    std::string sentences;
    for (const auto& problem : problems) sentences += (sentences.empty() ? "" : " ") + problem;
    throw ToolError(sentences);
  }

  LayoutStore* store = host.layoutStore();
  if (!store) throw ToolError(std::string(kNoStore));
  // Saving precedes applying, so if the project or segment then turns out to be unusable, the
  // design is still in the store and can be applied later.
  store->save(design);

  Json answer{{"saved", id}};
  if (std::string kept = store->takeSetAsideNote(); !kept.empty()) answer["kept"] = std::move(kept);
  const std::optional<std::string> apply = stringArgument(arguments, "apply");
  if (!apply) co_return answer;

  // The project is looked up just when `apply` was passed, so a design can be saved without naming
  // one.
  ProjectContext context = projectContext(host, arguments, call);
  std::vector<EditOp> ops;
  // The match is exact: "all" covers every segment, while "All" would be taken for a segment id.
  if (*apply == kAllSegments) {
    // Each segment gets its own operation carrying the design itself, so three segments give three
    // operations, handed over together in one list.
    for (const auto& segment : context.document.timeline.segments) ops.emplace_back(EditOp::Design{segment.id, design});
  } else {
    ops.emplace_back(EditOp::Design{*apply, design});
  }
  Json summary = co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Layout"));
  // The edit's summary is merged beside `saved` and `kept`; a summary key of the same name would
  // replace the earlier value.
  for (auto& [key, value] : summary.items()) answer[key] = value;
  co_return answer;
}

}  // namespace

std::vector<AgentTool> layoutDesignTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;

  AgentTool list;
  list.name = "list_layouts";
  list.title = "Layouts you can use";
  list.description =
      "The classic layouts and every design (built in and saved), with what each is for, its stage, and its slots "
      "(fractions of the frame, top-left origin; `tall` for 9:16/4:5/1:1, `wide` for 16:9). Use set_layout to "
      "apply one, design_layout to make a new one.";
  list.declare({});
  list.readOnly = true;
  list.remote = true;
  list.toolset = "core";
  // This lambda is itself a coroutine and reads `h` from its closure. It awaits nothing before
  // returning; if an await were added, the closure would have to stay alive across it.
  list.run = [h](Json) -> QCoro::Task<ToolValue> { co_return listLayouts(*h); };
  tools.push_back(std::move(list));

  AgentTool design = editingTool(
      "design_layout", "Design a layout",
      "Make a new layout and save it for every project (it appears in the editor's Layout › Designs menu). `name`, "
      "`summary` (what it's for), `stage` (dark, light, backdrop, blur: the screen blurred behind), `tall` and "
      "optionally `wide`: {screen?: slot, camera?: slot, cameraOnTop?: bool (default true)}. A slot is {x, y, w, h} "
      "as fractions of the frame from the top left (0–1, kept inside it), radius (0 square corners … 0.5 "
      "pill/circle, of the slot's shorter side; default 0.08), fit (fill: cropped to the slot, the screen's crop "
      "following the cursor; fit: all of it), square (true keeps it square in pixels, for circles). Leave screen "
      "out for talking over graphics; leave camera out for screen-only designs. Captions move above a camera card "
      "automatically. Pass `apply` (segment id or \"all\") with `project` to use it straight away. Look at the "
      "result with look_at_frames and adjust by calling again with the same `id`.",
      {
          param::string("id", "Short id (letters, digits, dashes); the same id replaces a saved design"),
          param::string("name", "Name shown in the menu").needed(),
          param::string("summary", "What it's for"),
          // Judged by the design's reading, whose sentence names what does not read.
          param::string("stage", "Stage").suggesting(enumWords<LayoutDesign::Stage>()),
          param::object("tall", "Arrangement for tall and square frames").needed(),
          param::object("wide", "Arrangement for wide frames (optional)"),
          param::project(),
          param::string("apply", "Segment id, or \"all\""),
      });
  design.run = [h](Json arguments, ToolCallContext call) {
    return designLayout(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(design));
  return tools;
}

}  // namespace brevanto
