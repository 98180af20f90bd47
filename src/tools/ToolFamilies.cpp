/*
 * Pairs the name of each tool family with a function that builds the family's tools for a given
 * registry. Calling toolFamilies builds no tool; the tools are made when one of the returned
 * functions is called. The functions that need the program share one host by pointer, and those
 * that work with voices also carry the voice services. Some builders take the registry too,
 * because their tools work through it. Where a family is joined from several builders, the order
 * of the calls is the order of its tools.
 */
#include "tools/ToolFamilies.h"

#include "config/Settings.h"

#include "tools/AnalyzeReferenceTool.h"
#include "tools/BrainTools.h"
#include "tools/ComfyTools.h"
#include "tools/DataTools.h"
#include "tools/DirectorTools.h"
#include "tools/DroneClips.h"
#include "tools/DroneOverlay.h"
#include "tools/DubTools.h"
#include "tools/FilmTools.h"
#include "tools/HighlightTools.h"
#include "tools/InstantVersionTools.h"
#include "tools/MapSceneTool.h"
#include "tools/MetadataTools.h"
#include "tools/PlanTools.h"
#include "tools/ReactionsModel.h"
#include "tools/Recipes.h"
#include "tools/ScreenTextTools.h"
#include "tools/SessionTools.h"
#include "tools/SongTools.h"
#include "tools/SpeechTools.h"
#include "tools/StoryBoardTools.h"
#include "tools/StyleTeacherTools.h"
#include "tools/ThumbnailTools.h"
#include "tools/TimelineCheckTools.h"
#include "tools/VoiceoverTools.h"

