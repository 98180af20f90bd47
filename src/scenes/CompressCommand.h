#pragma once
// Thread: main. "Compress a Video…": the person picks one movie; the assistant's
// compress tool re-encodes it beside the original, and the new file is shown in the
// file manager. A cancelled pick starts nothing; a failed or refused compression
// shows nothing of its own (the tool reports through the usual channels).

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <QCoro/QCoroTask>
#include <QObject>

namespace brevanto {

class ToolRegistry;

class CompressCommand : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kTitle = "Compress a Video…";
  static constexpr std::string_view kPanelMessage =
      "Choose a video to compress (1080p, plays everywhere, YouTube loudness).";

  struct Environment {
    // Shows the open panel for one movie with the message; none when cancelled.
    std::function<std::optional<std::filesystem::path>(std::string_view message)> chooseMovie;
    // Shows a file selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
  };

  CompressCommand(ToolRegistry& tools, Environment environment, QObject* parent = nullptr);

  // The panel, then the compression on the event loop; returns after the panel.
  void run();

 signals:
  // The compression is over; `revealed` says whether a new file was shown.
  void finished(bool revealed);

 private:
  QCoro::Task<> compress(std::filesystem::path file);

  ToolRegistry& tools_;
  Environment environment_;
};

// The open panel that accepts only movies.
std::optional<std::filesystem::path> chooseMovieFile(std::string_view message);

}  // namespace brevanto
