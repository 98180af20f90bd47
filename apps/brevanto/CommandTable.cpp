// Compiled twice: into the whole program with every command's function, and into
// the front with BV_FRONT defined, where the commands that need the media, speech or
// window libraries are left empty so that the front links none of them. A command
// whose work needs only the project model, the datasets, settings and the network
// is answered by the front itself: it is listed without BV_WHOLE_PROGRAM_RUNS.
#include "CommandTable.h"

#include "Commands.h"
#include "DataCommands.h"

#ifdef BV_FRONT
// The argument is dropped, so the front's object code never refers to the function and links
// without its definition. The entry keeps its word, usage, summary and options, and only run
// becomes null: in the front, transcribe has a null run while timeline keeps its function. Code
// that gets an entry from this table must therefore test run before calling it, as a call through
// a null function pointer is undefined. A command listed without the macro must have its function
// linked into the front as well, or that link fails.
#define BV_WHOLE_PROGRAM_RUNS(command) nullptr
#else
// Here the name passes through unchanged and becomes the entry's run pointer, so it must be a
// function taking a const std::vector<std::string>& and returning int. Only this branch makes the
// compiler check that: the front throws the argument away, so a misspelt name or a wrong signature
// in a wrapped entry still compiles there and shows up only when the whole program is built. Build
// both after changing an entry.
#define BV_WHOLE_PROGRAM_RUNS(command) command
#endif

