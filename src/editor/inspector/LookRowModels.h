#pragma once
// Thread: any (pure). What the inspector's Zoom, Cursor, Effect and Speaker rows
// show and write, apart from their widgets: the ranges, which rows a state shows or
// enables, their help texts, and the changes they make to the edit.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "model/edit/EditDocument.h"
#include "model/looks/FrameEffectLook.h"

namespace brevanto {

namespace ZoomRowModel {

constexpr double kLeastScale = 1.1, kMostScale = 3.0;

// Change the first zoom with that id; nothing when there is none.
void setScale(EditDocument& document, std::string_view zoomId, double scale);
void setFollowsCursor(EditDocument& document, std::string_view zoomId, bool follows);

}  // namespace ZoomRowModel

namespace CursorRowModel {

constexpr double kLeastScale = 1, kMostScale = 3;
// Size, smoothing, click rings and hiding when idle show only with the cursor; their
// values are kept while it is hidden.
inline bool showsSettings(const CursorStyle& cursor) { return cursor.isVisible; }

}  // namespace CursorRowModel

namespace EffectRowModel {

struct Kind {
  FrameEffectLook::Kind kind;
  const char* description;
  bool keepsColours;  // whether "Keep colours" is offered
};
// The kinds in the picker's order.
const std::array<Kind, 6>& kinds();
const Kind& kindOf(FrameEffectLook::Kind kind);

// The edit's effect as the rows read it; an effect stored in a form that does not
// read counts as none.
std::optional<FrameEffectLook> effectOf(const EditDocument& document);
// None removes the effect with every setting; a kind keeps the amount (1 without an
// effect) and the colours, and starts from that kind's own size.
void choose(EditDocument& document, std::optional<FrameEffectLook::Kind> kind);
// Changes the effect there is; nothing without one.
void setAmount(EditDocument& document, double amount);
void setSize(EditDocument& document, double size);
void setKeepsColours(EditDocument& document, bool keeps);
// The size the slider shows: the stored one, else the kind's own, within 0...1.
double shownSize(const FrameEffectLook& effect);

}  // namespace EffectRowModel

namespace SpeakerRowModel {

// What the rows show when the edit has no person look (no atmosphere).
PersonLook defaultPersonLook();
Atmosphere defaultAtmosphere();
PersonLook shownPersonLook(const EditDocument& document);
Atmosphere shownAtmosphere(const EditDocument& document);

// The shown look with one field changed, cleaned, stored: none when it draws nothing.
void changePersonLook(EditDocument& document, const std::function<void(PersonLook&)>& change);
// Fog or light set beside the other as stored, the stored colour and pulls, cleaned,
// stored: none when nothing is left to draw.
void setFog(EditDocument& document, double fog);
void setLight(EditDocument& document, double light);
// The colours are written only to a look (an atmosphere) the edit has, as given.
void setOutlineColour(EditDocument& document, const std::string& hex);
void setGlowColour(EditDocument& document, const std::string& hex);
void setLightColour(EditDocument& document, const std::string& hex);
// The spotlight over the take's hook and key phrases, or off.
void setSpotlight(EditDocument& document, bool on, const std::optional<Transcript>& transcript);

struct Shown {
  bool outlineColour = false;
  bool glowColour = false;
  bool lightColour = false;
  bool behindEnabled = false;
  QString behindHelp;
  bool spotlightOn = false;
  bool spotlightEnabled = false;
};
Shown shown(const EditDocument& document, bool hasTranscript);

extern const char* const kBehindHelpWithoutEffect;
extern const char* const kBehindHelpWithEffect;
extern const char* const kSpotlightHelp;
// Under the section: where the effects are drawn, and what fog does with and without
// the depth model.
QString footer();

}  // namespace SpeakerRowModel

}  // namespace brevanto
