/*
 * Reads and writes layout designs as JSON and holds the table of built-in ones. Reading starts
 * from a copy of the built-in design with the same identifier, or from a blank design, and lays
 * the given keys over it, so a short JSON object can restyle a built-in. The table is built on
 * first use and shared by every later lookup. Sizes are shares of the frame, so nothing here
 * depends on an output size.
 */
#include "model/looks/LayoutDesign.h"

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

using Slot = LayoutDesign::Slot;
using Arrangement = LayoutDesign::Arrangement;
using Mockup = LayoutDesign::Mockup;

// Each field list serves reading and writing alike, so renaming a key here changes both, and
// designs stored under the old key no longer match it.
const auto kSlotFields = std::tuple{
    field("x", &Slot::x),
    field("y", &Slot::y),
    field("w", &Slot::w),
    field("h", &Slot::h),
    fieldOr("radius", &Slot::radius),
    fieldOr("fit", &Slot::fit),
    field("square", &Slot::square),
};

const auto kArrangementFields = std::tuple{
    field("screen", &Arrangement::screen),
    field("camera", &Arrangement::camera),
    fieldOr("cameraOnTop", &Arrangement::cameraOnTop),
};

const auto kMockupFields = std::tuple{
    field("scene", &Mockup::scene),
    field("sceneWidth", &Mockup::sceneWidth),
    field("sceneHeight", &Mockup::sceneHeight),
    field("quad", &Mockup::quad),
};

// Only the identifier is needed: a design written by hand or by another program
// may leave out the rest (see fromJson).
const auto kLayoutDesignFields = std::tuple{
    field("id", &LayoutDesign::id),
    fieldOr("name", &LayoutDesign::name),
    fieldOr("summary", &LayoutDesign::summary),
    fieldOr("stage", &LayoutDesign::stage),
    fieldOr("tall", &LayoutDesign::tall),
    field("wide", &LayoutDesign::wide),
    field("mockup", &LayoutDesign::mockup),
};

// A key written as null counts as left out, the same as a missing one.
bool absent(const Json& j, std::string_view key) {
  const auto it = j.find(std::string(key));
  return it == j.end() || it->is_null();
}

}  // namespace

Slot Slot::fromJson(const Json& j) { return decodeFields<Slot>(j, kSlotFields); }
Json Slot::toJson() const { return encodeFields(*this, kSlotFields); }
void Slot::writeJson(JsonWriter& out) const { writeFields(out, *this, kSlotFields); }

Arrangement Arrangement::fromJson(const Json& j) { return decodeFields<Arrangement>(j, kArrangementFields); }
Json Arrangement::toJson() const { return encodeFields(*this, kArrangementFields); }
void Arrangement::writeJson(JsonWriter& out) const { writeFields(out, *this, kArrangementFields); }

Mockup Mockup::fromJson(const Json& j) { return decodeFields<Mockup>(j, kMockupFields); }
Json Mockup::toJson() const { return encodeFields(*this, kMockupFields); }
void Mockup::writeJson(JsonWriter& out) const { writeFields(out, *this, kMockupFields); }

LayoutDesign LayoutDesign::fromJson(const Json& j) {
  // What a design leaves out comes from the built-in design of its identifier, else
  // from a new design's defaults.
  const LayoutDesign* named = builtin(readRequired<std::string>(j, "id"));
  // A copy, because the built-in is shared and must not change with the design being read.
  LayoutDesign d = named ? *named : LayoutDesign{};
  decodeFieldsInto(j, d, kLayoutDesignFields);
  // The wide arrangement is put back by hand after decoding. As null counts as absent, a design
  // with the identifier "card" cannot drop the wide arrangement by writing null; it gets the
  // built-in one again.
  if (named && absent(j, "wide")) d.wide = named->wide;
  // The built-in designs are made without a mock-up, so this leaves the design without one too.
  if (named && absent(j, "mockup")) d.mockup = named->mockup;
  return d;
}
Json LayoutDesign::toJson() const { return encodeFields(*this, kLayoutDesignFields); }
void LayoutDesign::writeJson(JsonWriter& out) const { writeFields(out, *this, kLayoutDesignFields); }

