#pragma once
// What a flow's result file is, by its name, and whether a video came with sound.

#include <filesystem>
#include <optional>

#include <QCoro/QCoroTask>

namespace brevanto {

enum class ResultKind { video, image, audio };

// Thread: any. By the type the lower-cased extension is registered for: audio, else
// image, else video (also for an extension without a type, or none).
ResultKind resultKind(const std::filesystem::path& file);

// Thread: main. Whether the file has at least one sound track, checked once per file
// for as long as the program runs; a file that cannot be read counts as silent.
QCoro::Task<bool> hasOwnSound(std::filesystem::path file);
// Thread: main. The remembered answer, without checking.
std::optional<bool> knownOwnSound(const std::filesystem::path& file);

}  // namespace brevanto