namespace brevanto {

// `voice` is taken by value and captured by value, so each function that needs it has its own copy
// and does not depend on the caller's object. The host is not copied: it must live as long as the
// functions and the tools they make. A new family needs its own entry here, and its name is the
// key it is known by.
ToolRegistry::Families toolFamilies(ToolHost& host, VoiceToolServices voice) {
  // Captured by value in the functions below. Capturing by reference instead would leave them with
  // a dangling local once this function returns.
  ToolHost* h = &host;
  return {
      {"projectTools", [h](ToolRegistry&) { return projectTools(*h); }},
      {"transcriptTools", [h](ToolRegistry& registry) { return transcriptTools(*h, &registry); }},
      {"quickTools", [h](ToolRegistry&) { return quickTools(*h); }},
      {"sessionTools", [h](ToolRegistry&) { return sessionTools(*h); }},
      {"exportTools", [h](ToolRegistry&) { return exportTools(*h); }},
      {"mediaTools", [h](ToolRegistry& r) { return mediaTools(*h, &r); }},
      {"compressTools", [](ToolRegistry&) { return compressTools(); }},
      {"loudnessTools", [](ToolRegistry&) { return loudnessTools(); }},
      {"gifTools", [h](ToolRegistry&) { return gifTools(*h); }},
      {"timelineTools",
       [h](ToolRegistry& r) {
         // The two reading tools start the list, and the other builders add to its end, so moving
         // one of these lines changes the order of the family.
         std::vector<AgentTool> tools = timelineReadTools(*h);
         // The loop walks a temporary list that lives until the loop ends and is then thrown away,
         // so its tools can be moved out instead of copied.
         for (auto& tool : itemTools(*h)) tools.push_back(std::move(tool));
         for (auto& tool : layoutTools(*h)) tools.push_back(std::move(tool));
         // This builder returns a single tool rather than a list, so it is added without a loop.
         tools.push_back(audioLeadTool(*h));
         for (auto& tool : punchInTools(*h)) tools.push_back(std::move(tool));
         for (auto& tool : layoutDesignTools(*h)) tools.push_back(std::move(tool));
         for (auto& tool : markerOrderTools(*h)) tools.push_back(std::move(tool));
         // Gets the registry and not the host, because add_media passes its file on to add_clip,
         // add_image or add_sound found there. It stays last in the family.
         tools.push_back(addMediaTool(r));
         return tools;
       }},
      {"versionTools", [h](ToolRegistry&) { return versionTools(*h); }},
      {"shortsTools", [h](ToolRegistry&) { return shortsTools(*h); }},
      {"multicamTools", [h](ToolRegistry&) { return multicamTools(*h); }},
      {"cameraEnhanceTools", [h](ToolRegistry&) { return cameraEnhanceTools(*h); }},
      {"draftRetimeTools", [h](ToolRegistry&) { return draftRetimeTools(*h); }},
      {"draftClickTools", [h](ToolRegistry&) { return draftClickTools(*h); }},
      {"galleryTools",
       [h](ToolRegistry& registry) {
         // The style tools are built first but do not come first: the search tool is put in front
         // of them on the next line.
         std::vector<AgentTool> tools = styleTools(*h, &registry);
         // Inserting at the front shifts the style tools back by one, which gives media search
         // first and then the styles in their own order. It gets the registry because its results
         // fill the media cache kept there.
         tools.insert(tools.begin(), mediaSearchTool(*h, &registry));
         return tools;
       }},
      {"effectsTools", [h](ToolRegistry&) { return lookTools(*h); }},
      {"compositionTools", [h](ToolRegistry&) { return compositionTools(*h); }},
      {"communityTools", [h](ToolRegistry&) { return communityTools(*h); }},
      {"mapTools",
       [h](ToolRegistry& r) {
         // The tools that need only the host come first; the map scene tool, which also needs the
         // registry, follows them.
         std::vector<AgentTool> tools = mapTools(*h);
         tools.push_back(mapSceneTool(*h, r));
         return tools;
       }},
      {"dataTools", [h](ToolRegistry& r) { return dataTools(*h, r); }},
      {"thumbnailTools", [h](ToolRegistry&) { return thumbnailTools(*h); }},
      {"comfyTools", [h](ToolRegistry&) { return comfyTools(*h); }},
      {"generateTools", [h](ToolRegistry&) { return generateTools(*h); }},
      {"workflowTools", [](ToolRegistry&) { return workflowTools(); }},
      {"songTools", [h](ToolRegistry&) { return songTools(*h); }},
      {"timelineCheckTools", [h](ToolRegistry&) { return timelineCheckTools(*h); }},
      {"frameTools", [h](ToolRegistry&) { return frameTools(*h); }},
      {"effectsExtraTools", [h](ToolRegistry& r) { return effectsExtraTools(*h, {}, &r); }},
      {"coachingTools", [h](ToolRegistry& r) { return coachingTools(*h, r); }},
      {"screenTextTools", [h](ToolRegistry&) { return screenTextTools(*h); }},
      {"sensitiveTools", [h](ToolRegistry&) { return sensitiveTools(*h); }},
      {"instantVersionTools", [h](ToolRegistry& r) { return instantVersionTools(*h, r); }},
      {"styleTeacherTools", [h](ToolRegistry& r) { return styleTeacherTools(*h, r); }},
      {"storyBoardTools", [h](ToolRegistry& r) { return storyBoardTools(*h, r); }},
      {"planTools", [h](ToolRegistry& r) { return planTools(*h, r); }},
      {"recipeTools", [h](ToolRegistry& r) { return recipeTools(*h, r); }},
      {"highlightTools", [h](ToolRegistry&) { return highlightTools(*h); }},
      {"decisionTools", [h](ToolRegistry&) { return decisionTools(*h); }},
      {"memoryTools", [h](ToolRegistry&) { return memoryTools(*h); }},
      {"skillTools", [h](ToolRegistry&) { return skillTools(*h); }},
      {"sourceTools", [h](ToolRegistry& r) { return sourceTools(*h, &r); }},
      {"companionTools", [h](ToolRegistry&) { return companionTools(*h); }},
      {"coachTools", [h](ToolRegistry&) { return coachTools(*h); }},
      {"recorderTools", [h](ToolRegistry&) { return recorderTools(*h); }},
      {"appTools", [h](ToolRegistry&) { return appTools(*h); }},
      {"brainTools",
       [h](ToolRegistry&) {
         // Only the runtime setting is supplied here; the other members keep their defaults.
         BrainServices services;
         // A function and not a value, so the setting is read at each call and a later change is
         // seen without building the tools again.
         services.runtimeSetting = [] { return Settings::standard()->text(CreatorBrain::kRuntimeKey, ""); };
         // Each run of this builder makes a new pass and hands it over under shared ownership. Two
         // registries built from the same families therefore do not share one. The services are
         // moved in, so they must be complete before this line.
         return brainTools(*h, std::make_shared<CreatorBrainPass>(*h, std::move(services)));
       }},
      {"speakerTools", [h](ToolRegistry&) { return speakerTools(*h); }},
      {"speechTools", [h, voice](ToolRegistry&) { return speechTools(*h, voice); }},
      {"metadataTools", [h, voice](ToolRegistry&) { return metadataTools(*h, voice); }},
      {"voiceTools", [h, voice](ToolRegistry& r) { return voiceTools(*h, &r, voice); }},
      {"dubTools", [h, voice](ToolRegistry& r) { return dubTools(*h, &r, voice); }},
      {"voiceoverTools",
       [h, voice](ToolRegistry& r) {
         // The lambda is not mutable, so its `voice` is const and stays intact, and the builder
         // can be run more than once with the same services. The other two members are spelled out
         // as empty.
         return voiceoverTools(*h, r, {.voice = voice, .voiceovers = {}, .synthesizer = nullptr});
       }},
      {"prompterTools", [h](ToolRegistry&) { return prompterTools(*h); }},
      {"scriptTools", [h](ToolRegistry&) { return scriptTools(*h); }},
      {"directorTools", [h](ToolRegistry&) { return directorTools(*h); }},
      {"directorCoachTools", [h](ToolRegistry&) { return directorCoachTools(*h); }},
      {"directorShootTools", [h](ToolRegistry& r) { return directorShootTools(*h, &r); }},
      {"droneTools", [h](ToolRegistry&) { return droneTools(*h); }},
      {"droneEditTools", [h](ToolRegistry&) { return droneEditTools(*h); }},
      {"droneOverlayTools", [h](ToolRegistry& r) { return droneOverlayTools(*h, r); }},
      {"filmTools",
       [h, voice](ToolRegistry&) {
         // The film tools lead the family with the voice services and no source cache given; the
         // lines below add video import, reference analysis and the shot tools, in that order.
         std::vector<AgentTool> tools = filmTools(*h, {.voice = voice, .sourceCache = {}});
         tools.push_back(importVideoTool(*h));
         tools.push_back(analyzeReferenceTool(*h));
         // As in the timeline family, the tools are moved out of a temporary list, and they close
         // the family.
         for (AgentTool& tool : shotTools(*h)) tools.push_back(std::move(tool));
         return tools;
       }},
  };
}

}  // namespace brevanto
