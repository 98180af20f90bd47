#pragma once
// Thread: main. The sheet that connects the person's RunPod account (its API key kept
// in the keyring under "runpod.apiKey") and sets the pod's spending rules: idle
// deletion, the spending cap, deletion at quit and the secure cloud. The rules are the
// pod manager's settings, written the moment a control changes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace brevanto {

class BVButton;
class PodManager;
class SecretStore;

class GPUSetupSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;
  static constexpr const char* kTitle = "Your own GPU";
  static constexpr const char* kExplanation =
      "Remix runs on a graphics card rented in your RunPod account: Brevanto starts it, sets it up (about 7 minutes "
      "the first time), and deletes it when you're done. You pay RunPod directly, about $0.59 an hour.";
  static constexpr const char* kConnected = "RunPod is connected.";
  static constexpr const char* kKeyPlaceholder = "RunPod API key";
  static constexpr const char* kSaveFailed = "Couldn't save the key to your keyring. Try again, or check the keyring.";
  // A keyring that can't be read (locked, or not answering): the sheet offers no key
  // field over the key it may hold, only this and "Done".
  static constexpr const char* kReadFailed = "Couldn't read your keyring. Unlock it, then open GPU settings again.";
  static constexpr const char* kKeysPage = "https://www.runpod.io/console/user/settings";
  static const std::vector<int>& idleChoices();  // minutes
  static const std::vector<int>& capChoices();   // dollars
  // The choice's index among `choices`, none when the stored value is not one of them.
  static std::optional<int> choiceIndex(const std::vector<int>& choices, double stored);

  // `done` closes the sheet (called before it closes; may be empty).
  GPUSetupSheet(PodManager& pods, SecretStore& secrets, std::function<void()> done, QWidget* parent = nullptr);

  bool saved() const { return saved_; }
  bool saveFailed() const { return saveFailed_; }
  // The keyring could not be read when the sheet was made.
  bool unreadable() const { return unreadable_; }
  // "Save key" or "Done"; disabled while not saved and the key is blank.
  BVButton* mainButton() const { return main_; }
  BVButton* notNowButton() const { return notNow_; }
  QLineEdit* keyField() const { return keyField_; }
  QComboBox* idlePicker() const { return idle_; }
  QComboBox* capPicker() const { return cap_; }
  QCheckBox* deleteOnQuitToggle() const { return deleteOnQuit_; }
  QCheckBox* secureCloudToggle() const { return secureCloud_; }

  // The main button's action.
  void save();
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void close(bool accepted);
  void refresh();

  PodManager& pods_;
  SecretStore& secrets_;
  std::function<void()> done_;
  bool saved_ = false;
  bool saveFailed_ = false;
  bool unreadable_ = false;
  bool closing_ = false;
  QWidget* keyBlock_ = nullptr;
  QLineEdit* keyField_ = nullptr;
  QComboBox* idle_ = nullptr;
  QComboBox* cap_ = nullptr;
  QCheckBox* deleteOnQuit_ = nullptr;
  QCheckBox* secureCloud_ = nullptr;
  BVButton* notNow_ = nullptr;
  BVButton* main_ = nullptr;
};

}  // namespace brevanto
