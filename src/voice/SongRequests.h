#pragma once
// Thread: main. A song flow's values turned into the song writer's request, and a
// written song merged back into the values a song run goes with.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "generate/ComfyFlow.h"
#include "voice/SongWriter.h"

namespace brevanto::SongRequests {

// Has the person's language model write the song for this brief, with the style
// and key options the flow offers.
using Writer =
    std::function<QCoro::Task<SongWriter::Song>(SongWriter::Brief, std::vector<std::string>, std::vector<std::string>)>;

// A number's whole part when it is a finite number that fits; nothing otherwise.
std::optional<int> wholeNumber(const Json* value);

// The brief of these values: about, voice ("Female"), language ("English"), the
// seconds and tradition (never "Any") from the resolved values; the style only when
// the person gave one; the bpm only from the given values. Throws the flow's
// missing-input error.
SongWriter::Brief briefFor(const ComfyFlow& flow, const RunValues& values, std::optional<std::string> revision,
                           std::optional<std::string> line);
// "lyrics", "style", "tags", "bpm", "key", "seconds", and "time_signature" unless the song
// is in 4.
RunValues flowValues(const SongWriter::Song& song);
// The song in the values: lyrics and tags always, the rest only where the values
// hold nothing, and "song_title".
RunValues merged(const RunValues& values, const SongWriter::Song& song);

// The written song for the flow's values (revised by `revision`, or one `line`).
QCoro::Task<SongWriter::Song> writeSong(ComfyFlow flow, RunValues values, std::optional<std::string> revision,
                                        std::optional<std::string> line, Writer writer);
// The values a song run goes with: unchanged for an instrumental or given lyrics,
// else with a written song merged in. Throws WriterError needsAnswer with the
// writer's question.
QCoro::Task<RunValues> songValues(ComfyFlow flow, RunValues values, Writer writer);

}  // namespace brevanto::SongRequests
