#pragma once
// Thread: main. The settings window's Speech tab: the language new recordings are
// transcribed in ("speechLanguage"), with a line that says what the choice will do,
// and the Indian-language speech model: added from a folder, downloaded with a
// progress bar (Cancel, or leaving the tab, pauses; the next Download continues
// where it stopped) or removed. The model's files and the download belong to the
// model store; the tab only calls it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "model/transcript/SpeechLanguage.h"
#include "speech/models/IndicModelDownloader.h"
#include "speech/models/IndicModelStore.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace brevanto {

class AppModel;
class SettingsForm;

class SpeechSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kPausedSentence = "Download paused. Download again picks up where it stopped.";
  static constexpr std::string_view kCopying = "Copying the model\u2026";
  // Progress reaches the bar at most this often.
  static constexpr int kProgressEveryMs = 100;

  explicit SpeechSettingsView(AppModel& app, QWidget* parent = nullptr);
  ~SpeechSettingsView() override;

  // The line under the picker for a choice, with or without the model installed.
  static QString explanation(const SpeechLanguageChoice& choice, bool modelInstalled);
  // The English name of a table language, else the locale's name, else the identifier.
  static QString displayName(const std::string& identifier);
  // The system recogniser's languages that are not among the Indian languages.
  static std::vector<std::string> systemTags(const std::vector<std::string>& supported);
  // The bar's value: done over total, 0 for no total, at most 1.
  static double fraction(const IndicModelDownloader::Progress& progress);
  // "8-bit build 3.0 · 571 MB".
  static QString buildLine(const IndicModelStore::Installed& model);
  // A byte count as the tab shows it: SI units ("570 MB").
  static QString bytes(std::int64_t count);

  // The model folder the tab works on.
  std::filesystem::path modelFolder() const;
  const std::optional<IndicModelStore::Installed>& model() const { return model_; }
  const std::optional<IndicModelDownloader::Progress>& progress() const { return progress_; }
  const std::optional<QString>& problem() const { return problem_; }

  void startDownload(const QUrl& manifest);
  void cancelDownload();
  void installFrom(const std::filesystem::path& folder);
  void removeModel();
  // A progress report as the downloader gives it; applied only while the download
  // still runs.
  void report(const IndicModelDownloader::Progress& progress);

  // What the tab asks the person; tests answer themselves.
  std::function<std::optional<std::filesystem::path>()> chooseFolder;
  std::function<bool()> confirmRemove;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void fillMenu();
  void refresh();
  std::optional<QUrl> manifestURL() const;
  // The download, awaited; its end is applied while the tab is there and it is still the latest.
  static QCoro::Task<> downloadModel(QPointer<SpeechSettingsView> self, int number, QUrl manifest,
                                     std::filesystem::path store, std::shared_ptr<std::stop_source> stop,
                                     IndicModelDownloader::ProgressHandler handler);

  AppModel& app_;
  std::optional<IndicModelStore::Installed> model_;
  std::optional<QString> busy_;
  std::optional<IndicModelDownloader::Progress> progress_;
  std::optional<QString> problem_;
  std::vector<std::string> systemTags_;
  // The running download's stop, and a number that tells its reports from a later one's.
  std::shared_ptr<std::stop_source> stop_;
  int downloadNumber_ = 0;
  std::shared_ptr<std::atomic<bool>> reportQueued_;

  QComboBox* language_ = nullptr;
  SettingsForm* modelForm_ = nullptr;
  int rowIndex_[4] = {};  // downloading, copying, not installed, installed
  QLabel* explanation_ = nullptr;
  QWidget* downloading_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* figures_ = nullptr;
  QWidget* busyRow_ = nullptr;
  QLabel* busyText_ = nullptr;
  QWidget* missingRow_ = nullptr;
  QPushButton* download_ = nullptr;
  QWidget* installedRow_ = nullptr;
  QLabel* build_ = nullptr;
  QLabel* problemLine_ = nullptr;
};

}  // namespace brevanto