namespace {

// An unset square differs from false when slots are compared, though isSquare reads both as false.
// It is therefore set only when asked for.
Slot slot(double x, double y, double w, double h, double radius, bool square = false) {
  Slot s = Slot::at(x, y, w, h, radius);
  if (square) s.square = true;
  return s;
}

// An empty optional leaves that slot out. The built-in designs pass false for onTop where the
// camera fills the frame, so that the screen is not hidden behind it.
LayoutDesign::Arrangement arrangement(std::optional<Slot> screen, std::optional<Slot> camera, bool onTop) {
  LayoutDesign::Arrangement a;
  a.screen = std::move(screen);
  a.camera = std::move(camera);
  a.cameraOnTop = onTop;
  return a;
}

LayoutDesign design(const char* id, const char* name, const char* summary, LayoutDesign::Stage stage,
                    LayoutDesign::Arrangement tall, LayoutDesign::Arrangement wide) {
  LayoutDesign d;
  d.id = id;
  d.name = name;
  d.summary = summary;
  d.stage = stage;
  d.tall = std::move(tall);
  d.wide = std::move(wide);
  return d;
}

// Each design gives its tall arrangement first and its wide one second. Keep x + w and y + h
// within 1, as problems() reports slots that go past the frame. The spotlight slots combine radius
// 0.5 with square to give a circle: at 1080 × 1920 the tall slot is 756 × 844.8 pixels, so the
// circle is 756 across. The cinema bands are centred: 0.348 + 0.304 + 0.348 = 1.
std::vector<LayoutDesign> makeBuiltins() {
  using S = LayoutDesign::Stage;
  const std::optional<Slot> none;
  return {
      design("card", "Card", "Your screen above, you in a rounded card below", S::dark,
             arrangement(slot(0.04, 0.05, 0.92, 0.48, 0.05), slot(0.04, 0.56, 0.92, 0.42, 0.08), true),
             arrangement(slot(0.03, 0.06, 0.62, 0.88, 0.04), slot(0.67, 0.06, 0.30, 0.88, 0.08), true)),
      design("stage-card", "Stage + card", "An empty stage for graphics, you in a rounded card below", S::dark,
             arrangement(none, slot(0.04, 0.56, 0.92, 0.42, 0.08), true),
             arrangement(none, slot(0.67, 0.06, 0.30, 0.88, 0.08), true)),
      design("explainer-split", "Explainer split", "A clean stage for graphics on top, you edge to edge below",
             S::light, arrangement(none, slot(0, 0.5, 1, 0.5, 0), true),
             arrangement(none, slot(0.5, 0, 0.5, 1, 0), true)),
      design("float", "Float", "You full frame, your screen floating above you", S::dark,
             arrangement(slot(0.06, 0.07, 0.88, 0.40, 0.06), slot(0, 0, 1, 1, 0), false),
             arrangement(slot(0.05, 0.08, 0.52, 0.84, 0.05), slot(0, 0, 1, 1, 0), false)),
      design("framed", "Framed", "You in a large rounded card on the stage", S::backdrop,
             arrangement(none, slot(0.07, 0.12, 0.86, 0.76, 0.07), true),
             arrangement(none, slot(0.12, 0.08, 0.76, 0.84, 0.05), true)),
      design("corner-card", "Corner card", "Your screen fills the frame, you in a small card in the corner", S::dark,
             arrangement(slot(0, 0, 1, 1, 0), slot(0.60, 0.66, 0.34, 0.22, 0.12), true),
             arrangement(slot(0, 0, 1, 1, 0), slot(0.76, 0.66, 0.20, 0.28, 0.12), true)),
      design("anchor", "Anchor", "You full frame, your screen in a box over your shoulder", S::dark,
             arrangement(slot(0.05, 0.06, 0.58, 0.30, 0.06), slot(0, 0, 1, 1, 0), false),
             arrangement(slot(0.04, 0.07, 0.44, 0.44, 0.05), slot(0, 0, 1, 1, 0), false)),
      design("cinema", "Cinema", "You in a letterbox band on black, for a story beat", S::dark,
             arrangement(none, slot(0, 0.348, 1, 0.304, 0), true),
             arrangement(none, slot(0, 0.128, 1, 0.744, 0), true)),
      design("spotlight", "Spotlight", "You in a circle over your blurred screen, for the key line", S::blur,
             arrangement(none, slot(0.15, 0.28, 0.70, 0.44, 0.5, true), true),
             arrangement(none, slot(0.25, 0.12, 0.50, 0.76, 0.5, true), true)),
  };
}

}  // namespace

// The local static is built once, even when several threads call first, and is not changed
// afterwards. Pointers and references into it hold until the program shuts down.
const std::vector<LayoutDesign>& LayoutDesign::builtins() {
  static const std::vector<LayoutDesign> all = makeBuiltins();
  return all;
}

// Matches the identifier exactly, including case, and gives null for an unknown one. The result
// points into the shared table, so the caller does not own it.
const LayoutDesign* LayoutDesign::builtin(std::string_view id) {
  for (const auto& d : builtins())
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace brevanto
