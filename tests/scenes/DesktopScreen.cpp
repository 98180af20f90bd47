// The program's windows are made for a desktop screen, and a new window is fitted
// to the screen it opens on: this test program's offscreen screen is 1920 x 1080
// (the platform's own is 800 x 600), set up before the first test makes the
// application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {

class DesktopScreen : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_scenes";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" BV_FIXTURES_DIR "/qt/offscreen-desktop.json");
    new QApplication(argc, argv);  // lives as long as the test program
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
};

[[maybe_unused]] const auto* const desktopScreen = ::testing::AddGlobalTestEnvironment(new DesktopScreen);

}  // namespace
