#pragma once
// Thread: any. What composition pages get instead of the network: @font-face rules
// with the program's own fonts embedded (for the families a page names, and common
// names mapped to one of them), and D3, the TopoJSON client and the world and US
// atlas files, put into pages that draw maps. The font list is read once per process;
// the files themselves on every call.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct CompositionFonts {
  struct Face {
    std::string family;  // as pages write it ("Inter")
    std::int64_t weight = 400;
    std::string file;  // only its base name counts: "<base>.woff2" among the resources
    std::string unicodeRange;

    bool operator==(const Face&) const = default;
    static Face fromJson(const Json& j);
  };

  // "composition-fonts.json" among the program's resources; empty when it is missing
  // or does not decode.
  static const std::vector<Face>& faces();
  // A lower-case family a page asks for, to the supplied family it gets.
  static const std::map<std::string, std::string>& aliases();
  // The faces' families, lower-cased.
  static const std::set<std::string>& suppliedFamilies();

  // The @font-face rules the page needs, one a line; empty when it needs none.
  static std::string css(std::string_view page);
  // The same with the faces and their files given (tests).
  static std::string css(std::string_view page, const std::vector<Face>& faces, const std::filesystem::path& resources);
  // The script that puts those rules first into the page's document element.
  static std::string styleScript(std::string_view css);

  // The families a page declares itself with @font-face, lower-cased, trimmed of
  // spaces and tabs.
  static std::vector<std::string> declaredFamilies(std::string_view text);
};

struct CompositionD3 {
  // The stem an atlas address ends in, to its file among the resources
  // ("<resource>.topojson").
  static const std::map<std::string, std::string>& resources();
  // The text of a resource "<name>.<ext>"; nothing when it is missing or unreadable.
  static std::optional<std::string> resourceText(std::string_view name, std::string_view ext);
  // The atlas stems the page names, in ascending order.
  static std::vector<std::string> mentionedKeys(std::string_view page);
  // D3, the TopoJSON client, the named atlases and the fetch that answers them;
  // nothing without both libraries.
  static std::optional<std::string> script(std::string_view page);
  static std::optional<std::string> script(std::string_view page, const std::filesystem::path& resources);
  // Whether a page draws with D3, TopoJSON or the atlas (so it gets the script).
  static bool usesMaps(std::string_view page);
};

}  // namespace brevanto
