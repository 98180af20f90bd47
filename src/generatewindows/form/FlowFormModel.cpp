/*
 * Holds the state of one flow's form and carries out what the person does with it: filling in
 * values, files and masks, running the flow, choosing among song takes and having lyrics written.
 * Slow work goes to coroutines that take copies and a guarded pointer to the form, and look at
 * that pointer again after waiting. A run's path is make(), runTask(), then either a set of takes
 * that keep() settles or a direct entry in the history. The list of scratch files is shared with
 * the run, so whichever of form and run ends last removes them.
 */
#include "generatewindows/form/FlowFormModel.h"

#include <cmath>
#include <limits>
#include <variant>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/FlowIDs.h"
#include "generate/SongTakes.h"
#include "generate/inputs/PrivateFolder.h"
#include "voice/SongResultLoading.h"
#include "voice/SongTradition.h"
#include "voice/lyrics/SongLanguage.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// isMissing() uses this to decide where an input's answer lives: these kinds are looked up among
// the files, the others among the values.
bool isFileKind(ComfyFlow::Kind kind) {
  using K = ComfyFlow::Kind;
  return kind == K::video || kind == K::image || kind == K::audio || kind == K::mask;
}

// A number the form can show or send as a whole number: finite and within range.
std::optional<long long> wholeOf(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double n = value.get<double>();
  // 9.0e15 lies just under 2^53, up to which a double holds each whole number exactly, so the cast
  // below can't overflow. The fraction is cut, not rounded: 7.9 gives 7 and -7.9 gives -7.
  if (!std::isfinite(n) || std::fabs(n) > 9.0e15) return std::nullopt;
  return static_cast<long long>(std::trunc(n));
}

// The way through QString lowers letters beyond ASCII too, which a bytewise tolower would leave
// alone.
std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::string trimSpacesAndTabs(const std::string& text) {
  // Line breaks are not trimmed. Text of nothing but spaces and tabs moves a up to b and gives an
  // empty string.
  std::size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

// Folded for comparison: no case, no diacritics, compatibility forms (widths) made plain.
QString folded(const std::string& text) {
  // Form KD splits "é" into "e" and a combining accent, and the loop drops the accent. "CAFÉ" and
  // "cafe" both end as "cafe".
  const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_KD);
  QString out;
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out.append(c);
  return out.toCaseFolded();
}

// A plain function whose address paintMask() can take when the services bring no reader of their
// own.
FlowFormModel::Picture readPicture(fs::path file) { return maskFrame(file); }

void removeFiles(const std::vector<fs::path>& files) {
  // With an error code, a file that is already gone or can't be removed throws nothing, so the
  // rest of the list is still worked through and the destructor may call this.
  std::error_code ignored;
  for (const fs::path& file : files) fs::remove(file, ignored);
}

}  // namespace

FlowFormModel::FlowFormModel(GenerateCenter& center, ComfyFlow flow, std::optional<fs::path> project, Services services,
                             QObject* parent)
    : QObject(parent),
      center_(center),
      flow_(std::move(flow)),
      project_(std::move(project)),
      services_(std::move(services)) {
  // From here on services_.settings is set, which agreePerson() and record() rely on when they
  // dereference it. ownSettings_ keeps the object alive as long as the form.
  if (services_.settings == nullptr) {
    ownSettings_ = Settings::standard();
    services_.settings = ownSettings_.get();
  }
  Settings& settings = *services_.settings;
  licenceAccepted_ = !FlowLicences{settings}.needsAcceptance(flow_.licence);
  personAgreed_ = PersonConsent{settings}.agreed();
  // An input without a default gets no entry at all. isMissing() and isUntouched() read that
  // absence as "not answered yet".
  for (const ComfyFlow::Input& in : flow_.inputs)
    if (in.defaultValue) values_[in.key] = *in.defaultValue;
  history_ = FlowResultHistory{settings}.entries(flow_.id, project_);
  if (!history_.empty()) shown_ = fs::path(history_.front().path);
  // Masks and sheets of forms a crash left behind go once a day has passed.
  static bool swept = false;
  if (!swept) {
    // Set before the attempt, so a sweep that fails is not tried again by the next form. The
    // failure itself is swallowed, because a form must open even when its scratch folder can't be
    // reached.
    swept = true;
    try {
      sweepOlderThan(scratchFolder(), kStaleScratch);
    } catch (const std::exception&) {
    }
  }
}

FlowFormModel::~FlowFormModel() {
  // A run under way still needs its files; it removes them when it ends.
  if (running_) {
    // runTask() shares the scratch list and finds its pointer to the form null when it resumes.
    // Deleting the files here would take masks away from a run that may still be reading them.
    runStop_.request_stop();
    return;
  }
  removeFiles(*scratchFiles_);
  scratchFiles_->clear();
}

// This can throw when the private folder can't be had, so its callers in this class wrap it in a
// try.
fs::path FlowFormModel::scratchFolder() const {
  if (!services_.scratch.empty()) return services_.scratch;
  return privateWorkFolder();
}

// Deletes a file only when this form wrote it, that is, when it is on the scratch list. A file the
// person chose may be passed in as well and stays untouched.
void FlowFormModel::forgetScratch(const fs::path& file) {
  auto& list = *scratchFiles_;
  const auto found = std::ranges::find(list, file);
  if (found == list.end()) return;
  std::error_code ignored;
  fs::remove(file, ignored);
  list.erase(found);
}

