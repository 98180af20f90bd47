#pragma once
// Thread: main (one run awaits one translation at a time on the caller's event
// loop). An edit's subtitles in another language: the spoken words paged as
// captions by a look, each page translated in turn, and the translated pages written
// as a SubRip and a WebVTT file beside each other with the page times unchanged.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "foundation/PartialFiles.h"
#include "model/captions/CaptionPage.h"
#include "model/looks/CaptionLook.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto::ProjectWriter {

// The translation this computer offers by itself, from one language to another.
class SystemTranslation {
 public:
  enum class Status { installed, supported, unsupported };
  virtual ~SystemTranslation() = default;
  virtual QCoro::Task<Status> status(std::string source, std::string target) = 0;
  // Only asked once status said installed.
  virtual QCoro::Task<std::string> translate(std::string text, std::string source, std::string target) = 0;
};
// No languages installed: every pair is unsupported.
std::unique_ptr<SystemTranslation> unavailableSystemTranslation();

// Takes one page's text, gives its translation; throws to end the run.
using Translator = std::function<QCoro::Task<std::string>(std::string)>;

// Whether a language may name subtitle files: 1 to 35 of A–Z, a–z, 0–9, "_" and "-".
bool isFileLanguage(std::string_view language);

// Writes the pages as `base` + "." + suffix + ".srt" and the same with ".vtt", each
// atomically, the SubRip file first (a failure there writes no WebVTT file); returns
// both paths, SubRip first. With `names` (held by the caller for those two paths,
// foundation/PartialFiles.h) each file takes its name through it, replacing
// nothing else. Throws Error for a suffix isFileLanguage refuses, or the write's
// error.
std::array<std::filesystem::path, 2> writeSubtitleFiles(std::span<const CaptionPage> pages, std::string_view suffix,
                                                        const std::filesystem::path& base,
                                                        std::array<OutputName*, 2> names = {});

// The transcript's words mapped onto the edit (hidden captions included), paged by
// `look`, each page translated in order into `language` and written by
// writeSubtitleFiles as one cue per page with the page's times. With `translate` the
// caller's translator is used and nothing is checked first; without it, `system`
// from the transcript's locale, which must report the pair installed. Throws Error
// when the pair is not downloaded or not available, a translation's own error (no
// file is written then), or the write's error.
QCoro::Task<std::array<std::filesystem::path, 2>> translatedSubtitles(
    Transcript transcript, Timeline timeline, CaptionLook look, std::string language, std::filesystem::path base,
    std::optional<Translator> translate, SystemTranslation* system = nullptr, std::array<OutputName*, 2> names = {});

// "Spanish" for "es" in the current locale; the identifier itself when ICU has no name.
std::string languageName(const std::string& identifier);

}  // namespace brevanto::ProjectWriter