namespace brevanto::cli {

namespace {

// Every command word with its arguments, what it does and its options: a new
// command is one entry here. An entry of only the first three (the word, its
// arguments, its function) gets --help and --version, and its options are left to
// the command to check.
const Command kCommands[] = {
    {"timeline",
     "timeline FILE",
     brevanto::cli::timeline,
     "Prints the edit length and the segments of a timeline file.",
     {}},
    {"apply",
     "apply --timeline TIMELINE.json --ops OPS.json [--words WORDS.json] [--locale LOCALE]\n"
     "apply PROJECT.brevn OPS.json",
     brevanto::cli::apply,
     "Applies a list of edit operations to a timeline file, or to a project's edit and saves it.",
     {{"timeline", "TIMELINE.json", "The timeline to edit."},
      {"ops", "OPS.json", "The operations, in order."},
      {"words", "WORDS.json", "The transcript's words the operations refer to."},
      {"locale", "LOCALE", "The language of the words."}}},
    {"info", "info PROJECT.brevn", brevanto::cli::info, "Tells what a project holds.", {}},
    {"versions",
     "versions PROJECT.brevn\n"
     "versions PROJECT.brevn combine ID:FROM-TO... [--name N]",
     brevanto::cli::versions,
     "Lists the saved versions of a project's edit, newest first, or saves a new one made of stretches of them (the "
     "version's id or name, and milliseconds of its edit; TO left out is its end).",
     {{"name", "N", "The combined version's name."}}},
    {"retime",
     "retime DRAFT.brevn TAKE.brevn",
     brevanto::cli::retime,
     "Moves the edit of a draft onto a take of the same script and saves it as the take's edit.",
     {}},
    {"plan-layouts",
     "plan-layouts PLAN.json DIRECTION.json [--vertical]",
     brevanto::cli::planLayouts,
     "Prints a video plan with its beats' layouts filled in from a direction's beat template.",
     {{"vertical", nullptr, "The plan's video is upright."}}},
    {"transcribe",
     "transcribe MEDIA|PROJECT.brevn [--locale L]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::transcribe),
     "Transcribes a recording or a project's take word by word.",
     {{"locale", "L", "The language spoken (by default the one detected)."}}},
    {"voiceover",
     "voiceover SCRIPT.txt [--engine E] [--language L] [--voice V]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::voiceover),
     "Makes a voiceover from a script, line by line with one engine, and prints its folder (voiceover.m4a, "
     "voiceover.json, voiceover.srt).",
     {{"engine", "E",
       "open (the flow catalog's voiceover flow on the ComfyUI server of the settings, with a RunPod key), mac "
       "(this computer's voice, the default), elevenlabs or sarvam."},
      {"language", "L", "The language spoken, by code or name (en-US by default)."},
      {"voice", "V",
       "The engine's voice: an option of the open voice's flow, an ElevenLabs voice id, a Sarvam speaker, a voice "
       "of this computer."}}},
    {"render-backdrop",
     "render-backdrop STYLE.json OUT.png [--source WIDTHxHEIGHT] [--overwrite]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::renderBackdrop),
     "Draws a canvas style's backdrop into a picture.",
     {{"source", "WIDTHxHEIGHT", "The size of the recording it frames (1920x1080)."},
      {"overwrite", nullptr, "Replaces OUT.png when it exists."}}},
    {"plan-zooms",
     "plan-zooms PROJECT.brevn [--screen-changes] [--smart]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::planZooms),
     "Prints the zooms planned from a take's clicks, as JSON.",
     {{"screen-changes", nullptr,
       "Adds zooms on the places where the recorded screen changed, away from the click zooms."},
      {"smart", nullptr,
       "Asks the decision model (brevanto decisions) where on the screen each click worked, sending it frames of "
       "the recording, prints the areas it found and frames the click zooms on them."}}},
    {"match-colors",
     "match-colors PROJECT.brevn",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::matchColors),
     "Prints each extra camera's colour gains against the main camera, measured on the person's face at eight "
     "moments of the take.",
     {}},
    {"measure-faces",
     "measure-faces PROJECT.brevn [FILE] [--from MS --to MS]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::measureFaces),
     "Finds the face in a camera file (by default camera.mov) every 250 ms where its stored face track has not been "
     "measured yet, and saves the track.",
     {{"from", "MS", "Where to start, in milliseconds of the file (by default its start)."},
      {"to", "MS", "Where to end, in milliseconds of the file (by default its end)."}}},
    {"head-anchor",
     "head-anchor PROJECT.brevn --at MS [--size WIDTHxHEIGHT]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::headAnchor),
     "Prints where the speaker's head is in the output frame at a time of the camera, as shares of the frame. Exits "
     "1 when no face is found there.",
     {{"at", "MS", "The time in the camera file, in milliseconds."},
      {"size", "WIDTHxHEIGHT", "The output frame's size (by default the edit's)."}}},
    {"upscale",
     "upscale CLIP [--out FILE] [--overwrite]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::upscale),
     "Writes a copy of a small video clip twice its size (HEVC in a QuickTime movie, the sound copied as it is). "
     "Ctrl+C cancels and leaves no new file.",
     {{"out", "FILE", "The copy to write (by default beside the clip, named CLIP.2x.mov)."},
      {"overwrite", nullptr, "Replaces FILE when it exists."}}},
    {"captions",
     "captions PROJECT.brevn --srt|--vtt [--out FILE [--overwrite]]",
     brevanto::cli::captions,
     "Writes a project's captions as SubRip or WebVTT.",
     {{"srt", nullptr, "SubRip captions."},
      {"vtt", nullptr, "WebVTT captions."},
      {"out", "FILE", "Writes the captions into FILE instead of printing them."},
      {"overwrite", nullptr, "Replaces FILE when it exists."}}},
    {"cleanup",
     "cleanup PROJECT.brevn",
     brevanto::cli::cleanup,
     "Prints what the clean-up review finds in a project and the cuts it proposes.",
     {}},
    {"moments",
     "moments PROJECT.brevn [--rules]",
     brevanto::cli::moments,
     "Prints a take's hook, key phrases, mentions and section starts as JSON.",
     {{"rules", nullptr, "Picks them by the fixed rules only, without asking the local language model."}}},
    {"condense",
     "condense PROJECT.brevn --minutes N [--dry-run]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::condense),
     "Condenses a long take towards a length: fillers and stutters cut, then the weakest passages (stream chatter, "
     "slow or filler-laden talk) left out, keeping the opening, each topic's best passage and every locked stretch.",
     {{"minutes", "N", "The length to aim for, in minutes."},
      {"dry-run", nullptr, "Prints each passage's score, note, section and whether it would be kept; saves nothing."}}},
    {"shorts",
     "shorts PROJECT.brevn [--count N] [--camera-layout] [--export FOLDER] [--overwrite]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::shorts),
     "Prints the best moments of a take for vertical shorts (whole sentences, 15 to 60 seconds) and, with --export, "
     "renders each as an upright movie; the edit itself never changes.",
     {{"count", "N", "How many moments, 1 to 20 (3 by default)."},
      {"camera-layout", nullptr, "Shows the camera alone (by default only when the take has two cameras or more)."},
      {"export", "FOLDER", "Writes each short into FOLDER."},
      {"overwrite", nullptr, "Replaces shorts already in FOLDER."}}},
    {"instant-version",
     "instant-version PROJECT.brevn kinetic|story",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::instantVersion),
     "Saves a ready-made version of the edit: kinetic (sections alternating layouts, with the emphasis beats "
     "printed) or story (a card stage over each thing mentioned).",
     {}},
    {"punch-ins",
     "punch-ins PROJECT.brevn [--per-minute N]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::punchIns),
     "Cuts to the camera alone for about a second on emphasised words, and saves the edit.",
     {{"per-minute", "N", "How many a minute, kept to 1 to 8 (4 by default)."}}},
    {"recipes",
     "recipes PROJECT.brevn",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::recipes),
     "Prints the recording recipes that suit a take, best first, with their reasons, scores and what they need.",
     {}},
    {"recipe-plan",
     "recipe-plan PROJECT.brevn NAME [--product P] [--device D --place P] [--all] [--topics N] [--about TEXT] "
     "[--prompt TEXT]...",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::recipePlan),
     "Plans a recording recipe for a take: the plan's JSON, its notes, the flows it runs and an estimate.",
     {{"product", "P", "The product's name (unboxing polish)."},
      {"device", "D", "The device the screen is shown on (device mockup)."},
      {"place", "P", "Where the scene is set (device mockup)."},
      {"all", nullptr, "The scene covers the whole video, not only its opening (device mockup)."},
      {"topics", "N", "How many topic B-roll shots to plan (podcast multicam)."},
      {"about", "TEXT", "What the video is about (hook intro)."},
      {"prompt", "TEXT", "A prompt of your own for a generated shot; repeat for more."}}},
    {"recipe-place",
     "recipe-place PROJECT.brevn PLAN.json RESULTS.json",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::recipePlace),
     "Places a recipe's generated files (RESULTS.json: file names by job id) on the take's edit and saves it.",
     {}},
    {"delivery",
     "delivery PROJECT.brevn",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::delivery),
     "Prints how a take was delivered as JSON: its pace overall and per script part, its filler words, how often "
     "the speaker looked away from the camera, and tips for the next take.",
     {}},
    {"footage",
     "footage PROJECT.brevn [--search QUERY] [--limit N]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::footage),
     "Prints the project's footage index as JSON: what its sampled screen and camera frames show and the text read "
     "on them. The index is built once and kept in the project.",
     {{"search", "QUERY", "Prints the moments whose frames match the words instead, best first."},
      {"limit", "N", "The most moments to print (10 by default)."}}},
    {"storyboard",
     "storyboard PROJECT.brevn [BEAT] [--limit N]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::storyboard),
     "Prints the take's scenes as JSON, each with its span, title, words said, labels and on-screen text; with a "
     "BEAT (one line of a story), the scenes that fit it best with a score and a reason.",
     {{"limit", "N", "The most scenes to rank for the beat (6 by default)."}}},
    {"retakes",
     "retakes PROJECT.brevn",
     brevanto::cli::retakes,
     "Prints the retakes and false starts the decision model finds in a take without a script, each as a stretch "
     "that could be cut with the model's probability that cutting it loses nothing.",
     {}},
    {"highlights",
     "highlights PROJECT.brevn [--count N]",
     brevanto::cli::highlights,
     "Prints the moments of whole sentences (5 to 60 seconds, still in the edit) that the decision model rates best "
     "as short clips on their own, with their hook, clarity and payoff.",
     {{"count", "N", "How many moments, none overlapping (5 by default)."}}},
    {"enhance-camera",
     "enhance-camera PROJECT.brevn [--amount A]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::enhanceCamera),
     "Measures the take's camera and stores its enhancement (face light, shadows, noise) in the edit.",
     {{"amount", "A", "How strongly to enhance, from 0 (off) to 1 (as measured; the default)."}}},
    {"find-gestures",
     "find-gestures PROJECT.brevn",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::findGestures),
     "Prints the hand gestures (pointing, an open palm, counting on fingers) in the take's camera recording.",
     {}},
    {"render-frame",
     "render-frame PROJECT.brevn --at MS --out FRAME.png [--size WIDTHxHEIGHT] [--grade GRADE.json] [--look "
     "LOOKS.json] [--overwrite]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::renderFrame),
     "Draws one frame of a project's edit into a picture.",
     {{"at", "MS", "The time in the edit, in milliseconds."},
      {"out", "FRAME.png", "The picture to write."},
      {"size", "WIDTHxHEIGHT", "The picture's size (by default the edit's)."},
      {"grade", "GRADE.json", "Colours the camera with this grade instead of the edit's (the edit is not changed)."},
      {"look", "LOOKS.json",
       "Draws the person look, atmosphere or callout of this file (keys \"personLook\", \"atmosphere\", "
       "\"callout\") instead of the edit's (the edit is not changed)."},
      {"overwrite", nullptr, "Replaces FRAME.png when it exists."}}},
    {"dump-plan",
     "dump-plan PROJECT.brevn",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::dumpPlan),
     "Prints what a build of the project's edit makes: the render plan, segments and tracks.",
     {}},
    {"export",
     "export PROJECT.brevn [--preset NAME] [--loudness LUFS|as-recorded] [--out FILE] [--cover-at MS] [--overwrite]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::exportProject),
     "Exports a project's edit as a movie.",
     {{"preset", "NAME", "The export preset."},
      {"loudness", "LUFS|as-recorded", "The loudness to reach, or the sound as recorded."},
      {"out", "FILE", "The movie to write."},
      {"cover-at", "MS", "Holds the frame at this time of the edit for the first 0.2 s, as the cover."},
      {"overwrite", nullptr, "Replaces FILE when it exists."}}},
    {"export-timeline",
     "export-timeline PROJECT.brevn --format fcpxml|premiere|edl [--out FILE] [--overwrite]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::exportTimeline),
     "Writes the edit as a timeline for other editors, pointing at the project's media.",
     {{"format", "fcpxml|premiere|edl", "FCPXML 1.10, the xmeml interchange XML, or a CMX 3600 edit decision list."},
      {"out", "FILE", "The timeline to write (by default beside the project)."},
      {"overwrite", nullptr, "Replaces FILE when it exists."}}},
    {"export-gif",
     "export-gif PROJECT.brevn [--from MS] [--to MS] [--width PX] [--fps N] [--out FILE.gif] [--overwrite]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::exportGif),
     "Writes up to 30 s of the edit as a looping GIF without sound.",
     {{"from", "MS", "Where to start in the edit, in milliseconds (0 by default)."},
      {"to", "MS", "Where to end (the end of the edit by default; at most 30 s after the start)."},
      {"width", "PX", "The largest width of the frames, 160 to 1920 (640 by default)."},
      {"fps", "N", "Frames per second, 1 to 30 (12 by default)."},
      {"out", "FILE.gif", "The GIF to write (by default beside the project)."},
      {"overwrite", nullptr, "Replaces FILE.gif when it exists."}}},
    {"beats",
     "beats FILE",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::beats),
     "Prints the beat grid of a music or movie file's sound as JSON: its tempo in beats a minute, the first beat, "
     "every beat time in milliseconds and how sure the analysis is (0 to 1). Exits 1 when it finds no steady beat.",
     {}},
    {"lyrics",
     "lyrics check FILE [--language L] [--caption C] [--bpm N] [--seconds S] [--style S]",
     brevanto::cli::lyrics,
     "Prints the lyric checks' report on a lyric sheet (section tags in square brackets on lines of their own, one "
     "sung line a line) as JSON: every finding with its rule, severity and line, each sung line's syllables, stress "
     "shape, fit score and defects, the overall fit and the seconds the lyrics need.",
     {{"language", "L", "The song's language, a code or a name (English by default)."},
      {"caption", "C", "The style caption that goes to the music model with the lyrics."},
      {"bpm", "N", "The tempo in beats a minute (90 by default)."},
      {"seconds", "S", "The planned song length in seconds (180 by default)."},
      {"style", "S", "Style words (genre), which choose the pace."}}},
    {"places",
     "places QUERY [--limit N]",
     brevanto::cli::places,
     "Prints the gazetteer's cities a place name names, biggest first, as JSON: a name with an optional region, "
     "country or US state after a comma (\"Portland, OR\", \"London, uk\"). Exits 1 when none matches.",
     {{"limit", "N", "How many places at most, 1 to 10 (3 by default)."}}},
    {"map-beats",
     "map-beats PROJECT.brevn\n"
     "map-beats --text TEXT",
     brevanto::cli::mapBeats,
     "Prints the moments where a map would help the story as JSON: the places and numbers the take's words (or the "
     "text) name, each group as a route, pins or a choropleth, with the words' times for a take.",
     {{"text", "TEXT", "Reads these words instead of a take's transcript."}}},
    {"remix",
     "remix sharpen VIDEO [--face PICTURE]\n"
     "remix keep-others SWAPPED REFERENCE [--point X,Y] [--keep-background]\n"
     "remix follow-up SWAPPED REFERENCE [--keep-others yes|no] [--sharpen PICTURE]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::remix)},
    {"flows",
     "flows import SOURCE [--title TITLE]\n"
     "flows list\n"
     "flows export ID FILE",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::flows),
     "Keeps your own generation flows (Yours): imports a ComfyUI workflow (the JSON its editor saves or the API "
     "format, or a PNG, WebP or video ComfyUI saved it in) or a shared .bvflow package from a link, a file or "
     "standard input (SOURCE \"-\"), turns it into a flow "
     "with its inputs, result, model files and node packs, and prints the saved flow with its issues; lists your "
     "flows newest first (whether each can run yet, its credit); or exports one with its original workflow as a "
     ".bvflow file to share. Links are https on GitHub (blob pages become raw files), its raw files and gists, "
     "Hugging Face, comfy.org, Civitai or the node registry; a download is at most 20 MB.",
     {{"title", "TITLE", "The imported flow's name (the workflow's own by default)."}}},
    {"data",
     "data add FILE [--name NAME] [--project PATH]\n"
     "data add --paste [--name NAME]\n"
     "data list\n"
     "data describe ID\n"
     "data query ID SQL [--as-ai] [--limit N]\n"
     "data insights ID\n"
     "data remove ID",
     brevanto::cli::data,
     "Keeps tables as datasets: adds a CSV, TSV, JSON or XLSX file (at most 200 MB) or a table pasted on standard "
     "input, lists them newest first, describes one, runs one read-only SQL statement over its table `data` (in at "
     "most 2 seconds), works out its insights and suggested charts, or removes it. ID is an id, a name or \"latest\".",
     {{"name", "NAME", "The dataset's name (the file's name by default)."},
      {"project", "PATH", "The project the dataset is added for."},
      {"paste", nullptr, "Reads the table from standard input (tabs, commas, a Markdown table or JSON)."},
      {"as-ai", nullptr,
       "Runs the statement only if a language model may see its result: while the dataset's "
       "\"Let AI see rows\" is off, only aggregates over groups of at least 5 rows."},
      {"limit", "N", "The most rows a query returns (1000 by default)."}}},
    {"aerial-sound",
     "aerial-sound PROJECT.brevn [--quiet]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::aerialSound),
     "Lays a soft bed of moving air under every drone clip of the edit and a whoosh on each reveal, on the sound "
     "effects track, as one change; prints a line per sound.",
     {{"quiet", nullptr, "Softer beds, and none under speech."}}},
    {"make-space",
     "make-space PROJECT.brevn [--run]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::makeSpace),
     "Says how much disk space rewriting a finished project's camera and raw sound files gives back, or with "
     "--run does it: footage no edit uses becomes a held frame. Exits 1 when a file was left as it was.",
     {{"run", nullptr, "Rewrites the files instead of only saying what it would do."}}},
    {"models",
     "models [list]\n"
     "models import KIND PATH\n"
     "models download KIND MANIFEST-URL\n"
     "models remove KIND",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::models),
     "Lists, installs and removes the speech recognisers' models; KIND is whisper (whisper.cpp's, for most "
     "languages) or indic (for the Indian languages).",
     {}},
    {"skills",
     "skills [list]\n"
     "skills install PATH\n"
     "skills remove NAME",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::skills),
     "Lists the assistant's skills (the person's and the program's own), installs one from a folder holding a "
     "SKILL.md, or moves one of the person's to the Trash.",
     {}},
    {"read-source",
     "read-source URL|FILE [--project P.brevn]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::readSource),
     "Reads a web page, a post on X, or a Markdown, text, PDF or HTML file into a title, a hook and the facts it "
     "states, and keeps the read in the project's sources.json (where timeline checks look for unsourced numbers) "
     "or, without a project, in the read cache.",
     {{"project", "P.brevn", "The project whose sources the read joins."}}},
    {"record",
     "record [--seconds N] [--screen ID] [--camera ID]... [--no-mic] [--system-audio] [--preset P] [--into FOLDER]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::record),
     "Records one take of the screen, until N seconds have passed or Ctrl+C, and prints its project folder.",
     {{"seconds", "N", "How long to record."},
      {"screen", "ID", "The display to record (by default the first)."},
      {"camera", "ID", "A camera to record; repeat for more."},
      {"no-mic", nullptr, "Records without the microphone."},
      {"system-audio", nullptr, "Records the computer's sound too."},
      {"preset", "P", "compact, high or master."},
      {"into", "FOLDER", "Where the take's project is made."}}},
    {"tools",
     "tools [--toolsets LIST]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::tools),
     "Lists the assistant's tools as an outside agent sees them, each with its title.",
     {{"toolsets", "LIST",
       "Only these toolsets, separated by commas (core, edit, media, graphics, script, publish, admin)."}}},
    {"tool",
     "tool NAME [JSON]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::tool),
     "Runs one of the assistant's tools as you, with its arguments as one JSON object, and prints its answer. The "
     "prompter's tools (prompter_status, list_scripts, prompter_load, prompter_control) drive the prompter of the "
     "running program; while it runs, media_search and an add_image, add_clip or add_sound given one of its ids run "
     "there too, so that a search and the addition of its result meet; and shoot_status, end_shooting, and "
     "next_shot or shot_done given a `shoot` follow the guided filming of the running program.",
     {}},
    {"serve",
     "serve [--port N]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::serve),
     "Runs the agent server without windows, on 127.0.0.1, until Ctrl+C, and prints the address for MCP agents.",
     {{"port", "N", "The port for this run (1024 to 65535); by default the one in the settings, else 7879."}}},
    {"relay",
     "relay status | setup | connect | disconnect | remove\n"
     "relay share FILE [--hours H]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::relay),
     "Sets up Reach from anywhere on your Cloudflare account (the API token on standard input), tells its state, "
     "turns it on or off, or removes it; share puts a file in the relay's media bucket and prints a link that works "
     "for H hours (24 unless given, 0.1 to 168).",
     {}},
    {"companion",
     "companion status | on | off | forget DEVICE",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::companion),
     "Turns the iPhone link on or off for the application and brevanto serve (which then listen for phones over "
     "QUIC), lists the paired phones, or forgets one by its id or name so that it must pair again.",
     {}},
    {"phone",
     "phone [--folder DIR] pair LINK | state | command start|stop|pause|mark|discard|prompter-ACTION | approvals | "
     "allow ID | deny ID | chat TEXT | call-tool NAME [JSON] | share FILE|--link URL|--text TEXT [--action A] | "
     "camera FILE [--takes N] | history | watch",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::phone),
     "Acts as a phone on the iPhone link: pairs with the link this computer shows under Pair an iPhone (the phone's "
     "id, key and paired computer are kept in DIR, ~/.local/share/Brevanto/Phone unless given), then shows the "
     "running program's recorder state or sends it a command; prompter actions are toggle, play, pause, nextBeat, "
     "previousBeat, restart, faster, slower. approvals lists the outside agents' requests waiting for approval, "
     "allow and deny answer one by its id. chat writes to the start screen's assistant and prints its answer once "
     "the turn ends; call-tool runs one of its tools with a JSON object of arguments as the outside agent \"iPhone "
     "(name)\", waiting while the tool waits for approval, and prints the result's JSON. share queues a file, a link "
     "or "
     "a text in DIR/Outbox and sends it to the running program's Incoming folder (~/.local/share/Brevanto/Companion/"
     "Incoming), showing its progress; a file cut off part-way is kept queued and, shared again, goes on from where "
     "the computer says it stopped. The action (importVideo, addMedia, write, research) says what the item is for. "
     "history lists the last "
     "30 shares that arrived, newest first, with the computer's answers; watch prints, as JSON, the status a watch "
     "is handed: {\"v\": 1, \"paired\": true, \"state\": the recorder's state}. camera offers the phone's camera "
     "to the running program (tick it in the recorder's camera menu), answers its clock pings and records along with "
     "every take it starts; when a take stops, FILE is sent as that take's recording and lands in the take's folder "
     "as a camera angle. It goes on until stopped, or for N takes.",
     {{"folder", "DIR", "Where this phone keeps its id, key and paired computer."},
      {"link", "URL", "share: a link to share."},
      {"text", "TEXT", "share: a text to share."},
      {"action", "A", "share: what the item is for: importVideo, addMedia, write or research."},
      {"takes", "N", "camera: how many takes to film before the camera is withdrawn."}}},
    {"accounts",
     "accounts list | connect youtube|x|meta|vimeo | connect bluesky --handle H | connect mastodon --server HOST | "
     "remove ID | meta-app ID | relay on|off",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::accounts),
     "Lists the connected social accounts, connects one, or removes one; each sign-in is kept in the keyring. "
     "YouTube, X and Mastodon (on the server you name) sign in in your browser; meta opens Meta's sign-in window and "
     "connects every Facebook Page you manage and the Instagram professional account linked to each; Bluesky takes an "
     "app password and Vimeo a personal access token, read from standard input without being shown. meta-app keeps "
     "your Meta app's id and, read from standard input, its secret. relay on lets scheduled Bluesky, X and Instagram "
     "posts go to your relay (set up with brevanto relay setup, with a media store) to go out while this computer "
     "sleeps; relay off keeps them here.",
     {{"handle", "H", "Your Bluesky handle (bluesky only)."},
      {"server", "HOST", "Your Mastodon server, like mastodon.social (mastodon only)."}}},
    {"publish",
     "publish FILE --account ID [--title T] [--text T] [--tag T]... [--privacy P] [--at TIME] [--thumbnail F] "
     "[--captions LANG=FILE]...",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::publish),
     "Publishes a finished video on a connected account and prints its progress, then the post's address. On "
     "YouTube, --at (an ISO 8601 time such as 2026-03-05T14:00:00Z) more than two minutes ahead uploads it now as "
     "private and lets YouTube make it public then; Facebook and Mastodon hold a post for later on their side too. "
     "--privacy is public, unlisted or private on YouTube, the visibility on Mastodon and the view on Vimeo. The post "
     "is kept in the program's queue (posts.json); a later time on a platform that can't hold it is left there for "
     "the running program to publish then.",
     {{"account", "ID", "The connected account to publish on (brevanto accounts list shows the ids)."},
      {"title", "T", "The title (YouTube needs one; X puts it first in the post)."},
      {"text", "T", "The description or the post's text."},
      {"tag", "T", "A hashtag; give it again for more."},
      {"privacy", "P",
       "YouTube: public (unless given), unlisted or private; Mastodon: public, unlisted, private or direct; Vimeo: "
       "anybody, nobody, unlisted and the others Vimeo names."},
      {"at", "TIME", "When it goes public, as 2026-03-05T14:00:00Z (YouTube, Facebook and Mastodon)."},
      {"thumbnail", "F", "A PNG or JPEG picture of 2 MB at most for YouTube's thumbnail."},
      {"captions", "LANG=FILE",
       "A subtitle file for YouTube in a language (de=talk.de.srt); give it again for more."}}},
    {"agents",
     "agents",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::agents),
     "Prints the addresses outside agents use: MCP with its passcode, and the REST tool routes.",
     {}},
    {"llm",
     "llm show | use PRESET [--model ID] [--base-url URL] | key SERVICE [--remove] | test [PROMPT] | "
     "test --json SCHEMA.json PROMPT | models [PRESET] | limits [--line SIZE] [--answer SIZE] [--wait SECONDS] "
     "[--time SECONDS]",
     brevanto::cli::llm,
     brevanto::cli::llmSummary(),
     {{"model", "ID", "The model to use."},
      {"base-url", "URL", "The provider's address."},
      {"line", "SIZE", "The longest line an answer may send."},
      {"answer", "SIZE", "The largest answer, its text and tool calls together."},
      {"wait", "SECONDS", "The longest wait for an answer's next event."},
      {"time", "SECONDS", "The longest time a whole answer may take."},
      {"remove", nullptr, "Removes the service's key."},
      {"json", "SCHEMA.json", "Asks for one JSON object matching this JSON Schema."}}},
    {"voice",
     "voice key elevenlabs|sarvam [--remove]",
     brevanto::cli::voice,
     "Keeps the key of a cloud voice service (ElevenLabs, Sarvam) in the keyring, read from standard input, or "
     "removes it.",
     {{"remove", nullptr, "Removes the service's key."}}},
    {"decisions",
     "decisions [show] | use PROVIDER [--endpoint URL] [--host URL] [--model NAME] [--account ID] | key ozi|mirn "
     "[--remove] | test [QUESTION]",
     brevanto::cli::decisions,
     "Shows or chooses the decision model (ozi, mirn or teyo) the edit review and instant commands ask, keeps its key "
     "in the keyring, or asks it one test question.",
     {{"endpoint", "URL", "Teyo's server address."},
      {"host", "URL", "Where the hosted service is reached."},
      {"model", "NAME", "The model to ask."},
      {"account", "ID", "The Cloudflare account id for mirn."},
      {"remove", nullptr, "Removes the provider's key."}}},
    {"pi",
     "pi --skill FILE [--session ID] PROMPT",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::pi),
     "Runs one task through the pi coding agent (installed from npm with its MCP adapter), pointed at this "
     "program's agent server, and prints pi's answer.",
     {{"skill", "FILE", "The skill file pi follows."},
      {"session", "ID", "The pi session to continue (\"command-line\" when not given)."}}},
    {"brain",
     "brain index PROJECT.brevn | model [ID]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::brain),
     "Indexes a project into the creator brain (a summary, topics and kind from the brain's model, else by rules), "
     "or shows or sets the brain's model: a model choice's id such as anthropic/claude-sonnet-5-5, or \"\" to "
     "follow the assistant's provider.",
     {}},
    {"assistant",
     "assistant [PROJECT.brevn] [--yes] [--attach FILE]... MESSAGE",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::assistant),
     "Asks the assistant once, in a project's editor or (without one) on the home screen, and prints its answer and "
     "the tools it ran; asks y/N before a change it would confirm.",
     {{"yes", nullptr, "Applies changes without asking, except those that always ask."},
      {"attach", "FILE",
       "Copies a picture, sound or video file into the project's assets and tells the assistant where it is; may be "
       "given more than once."}}},
    {"drone",
     "drone analyze CLIP [--fps N]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::drone),
     "Prints what the analysis of a drone clip found: its samples (one every 200 ms), the reveal, the camera move "
     "with how sure it is and why, the steady horizon, and what its frame rate allows on a timeline of N frames a "
     "second (30 unless told). The analysis is kept in a drone folder beside the clip and read from there while the "
     "clip is unchanged; a flight log (.SRT) beside the clip adds the climb and the flight's shape.",
     {{"fps", "N", "The timeline's frame rate."}}},
    {"shoot",
     "shoot formats | shoot plan FORMAT ANSWERS.json [--lines model|none] [--id ID] | shoot list | shoot show ID "
     "[--order shooting] [--script]",
     BV_WHOLE_PROGRAM_RUNS(brevanto::cli::shoot),
     "Lists the Director's shoot formats; plans a shoot from a format and the questionnaire's answers (a JSON object "
     "with product, oneLine, url, devices, drone and the rest), has the person's model write the lines, saves it in "
     "the Shoots folder and prints it; lists the saved plans; or shows one plan's warnings, shot starts, setups and "
     "teaser, or its script.",
     {{"lines", "model|none", "Who writes the lines of a new plan: the person's model (the default) or nobody yet."},
      {"id", "ID", "Plans that shoot again under its id, keeping its day, places and gear ticks."},
      {"order", "shooting", "Lists the shots setup by setup, in the order to film them."},
      {"script", nullptr, "Prints the plan's script in Markdown instead."}}},
    {"memory",
     "memory [show] | memory prompt | memory learn HEARD CORRECT",
     brevanto::cli::memory,
     "Shows the creator memory as memory.json holds it, or as the lines the assistant is given, or teaches its "
     "vocabulary that speech recognition wrote HEARD where the person said CORRECT.",
     {}},
};

}  // namespace

// The span takes its length from the array, so a new entry is included without a count to update,
// and the entries come in the order written above. The array has static storage and is const, so
// the span and pointers to its entries, such as the one a Launch holds, stay good while the
// program runs. Its entries hold vectors and one summary comes from a call to llmSummary(), so the
// array is filled in at run time during static initialisation: another file's static initialiser
// must not read the table, since it could run first and find the entries not yet built.
std::span<const Command> commandTable() { return kCommands; }

}  // namespace brevanto::cli
