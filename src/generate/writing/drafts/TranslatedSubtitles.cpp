/*
 * Translates the captions of an edit page by page and writes them as an .srt and a .vtt file.
 * translatedSubtitles checks the language, then uses the given translator or else the system's
 * translation, and hands the finished pages to writeSubtitleFiles. Nothing is written until every
 * page is translated, so a failing translation leaves no partial subtitles.
 */
#include "generate/writing/drafts/TranslatedSubtitles.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto::ProjectWriter {

namespace fs = std::filesystem;

namespace {

// Stands in when the caller passes no system translation, so translatedSubtitles needs no separate
// path for that: the unsupported status leads to its usual error.
class Unavailable final : public SystemTranslation {
 public:
  QCoro::Task<Status> status(std::string, std::string) override { co_return Status::unsupported; }
  // With no co_await or co_return in its body this is a plain function, so it throws at the call
  // itself and not when the task is awaited.
  QCoro::Task<std::string> translate(std::string, std::string, std::string) override {
    throw Error("There's no translation on this computer.");
  }
};

// A page of the translation: the original's times, its whole text as one word.
CaptionPage translatedPage(const CaptionPage& page, std::string text) {
  return CaptionPage{page.startMs, page.endMs, {CaptionWord{std::move(text), page.startMs, page.endMs}}};
}

// Words are mapped through the timeline's segments before they are split into pages, so pages are
// formed from the words as the edit plays them.
std::vector<CaptionPage> pagesOf(const Transcript& transcript, const Timeline& timeline, const CaptionLook& look) {
  return CaptionPage::paginate(CaptionWord::mapToTimeline(transcript.words, timeline.segments, false), look);
}

}  // namespace

std::unique_ptr<SystemTranslation> unavailableSystemTranslation() { return std::make_unique<Unavailable>(); }

// Checks the form only, not whether such a language exists. Dots, slashes and spaces are refused,
// so the text can't add a folder or another extension to a file name: "pt-BR" passes, "pt.BR" does
// not.
bool isFileLanguage(std::string_view language) {
  if (language.empty() || language.size() > 35) return false;
  for (char c : language) {
    const bool fine =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!fine) return false;
  }
  return true;
}

// The language alone decides whether ICU knows a name, but the full display name is returned,
// region included: with an English default locale, "pt_BR" gives "Portuguese (Brazil)". An unknown
// code comes back as it was given.
std::string languageName(const std::string& identifier) {
  const icu::Locale locale(identifier.c_str());
  icu::UnicodeString language, name;
  locale.getDisplayLanguage(icu::Locale::getDefault(), language);
  // ICU echoes the code of a language it has no name for.
  if (language.isEmpty() || language == icu::UnicodeString::fromUTF8(locale.getLanguage())) return identifier;
  locale.getDisplayName(icu::Locale::getDefault(), name);
  std::string out;
  name.toUTF8String(out);
  return out;
}

std::array<fs::path, 2> writeSubtitleFiles(std::span<const CaptionPage> pages, std::string_view suffix,
                                           const fs::path& base, std::array<OutputName*, 2> names) {
  if (!isFileLanguage(suffix))
    throw Error("\u201C" + printable(suffix) + "\u201D can't name subtitle files; use letters, digits, - and _.");
  const std::string ending = "." + std::string(suffix);
  fs::path srt = base, vtt = base;
  // Appending with += keeps whatever dots base already has, where replacing the extension would
  // cut them: "talk.v2" with "de" becomes "talk.v2.de.srt".
  srt += ending + ".srt";
  vtt += ending + ".vtt";
  const auto write = [](const fs::path& file, OutputName* name, const std::string& text) {
    // An OutputName is used only if it stands for exactly this path. With a null or different one
    // the file is replaced atomically instead.
    if (name != nullptr && name->path() == file)
      writeOutputFile(*name, text);
    else
      writeFileAtomically(file, text);
  };
  write(srt, names[0], CaptionPage::srtText(pages));
  write(vtt, names[1], CaptionPage::vttText(pages));
  return {srt, vtt};
}

QCoro::Task<std::array<fs::path, 2>> translatedSubtitles(Transcript transcript, Timeline timeline, CaptionLook look,
                                                         std::string language, fs::path base,
                                                         std::optional<Translator> translate, SystemTranslation* system,
                                                         std::array<OutputName*, 2> names) {
  // The names are checked before anything is asked of a translator.
  if (!isFileLanguage(language))
    throw Error("\u201C" + printable(language) + "\u201D can't name subtitle files; use letters, digits, - and _.");
  std::vector<CaptionPage> translated;
  // A given translator takes precedence, and the system's status is then not asked at all.
  if (translate) {
    // Pages are awaited one after another, which keeps them in playback order. The list of pages
    // lives in the coroutine's frame, so page stays valid across each await.
    for (const CaptionPage& page : pagesOf(transcript, timeline, look))
      translated.push_back(translatedPage(page, co_await (*translate)(page.text())));
    co_return writeSubtitleFiles(translated, language, base, names);
  }

  std::unique_ptr<SystemTranslation> fallback;
  if (system == nullptr) {
    fallback = unavailableSystemTranslation();
    system = fallback.get();
  }
  // Only the installed status goes on to translate; the other two throw before any page is sent.
  switch (co_await system->status(transcript.locale, language)) {
    case SystemTranslation::Status::installed:
      break;
    case SystemTranslation::Status::supported:
      throw Error(languageName(language) +
                  " isn't downloaded yet. Add it to this computer's translation languages, then try again.");
    case SystemTranslation::Status::unsupported:
      throw Error("Translating from " + transcript.locale + " to " + language + " isn't available on this computer.");
  }
  for (const CaptionPage& page : pagesOf(transcript, timeline, look))
    translated.push_back(translatedPage(page, co_await system->translate(page.text(), transcript.locale, language)));
  co_return writeSubtitleFiles(translated, language, base, names);
}

}  // namespace brevanto::ProjectWriter
