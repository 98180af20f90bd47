#pragma once
// What the source reader's tests share: an application for Qt's network and
// painting, files written into a scratch folder, and a page loader of the test's own.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "tools/sources/SourceReader.h"

namespace brevanto::testing {

// One application for the whole run, offscreen (PDFs are painted with fonts).
inline void sourceApplication() {
  static int argc = 1;
  static char name[] = "test_tools_sources";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page loader that answers with a given reading and notes what it was asked.
struct FakePages {
  struct Call {
    std::string location;
    bool isFile = false;
  };
  web::PageReading reading{R"({"title":"A page","text":"Body text of the page."})", ""};
  std::vector<Call> calls;

  SourceReader::PageReader reader() {
    return [this](const std::string& location, bool isFile) {
      calls.push_back({location, isFile});
      return reading;
    };
  }
};

}  // namespace brevanto::testing
