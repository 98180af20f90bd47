#pragma once
// Thread: any, once the program has made its QGuiApplication (the toolkit's font
// database serves every thread; canDrawText() tells whether it exists). Caption
// fonts: faces asked for by PostScript name through fontconfig, each checked with
// FreeType, so a name that is not installed never turns into a look-alike, and the
// bold Noto face made for each non-Latin script.
//
// Fonts come at whole pixel sizes; callers that need a fractional size scale what
// they draw by size / pixelSize().

#include <optional>
#include <string_view>

#include <QFont>

#include "model/transcript/SpeechLanguage.h"

namespace brevanto {

// Whether the toolkit can draw text in this process.
bool canDrawText();

// The installed face whose PostScript name, as FreeType reads it from its file, is
// exactly `name`, at the pixel size (at least 1); nothing when there is none.
std::optional<QFont> fontByPostScriptName(std::string_view name, int pixelSize);

// The PostScript name of the bold Noto face for a script ("NotoSansArabic-Bold");
// nothing for latin.
std::optional<std::string_view> scriptFaceName(SpeechScript script);

// The script's face at the pixel size; nothing for latin or when the face is not
// installed, and the caller uses its own font.
std::optional<QFont> scriptFont(SpeechScript script, int pixelSize);

}  // namespace brevanto
