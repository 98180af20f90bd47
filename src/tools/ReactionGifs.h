#pragma once
// Thread: main. Reaction GIFs from KLIPY for add_reactions: per chosen moment, the
// first screened GIF for the reaction's search terms, placed through add_clip in the
// top corner away from the speaker's face and retitled as one of the reactions.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"
#include "model/analysis/Reactions.h"
#include "stock/KlipyPick.h"
#include "tools/HeadText.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;
struct ProjectContext;
struct Word;

// Makes the KLIPY client of the reactions; none or an empty answer: the program's,
// with the key from the secret store.
using KlipyMaker = std::function<std::shared_ptr<Klipy::Client>()>;

// What the reactions reach besides the transcript and the model.
struct ReactionMedia {
  FaceDetectorMaker faces;                   // none: this computer's
  KlipyMaker klipy;                          // none: the program's
  std::optional<Klipy::FrameChecks> checks;  // none: faces and screen text on the GIF's middle frame
};

// The program's KLIPY client.
std::shared_ptr<Klipy::Client> standardKlipyClient();
// The looks at a GIF's middle frame: a face taller than 0.12 of the picture (no
// drawing classifier runs here, so any such face counts), and screen text.
Klipy::FrameChecks standardFrameChecks(FaceDetectorMaker faces);

// The search phrases of a reaction: its own terms, then its name with " cartoon".
std::vector<std::string> reactionQueries(Reactions::Kind kind);

// The face's centre across the output frame at an edit time; none without a face.
QCoro::Task<std::optional<double>> faceCenterX(const ProjectContext& context, double atOutputMs,
                                               FaceDetectorMaker faces);

// One moment's GIF: its record ({"reaction", "gif", "query", "confidence", "line"})
// once placed and saved as "Reaction GIF"; none when it should be a sticker instead.
// Throws the save's refusal.
QCoro::Task<std::optional<Json>> placeReactionGif(ToolHost& host, ToolRegistry& registry, Json arguments,
                                                  ToolCallContext call, Reactions::Moment moment, std::size_t index,
                                                  std::vector<Word> words, std::set<std::string>& used,
                                                  Klipy::Client& klipy, ReactionMedia media);

}  // namespace brevanto
