#pragma once
// Thread: main. Picking a KLIPY result to go into a video without a person looking
// at it first: the title and size filter every result passes before anything is
// downloaded, then two looks at one frame of the downloaded file (a real person's
// face, written words unrelated to the search) that the caller supplies.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "stock/Klipy.h"

namespace brevanto::Klipy {

// Whether a result may be placed as an automatic reaction, from its title and size
// alone: no franchise, character, brand, league or public figure named, nothing that
// reads as a person's name or a possessive, plain ASCII only, 200 pixels a side at
// least.
bool passesFilter(const Item& item);

// The lower-cased words of a text of two characters or more, split at every
// character that is not a letter.
std::set<std::string> wordSet(std::string_view text);

// Whether any recognised caption text is unrelated to the search phrases: it holds a
// word of three or more letters, and none of its words is a word of a phrase.
bool unrelatedCaption(const std::vector<std::string>& captionTexts, const std::vector<std::string>& queries);

// The looks at a downloaded file's frame; an empty one passes everything.
struct FrameChecks {
  std::function<QCoro::Task<bool>(std::filesystem::path)> showsRealPerson;
  std::function<QCoro::Task<bool>(std::filesystem::path, std::vector<std::string>)> hasUnrelatedCaption;
};

struct Match {
  Item item;
  std::string query;
  std::filesystem::path file;  // the download, in the client's cache
};

// The first result, phrase by phrase (one page of 16 each), that passes the filter,
// is not excluded, downloads, and passes both frame checks, with the phrase that
// found it. Never throws: a failed search or download moves on.
QCoro::Task<std::optional<Match>> firstMatch(Client& client, std::vector<std::string> queries, Product product,
                                             std::set<std::string> excluding, FrameChecks checks);

}  // namespace brevanto::Klipy