// ---- setters: compare, then tell ---------------------------------------------------------

#define BV_SETTER(Name, Type, member, signal) \
  void FlowFormModel::Name(Type value) {      \
    if (member == value) return;              \
    member = std::move(value);                \
    emit signal();                            \
  }

// An equal value returns without a signal, so a widget that writes back what it was just told
// doesn't start a loop. The value is in place before the signal goes out, and a slot can read it
// from the model.
BV_SETTER(setValues, RunValues, values_, valuesChanged)
BV_SETTER(setFiles, Files, files_, filesChanged)
BV_SETTER(setStage, std::optional<std::string>, stage_, stageChanged)
BV_SETTER(setError, std::optional<std::string>, error_, errorChanged)
BV_SETTER(setOutputs, std::vector<fs::path>, outputs_, outputsChanged)
using MaskMap = std::map<std::string, MaskCanvas>;
// The macro's arguments are split at commas, so a map type written out here would count as two.
// The alias gives it a name without one.
BV_SETTER(setMasks, MaskMap, masks_, masksChanged)
BV_SETTER(setHistory, std::vector<FlowResultHistory::Entry>, history_, historyChanged)
BV_SETTER(setShown, std::optional<fs::path>, shown_, shownChanged)
BV_SETTER(setKeptNote, std::optional<std::string>, keptNote_, keptNoteChanged)
BV_SETTER(setLyricsAssist, LyricsState, lyricsAssist_, lyricsAssistChanged)
BV_SETTER(setLastSong, std::optional<SongWriter::Song>, lastSong_, lastSongChanged)
BV_SETTER(setLicenceAccepted, bool, licenceAccepted_, licenceAcceptedChanged)
BV_SETTER(setPieces, Pieces, pieces_, piecesChanged)
BV_SETTER(setSound, std::string, sound_, soundChanged)
BV_SETTER(setPersonAgreed, bool, personAgreed_, personAgreedChanged)
BV_SETTER(setRunning, bool, running_, runningChanged)

#undef BV_SETTER

void FlowFormModel::setMaskFrames(std::map<std::string, QImage> frames) {
  // Pictures compare by their pixels; two maps of the same pictures tell nothing.
  if (frames == maskFrames_) return;
  maskFrames_ = std::move(frames);
  emit maskFramesChanged();
}

// This setter and the two after it compare nothing and tell on each call, even when none replaces
// none.
void FlowFormModel::setPainting(std::optional<PaintSession> session) {
  painting_ = std::move(session);
  emit paintingChanged();
}

void FlowFormModel::setTakes(std::optional<TakeSet> takes) {
  takes_ = std::move(takes);
  emit takesChanged();
}

void FlowFormModel::setFitCache(std::optional<FitCache> cache) {
  fitCache_ = std::move(cache);
  emit fitCacheChanged();
}

void FlowFormModel::setValue(const std::string& key, Json value) {
  // Changes a copy and hands it to setValues(), so writing the value already there emits nothing.
  RunValues next = values_;
  next[key] = std::move(value);
  setValues(std::move(next));
}

void FlowFormModel::setPieceLabel(Ingredients::Slot slot, std::string label) {
  // Labels are kept apart from the files. Taking a piece away leaves its label, and a new piece in
  // the same slot gets it back through pieceItems().
  auto next = pieceLabels_;
  next[slot] = std::move(label);
  if (next == pieceLabels_) return;
  pieceLabels_ = std::move(next);
  emit pieceLabelsChanged();
}

// ---- pieces, consent, files and masks ----------------------------------------------------

void FlowFormModel::setPiece(std::optional<fs::path> file, Ingredients::Slot slot) {
  Pieces next = pieces_;
  if (file)
    next[slot] = *file;
  else
    next.erase(slot);
  // Assigned directly instead of through setPieces(), so choosing the same path again still emits
  // piecesChanged.
  pieces_ = std::move(next);
  emit piecesChanged();
}

void FlowFormModel::agreePerson() {
  // Agreement goes into the settings as well as the form. The constructor reads it from there, so
  // the next form starts out agreed.
  PersonConsent{*services_.settings}.agree();
  setPersonAgreed(true);
}

std::vector<Ingredients::Item> FlowFormModel::pieceItems() const {
  std::vector<Ingredients::Item> items;
  for (const auto& [slot, file] : pieces_) {
    const auto label = pieceLabels_.find(slot);
    items.push_back({slot, file, label != pieceLabels_.end() ? label->second : std::string()});
  }
  // The map's order is not the final one; Ingredients::order() decides. Both the prompt preview
  // and the run take their pieces from here, so they list them alike.
  return Ingredients::order(items);
}

std::string FlowFormModel::promptPreview() const {
  std::string prompt;
  // A prompt that is absent or not text counts as empty, and the phrase is then built from the
  // pieces and the sound alone.
  if (const auto p = values_.find("prompt"); p != values_.end() && p->second.is_string())
    prompt = p->second.get<std::string>();
  std::vector<std::pair<Ingredients::Slot, std::string>> pairs;
  for (const Ingredients::Item& item : pieceItems()) pairs.emplace_back(item.slot, item.label);
  return Ingredients::phrase(pairs, prompt, sound_);
}

