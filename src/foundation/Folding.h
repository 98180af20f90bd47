#pragma once
// Thread: any. The form in which names are looked up (places, countries, figures,
// column headers): case and diacritics folded away without regard to any locale
// ("SÃO PAULO" and "sao paulo" alike), then horizontal white space trimmed from both
// ends; line breaks stay.

#include <string>
#include <string_view>

namespace brevanto {

std::string foldedForLookup(std::string_view utf8);

}  // namespace brevanto
