#pragma once
// Thread: main. The settings window's iPhone tab: the phone companion switched on or
// off with the link's status; while the link runs, the pairing panel (a QR code of
// the pairing link, renewed every 110 seconds while the panel shows, and a button
// that copies the link), the paired phones (connected or not, their camera angle,
// whether they record with the next take, Remove), phone takes still arriving and
// the latest items sent from a phone. Every value belongs to the companion service;
// the tab follows it at the service's own tick while it shows.

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "link/CompanionService.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace brevanto {

class AppModel;
class BVButton;
class SettingsForm;

// The text as a QR code (error correction M), one pixel a module, black on white
// with no margin; a null image when it cannot be made.
QImage qrImage(const std::string& text);

class CompanionSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRenewEvery{110};
  static constexpr int kCopiedMs = 1500;
  static constexpr int kQRSide = 168;
  static constexpr std::size_t kTakesShown = 5;
  static constexpr std::size_t kTransfersShown = 6;

  explicit CompanionSettingsView(AppModel& app, QWidget* parent = nullptr);

  // The status row's text while the companion is on: the error, "Ready", the
  // number of phones connected; empty while the link starts.
  static QString statusText(const CompanionService& service);
  // A paired phone's line under its name, and whether it shows in orange.
  struct DeviceLine {
    QString text;
    bool warning = false;
  };
  static DeviceLine deviceLine(const TrustedDevice& device, bool connected, const CompanionService::CameraAngle* angle);
  // The takes listed: those waiting for their file, arriving or failed, the last five.
  static std::vector<CompanionService::PendingTake> takesShown(const std::vector<CompanionService::PendingTake>& takes);
  // A take's status text, and whether it shows in orange.
  static DeviceLine takeLine(const CompanionService::PendingTake& take);

  // Asks the link for a fresh pairing code now (the panel does this as it shows).
  void renewCode();
  QTimer& renewTimer() { return renew_; }
  bool copied() const { return copied_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void rebuild();
  // The lists' sections, each while it has something to list.
  QWidget* buildDevices();
  QWidget* buildDeviceRow(const TrustedDevice& device, SettingsForm* form);
  QLabel* previewThumb(const std::string& picture, QWidget* parent);
  QWidget* buildTakes(const std::vector<CompanionService::PendingTake>& takes);
  QWidget* buildTransfers();
  QWidget* transferValue(const CompanionService::Transfer& transfer, QWidget* form);
  void followPairing();
  QWidget* buildPairing();
  void showCode();
  std::string signature() const;

  AppModel& app_;
  CompanionService& service_;
  QCheckBox* enabled_ = nullptr;
  QWidget* statusRow_ = nullptr;
  QLabel* status_ = nullptr;
  SettingsForm* topForm_ = nullptr;
  int statusRowIndex_ = -1;
  QWidget* pairing_ = nullptr;
  QLabel* qr_ = nullptr;
  QLabel* machine_ = nullptr;
  BVButton* copy_ = nullptr;
  QWidget* lists_ = nullptr;
  QVBoxLayout* listsColumn_ = nullptr;
  QTimer tick_;
  QTimer renew_;
  QTimer copiedReset_;
  bool copied_ = false;
  bool pairingShown_ = false;
  std::string shown_;
  std::optional<PairingCode> codeShown_;
};

}  // namespace brevanto
