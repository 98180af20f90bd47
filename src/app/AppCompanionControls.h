#pragma once
// Thread: main. The program's recorder, prompter and approvals as the phone link
// sees and drives them.

#include <functional>

#include "link/CompanionService.h"

namespace brevanto {

class AppModel;
class ChatModel;

class AppCompanionControls final : public CompanionService::Controls {
 public:
  // The start screen's assistant of the program, made when it has none yet; the start
  // screen installs it (it lives above this layer). Without it phones see no chat.
  using HomeChat = std::function<ChatModel&(AppModel&)>;
  static void setHomeChat(HomeChat chat);
  // The start screen's opening of a file (a script or notes), installed by it too;
  // the sentence it shows when the file couldn't be read.
  using HomeFiles = std::function<std::optional<std::string>(AppModel&, const std::filesystem::path&)>;
  static void setHomeFiles(HomeFiles open);

  explicit AppCompanionControls(AppModel& app) : app_(app) {}
  Recorder recorder() const override;
  std::optional<Prompter> prompter() const override;
  std::vector<std::string> words(std::int64_t first, std::int64_t count) const override;
  std::vector<ApprovalRequest> approvals() const override;
  void answerApproval(const Uuid& id, bool allow, const Uuid& device) override;
  void toggleRecording() override;
  void cancelCountdown() override;
  void stopRecording() override;
  void setPaused(bool paused) override;
  void addMarker(const std::string& label) override;
  void playPrompter() override;
  void stopPrompter() override;
  void rewindPrompter() override;
  void previousBeat() override;
  void goToBeat(std::int64_t index) override;
  void setPrompterSpeed(double speed) override;
  void trashRecording(const std::string& folder) override;
  std::optional<std::string> projectFolder(const std::string& name) const override;
  void refreshLibrary() override;
  void importVideo(const std::filesystem::path& file, Imported done) override;
  std::optional<std::string> openDocument(const std::filesystem::path& file) override;
  DirectorModel* director() override;
  std::vector<ChatItem> chatItems(std::size_t last) const override;
  bool chatBusy() const override;
  bool chatWaitsForConfirmation() const override;
  void sendChat(const std::string& text, const std::string& note) override;
  void stopChat() override;
  void resolveConfirmation(bool allow) override;
  void callTool(const std::string& name, Json arguments, const std::string& client,
                std::function<void(ToolOutcome)> done) override;
  void callOwnTool(const std::string& name, Json arguments, const std::string& caller,
                   std::function<void(ToolOutcome)> done) override;

 private:
  ChatModel* chat() const;
  static HomeChat& homeChat();
  static HomeFiles& homeFiles();
  AppModel& app_;
};

}  // namespace brevanto
