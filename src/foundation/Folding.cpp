/*
 * Builds a lookup key by splitting accents off as code points of their own, dropping them, folding
 * case and composing again, so spellings that differ only in these give the same bytes.
 */
#include "foundation/Folding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Text.h"

namespace brevanto {

std::string foldedForLookup(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // Without the normalizers the text is only trimmed and keeps its case and accents.
  if (U_FAILURE(status)) return std::string(trimHorizontalWhitespace(utf8));
  const icu::UnicodeString decomposed = nfd->normalize(toUnicode(utf8), status);
  if (U_FAILURE(status)) return std::string(trimHorizontalWhitespace(utf8));
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    // NFD has split "ã" into "a" and U+0303, a non-spacing mark, so only "a" is kept.
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.foldCase(U_FOLD_CASE_DEFAULT);
  icu::UnicodeString composed = nfc->normalize(bare, status);
  if (U_FAILURE(status)) composed = bare;
  return std::string(trimHorizontalWhitespace(toUtf8(composed)));
}

}  // namespace brevanto
