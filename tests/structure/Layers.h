#pragma once
// The allowed dependencies between source areas (cmake/layers.txt) and the check of
// every `#include "area/..."` line against them.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::testing {

struct LayerTable {
  // area -> the areas it names directly
  std::map<std::string, std::set<std::string>> allowed;
  // The folders that hold windows ("editor", "generatewindows"), each with all below
  // it: a line "windows = <folders...>".
  std::set<std::string> windows;

  static LayerTable parse(std::string_view text);
  // The area a path belongs to ("model/edit/EditOp.h" -> "model/edit"): the longest
  // area that is a folder prefix of it; empty when none is.
  std::string areaOf(std::string_view path) const;
  // Every area reachable from this one through the table, itself included.
  std::set<std::string> reachable(const std::string& area) const;
};

// One sentence per pair of top folders of src/ ("generate", "voice") that reach each
// other through the table, naming the areas whose entries lead from one to the other:
// a folder's windows kept beside its services, or a service that includes a window's
// area, make such a pair, and with it a loop that no build order can cut.
std::vector<std::string> foldersReachingEachOther(const LayerTable& table);

struct SourceFile {
  std::string path;  // below the source root or the program's folder ("model/edit/EditOp.h")
  std::string text;
};

// One sentence per include that leaves its area for one the table does not allow,
// and per file whose area is not in the table.
std::vector<std::string> layerViolations(const LayerTable& table, const std::vector<SourceFile>& files);

// One sentence per header outside the table's windows folders that is a window: one
// that includes a header of Qt's widget module (its names in `widgetHeaders`:
// "QWidget", "QAbstractButton", "QtWidgets"), or includes another header of the tree
// that is one. A widget class cannot be derived from without its header, so this
// finds the headers that derive from one too.
std::vector<std::string> windowsAmongServices(const LayerTable& table, const std::vector<SourceFile>& files,
                                              const std::set<std::string>& widgetHeaders);

// One sentence per include of a Qt header (<QString>, <QtCore/QObject>) in a file
// below `folder` ("model/"): stored records and pure logic stay free of the toolkit.
std::vector<std::string> qtIncludes(const std::vector<SourceFile>& files, std::string_view folder);

// One sentence per line outside `reader` ("foundation/") that reads JSON text with the
// JSON library's own parser (parse, accept, the binary readers, the _json literal) or
// with Qt's, rather than through the bounded reader there. Line comments are not
// looked at.
std::vector<std::string> directJsonParses(const std::vector<SourceFile>& files, std::string_view reader);

// The files outside `door` ("platform/net/") that name Qt's network access
// (QNetworkAccessManager, QNetworkReply) in code, once each. Line comments are not
// looked at.
std::vector<std::string> directNetworkUses(const std::vector<SourceFile>& files, std::string_view door);

}  // namespace brevanto::testing
