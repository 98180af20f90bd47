#include "looks/CaptionFonts.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QRawFont>
#include <QStringList>
#include FT_FREETYPE_H

namespace brevanto {

namespace {

constexpr std::array<std::pair<SpeechScript, std::string_view>, 12> kScriptFaces{{
    {SpeechScript::devanagari, "NotoSansDevanagari-Bold"},
    {SpeechScript::bengali, "NotoSansBengali-Bold"},
    {SpeechScript::gurmukhi, "NotoSansGurmukhi-Bold"},
    {SpeechScript::gujarati, "NotoSansGujarati-Bold"},
    {SpeechScript::oriya, "NotoSansOriya-Bold"},
    {SpeechScript::tamil, "NotoSansTamil-Bold"},
    {SpeechScript::telugu, "NotoSansTelugu-Bold"},
    {SpeechScript::kannada, "NotoSansKannada-Bold"},
    {SpeechScript::malayalam, "NotoSansMalayalam-Bold"},
    {SpeechScript::olChiki, "NotoSansOlChiki-Bold"},
    {SpeechScript::meeteiMayek, "NotoSansMeeteiMayek-Bold"},
    {SpeechScript::arabic, "NotoSansArabic-Bold"},
}};

// A face as the toolkit names it.
struct Face {
  QString family;
  QString style;
};

// The family and style FreeType reads from a font file, when its PostScript name is
// exactly the one asked for.
std::optional<Face> checkedFace(const char* file, int index, std::string_view name) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<Face> face;
  FT_Face ft = nullptr;
  if (FT_New_Face(library, file, index, &ft) == 0) {
    const char* postScript = FT_Get_Postscript_Name(ft);
    if (postScript != nullptr && name == postScript && ft->family_name != nullptr && ft->style_name != nullptr)
      face = Face{QString::fromUtf8(ft->family_name), QString::fromUtf8(ft->style_name)};
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
  return face;
}

// The installed face of a PostScript name, through fontconfig's list of fonts.
std::optional<Face> findFace(const std::string& name) {
  std::optional<Face> found;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  if (pattern && objects &&
      FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()))) {
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < fonts->nfont && !found; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
        if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        found = checkedFace(reinterpret_cast<const char*>(file), index, name);
      }
      FcFontSetDestroy(fonts);
    }
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  if (!found) return std::nullopt;
  // The toolkit must resolve the face to itself, not to a substitute.
  QFont font;
  font.setFamilies({found->family});
  font.setStyleName(found->style);
  font.setPixelSize(32);
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid() || raw.familyName() != found->family || raw.styleName() != found->style) return std::nullopt;
  return found;
}

// Faces by PostScript name, found once per process (fonts installed while the
// program runs are seen by the next run).
std::optional<Face> faceNamed(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<Face>, std::less<>> faces;
  {
    std::lock_guard lock(mutex);
    if (auto it = faces.find(name); it != faces.end()) return it->second;
  }
  std::optional<Face> face = findFace(std::string(name));
  std::lock_guard lock(mutex);
  return faces.emplace(std::string(name), std::move(face)).first->second;
}

}  // namespace

bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

std::optional<QFont> fontByPostScriptName(std::string_view name, int pixelSize) {
  if (name.empty() || !canDrawText()) return std::nullopt;
  const auto face = faceNamed(name);
  if (!face) return std::nullopt;
  QFont font;
  font.setFamilies({face->family});
  font.setStyleName(face->style);
  font.setPixelSize(std::max(1, pixelSize));
  // Outlines and advances as designed, so that they scale with the size.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

std::optional<std::string_view> scriptFaceName(SpeechScript script) {
  for (const auto& [s, name] : kScriptFaces)
    if (s == script) return name;
  return std::nullopt;
}

std::optional<QFont> scriptFont(SpeechScript script, int pixelSize) {
  const auto name = scriptFaceName(script);
  if (!name) return std::nullopt;
  return fontByPostScriptName(*name, pixelSize);
}

}  // namespace brevanto
