/*
 * Checks the layering of a source tree from text alone: callers pass in the table and the files'
 * contents, and get back one sentence or path per finding, so an empty list means nothing was
 * found. The table says which areas an area may include, and its lookups turn a path into an area
 * and an area into what it may reach. One check looks for loops in the table itself, and two hold
 * the include lines against it. The remaining checks need no table and search the lines for Qt
 * headers, JSON parsing or network classes outside the one place allowed to have them.
 */
#include "Layers.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace brevanto::testing {

namespace {

// Carriage returns count as blanks because getline leaves them at the end of lines in files with
// Windows line ends.
std::string trim(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

// Reads one entry per line, with "#" starting a comment. "ui/cards: ui model" allows ui/cards to
// include ui and model, and "windows = ui" names a windows folder. Lines of any other form are
// skipped, and a repeated area adds to its earlier entry.
LayerTable LayerTable::parse(std::string_view text) {
  LayerTable table;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (const auto equals = line.find('='); equals != std::string::npos) {
      if (trim(std::string_view(line).substr(0, equals)) != "windows") continue;
      std::istringstream words(line.substr(equals + 1));
      std::string word;
      while (words >> word) table.windows.insert(word);
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Creates the entry even when nothing follows the colon, so an area that may include no other
    // is still known to areaOf.
    auto& allowed = table.allowed[trim(std::string_view(line).substr(0, colon))];
    std::istringstream words(line.substr(colon + 1));
    std::string word;
    while (words >> word) allowed.insert(word);
  }
  return table;
}

// The longest matching area wins: with ui and ui/cards in the table, ui/cards/A.h belongs to
// ui/cards. The slash after the name is required, so uikit/A.h is not in ui. Returns an empty
// string when no area fits.
std::string LayerTable::areaOf(std::string_view path) const {
  std::string best;
  for (const auto& [area, _] : allowed)
    if (path.size() > area.size() && path.substr(0, area.size()) == area && path[area.size()] == '/' &&
        area.size() > best.size())
      best = area;
  return best;
}

// Follows the entries through any number of steps, so what is allowed below an allowed area is
// allowed too. The area itself is part of the result.
std::set<std::string> LayerTable::reachable(const std::string& area) const {
  // A name enters the work list only when it is new here, so the search ends even if entries form
  // a loop.
  std::set<std::string> seen{area};
  std::vector<std::string> work{area};
  while (!work.empty()) {
    const std::string next = work.back();
    work.pop_back();
    const auto it = allowed.find(next);
    // A name used in an entry without having one of its own is reachable but leads no further.
    if (it == allowed.end()) continue;
    for (const auto& below : it->second)
      if (seen.insert(below).second) work.push_back(below);
  }
  return seen;
}

namespace {

// A name without a slash is returned whole, since substr takes the failed search as "to the end".
std::string topFolder(const std::string& area) { return area.substr(0, area.find('/')); }

}  // namespace

// Works on top folders and not on areas. With a/x -> b/y and b/z -> a/w, the folders a and b reach
// each other although no single area closes the loop.
std::vector<std::string> foldersReachingEachOther(const LayerTable& table) {
  // The folders each folder's entries name directly, with the entries that do.
  std::map<std::string, std::map<std::string, std::set<std::string>>> leads;
  // Entries within one top folder are left out, as they cannot tie two folders together.
  for (const auto& [area, below] : table.allowed)
    for (const auto& other : below)
      if (topFolder(other) != topFolder(area)) leads[topFolder(area)][topFolder(other)].insert(area + " -> " + other);
  const auto reaches = [&](const std::string& from) {
    std::set<std::string> seen{from};
    std::vector<std::string> work{from};
    while (!work.empty()) {
      const std::string next = work.back();
      work.pop_back();
      for (const auto& [folder, entries] : leads[next])
        if (seen.insert(folder).second) work.push_back(folder);
    }
    return seen;
  };
  std::vector<std::string> out;
  std::set<std::string> folders;
  // Copied out first because reaches() looks folders up with [], which adds empty entries to the
  // map. Folders that lead nowhere are absent, and they could not be half of a pair.
  for (const auto& [folder, unused] : leads) folders.insert(folder);
  for (const auto& a : folders) {
    const auto fromA = reaches(a);
    for (const auto& b : folders) {
      // Going on only when b sorts after a reports each pair once and skips a folder paired with
      // itself.
      if (b <= a || !fromA.contains(b) || !reaches(b).contains(a)) continue;
      std::string sentence = a + " and " + b + " reach each other:";
      // One clause per direction: the first entry that leads there directly, or a note that the
      // way goes through other folders.
      for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        const auto direct = leads[from].find(to);
        sentence += direct == leads[from].end() ? " " + from + " reaches " + to + " through other folders;"
                                                : " " + *direct->second.begin() + ";";
      }
      // Drops the semicolon after the last clause.
      sentence.pop_back();
      out.push_back(sentence);
    }
  }
  return out;
}

// Reports files outside the table, includes that lead outside it, and includes of an area the
// file's own may not reach. Includes in angle brackets are not looked at.
std::vector<std::string> layerViolations(const LayerTable& table, const std::vector<SourceFile>& files) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> out;
  for (const auto& file : files) {
    const std::string area = table.areaOf(file.path);
    if (area.empty()) {
      out.push_back(file.path + " lies in no area of the table");
      continue;
    }
    const auto allowed = table.reachable(area);
    std::istringstream lines(file.text);
    std::string line;
    while (std::getline(lines, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1];
      if (target.find('/') == std::string::npos) continue;  // a file beside it
      const std::string to = table.areaOf(target);
      if (to.empty())
        out.push_back(file.path + " includes " + target + ", which lies in no area of the table");
      else if (!allowed.contains(to))
        out.push_back(file.path + " (" + area + ") includes " + target + " (" + to + ")");
    }
  }
  return out;
}

