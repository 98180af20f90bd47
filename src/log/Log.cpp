#include "log/Log.h"

#include <QElapsedTimer>

#include <memory>
#include <string>

#include "log/ApplicationId.h"

namespace brevanto::Log {

namespace {

enum Index { kApp, kPermissions, kCapture, kStorage, kEditor, kAi, kMcp };

const QLoggingCategory& category(Index index) {
  // QLoggingCategory keeps the pointer to its name: the names live as long as the categories.
  struct Categories {
    std::array<std::string, kCategories.size()> names;
    std::array<std::unique_ptr<QLoggingCategory>, kCategories.size()> categories;
    Categories() {
      for (std::size_t i = 0; i < kCategories.size(); ++i) {
        names[i] = std::string(kApplicationId) + "." + std::string(kCategories[i]);
        categories[i] = std::make_unique<QLoggingCategory>(names[i].c_str());
      }
    }
  };
  // Never destroyed: a worker thread still running while the process exits may
  // still log.
  static const Categories& all = *new Categories;
  return *all.categories[index];
}

// Started as the program is loaded, before main.
const QElapsedTimer kLoaded = [] {
  QElapsedTimer timer;
  timer.start();
  return timer;
}();

}  // namespace

qint64 millisecondsSinceStart() { return kLoaded.elapsed(); }

const QLoggingCategory& app() { return category(kApp); }
const QLoggingCategory& permissions() { return category(kPermissions); }
const QLoggingCategory& capture() { return category(kCapture); }
const QLoggingCategory& storage() { return category(kStorage); }
const QLoggingCategory& editor() { return category(kEditor); }
const QLoggingCategory& ai() { return category(kAi); }
const QLoggingCategory& mcp() { return category(kMcp); }

}  // namespace brevanto::Log
