#include "model/looks/LayoutDesign.h"

namespace brevanto {

LayoutDesign::Slot LayoutDesign::Slot::fromJson(const Json& j) {
  Slot s;
  s.x = readRequired<double>(j, "x");
  s.y = readRequired<double>(j, "y");
  s.w = readRequired<double>(j, "w");
  s.h = readRequired<double>(j, "h");
  s.radius = readOptionalOr<double>(j, "radius", 0.08);
  s.fit = readOptionalOr<Fit>(j, "fit", Fit::fill);
  s.square = readOptional<bool>(j, "square");
  return s;
}

Json LayoutDesign::Slot::toJson() const {
  Json j = Json::object();
  put(j, "x", x);
  put(j, "y", y);
  put(j, "w", w);
  put(j, "h", h);
  put(j, "radius", radius);
  put(j, "fit", fit);
  putOptional(j, "square", square);
  return j;
}

LayoutDesign::Arrangement LayoutDesign::Arrangement::fromJson(const Json& j) {
  Arrangement a;
  a.screen = readOptional<Slot>(j, "screen");
  a.camera = readOptional<Slot>(j, "camera");
  a.cameraOnTop = readOptionalOr<bool>(j, "cameraOnTop", true);
  return a;
}

Json LayoutDesign::Arrangement::toJson() const {
  Json j = Json::object();
  putOptional(j, "screen", screen);
  putOptional(j, "camera", camera);
  put(j, "cameraOnTop", cameraOnTop);
  return j;
}

LayoutDesign::Mockup LayoutDesign::Mockup::fromJson(const Json& j) {
  Mockup m;
  m.scene = readRequired<std::string>(j, "scene");
  m.sceneWidth = readRequired<double>(j, "sceneWidth");
  m.sceneHeight = readRequired<double>(j, "sceneHeight");
  m.quad = readRequired<std::vector<double>>(j, "quad");
  return m;
}

Json LayoutDesign::Mockup::toJson() const {
  Json j = Json::object();
  put(j, "scene", scene);
  put(j, "sceneWidth", sceneWidth);
  put(j, "sceneHeight", sceneHeight);
  put(j, "quad", quad);
  return j;
}

LayoutDesign LayoutDesign::fromJson(const Json& j) {
  LayoutDesign d;
  d.id = readRequired<std::string>(j, "id");
  d.name = readRequired<std::string>(j, "name");
  d.summary = readRequired<std::string>(j, "summary");
  d.stage = readRequired<Stage>(j, "stage");
  d.tall = readRequired<Arrangement>(j, "tall");
  d.wide = readOptional<Arrangement>(j, "wide");
  d.mockup = readOptional<Mockup>(j, "mockup");
  return d;
}

Json LayoutDesign::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "name", name);
  put(j, "summary", summary);
  put(j, "stage", stage);
  put(j, "tall", tall);
  putOptional(j, "wide", wide);
  putOptional(j, "mockup", mockup);
  return j;
}

namespace {

using Slot = LayoutDesign::Slot;

Slot slot(double x, double y, double w, double h, double radius, bool square = false) {
  Slot s;
  s.x = x;
  s.y = y;
  s.w = w;
  s.h = h;
  s.radius = radius;
  s.fit = Slot::Fit::fill;
  if (square) s.square = true;
  return s;
}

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

const std::vector<LayoutDesign>& LayoutDesign::builtins() {
  static const std::vector<LayoutDesign> all = makeBuiltins();
  return all;
}

const LayoutDesign* LayoutDesign::builtin(std::string_view id) {
  for (const auto& d : builtins())
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace brevanto
