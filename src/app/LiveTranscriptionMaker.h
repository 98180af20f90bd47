#pragma once
// Thread: any; the maker runs where the recording session calls it (a worker). Live
// transcription for the recording session from the speech services: the person's
// speech language and memory, read anew for every take.
//
// This header names no audio type of either side: the capture's and the speech
// services' buffers meet only inside its source file.

#include <filesystem>

#include "capture/session/LiveTranscription.h"

namespace brevanto {

class Settings;

// The settings outlive every transcriber made.
MakeLiveTranscription liveTranscriptionMaker(const Settings& settings, std::filesystem::path supportFolder);

}  // namespace brevanto