// Finds headers that are windows, directly or through headers they include, but lie outside the
// windows folders. Source files are skipped, so a .cpp may include widgets anywhere.
std::vector<std::string> windowsAmongServices(const LayerTable& table, const std::vector<SourceFile>& files,
                                              const std::set<std::string>& widgetHeaders) {
  static const std::regex include(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
  // Per header: the widget headers it includes itself, and the tree's headers it
  // includes, as paths below the source root.
  struct Includes {
    std::string widget;
    std::vector<std::string> headers;
  };
  std::map<std::string, Includes> headers;
  for (const auto& file : files) {
    if (!file.path.ends_with(".h")) continue;
    auto& found = headers[file.path];
    // Keeps the slash at the end. For a path without one, npos + 1 wraps to 0 and the folder is
    // empty, which still joins correctly.
    const auto folder = file.path.substr(0, file.path.rfind('/') + 1);
    std::istringstream lines(file.text);
    std::string line;
    while (std::getline(lines, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[2];
      if (m[1] == "<") {
        // Cuts the ten characters of "QtWidgets/", so <QtWidgets/QLabel> and <QLabel> are looked
        // up under the same name.
        const auto name = target.starts_with("QtWidgets/") ? target.substr(10) : target;
        if (found.widget.empty() && widgetHeaders.contains(name)) found.widget = "<" + target + ">";
      } else {
        // A name without a slash means a neighbour, so it gets this header's folder and matches
        // the keys of the map.
        found.headers.push_back(target.find('/') == std::string::npos ? folder + target : target);
      }
    }
  }
  // The reason each header is a window: a widget header of its own, else a header it
  // includes that is a window, spread until nothing changes.
  std::map<std::string, std::string> why;
  for (const auto& [path, found] : headers)
    if (!found.widget.empty()) why[path] = found.widget;
  // If A.h includes B.h and B.h includes <QWidget>, B.h is marked first and A.h then gets B.h as
  // its reason. A pass repeats only after marking a header, and marks are not taken back, so this
  // ends even when headers include each other.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [path, found] : headers) {
      if (why.contains(path)) continue;
      const auto window = std::find_if(found.headers.begin(), found.headers.end(),
                                       [&](const std::string& header) { return why.contains(header); });
      if (window != found.headers.end()) {
        why[path] = *window;
        changed = true;
      }
    }
  }
  const auto inWindowsFolder = [&](const std::string& path) {
    return std::any_of(table.windows.begin(), table.windows.end(),
                       [&](const std::string& folder) { return path.starts_with(folder + "/"); });
  };
  std::vector<std::string> out;
  for (const auto& file : files) {
    if (!file.path.ends_with(".h") || inWindowsFolder(file.path)) continue;
    if (const auto reason = why.find(file.path); reason != why.end())
      out.push_back(file.path + " is a window (it includes " + reason->second + ") outside the windows folders");
  }
  return out;
}

// Lists each angle-bracket include starting with Q in files whose path begins with the given
// folder. That is a plain prefix test, so "ui" would take in uikit/ as well, while "ui/" would
// not.
std::vector<std::string> qtIncludes(const std::vector<SourceFile>& files, std::string_view folder) {
  static const std::regex include(R"re(^\s*#\s*include\s*<(Q[^>]*)>)re");
  std::vector<std::string> out;
  for (const auto& file : files) {
    if (!file.path.starts_with(folder)) continue;
    std::istringstream lines(file.text);
    std::string line;
    while (std::getline(lines, line)) {
      std::smatch m;
      if (std::regex_search(line, m, include))
        out.push_back(file.path + " includes the Qt header <" + m[1].str() + ">");
    }
  }
  return out;
}

// Reports lines that parse JSON outside the reader's own path. Case is ignored and a prefix is
// allowed, so ordered_json::parse is found too, as are the _json literal and Qt's fromJson.
std::vector<std::string> directJsonParses(const std::vector<SourceFile>& files, std::string_view reader) {
  static const std::regex parse(
      R"re(\b\w*json\s*::\s*(parse|accept|sax_parse|from_cbor|from_msgpack|from_bson|from_ubjson|from_bjdata)\b|"\s*_json\b|\bQJsonDocument\s*::\s*fromJson\b)re",
      std::regex::icase);
  std::vector<std::string> out;
  for (const auto& file : files) {
    if (file.path.starts_with(reader)) continue;
    std::istringstream lines(file.text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      // Cuts the line at "//" so that a mention in a comment is not reported.
      if (const auto comment = line.find("//"); comment != std::string::npos) line.erase(comment);
      std::smatch m;
      if (std::regex_search(line, m, parse))
        out.push_back(file.path + ":" + std::to_string(number) + " reads JSON with " + m[0].str());
    }
  }
  return out;
}

// Lists the files outside the given path that name Qt's access manager or reply class, once each
// however often they do. Whole words are matched, so QNetworkRequest alone does not count.
std::vector<std::string> directNetworkUses(const std::vector<SourceFile>& files, std::string_view door) {
  static const std::regex network(R"re(\bQNetwork(AccessManager|Reply)\b)re");
  std::vector<std::string> out;
  for (const auto& file : files) {
    if (file.path.starts_with(door)) continue;
    std::istringstream lines(file.text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      if (const auto comment = line.find("//"); comment != std::string::npos) line.erase(comment);
      if (std::regex_search(line, network)) {
        out.push_back(file.path);
        break;
      }
    }
  }
  return out;
}

}  // namespace brevanto::testing
