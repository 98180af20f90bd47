#pragma once
// Thread: any (the topics are constant). The program's help: a fixed list of short
// topics, each a title, a symbol and blocks of text, numbered steps, tips, tables of
// keys and groups of example requests. Texts, steps, tips and the meanings of keys
// carry inline Markdown (**bold**, `code`); keys are written in the Mac's glyphs and
// shown in this computer's notation (keyNotation).

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/IdeaSection.h"

namespace brevanto {

struct HelpTopic {
  struct Text {
    std::string text;
  };
  struct Steps {
    std::vector<std::string> steps;
  };
  struct Tip {
    std::string text;
  };
  struct Keys {
    std::vector<std::pair<std::string, std::string>> rows;  // key, meaning
  };
  struct Ideas {
    std::string heading;
    const std::vector<IdeaSection>* sections = nullptr;  // shared with the Ideas panels
  };
  using Block = std::variant<Text, Steps, Tip, Keys, Ideas>;

  std::string id;
  std::string title;
  std::string symbol;
  std::vector<Block> blocks;

  // The topics in the order of the sidebar.
  static const std::vector<HelpTopic>& all();
  // The topic of a stored id (exact); the first topic for any other text.
  static const HelpTopic& shown(std::string_view id);
};

// A text with the Mac's key glyphs (⌘ ⌃ ⌥ ⇧ before a key, ⌫) written as this
// computer writes keys: "⌃⌥R" becomes "Ctrl+Alt+R", "⇧⌘Z" "Ctrl+Shift+Z".
std::string keyNotation(std::string_view text);

}  // namespace brevanto
