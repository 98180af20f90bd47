/*
 * Computes button looks from plain state and a palette, without a widget. The views ask for an
 * appearance whenever they need one; the results are end states, and easing toward them is left to
 * the views.
 */
#include "design/ButtonStyle.h"

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

// Kind picks the colours, state picks the dimming. A hovered secondary button has a fill factor of
// 0.08 and a separate fillOpacity of 0.88, which multiply to about 0.07 when drawn.
BVButtonStyle::Appearance BVButtonStyle::appearance(State state, const QPalette& palette) const {
  Appearance out;
  switch (kind) {
    case Kind::primary:
      out.text = Qt::white;
      out.fill = DesignColor::accent(palette);
      break;
    case Kind::secondary:
      out.text = DesignColor::primary(palette);
      out.fill = DesignColor::withOpacity(DesignColor::primary(palette), 0.08);
      break;
    case Kind::record:
      out.text = Qt::white;
      out.fill = DesignColor::live();
      break;
  }
  // A disabled button is only faded: hovering it changes nothing.
  out.fillOpacity = state.enabled && state.hovering ? kHoverFillOpacity : 1;
  out.scale = state.pressed ? kPressedScale : 1;
  out.opacity = state.enabled ? 1 : kDisabledOpacity;
  return out;
}

BVIconToggleStyle::Appearance BVIconToggleStyle::appearance(std::string_view symbol, bool pressed,
                                                            const QPalette& palette) const {
  const QColor primary = DesignColor::primary(palette);
  Appearance out;
  // While off, the result views the caller's characters, so they must outlive the returned
  // Appearance.
  out.symbol = isOn ? Symbols::filledVariantOr(symbol) : symbol;
  out.foreground = isOn ? primary : DesignColor::secondary(palette);
  out.fill = DesignColor::withOpacity(primary, isOn ? 0.16 : 0);
  out.border = DesignColor::withOpacity(primary, isOn ? 0 : 0.12);
  out.scale = pressed ? BVButtonStyle::kPressedScale : 1;
  return out;
}

}  // namespace brevanto
