/*
 * Runs one compression from the picked movie to the finished signal. The run method asks the
 * environment for a file and hands it to a coroutine, which awaits the registry's compress tool
 * and reads the new file's path from its structured result. The panel function at the end is a
 * chooser that fits the environment's chooseMovie.
 */
#include "scenes/CompressCommand.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "assistant/ToolRegistry.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

CompressCommand::CompressCommand(ToolRegistry& tools, Environment environment, QObject* parent)
    : QObject(parent), tools_(tools), environment_(std::move(environment)) {}

void CompressCommand::run() {
  // An environment without a chooser acts like a cancelled pick: no tool call and no finished
  // signal.
  const auto file = environment_.chooseMovie ? environment_.chooseMovie(kPanelMessage) : std::nullopt;
  if (!file || file->empty()) return;
  compress(*file);  // runs on by itself
}

QCoro::Task<> CompressCommand::compress(std::filesystem::path file) {
  // The command may be destroyed while the tool runs, so what is needed after the await is held in
  // locals, and the signal goes through this weak pointer.
  QPointer<CompressCommand> self(this);
  ToolRegistry& tools = tools_;
  const auto reveal = environment_.reveal;
  // The path as the file system has it, not percent-encoded.
  Json arguments = Json::object();
  arguments["file"] = file.string();
  // The person's own command.
  const ToolResult result =
      co_await tools.call(std::string(kCompressVideoTool), std::move(arguments), ToolCallContext::person());
  bool revealed = false;
  if (result.ok && result.structured && result.structured->is_object()) {
    const Json& structured = *result.structured;
    // A successful result counts only with a string under "file"; otherwise finished carries
    // false.
    const auto made = structured.find("file");
    if (made != structured.end() && made->is_string()) {
      if (reveal) reveal(made->get<std::string>());
      revealed = true;
    }
  }
  if (self) emit self->finished(revealed);
}

std::optional<std::filesystem::path> chooseMovieFile(std::string_view message) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  const QString chosen = QFileDialog::getOpenFileName(
      nullptr, QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())), folder,
      QStringLiteral("Movies (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.mpg *.mpeg *.mts)"));
  // Qt returns an empty string for a cancelled dialog.
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdString());
}

}  // namespace brevanto
