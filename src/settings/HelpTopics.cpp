/*
 * Holds the help's content as a table built in code, and turns Mac key glyphs into the running
 * platform's way of writing keys. The table is made on the first request and then handed out by
 * const reference; a lookup by id walks it and falls back to its first entry. The texts keep their
 * glyphs, ** marks and backticks as written, so a caller that wants platform key names has to pass
 * a text through keyNotation itself. That function keeps no state and reads its text once, from
 * left to right.
 */
#include "settings/HelpTopics.h"

#include <QKeySequence>
#include <QString>
#include <QStringList>

namespace brevanto {

namespace {

using T = HelpTopic;

// The braces fill each topic by position: its id, its title, a symbol name, then its blocks in
// reading order. With three strings in a row, the order alone says which is which. The two Ideas
// blocks are given the addresses of lists that live elsewhere, so those lists have to stay in
// place for as long as the topics are used. The texts hold characters outside ASCII, and
// keyNotation reads its input as UTF-8, so the source has to be compiled as UTF-8 too.
std::vector<HelpTopic> makeTopics() {
  // The order matters at the top: the first entry is also what an unknown id gets, so a topic
  // placed above "start" would take over that role. Ids have to stay distinct, because a lookup
  // stops at the first match and a second topic with the same id could not be reached by it. Some
  // texts name another topic by its title, as the shortcuts do with "The timeline", so a renamed
  // title has to be changed there as well. Write a shortcut with its modifiers directly before the
  // key, as in ⌃⌥R; a space between them splits it in keyNotation.
  return {
      {"start",
       "Getting started",
       "hand.wave",
       {T::Text{"Brevanto records your screen and your camera, writes down everything you say, and lets you edit the "
                "video by editing those words. Everything happens on this computer."},
        T::Steps{
            {"The first time, your desktop asks to let Brevanto use the **screen**, **camera** and **microphone**. Say "
             "yes to each. If you said no by mistake, open **Settings › Permissions** and press **Allow** or "
             "**Open Settings**.",
             "In the Brevanto window, pick what to record (your whole screen, a window or an area), then press "
             "the big **Record** button.",
             "Talk through what you're showing. Don't worry about mistakes: you'll remove them later by deleting "
             "words.",
             "Press **Stop**. Brevanto saves the recording and writes down what you said.",
             "Press **Open in Editor** to tidy it up, then **Export** to get a video file you can post or send."}},
        T::Tip{"You can also start and stop from anywhere with **⌃⌥R**, or from the Brevanto icon in the tray."}}},
      {"record",
       "Recording",
       "record.circle",
       {T::Text{"The bar of the Brevanto window says what goes into a recording. Set it once; it remembers."},
        T::Steps{{"Choose what to record: your whole screen, one window, or **Select Area…** for part of the screen.",
                  "Pick a camera to show yourself in a bubble, or none.", "Pick the microphone you speak into.",
                  "Turn on **computer sound** to record what your apps play.",
                  "Choose the shape: **16:9** for YouTube, or tall for Shorts and Reels.",
                  "Choose the quality, then press **Record**."}},
        T::Text{"While you record you can pause, and mark a spot to come back to with the bookmark button or **⇧⌘M**."},
        T::Tip{"Press **Check camera and mic** before a long take: it shows your picture and your level."}}},
      {"cameras",
       "More than one camera",
       "video.badge.plus",
       {T::Text{
            "One take can record a webcam and an iPhone together, or the iPhone's Desk View, which Brevanto finds by "
            "itself through Continuity Camera."},
        T::Steps{{"Tick the cameras you want under **Also record**.",
                  "Press **Check Setup…**: the setup coach helps you place each camera and light.",
                  "Record as usual. Every camera records the whole take.",
                  "In the editor, Brevanto cuts between the cameras by itself and matches their colours.",
                  "Change it with the **Angle** menu: switch at the playhead (keys **1** to **4**), **Auto-cut "
                  "Angles** with Calm, Lively or Tutorial, or **Match Colours**."}},
        T::Tip{"If a camera started late, **Angle › Sync** lines it up by its sound."}}},
      {"privacy",
       "Hiding private things",
       "eye.slash",
       {T::Text{"The eye button of the recorder bar keeps private things out of a recording."},
        T::Steps{{"Hide **Desktop Icons** and **Notifications** while you record.",
                  "Choose **Only Show These Apps** to record just the apps you pick.",
                  "Choose **Show Every App** to record everything again."}},
        T::Text{"In the editor, the assistant can find passwords, API keys, e-mail addresses and card numbers on "
                "screen and blur them. It looks on this computer only."},
        T::Tip{"You can also blur, pixelate or spotlight any part of the screen by hand."}}},
      {"prompter",
       "Prompter and scripts",
       "text.alignleft",
       {T::Text{"The prompter shows your script while you record, close to the camera."},
        T::Steps{{"Press the script button and choose **New Script**, **Open Script…** or **Paste Script**.",
                  "Choose **Show Prompter**, or **Show as Pill** for a small one near the camera.",
                  "Record. The prompter follows your voice and waits when you pause.",
                  "Read a line twice? In the editor, **Earlier takes** removes the earlier readings."}}}},
      {"editing",
       "Editing with words",
       "text.word.spacing",
       {T::Text{"The **Transcript** tab holds everything you said. Edit the words and the video follows."},
        T::Steps{
            {"Click a word to jump to it in the video.", "Select words and delete them to cut them out.",
             "Remove every pause, or the fillers and repeats, with one press.",
             "Press **Earlier takes** to keep only the last reading of each line.",
             "Fix a misheard word with **Correct…**, or have it spoken again with **Say It in My Voice** (needs an "
             "ElevenLabs key)."}},
        T::Tip{"Everything can be undone with **⌘Z**. Cut words can be brought back, and **Versions › Save "
               "Version…** keeps the edit as it is now."}}},
      {"draft",
       "Draft first, then record",
       "film.stack",
       {T::Text{"You can build a video from a script before you record anything, then record your take over it."},
        T::Steps{{"On the home screen, write or paste a script and press **Draft video**.",
                  "Look through the draft: its scenes, graphics and timing.",
                  "Record your take with the script on the prompter pill.",
                  "Choose **Retime to a take**: the draft follows how you actually spoke."}},
        T::Tip{"Graphics placed on a spoken word stay on that word when the timing changes."}}},
      {"timeline",
       "The timeline",
       "timeline.selection",
       {T::Text{"Under the video is the timeline: the strip of your recording, with the playhead where you are."},
        T::Steps{{"Press **Split** to cut the clip at the playhead.",
                  "Add a **Zoom**, or **Auto Zoom from Clicks** to follow your clicks.",
                  "Put a transition between clips: fade, wipe, dip to black, Dither, Halftone or Ink soak.",
                  "Add graphics, and tick **Behind the speaker** to put them behind you.",
                  "Draw a mask to show or hide part of the picture.",
                  "Drop files from your file manager onto the timeline to add them.",
                  "Use the layout button to place screen and camera, or **Swap Screen and Camera**."}},
        T::Keys{{{"Space", "Play or pause"},
                 {"← →", "One frame back or forward (with ⇧, one second)"},
                 {"S", "Split at the playhead"},
                 {"Z", "Add a zoom"},
                 {"M", "Add a marker"},
                 {"⌫", "Delete what's selected (⌥⌫ also closes the gap)"},
                 {"1 – 4", "Switch camera angle (with more than one camera)"},
                 {"+  \u2212  0", "Zoom the timeline in, out, back to normal"}}}}},
      {"style",
       "Look and captions",
       "paintpalette",
       {T::Text{"The **Style** tab of the editor sets how the video looks."},
        T::Steps{{"**Canvas**: the backdrop, shape, padding and corners around your screen.",
                  "**Camera**: blur, a colour or a picture behind you, **Cut out by**, and a **Look file** (a .cube "
                  "LUT).",
                  "**Captions**: their look and place.", "**Cursor**: its size and **Click rings**.",
                  "**Zoom**: how far, and **Follow the cursor**.",
                  "**Effect**: Dither, Halftone, ASCII, Riso print, Fluted glass or Pixels, with **Amount**."}},
        T::Tip{"Set your favourite look for new recordings in **Settings › Look**."}}},
      {"assistant",
       "The assistant",
       "sparkles",
       {T::Text{"The **Assistant** tab of the editor edits the video for you when you ask in plain words."},
        T::Steps{{"Type what you want, such as “Remove the ums”.", "Look at each change it suggests, and approve it.",
                  "Attach files with the paperclip.",
                  "Press **C** to leave a **Comment** on the video for it at the playhead.",
                  "While it works you can **Steer** it, or type “stop”."}},
        T::Text{"**Ideas** lists things to ask, grouped by what they do."},
        T::Text{
            "It works without any setup through this computer's own model. For a stronger one, add a key in **Settings "
            "› AI**."},
        T::Tip{"It learns how you like things, and keeps that in **Settings › Memory**, where you can change it."}}},
      {"ask",
       "What to ask",
       "lightbulb",
       {T::Text{"Ask the assistant the way you'd ask a person who edits video."},
        T::Steps{{"Open the **Ideas** panel of the Assistant tab.", "Pick a group, such as Clean up or Captions.",
                  "Press a request to put it in the box, and change it if you like.",
                  "Look through **Film techniques** for ways to tell the story.",
                  "Send it, and approve what the assistant does."}},
        T::Text{"Say what, where and how much: “Zoom in on the code at 1:20 for five seconds” works better than “make "
                "it nicer”."},
        T::Tip{"Anything it does can be undone with **⌘Z**."}, T::Ideas{"In the editor", &editorIdeaSections()},
        T::Ideas{"On the home screen (making a new video)", &homeIdeaSections()}}},
      {"recipes",
       "Recipes (workflows)",
       "list.bullet.rectangle",
       {T::Text{"A recipe is a list of edits run in one go, and undone with one **⌘Z**."},
        T::Steps{{"In the editor, open **Recipes**.",
                  "Pick one of the built-in recipes: “My usual cut”, “YouTube ready”, “Polished demo”, “Short and "
                  "small”, “Explainer 9:16”, “Talking head”, “Cinematic” or “Archive look”.",
                  "Press **Run**. Every step shows as it is done.",
                  "A recipe with a part that needs judgment finishes in the **Assistant** tab.",
                  "To save your own, ask the assistant: “Save what we just did as a recipe”."}},
        T::Tip{"When you open a new recording, **Apply your usual cut?** runs your usual recipe with one press."}}},
      {"skills",
       "Skills",
       "graduationcap",
       {T::Text{"A skill teaches the assistant a way of working, with the files it needs."},
        T::Steps{{"Ask the assistant to save a way of working as a skill.",
                  "Use it by name: “Use my walkthrough skill”.",
                  "Add one in **Settings › Agents** with **Add Skill…**: a folder or a .zip.",
                  "Remove one there when you no longer want it."}},
        T::Text{"Skills have the same format as Claude Code's: a folder with a `SKILL.md` file."},
        T::Tip{"Skills are only instructions and files. They are never run as programs."}}},
      {"export",
       "Exporting",
       "square.and.arrow.up",
       {T::Steps{{"Press **Export…** (**⌘E**).", "Choose a size, or a size limit for sending.",
                  "Choose **Loudness**: YouTube or Podcast.",
                  "Add subtitle files, or **Dub into…** another language (needs an ElevenLabs key).",
                  "Save the file, or **Copy** it to the clipboard."}},
        T::Text{"**Final Cut XML…** hands the edit to Final Cut Pro or DaVinci Resolve."},
        T::Tip{"Turn on **Finest camera cut-out** for the cleanest edge around you; it takes longer."}}},
      {"posting",
       "Shorts and posting",
       "paperplane",
       {T::Text{"Brevanto makes Shorts from a recording and posts them for you."},
        T::Steps{{"Press **Shorts…** for tall 9:16 shorts framed on your face.",
                  "Connect your accounts in **Settings › Accounts**: YouTube, Vimeo, Bluesky, Mastodon, X, Facebook "
                  "Pages and Instagram. X, Facebook and Instagram go through your own developer app.",
                  "Press **Post…**: there is a card for each account.",
                  "Choose when: now, at a time, or the next free slot.",
                  "Pick a thumbnail with **Make one…**, or the cover frame."}},
        T::Text{"The **Calendar** shows what is posted and what is waiting."},
        T::Tip{"Posts drafted by an agent wait until you press **Approve**."}}},
      {"keys",
       "API keys",
       "key",
       {T::Text{"Keys are optional. Each one turns on a feature of a service, which you pay directly."},
        T::Text{"**To add a key:**"},
        T::Steps{{"Open **Settings › AI**.", "Find the service and paste its key.",
                  "Press **Save**. Keys are kept in your keyring."}},
        T::Text{"**Which key does what:**"},
        T::Keys{{{"Assistant model",
                  "Claude, ChatGPT, Grok, Gemini or OpenRouter: a stronger assistant. Or use a model on this computer "
                  "(Ollama, LM Studio)."},
                 {"ElevenLabs",
                  "Fix words in your own voice, dub into other languages, studio voice, music and sound effects"},
                 {"Sarvam", "Hindi, Hinglish and Indian-language transcripts, voices and subtitles"},
                 {"Quick decisions",
                  "Retakes without a script, highlights and chapters, smart zoom, checking the edit. Pick one in "
                  "Settings › AI: Varnex Ozi (a Varnex key), Cloudflare Mirn (your Cloudflare account ID and a "
                  "Workers AI token; usually free) or Teyo (a server you run)"},
                 {"lumasto", "A library of stock pictures, music and clips"},
                 {"Image models",
                  "Thumbnails with OpenRouter, OpenAI, xAI, Google or fal: add the key the first time you press "
                  "**Make one…**"}}},
        T::Tip{"**Remove** takes a key out of your keyring; the feature stops until you add one again."}}},
      {"agents",
       "AI agents",
       "point.3.connected.trianglepath.dotted",
       {T::Text{"Outside AI agents can use the same tools as Brevanto's own buttons, over MCP."},
        T::Steps{{"Copy the address with its passcode from **Settings › Agents**.",
                  "Add it to your agent as an MCP server. For Claude Code: `claude mcp add --transport http brevanto "
                  "<address>`.",
                  "Ask the agent in words, such as “Record my screen for a minute, then cut the pauses”."}},
        T::Text{"**Settings › Agents** has ready-made set-ups for Claude Code, Codex, Grok, Cursor, VS Code, Gemini "
                "CLI, opencode, Zed, Windsurf, Cline, Claude Desktop, Muse or any bot that calls functions."},
        T::Text{"Brevanto has to be open for an agent to use it."},
        T::Text{"An agent that controls this computer can record product walkthroughs: it clicks, Brevanto records."},
        T::Text{"An agent can make a direction from a video you like, and follow it in your next one."},
        T::Text{"An agent can make a film with no recording at all, from a script, pictures and voices."},
        T::Text{"Small agents do better with fewer tools: add `?toolsets=core` to the end of the address for just "
                "recording, editing and export, or pick more: `?toolsets=core,edit,media,graphics,script,publish`."},
        T::Tip{"**New Passcode** stops every agent that has the old one."}}},
      {"data",
       "Your data",
       "lock.shield",
       {T::Text{"Recordings go to your Movies folder, unless **Settings › Storage** names another place."},
        T::Text{
            "Recording, transcription, captions, editing and export run on this computer. Only a feature that uses a "
            "key sends what that feature needs to its service."},
        T::Text{"Brevanto has no account and no tracking."}}},
      {"shortcuts",
       "Keyboard shortcuts",
       "keyboard",
       {T::Text{"These work from any app. Change them in **Settings › Shortcuts**."},
        T::Keys{{{"⌃⌥R", "Start or stop recording"},
                 {"⌃⌥P", "Pause or resume"},
                 {"⌃⌥M", "Add a marker"},
                 {"⌃⌥A", "Select an area to record"}}},
        T::Text{"In the editor:"},
        T::Keys{{{"⌘E", "Export"},
                 {"⌘Z  ⇧⌘Z", "Undo, redo"},
                 {"C", "Comment on the video for the assistant"},
                 {"Space, S, Z, M", "Play, split, zoom, marker (see **The timeline**)"}}}}},
      {"trouble",
       "If something's wrong",
       "wrench.and.screwdriver",
       {T::Keys{{{"Black screen in the recording",
                  "Brevanto needs screen recording permission: **Settings › Permissions**, then quit and reopen "
                  "Brevanto."},
                 {"No camera or mic",
                  "Allow them in **Settings › Permissions**, and close other apps using the camera, such as Zoom."},
                 {"Muffled voice",
                  "AirPods and other Bluetooth mics record in low quality. Use the computer's own mic or a USB mic."},
                 {"No transcript yet",
                  "It's written right after you stop, which takes a minute for long recordings. Captions and word "
                  "editing wait for it."},
                 {"The assistant can't do something",
                  "Try a stronger model in **Settings › AI**, or ask in smaller steps."}}},
        T::Text{"Still stuck? Write to hello@brevanto.app with what you did and what happened, and keep the "
                "project as it is, so it can be looked at."}}},
  };
}

}  // namespace

// The reference stays valid until the program's statics are destroyed, and the vector is const, so
// callers may keep references to single topics without copying them.
const std::vector<HelpTopic>& HelpTopic::all() {
  // A local static is built when control first gets here, not at program start, so the idea lists
  // that makeTopics asks for are not needed before then. The language makes this first run happen
  // once even if two threads arrive together; later calls only return the finished vector.
  static const std::vector<HelpTopic> topics = makeTopics();
  return topics;
}

// Gives a topic for whatever id comes in, so a caller has no missing case to handle. The price is
// that a misspelt id looks like a request for the first topic: "export" finds its own entry, while
// "exports" or an empty id ends at "start".
const HelpTopic& HelpTopic::shown(std::string_view id) {
  // The comparison is exact, including case, so "Export" does not match "export". A plain walk is
  // enough for a table this short, and the returned reference points into the shared vector, not
  // at a copy.
  for (const HelpTopic& topic : all())
    if (topic.id == id) return topic;
  // front() needs at least one topic, so the table must not become empty.
  return all().front();
}

// Each round of the loop takes one of three ways: a character with no modifier before it is
// copied, modifiers with no usable key after them become names, and modifiers with a key become
// one shortcut. Where Qt writes shortcuts as words, "**⌃⌥R**" becomes "**Ctrl+Alt+R**": the
// asterisks are copied one by one, the two glyphs are gathered, and R closes the shortcut. Plain
// words pass through unchanged, so whole sentences can be given as well as single keys. An empty
// text gives an empty string.
std::string keyNotation(std::string_view text) {
  // The length is passed along because a string_view need not end in a zero byte. Decoding first
  // matters: a glyph such as ⌘ is three bytes in UTF-8 but a single QChar here, so it can be
  // compared and stepped over as one unit.
  const QString in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString out;
  // The header has no step of its own, because the three ways move on by different amounts. Each
  // of them must advance i, or the loop would not end.
  for (qsizetype i = 0; i < in.size();) {
    // Declared inside the loop so that each shortcut starts with no modifiers. In "⌘Z  ⇧⌘Z" the
    // Shift belongs to the second shortcut only: the result is "Ctrl+Z  Ctrl+Shift+Z" where Qt
    // writes words.
    Qt::KeyboardModifiers modifiers;
    qsizetype j = i;
    // Gathers a run of modifier glyphs and leaves j at the first character that is not one, or at
    // the end of the text. The flags are combined, so the order of the glyphs does not matter: ⇧⌘M
    // and ⌘⇧M give the same shortcut. ⌘ and ⌃ both set Control, so a text with the two together
    // would show a single Ctrl.
    for (; j < in.size(); ++j) {
      const QChar c = in[j];
      if (c == u'⌘' || c == u'⌃')
        modifiers |= Qt::ControlModifier;
      else if (c == u'⌥')
        modifiers |= Qt::AltModifier;
      else if (c == u'⇧')
        modifiers |= Qt::ShiftModifier;
      else
        break;
    }
    // No modifier was found at i. This covers ordinary text, and also a single key such as the S
    // or Z of a key table, which stays as it is.
    if (j == i) {
      // A key on its own: only the delete key has a glyph of the Mac's.
      out += in[i] == u'⌫' ? QKeySequence(Qt::Key_Backspace).toString(QKeySequence::NativeText) : QString(in[i]);
      // Moves by one UTF-16 unit. A character made of two units, such as many emoji, is copied
      // half by half in two rounds and comes out whole.
      ++i;
      continue;
    }
    // A text may end right after a modifier. The null QChar then stands in for the key, fails the
    // test below and sends the run to the names, without reading past the end.
    const QChar key = j < in.size() ? in[j] : QChar();
    // Letters, digits, ⌫ and ? are the characters taken as a key. A comma, a space or a closing
    // bracket after a modifier means that the sentence speaks of the modifier itself.
    if (!(key.isLetterOrNumber() || key == u'⌫' || key == u'?')) {
      // Modifiers with no key after them ("with ⇧, one second"): their names.
      QStringList names;
      // The names are added in a fixed order, whatever order the glyphs had, so "⇧⌘ " and "⌘⇧ "
      // both give "Ctrl+Shift ".
      if (modifiers & Qt::ControlModifier) names << QStringLiteral("Ctrl");
      if (modifiers & Qt::AltModifier) names << QStringLiteral("Alt");
      if (modifiers & Qt::ShiftModifier) names << QStringLiteral("Shift");
      out += names.join(u'+');
      // Goes on at j, not after it, since that character was not used. In "with ⇧, one second" the
      // glyph becomes "Shift" and the comma is copied in the next round.
      i = j;
      continue;
    }
    // Qt's key codes for Latin letters and digits are their character codes, with letters in upper
    // case: z and Z both give 90, which is Qt::Key_Z. The delete glyph has no such match between
    // character and key, so it is mapped by hand.
    const int code = key == u'⌫' ? int(Qt::Key_Backspace) : int(key.toUpper().unicode());
    // The native form leaves the wording and the order of the modifiers to Qt, so the help shows
    // keys the way Qt shows them in menus. On Linux ⌥⌫ becomes "Alt+Backspace"; on a Mac the same
    // call gives glyphs again.
    out += QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(code))).toString(QKeySequence::NativeText);
    // Steps past the modifiers and the one character taken as the key. For ⌘E at i = 0, j is 1 and
    // the next round starts at 2.
    i = j + 1;
  }
  // Encodes back to UTF-8, so the result has the same encoding as the input and other characters,
  // such as curly quotes and arrows, survive the round trip.
  return out.toStdString();
}

}  // namespace brevanto