void FlowFormModel::setFile(std::optional<fs::path> file, const std::string& key) {
  // All changes are made on copies and handed over at the end. Until then files_ and masks_ still
  // show the state before the call, which the tests further down need.
  Files files = files_;
  auto masks = masks_;
  auto frames = maskFrames_;
  if (file)
    files[key] = *file;
  else
    files.erase(key);
  for (const ComfyFlow::Input& in : flow_.inputs) {
    // A mask belongs to the picture it was painted on. When the file under key changes or goes,
    // each mask input that paints on it loses its strokes, its frame and its written file.
    if (in.paintOn != key || !masks.contains(in.key)) continue;
    if (const auto painted = files.find(in.key); painted != files.end()) {
      // Must come before the erase, since the path is passed by reference out of the entry that is
      // about to go.
      forgetScratch(painted->second);
      files.erase(painted);
    }
    masks.erase(in.key);
    frames.erase(in.key);
  }
  // Removed, or replaced by a chosen file: a painted mask's strokes and frame go with it.
  if (!file || masks_.contains(key)) {
    // The old file is deleted only if it was painted here and is really being left behind. Passing
    // the same path again drops the strokes but must not delete the file that is still in use.
    if (const auto old = files_.find(key);
        old != files_.end() && masks_.contains(key) && (!file || old->second != *file))
      forgetScratch(old->second);
    masks.erase(key);
    frames.erase(key);
  }
  // The three signals go out one after the other, so a slot on filesChanged can still see the old
  // masks and frames.
  setFiles(std::move(files));
  setMasks(std::move(masks));
  setMaskFrames(std::move(frames));
}

