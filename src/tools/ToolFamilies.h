#pragma once
// Thread: main. The tool families that exist so far, each a builder of its tools in
// the family's own order, and the registry's families by builder name. Every
// handler reaches the program through the host, which must outlive the registry.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "assistant/DecisionModelChoice.h"
#include "assistant/ToolRegistry.h"
#include "assistant/decisions/DecisionClient.h"
#include "compositor/CompositionPages.h"
#include "model/analysis/FootageIndex.h"
#include "model/edit/CleanupReview.h"
#include "model/exportpresets/ExportPreset.h"
#include "model/planning/ShortMaker.h"
#include "model/project/ProjectBundle.h"
#include "model/timeline/Timeline.h"
#include "tools/ProjectContext.h"
#include "tools/SpeechTools.h"
#include "tools/sources/SourceReader.h"

namespace brevanto {

struct DepthModelAccess;
class FaceDetector;
class SecretStore;
class Settings;
class LumastoLibrary;

class ToolHost;

// list_projects, get_project, open_project, rename_project, delete_project.
std::vector<AgentTool> projectTools(ToolHost& host);
// get_transcript, correct_transcript, propose_edit, apply_edit, keep_last_takes,
// auto_zoom, make_space, fit_overlays, set_project_style. keep_last_takes hands a take without a script to the
// registry's cut_retakes.
std::vector<AgentTool> transcriptTools(ToolHost& host, ToolRegistry* registry = nullptr);
// make_space (asks the person first; runs Zure Vavar only with `dry_run` false) and
// fit_overlays, of the transcript-and-edit family.
std::vector<AgentTool> spaceTools(ToolHost& host);
// set_project_style, the last of the transcript-and-edit family.
AgentTool projectStyleTool(ToolHost& host);
// clean_up, review_cleanup, cut_words, restore_words, set_captions.
std::vector<AgentTool> quickTools(ToolHost& host);
// The project context with its transcript (waited for), and every cut the one-click
// clean-up would make with the clean-up options the arguments give ("fillers",
// "pauses", "min_pause_ms", "rhythm", "earlier_takes", "keep_words"; each absent
// one takes its default), protected cuts included with what protects them.
struct CleanupFound {
  ProjectContext context;
  std::vector<CleanupCut> cuts;
};
QCoro::Task<CleanupFound> cleanupCuts(ToolHost& host, Json arguments, ToolCallContext call);
// export_project.
std::vector<AgentTool> exportTools(ToolHost& host);
// add_music, remove_music, add_sound, add_image, add_clip. add_music's `track_id` is
// looked up in the registry's library cache, else the built-in catalogue, and fetched
// through `library` (the lumasto library with the stored key and the settings'
// address when empty).
// The levels of a music bed set from loudness: `belowVoiceDB` under the voice
// between speech and `duckDB` further under it, each within 0 to 1, with the note
// add_music's answer ends with.
struct MusicLevels {
  double volume = 0;
  double duckedVolume = 0;
  std::string note;
};
MusicLevels musicLevels(double voiceLUFS, double musicLUFS, double belowVoiceDB, double duckDB);

std::vector<AgentTool> mediaTools(ToolHost& host, ToolRegistry* registry = nullptr,
                                  std::function<std::unique_ptr<LumastoLibrary>()> library = {},
                                  std::function<OpenMedia::Client::Environment()> openMedia = {});
// media_search: the open media sources (their settings and keys the program's own
// unless `openMedia` gives others), which fills the registry's openMediaCache. One
// of the gallery's tools.
AgentTool mediaSearchTool(ToolHost& host, ToolRegistry* registry,
                          std::function<OpenMedia::Client::Environment()> openMedia = {});
// archive_search, archive_categories, archive_film_shots and script_broll, among the
// media tools.
std::vector<AgentTool> archiveTools(ToolHost& host, ToolRegistry* registry);
// upscale_clip, set_device and remove_layer: one item of the timeline changed (a
// sharper copy of its file, its device frame) or taken off.
std::vector<AgentTool> layerTools(ToolHost& host);
// search_footage and add_recording, among the media tools.
AgentTool searchFootageTool(ToolHost& host);
// A recording's footage index: the stored one while its version is current, else
// one built (and stored) by the program's one shared build, off the main thread.
QCoro::Task<FootageIndex> currentFootageIndex(ProjectBundle bundle);
AgentTool addRecordingTool(ToolHost& host, ToolRegistry* registry);
// list_angles, set_angle, set_angle_offset, multicam_autocut, match_colors, clear_angles.
std::vector<AgentTool> multicamTools(ToolHost& host);
// enhance_camera.
std::vector<AgentTool> cameraEnhanceTools(ToolHost& host);
// retime_to_take.
std::vector<AgentTool> draftRetimeTools(ToolHost& host);
// import_video, of the film tools.
AgentTool importVideoTool(ToolHost& host);
// import_drone_clips and set_drone_lut.
std::vector<AgentTool> droneTools(ToolHost& host);
// One video made into a new project in the library folder (Brevanto in the videos
// folder), imported on a worker and queued for transcription when it has sound:
// the import path of the tool, the start screen and the phone. Throws ToolError
// "<name> isn't there." for a missing file, else the importer's error.
QCoro::Task<ProjectBundle> importVideo(ToolHost& host, std::filesystem::path file);
// sync_clicks.
std::vector<AgentTool> draftClickTools(ToolHost& host);
// plan_shots, next_shot, shot_done and list_shots, of the film family.
std::vector<AgentTool> shotTools(ToolHost& host);
// set_transition, speed_ramp, set_keyframes, set_effect, set_grade.
std::vector<AgentTool> lookTools(ToolHost& host);
// set_transition, speed_ramp, set_keyframes: the first of the look tools.
std::vector<AgentTool> motionTools(ToolHost& host);
// add_mask, the second effects list's blur, pixelation and spotlight.
AgentTool maskTool(ToolHost& host);
// list_composition_templates, add_composition, update_composition,
// check_composition, convert_composition and set_brand (into the host's memory
// store), of the graphics family.
// add_composition's behind_near waits for the depth model's install through `depth`
// when it is missing (none: the program's shared model); check_composition draws its
// previews with `rendering`.
std::vector<AgentTool> compositionTools(ToolHost& host, std::function<DepthModelAccess()> depth = {},
                                        PageRendering rendering = {});
// find_places, search_figures and suggest_map_beats, the first of the story-map
// tools: the offline gazetteer, the traveller figures, and the map moments of a
// take's transcript or of a text.
std::vector<AgentTool> mapTools(ToolHost& host);
// list_community_blocks: the community block catalogue, by category and words.
std::vector<AgentTool> communityTools(ToolHost& host);
// list_styles, apply_style.
std::vector<AgentTool> styleTools(ToolHost& host, ToolRegistry* registry = nullptr);
// timeline_get and get_clicks, the first of the timeline family.
std::vector<AgentTool> timelineReadTools(ToolHost& host);
// The edit as timeline_get answers it: segments, zooms, tracks with their items and
// markers, every time in whole milliseconds of the edited video (null for a moment
// the edit no longer plays).
Json timelineJSON(const Timeline& timeline);
// move_item and set_item, of the timeline family.
std::vector<AgentTool> itemTools(ToolHost& host);
// add_media, the last of the timeline family: a local file handed to the registry's
// add_clip, add_image or add_sound by its kind.
AgentTool addMediaTool(ToolRegistry& registry);
// add_marker, reorder_segments, undo and redo, of the timeline family.
std::vector<AgentTool> markerOrderTools(ToolHost& host);
// punch_ins, of the timeline family.
std::vector<AgentTool> punchInTools(ToolHost& host);
// set_layout, swap_layout and set_layout_split, of the timeline family.
std::vector<AgentTool> layoutTools(ToolHost& host);
// list_layouts and design_layout, of the timeline family: the person's layout
// store (ToolHost::layoutStore) holds the designs design_layout saves.
std::vector<AgentTool> layoutDesignTools(ToolHost& host);
// A design's id made from a name: lower case, letters and digits kept, each run of
// other characters one dash, none at either end ("My Card! 2" gives "my-card-2").
std::string designIdentifier(std::string_view text);
// version_save, version_list, version_restore, version_combine, version_delete.
std::vector<AgentTool> versionTools(ToolHost& host);
// condense and make_shorts, of the shorts family. condense rates passages with the
// decision client given, or with the one the person's settings give when empty.
std::vector<AgentTool> shortsTools(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient = {});
// How many shorts make_shorts picks when it picks them: `count` as a JSON number
// (its whole part), else 3, held to 1...10.
int shortsCount(const Json& arguments);
// The caller's `moments` in recording milliseconds, in their order, and whether the
// list held any object at all (a list of objects none of which is a usable moment
// is not a request to ask the decision model).
struct GivenShortMoments {
  std::vector<ShortMaker::Moment> moments;
  bool offered = false;
};
GivenShortMoments givenShortMoments(const Json& arguments);
// Whether a short shows the camera full frame: only for a take with a camera
// track, when `layout` is "camera", or "auto" with two or more cameras listed.
bool shortsCameraFull(const std::string& layout, const Manifest& manifest);
// The preset a short is written with: one of the five by its exact name; nothing
// for any other text (fit-under presets included).
std::optional<ExportPreset> shortsPreset(const std::string& name);
// What read_source reads with: the reader's environment (made for each call) and the
// read cache's folder; the program's own where a member is empty.
struct SourceToolServices {
  std::function<SourceReader::Environment()> environment;
  std::function<std::filesystem::path()> cache;
};
// The reader's environment the program uses: the page program beside it and the
// settings' oEmbed address.
SourceReader::Environment sourceEnvironment();
// read_source. A look saved as the brand goes through the registry's set_brand.
std::vector<AgentTool> sourceTools(ToolHost& host, ToolRegistry* registry, SourceToolServices services = {});
// look_at_frames and review_frames. review_frames screens with the decision client
// given, or with the one the person's settings give when empty.
std::vector<AgentTool> frameTools(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient = {});
// app_status, look_get, look_set: the host's permissions, storage and look.
std::vector<AgentTool> appTools(ToolHost& host);
// recorder_status, recorder_sources, recorder_configure, recorder_start,
// recorder_control, recorder_stop: the host's recorder.
std::vector<AgentTool> recorderTools(ToolHost& host);
// setup_recipes, check_setup: the host's recorder and its setup coach.
std::vector<AgentTool> coachTools(ToolHost& host);
// companion_status, companion_pairing_code: the host's companion service.
std::vector<AgentTool> companionTools(ToolHost& host);
// memory_get, remember, set_profile, forget: the host's memory store.
std::vector<AgentTool> memoryTools(ToolHost& host);
// list_skills, read_skill, save_skill, delete_skill: the host's skills folders.
std::vector<AgentTool> skillTools(ToolHost& host);
// delivery_report, save_take_review, list_take_reviews.
std::vector<AgentTool> coachingTools(ToolHost& host, ToolRegistry& registry);
// set_audio_lead, of the timeline family.
AgentTool audioLeadTool(ToolHost& host);
// The decision client the person's settings give now; none when it is not set up.
std::optional<DecisionClient> configuredDecisionClient();

// Where the decision tools read and write the decision model's settings and keys.
struct DecisionToolServices {
  // The settings, read anew at each call (the person's with standard()).
  std::function<std::shared_ptr<Settings>()> settings;
  std::function<SecretStore*()> secrets;
  static DecisionToolServices standard();
  // The client the settings give now; none when it is not set up.
  std::optional<DecisionClient> client() const;
};
// decision_model, find_retakes, cut_retakes (standard services when empty).
std::vector<AgentTool> decisionTools(ToolHost& host, DecisionToolServices services = {});
// auto_zoom, of the transcript-and-edit family: the zooms planned from the clicks,
// framed with `smart` on what the decision client (the settings' when empty) finds
// around each click, with the zooms on changes of the recorded screen.
AgentTool autoZoomTool(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient = {});
// set_atmosphere, set_person_look and add_callout, of the second effects list;
// add_callout adds its label through the registry's add_composition. set_atmosphere
// installs the depth model through `depth` first when it is missing (none: the
// program's shared model, from the hub the settings name).
std::vector<AgentTool> personLookTools(ToolHost& host, ToolRegistry* registry,
                                       std::function<std::shared_ptr<FaceDetector>()> faces = {},
                                       std::function<DepthModelAccess()> depth = {});
// focus_pull, of the second effects list.
AgentTool focusPullTool(ToolHost& host);
// The program's depth model, from the hub the settings name (the public one unless set).
DepthModelAccess programDepthModel();
// set_facecam, of the second effects list: the facecam layout's cut-out.
AgentTool facecamTool(ToolHost& host);
// parallax_stills, of the second effects list: picture items pushed in in 2.5D. Turning
// it on installs the depth model through `depth` first when it is missing (none: the
// program's), and fails when that install does.
AgentTool parallaxStillsTool(ToolHost& host, std::function<DepthModelAccess()> depth = {});
// zoom_motion_blur and camera_in_silence, of the second effects list: two of the
// edit's switches.
AgentTool zoomMotionBlurTool(ToolHost& host);
AgentTool cameraInSilenceTool(ToolHost& host);

// A tool of the core toolset without parameters yet, offered to remote callers
// unless told otherwise.
AgentTool coreFamilyTool(std::string name, std::string title, std::string description, bool readOnly,
                         bool remote = true);
// A tool that changes the edit: offered to remote callers, in the core toolset.
AgentTool editingTool(std::string name, std::string title, std::string description,
                      std::vector<ToolParameter> parameters);

// prompter_status, list_scripts, prompter_load, prompter_control: the host's
// prompter; listed to agents as the grouped `prompter`.
std::vector<AgentTool> prompterTools(ToolHost& host);
// list_directions, propose_script, get_script_draft, use_script_draft,
// import_script_file: the host's script draft and prompter, and the directions of
// its support folder.
std::vector<AgentTool> scriptTools(ToolHost& host);

// auto_sfx and cut_to_beat, the first of the second effects family, and
// voice_cleanup, its last.
// auto_sfx fetches its recorded sounds through `library` (the lumasto library with
// the stored key and the settings' address when empty).
AgentTool autoSfxTool(ToolHost& host, std::function<std::unique_ptr<LumastoLibrary>()> library = {});
AgentTool cutToBeatTool(ToolHost& host);
AgentTool voiceCleanupTool(ToolHost& host);
// compress_video; measure_loudness; export_gif.
inline constexpr std::string_view kCompressVideoTool = "compress_video";
std::vector<AgentTool> compressTools();
std::vector<AgentTool> loudnessTools();
std::vector<AgentTool> gifTools(ToolHost& host);
// The preset compress_video's `preset` names: the five by their exact names, "fit"
// and whole megabytes (25 when they do not read), else universal1080.
ExportPreset compressPreset(const std::string& name);

// The loudness an export aims at: "off" (any case) none; a number, or a text that
// reads as one, within -30 to -5 LUFS; anything else kDefaultLoudness.
std::optional<double> loudnessTarget(const Json& value);
// The loudness an export aims at when the call names none, in LUFS.
inline constexpr int kDefaultLoudness = -14;

// "projectTools", "transcriptTools", "quickTools", "decisionTools", "exportTools", "mediaTools", "compressTools",
// "loudnessTools", "gifTools", "timelineTools" (timeline_get, get_clicks, move_item, set_item, set_layout, swap_layout,
// set_layout_split, set_audio_lead, punch_ins, list_layouts, design_layout, add_marker, reorder_segments, undo, redo,
// add_media), "versionTools", "shortsTools" (condense, make_shorts), "multicamTools", "cameraEnhanceTools",
// "galleryTools" (the style tools), "effectsTools" (the look tools), "timelineCheckTools" (tools/TimelineCheckTools.h),
// "effectsExtraTools" (tools/ReactionsModel.h), "coachingTools", "frameTools", "screenTextTools" and "sensitiveTools"
// (tools/ScreenTextTools.h), "instantVersionTools" (tools/InstantVersionTools.h), "thumbnailTools"
// (tools/ThumbnailTools.h), "speakerTools", "speechTools" and "voiceTools" (tools/SpeechTools.h), "metadataTools"
// (tools/MetadataTools.h), "prompterTools", "filmTools" (tools/FilmTools.h, then import_video), "recipeTools"
// (tools/Recipes.h), "highlightTools" (tools/HighlightTools.h), "skillTools". The voice families (speech, metadata,
// voice, film) reach the services through `voice`, the program's standard ones where its members are empty.
ToolRegistry::Families toolFamilies(ToolHost& host, VoiceToolServices voice = {});

}  // namespace brevanto
