#pragma once
// Thread: main. Finding a take's reaction moments with the language model on this
// computer, falling back to the keyword rules when there is none or its answer
// fails, and the tools that put emoji pops and reaction stickers on an edit.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"
#include "model/analysis/Reactions.h"
#include "recorded/HandGestures.h"
#include "tools/ReactionGifs.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

class ReactionsModel {
 public:
  virtual ~ReactionsModel() = default;
  virtual bool isAvailable() const = 0;
  // One answer under the instructions, asked to follow the schema, as JSON. Throws on failure.
  virtual QCoro::Task<Json> respond(std::string instructions, std::string prompt, Json schema) = 0;
};

using ReactionsModelMaker = std::function<std::unique_ptr<ReactionsModel>()>;

// The provider set up as this computer's, from the settings.
std::unique_ptr<ReactionsModel> localReactionsModel();

// The moments of the words in sentence order: the model's when it is available and
// answers in the draft's shape (none included), else the rules'. A failure is
// logged through `log` ("ai" errors when none is given) and never thrown.
QCoro::Task<std::vector<Reactions::Moment>> detectReactions(std::vector<Word> words, ReactionsModel* model,
                                                            std::function<void(const std::string&)> log = {});

// Makes the hand finder of the gesture tools; none: this computer's.
using HandPoseDetectorMaker = std::function<std::shared_ptr<HandPoseDetector>()>;

// The second effects list: auto_sfx, cut_to_beat, add_mask, set_atmosphere,
// set_person_look, add_callout, add_reactions, add_emoji_pops, add_head_text,
// set_facecam, focus_pull, parallax_stills, find_gestures, add_gesture_callouts,
// zoom_motion_blur, camera_in_silence, voice_cleanup; the reactions'
// model is the local one unless another is given, and their faces and KLIPY those of
// `media`. The registry, when given, runs the graphics add_gesture_callouts,
// add_callout and add_head_text ask of add_composition and the GIFs add_reactions
// asks of add_clip; without one they add none (reactions are stickers then).
std::vector<AgentTool> effectsExtraTools(ToolHost& host, ReactionsModelMaker model = {},
                                         ToolRegistry* registry = nullptr, HandPoseDetectorMaker hands = {},
                                         ReactionMedia media = {});

}  // namespace brevanto