// Static, with the form behind a QPointer, because the form may close while the frame is being
// read. The decoding runs on a pool thread, and the rest happens back on the thread that started
// it.
QCoro::Task<> FlowFormModel::paintTask(QPointer<FlowFormModel> self, std::function<Picture(fs::path)> read,
                                       fs::path source, std::string key) {
  // The reading never throws across threads: a failure comes back as no picture.
  const auto guarded = [](std::function<Picture(fs::path)> reader, fs::path file) -> std::optional<Picture> {
    try {
      return reader(std::move(file));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  QFuture<std::optional<Picture>> reading = QtConcurrent::run(guarded, std::move(read), source);
  // Waits on a void view of the future, which leaves the result in place for takeResult() below.
  co_await QFuture<void>(reading);
  if (!self) co_return;
  std::optional<Picture> read_ = reading.takeResult();
  if (!read_) {
    self->setError("Couldn't read the first frame of " + source.filename().string() + ".");
    co_return;
  }
  Picture picture = std::move(*read_);
  MaskCanvas canvas;
  // Painting again goes on from the strokes kept earlier, over a freshly read frame. Without
  // earlier strokes the canvas starts blank at the picture's own size.
  if (const auto kept = self->masks_.find(key); kept != self->masks_.end()) {
    canvas = kept->second;
  } else {
    canvas.width = picture.width;
    canvas.height = picture.height;
  }
  self->setPainting(PaintSession{key, std::move(picture.image), std::move(canvas)});
}

void FlowFormModel::paintMask(const ComfyFlow::Input& input) {
  // Nothing happens for an input that isn't painted, or while the file it is painted on hasn't
  // been added.
  if (!input.paintOn) return;
  const auto source = files_.find(*input.paintOn);
  if (source == files_.end()) return;
  auto read = services_.maskFrame ? services_.maskFrame : std::function<Picture(fs::path)>(&readPicture);
  paintTask(QPointer<FlowFormModel>(this), std::move(read), source->second, input.key);
}

void FlowFormModel::saveMask(const MaskCanvas& canvas) {
  if (!painting_) return;
  // The session is taken out and closed before the write, so painting ends whether or not the
  // write succeeds. The moved copy still supplies the key and the frame below.
  PaintSession session = std::move(*painting_);
  setPainting(std::nullopt);
  fs::path png;
  try {
    png = canvas.write(flow_.id + "-" + session.key, scratchFolder());
  } catch (const std::exception& e) {
    setError("Couldn't save the mask: " + std::string(e.what()));
    return;
  }
  scratchFiles_->push_back(png);
  Files files = files_;
  // Reached only after the new file was written, so a failed write leaves the earlier mask in use.
  // A mask file the person chose isn't in masks_ and is not touched.
  if (const auto old = files.find(session.key); old != files.end() && masks_.contains(session.key))
    forgetScratch(old->second);
  files[session.key] = png;
  auto masks = masks_;
  masks[session.key] = canvas;
  auto frames = maskFrames_;
  frames[session.key] = session.frame;
  setFiles(std::move(files));
  setMasks(std::move(masks));
  setMaskFrames(std::move(frames));
}

bool FlowFormModel::isMissing(const ComfyFlow::Input& input) const {
  // This input is filled during the run with the composed sheet, so the person is not asked for
  // it. missingStep() asks for the person piece instead.
  if (flow_.ingredientsInputKey() == input.key) return false;
  // When the flow doesn't say, an input is required exactly if it has no default. An explicit
  // setting wins over that either way.
  const bool required = input.required.value_or(!input.defaultValue.has_value());
  if (!required) return false;
  if (isFileKind(input.kind)) return !files_.contains(input.key);
  return !values_.contains(input.key);
}

std::string FlowFormModel::missingText(const ComfyFlow::Input& input) {
  if (input.kind == ComfyFlow::Kind::mask && input.paintOn) return "Paint " + lowered(input.label);
  return "Add " + lowered(input.label);
}

std::optional<std::string> FlowFormModel::missingStep() const {
  // The order is what the person sees: first the person piece, then the agreement, then the inputs
  // as the flow lists them. One step is named at a time, and none means nothing is left to add.
  if (flow_.ingredientsInputKey()) {
    if (!pieces_.contains(Ingredients::Slot::person)) return "Add a person";
    if (!personAgreed_) return "Confirm the person agreed";
  }
  for (const ComfyFlow::Input& in : flow_.inputs)
    if (isMissing(in)) return missingText(in);
  return std::nullopt;
}

std::string FlowFormModel::outputSummary() const {
  std::vector<std::string> parts;
  switch (flow_.output) {
    case ComfyFlow::Output::image:
      parts.emplace_back("Image");
      break;
    case ComfyFlow::Output::audio:
      parts.emplace_back("Audio");
      break;
    case ComfyFlow::Output::video:
      parts.emplace_back(flow_.sound.value_or(false) ? "Video + sound" : "Video");
      break;
  }
  const auto number = [&](const char* key) -> const Json* {
    const auto found = values_.find(key);
    return found != values_.end() && found->second.is_number() ? &found->second : nullptr;
  };
  // "duration" wins over "seconds" when both are numbers. A value of 5.8 shows as "5 s", since
  // wholeOf() cuts the fraction.
  const Json* length = number("duration");
  if (length == nullptr) length = number("seconds");
  // A length that is no finite whole number is left out rather than shown wrong.
  if (length != nullptr)
    if (const auto whole = wholeOf(*length)) parts.push_back(std::to_string(*whole) + " s");
  // The colon tells a ratio from a word: "16:9" is shown, while a choice without a colon is left
  // out. A full line reads like "Video + sound · 5 s · 16:9".
  if (const auto aspect = values_.find("aspect"); aspect != values_.end() && aspect->second.is_string() &&
                                                  aspect->second.get<std::string>().find(':') != std::string::npos)
    parts.push_back(aspect->second.get<std::string>());
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " \u00B7 ") + part;
  return out;
}

// ---- running, takes and results ----------------------------------------------------------

std::string FlowFormModel::makeLabel() const {
  double seconds = flow_.estimatedSeconds;
  // An estimate that is no sound number counts as none.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e7) seconds = 0;
  const PodManager& pods = center_.pods();
  // The price by kind of cloud is only a starting point. The rate on record for an existing pod
  // replaces it, provided it is finite and within bounds.
  double rate = pods.secureCloud() ? PodManager::kSecureRate : PodManager::kCommunityRate;
  if (const auto& record = pods.record()) {
    if (std::isfinite(record->ratePerHour) && record->ratePerHour >= 0 && record->ratePerHour < 1e4)
      rate = record->ratePerHour;
    // A pod that exists but hasn't loaded this flow adds the loading time. Without a pod the time
    // for a new one is added instead, not both.
    if (std::ranges::find(record->loaded, flow_.id) == record->loaded.end()) seconds += kLoadSeconds;
  } else {
    seconds += kNewPodSeconds;
  }
  // Minutes are rounded but at least 1, while the cost uses the unrounded seconds. With 90 seconds
  // at 0.40 an hour, 1.5 rounds to 2 minutes and the cost is 0.01; 20 seconds would still read as
  // 1 minute.
  const long long minutes = std::max(1LL, static_cast<long long>(std::round(seconds / 60)));
  const double cost = rate * seconds / 3600;
  char money[32];
  std::snprintf(money, sizeof money, "$%.2f", cost);
  return "Make \u00B7 about " + std::to_string(minutes) + " min \u00B7 ~" + money;
}

// A run under way or a licence not yet accepted makes this return silently, while a key problem
// leaves an error. Nothing of the last run is cleared until all of these checks have passed.
void FlowFormModel::make() {
  if (running_) return;
  if (flow_.licence.optIn && !licenceAccepted_) return;
  if (services_.secrets == nullptr) {
    setError(std::string(kNoGPUKey));
    return;
  }
  services_.secrets->adopt(secret_keys::runpodApiKey);
  const SecretStore::Lookup key = services_.secrets->lookup(secret_keys::runpodApiKey);
  if (key.state == SecretStore::Lookup::State::unavailable) {
    // A keyring that can't be read is not taken for one without a key.
    setError(std::string(kUnreadableKey));
    return;
  }
  if (key.state != SecretStore::Lookup::State::found || !key.value || key.value->empty()) {
    setError(std::string(kNoGPUKey));
    return;
  }
  setError(std::nullopt);
  setOutputs({});
  setStage(std::string(kPreparing));
  // A stop source stays stopped once asked. Without a fresh one, the run after a cancelled one
  // would be cancelled from the start.
  runStop_ = std::stop_source();
  // Set before the task starts, because the coroutine runs at once up to its first wait and resets
  // this flag when it ends. Setting it afterwards could leave the form running for good.
  setRunning(true);
  std::vector<Ingredients::Item> pieces;
  fs::path folder;
  if (flow_.ingredientsInputKey()) {
    pieces = pieceItems();
    // The folder is settled here, where a failure can still undo the stage and the running flag
    // before any work has begun.
    try {
      folder = scratchFolder();
    } catch (const std::exception& e) {
      setStage(std::nullopt);
      setRunning(false);
      setError(std::string(e.what()));
      return;
    }
  }
  // The task gets copies, so edits made in the form during the run don't reach it. The center goes
  // along as a plain pointer and must outlive the run.
  runTask(QPointer<FlowFormModel>(this), &center_, flow_, values_, files_, std::move(pieces), sound_,
          runStop_.get_token(), scratchFiles_, std::move(folder), services_);
}

void FlowFormModel::acceptLicence() {
  if (services_.settings) FlowLicences{*services_.settings}.accept(flow_.licence.name);
  setLicenceAccepted(true);
}

// Answers without setting an error, so it can be asked at any time. make() looks the key up again
// and tells an unreadable keyring from a missing key.
bool FlowFormModel::hasGPUKey() const {
  if (services_.secrets == nullptr) return false;
  services_.secrets->adopt(secret_keys::runpodApiKey);
  const std::optional<std::string> key = services_.secrets->string(secret_keys::runpodApiKey);
  return key && !key->empty();
}

void FlowFormModel::cancelRun() {
  if (!running_) return;
  // Only asks. running_ stays true until runTask() has wound down, and until then make() refuses a
  // new start.
  runStop_.request_stop();
}

QCoro::Task<> FlowFormModel::runTask(QPointer<FlowFormModel> self, GenerateCenter* center, ComfyFlow flow,
                                     RunValues values, Files files, std::vector<Ingredients::Item> pieces,
                                     std::string sound, std::stop_token stop,
                                     std::shared_ptr<std::vector<fs::path>> scratch, fs::path folder,
                                     Services services) {
  std::optional<fs::path> sheet;
  std::optional<std::string> failure;
  std::vector<fs::path> made;
  bool finished = false;
  try {
    if (flow.ingredientsInputKey()) {
      values["sound"] = sound;
      decltype(services.compose) compose = services.compose;
      if (!compose) compose = &Ingredients::compose;
      // An exception on the pool thread is turned into its text and thrown again on this side,
      // where the catch below treats it like any other failure of the run.
      const auto guarded = [](decltype(compose) work, std::vector<Ingredients::Item> items, fs::path into, ComfyFlow of,
                              RunValues with) -> std::variant<Ingredients::Composed, std::string> {
        try {
          return work(std::move(items), std::move(into), std::move(of), std::move(with));
        } catch (const std::exception& e) {
          return std::string(e.what());
        }
      };
      QFuture<std::variant<Ingredients::Composed, std::string>> composing =
          QtConcurrent::run(guarded, compose, pieces, folder, flow, values);
      co_await QFuture<void>(composing);
      auto outcome = composing.takeResult();
      if (std::holds_alternative<std::string>(outcome)) throw Error(std::get<std::string>(outcome));
      Ingredients::Composed composed = std::move(std::get<Ingredients::Composed>(outcome));
      sheet = composed.sheet;
      // Listed as scratch as soon as it is known, before anything else can throw, so the cleanup
      // below finds it in every case.
      scratch->push_back(composed.sheet);
      files[composed.key] = composed.sheet;
      values = std::move(composed.values);
      // Composing is given no stop token, so a cancel during it takes effect here, before the
      // center is asked to run.
      if (stop.stop_requested()) throw RunCancelled();
    }
    made = co_await center->run(flow, values, files, {}, stop);
    // Three endings are told apart: finished, failed with a text, and cancelled, which leaves both
    // marks unset. That is why a cancelled run shows no error.
    finished = true;
  } catch (const RunCancelled&) {
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The sheet went to this run only.
  if (sheet) {
    std::error_code ignored;
    fs::remove(*sheet, ignored);
    // Taken off the shared list too, which leaves it with the painted masks; those stay for the
    // next run.
    std::erase(*scratch, *sheet);
  }
  if (!self) {
    // The form went while its run was under way: its masks go now.
    removeFiles(*scratch);
    scratch->clear();
    co_return;
  }
  if (finished) {
    self->setOutputs(made);
    // Two or more audio files are takes to choose from and wait for keep(). A single one, and any
    // picture or film, goes straight into the history.
    if (flow.output == ComfyFlow::Output::audio && made.size() >= 2) {
      const auto& job = center->runner().job();
      bool fromSong = false;
      if (job) {
        const fs::path jobFolder = center->runner().jobFolder(job->id);
        // Only a job whose folder yields song takes is loaded as a song. If that gives no takes
        // after all, fromSong stays false and the files are offered as plain takes.
        if (!SongTakes::files(jobFolder, made).empty()) {
          const std::string jobID = job->id;
          // The takes are mastered (once) and, when asked for, ranked by how clearly
          // they sing their words before the person hears them.
          SongResult song;
          if (services.loadSong) {
            song = co_await services.loadSong(jobFolder, jobID);
          } else {
            SongLoading loading;
            loading.rankTakes = services.settings != nullptr && SongLoading::rankTakesSetting(*services.settings);
            song = co_await loadSongResult(jobFolder, jobID, std::move(loading), stop);
          }
          // Loading the song waits again, so the form may have closed since the last look. The
          // cleanup is the same as above.
          if (!self) {
            removeFiles(*scratch);
            scratch->clear();
            co_return;
          }
          if (!song.takes.empty()) {
            self->setTakes(TakeSet::fromSong(
                song, services.songLibrary.empty() ? songLibraryFolder() : services.songLibrary, jobFolder));
            fromSong = true;
          }
        }
      }
      if (!fromSong) self->setTakes(TakeSet::fromFiles(made, values));
      self->setKeptNote(std::nullopt);
    } else {
      self->record(made);
    }
  } else if (failure) {
    self->setError(*failure);
  }
  // Comes last, so the form still counts as running while song takes are being loaded. A new run
  // can't start in that time, and the destructor leaves the scratch files to this task.
  self->setStage(std::nullopt);
  self->setRunning(false);
}

void FlowFormModel::record(const std::vector<fs::path>& files) {
  // With no files there is no front to show, and the history stays as it is.
  if (files.empty()) return;
  setHistory(FlowResultHistory{*services_.settings}.add(files, flow_.id, project_, std::chrono::system_clock::now()));
  setShown(files.front());
}

void FlowFormModel::keep(const fs::path& take) {
  // One keep at a time: a second one for another take could otherwise be under way while the first
  // deletes that very take.
  if (!takes_ || keeping_) return;
  const auto found = std::ranges::find(takes_->takes, take);
  if (found == takes_->takes.end()) return;
  keeping_ = true;
  keepTask(QPointer<FlowFormModel>(this), *takes_, take,
           static_cast<std::size_t>(std::distance(takes_->takes.begin(), found)));
}

QCoro::Task<> FlowFormModel::keepTask(QPointer<FlowFormModel> self, TakeSet set, fs::path take, std::size_t index) {
  const std::string name = set.nameOf(index);
  fs::path kept = take;
  // Without a keep function the take stays where it is, and its own path goes into the history.
  if (set.keep) {
    try {
      kept = co_await set.keep(take);
    } catch (const std::exception& e) {
      if (self) {
        // A failed keep leaves the set of takes complete and lifts the bar, so the person can try
        // again or pick another.
        self->keeping_ = false;
        self->setError("Couldn't keep " + name + ": " + e.what());
      }
      co_return;
    }
  }
  if (!self) co_return;
  self->keeping_ = false;
  // The takes are looked at again: a new run may have brought other ones meanwhile,
  // and only this set's other takes are deleted.
  if (!self->takes_ || self->takes_->takes != set.takes) co_return;
  std::error_code ignored;
  for (const fs::path& other : set.takes) {
    if (other == take) continue;
    for (const fs::path& file : SongTakes::scan(other))
      if (file != take && file != kept) fs::remove(file, ignored);
  }
  self->setTakes(std::nullopt);
  self->record({kept});
  self->setKeptNote("Saved " + name + ".");
}

// ---- song options and lyrics ---------------------------------------------------------------

std::optional<std::string> FlowFormModel::text(const std::string& key) const {
  // Absent, not text and empty all come back as none, so callers can compare the result directly
  // with a word such as "Instrumental".
  const auto found = values_.find(key);
  if (found == values_.end() || !found->second.is_string()) return std::nullopt;
  std::string value = found->second.get<std::string>();
  if (value.empty()) return std::nullopt;
  return value;
}

bool FlowFormModel::isUntouched(const std::string& key) const {
  const ComfyFlow::Input* input = nullptr;
  for (const ComfyFlow::Input& in : flow_.inputs)
    if (in.key == key) {
      input = &in;
      break;
    }
  // An input the flow doesn't have counts as touched, which keeps applySong() from adding values
  // the flow has no place for.
  if (input == nullptr) return false;
  const auto found = values_.find(key);
  if (found == values_.end()) return true;
  // What counts is the value, not whether it was edited. A value changed and then set back to its
  // default is untouched again.
  return input->defaultValue && *input->defaultValue == found->second;
}

namespace {

// A function of its own, with its parameters by value, so the coroutine's frame holds them.
// Written as a coroutine lambda, it would lose its captures once the lambda object is gone.
QCoro::Task<SongWriter::Song> centerLyrics(GenerateCenter::SongWriting writing, ComfyFlow flow, RunValues values,
                                           std::optional<std::string> note) {
  const Json song = co_await writing(std::move(flow), std::move(values), std::move(note), std::nullopt);
  co_return SongWriter::Song::fromJson(song);
}

}  // namespace

void FlowFormModel::writeLyrics(const std::string& lyricsKey, std::optional<std::string> note) {
  // The writing state doubles as the guard against a second request. It is set before the task
  // starts, because the task may finish without waiting.
  if (lyricsAssist_.state == LyricsAssist::writing) return;
  setLyricsAssist({LyricsAssist::writing, {}});
  // The center's song request unless the form was given a writer of its own.
  LyricsWriter writer = services_.lyricsWriter;
  if (!writer && center_.songWriting())
    writer = [writing = center_.songWriting()](ComfyFlow flow, RunValues values, std::optional<std::string> n) {
      return centerLyrics(writing, std::move(flow), std::move(values), std::move(n));
    };
  lyricsTask(QPointer<FlowFormModel>(this), std::move(writer), flow_, values_, std::move(note), lyricsKey);
}

QCoro::Task<> FlowFormModel::lyricsTask(QPointer<FlowFormModel> self, LyricsWriter writer, ComfyFlow flow,
                                        RunValues values, std::optional<std::string> note, std::string lyricsKey) {
  std::optional<SongWriter::Song> song;
  LyricsState outcome;
  try {
    // Thrown inside the try so that having no writer takes the same path as a writer that finds no
    // model: both end in needsKey.
    if (!writer) throw SongWriter::WriterError::noModel();
    song = co_await writer(flow, values, note);
  } catch (const SongWriter::WriterError& e) {
    outcome = e.kind() == SongWriter::WriterError::Kind::noModel ? LyricsState{LyricsAssist::needsKey, {}}
                                                                 : LyricsState{LyricsAssist::failed, e.what()};
  } catch (const std::exception& e) {
    outcome = {LyricsAssist::failed, e.what()};
  }
  if (!self) co_return;
  if (song) {
    // A question instead of a song changes nothing in the form but the assist's state; the lyrics
    // and the last song stay.
    if (song->needsAnswer) {
      self->setLyricsAssist({LyricsAssist::question, *song->needsAnswer});
      co_return;
    }
    self->applySong(*song, lyricsKey);
    self->setLyricsAssist({LyricsAssist::idle, {}});
    co_return;
  }
  self->setLyricsAssist(outcome);
}

// The lyrics are replaced whatever was there. The other fields are filled only while the person
// hasn't changed them, and style and key only with an option their input really lists.
void FlowFormModel::applySong(const SongWriter::Song& song, const std::string& lyricsKey) {
  const auto inputNamed = [&](const std::string& key) -> const ComfyFlow::Input* {
    for (const ComfyFlow::Input& in : flow_.inputs)
      if (in.key == key) return &in;
    return nullptr;
  };
  const auto offers = [&](const std::string& key, const std::string& option) {
    const ComfyFlow::Input* in = inputNamed(key);
    return in != nullptr && in->options && std::ranges::find(*in->options, option) != in->options->end();
  };
  setValue(lyricsKey, song.lyrics);
  setLastSong(song);
  if (isUntouched("style") && offers("style", song.style)) setValue("style", song.style);
  if (isUntouched("bpm")) setValue("bpm", song.bpm);
  if (isUntouched("key") && offers("key", song.key)) setValue("key", song.key);
  if (isUntouched("tags") && !song.tags.empty()) setValue("tags", song.tags);
  if (isUntouched("length"))
    if (const ComfyFlow::Input* length = inputNamed("length"); length != nullptr && length->expands) {
      // Picks the length whose expansion comes closest to the song's seconds. With choices of 60,
      // 120 and 180 seconds and a song of 130, the distances are 70, 10 and 50, so the second
      // wins. On a tie the one met first stays.
      std::optional<std::string> best;
      double nearest = std::numeric_limits<double>::infinity();
      for (const auto& [option, expansion] : *length->expands) {
        const auto s = expansion.find("seconds");
        if (s == expansion.end() || !s->second.is_number()) continue;
        const double distance = std::fabs(s->second.get<double>() - song.seconds);
        if (!std::isfinite(distance)) continue;
        if (!best || distance < nearest) {
          best = option;
          nearest = distance;
        }
      }
      if (best) setValue("length", *best);
    }
}

// Gathers what the lyric check needs, together with a key that tells whether a new check is due.
// There is no result for blank lyrics, an instrumental, or values the flow can't resolve.
std::optional<std::pair<std::string, LyricChecks::Input>> FlowFormModel::checkInput(
    const std::string& lyricsKey) const {
  const auto lyrics = text(lyricsKey);
  if (!lyrics || trimWhitespace(*lyrics).empty()) return std::nullopt;
  if (text("voice") == "Instrumental") return std::nullopt;
  RunValues resolved;
  try {
    resolved = flow_.resolvedValues(values_);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto resolvedText = [&](const char* key) -> std::string {
    const auto found = resolved.find(key);
    return found != resolved.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
  };
  const auto resolvedWhole = [&](const char* key, long long fallback) {
    const auto found = resolved.find(key);
    if (found == resolved.end()) return fallback;
    // A number too large or not finite counts as absent.
    const auto whole = wholeOf(found->second);
    // The bound also covers the cast of seconds to int further down. 118 bpm and 120 seconds stand
    // in for values that are absent or out of range.
    return whole && std::llabs(*whole) < 100'000'000 ? *whole : fallback;
  };
  LyricChecks::Input input;
  input.lyrics = *lyrics;
  std::string title;
  if (lastSong_) {
    const QString foldedTitle = folded(trimSpacesAndTabs(lastSong_->title));
    // The title is passed on only if the lyrics contain it, ignoring case and accents. The empty
    // test matters because any text contains an empty one.
    if (!foldedTitle.isEmpty() && folded(trimSpacesAndTabs(*lyrics)).contains(foldedTitle)) title = lastSong_->title;
  }
  input.title = title;
  input.caption = resolvedText("tags");
  input.language = SongLanguage::find(resolvedText("language"));
  const std::string style = resolvedText("style");
  input.style = style;
  const long long bpm = resolvedWhole("bpm", 118);
  const long long seconds = resolvedWhole("seconds", 120);
  input.bpm = static_cast<double>(bpm);
  input.seconds = static_cast<int>(seconds);
  const std::optional<SongTradition> tradition = SongTradition::find(resolvedText("tradition"));
  if (tradition) input.tradition = tradition->checks();
  // The scan describes the lyrics as they were written. One edited character and it no longer
  // applies, so it is left out.
  if (lastSong_ && lastSong_->lyrics == *lyrics) input.scan = lastSong_->scan.value_or(std::vector<std::string>{});
  input.brief = resolvedText("about");
  // The separator keeps neighbouring fields apart: without it "ab" and "c" would give the same key
  // as "a" and "bc".
  const std::string unit("\x1f");
  const std::string key = input.lyrics + unit + input.caption + unit + input.title + unit + input.language.code + unit +
                          style + unit + std::to_string(bpm) + unit + std::to_string(seconds) + unit +
                          (tradition ? tradition->id : std::string());
  return std::make_pair(key, std::move(input));
}

std::optional<CheckReport> FlowFormModel::fitReport(const std::string& lyricsKey) const {
  const auto lyrics = text(lyricsKey);
  if (!lyrics || trimWhitespace(*lyrics).empty()) return std::nullopt;
  if (text("voice") == "Instrumental") return std::nullopt;
  if (!fitCache_) return std::nullopt;
  // May still be the report on slightly older lyrics. It stays up until refreshFit() replaces it,
  // so it doesn't vanish while the person types.
  return fitCache_->report;
}

QCoro::Task<> FlowFormModel::refreshFit(std::string lyricsKey, std::chrono::milliseconds debounce,
                                        std::stop_token stop) {
  auto built = checkInput(lyricsKey);
  if (!built) co_return;
  // The same key means the cached report still fits, and no check is started.
  if (fitCache_ && fitCache_->key == built->first) co_return;
  QPointer<FlowFormModel> self(this);
  // The first check runs at once; the wait applies only when an older report can stand in for the
  // new one.
  if (fitCache_) {
    const auto until = std::chrono::steady_clock::now() + debounce;
    // Sleeps in slices of at most 20 ms, so a stop is noticed soon: a wait of 300 ms is about 15
    // slices. The loop touches nothing of the form, which may have closed meanwhile.
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
      co_await QCoro::sleepFor(std::min(debounce, std::chrono::milliseconds(20)));
    if (stop.stop_requested() || !self) co_return;
  }
  const LyricChecks::Input input = std::move(built->second);
  QFuture<CheckReport> checking = QtConcurrent::run(&LyricChecks::run, input);
  co_await QFuture<void>(checking);
  // The check itself can't be stopped, so a result that is no longer wanted is dropped here
  // instead of overwriting a newer one.
  if (!self || stop.stop_requested()) co_return;
  self->setFitCache(FitCache{built->first, checking.takeResult()});
}

std::vector<SongWriter::GlossLine> FlowFormModel::glosses(const std::string& lyricsKey) const {
  const auto lyrics = text(lyricsKey);
  if (!lastSong_ || !lastSong_->gloss || !lyrics) return {};
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The limit is inclusive so that text ending in a line break yields a last empty line; searching
  // from the very end is allowed and finds nothing.
  while (start <= lyrics->size()) {
    const std::size_t end = lyrics->find('\n', start);
    lines.push_back(
        trimSpacesAndTabs(lyrics->substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<SongWriter::GlossLine> out;
  for (const SongWriter::GlossLine& g : *lastSong_->gloss)
    if (std::ranges::find(lines, g.line) != lines.end()) out.push_back(g);
  return out;
}

std::vector<std::string> FlowFormModel::options(const ComfyFlow::Input& input) const {
  std::vector<std::string> offered = input.options.value_or(std::vector<std::string>{});
  // Only the song flow's tradition is narrowed, to those of the chosen language. Other inputs, and
  // an empty catalogue, give the options as the flow lists them.
  if (input.key != "tradition" || flow_.id != flow_ids::song) return offered;
  const auto& catalog = SongTraditions::all();
  if (catalog.empty()) return offered;
  const SongLanguage language = SongLanguage::find(text("language").value_or(""));
  std::vector<std::string> names;
  for (const SongTradition& t : catalog)
    if (t.language == language.code) names.push_back(t.name);
  std::vector<std::string> out;
  // "Any" belongs to no language and passes regardless. Going through the offered list keeps the
  // flow's own order.
  for (const std::string& option : offered)
    if (option == "Any" || std::ranges::find(names, option) != names.end()) out.push_back(option);
  return out;
}

void FlowFormModel::keepTraditionValid() {
  for (const ComfyFlow::Input& in : flow_.inputs) {
    if (in.key != "tradition") continue;
    const auto chosen = text("tradition");
    if (!chosen) return;
    const auto offered = options(in);
    // For use after the language changes, when the chosen tradition may no longer be offered. It
    // settles even if called from valuesChanged: the second time the value is already "Any", and
    // setting it again emits nothing.
    if (std::ranges::find(offered, *chosen) == offered.end()) setValue("tradition", "Any");
    return;
  }
}

}  // namespace brevanto
