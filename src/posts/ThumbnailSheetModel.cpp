/*
 * Keeps the choices for making a thumbnail and tracks which of the project's pictures is in use.
 * load reads the pictures at once, then waits for a model catalogue that replaces the built-in
 * lists. make packs the current choices into JSON, runs the environment's function and reports
 * back through madeDone. Both waits run in coroutines that own their arguments and check a
 * QPointer before touching the model, so they can end after it is gone.
 */
#include "posts/ThumbnailSheetModel.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <QFile>
#include <QPointer>

#include "assistant/ToolRegistry.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The whole file when it is a regular one that can be read; none otherwise.
std::optional<QByteArray> contents(const fs::path& file) {
  // The error code overload makes a missing or unreachable path count as no file instead of
  // throwing.
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

std::string_view keyHint(ThumbnailMaker::Provider provider) {
  switch (provider) {
    case ThumbnailMaker::Provider::openrouter:
      return "sk-or-\u2026";
    case ThumbnailMaker::Provider::openai:
      return "sk-\u2026";
    case ThumbnailMaker::Provider::xai:
      return "xai-\u2026";
    case ThumbnailMaker::Provider::google:
      return "AIza\u2026";
    case ThumbnailMaker::Provider::fal:
      return "fal key";
  }
  return {};
}

}  // namespace

ThumbnailSheetModel::ThumbnailSheetModel(fs::path project, Environment environment, QObject* parent)
    : QObject(parent), project_(std::move(project)), env_(std::move(environment)) {
  // env_.maker is required, as it is called unchecked; keyNote, saveKey and make are tested before
  // use.
  const ThumbnailMaker maker = env_.maker();
  catalog_ = {};
  // Built-in models give the picker a list before the catalogue arrives. The key and model are not
  // settled here but in providerChanged.
  for (const Provider p : ThumbnailMaker::kProviders) catalog_[p] = ThumbnailMaker::builtInModels(p);
  provider_ = maker.defaultProvider();
}

// The returned function keeps a reference to the registry, which must outlive it and each call it
// starts.
std::function<QCoro::Task<std::vector<fs::path>>(Json)> ThumbnailSheetModel::makeThrough(ToolRegistry& tools) {
  return [&tools](Json arguments) -> QCoro::Task<std::vector<fs::path>> {
    const ToolResult result = co_await tools.call("make_thumbnail", std::move(arguments), ToolCallContext::person());
    // A failed tool call becomes an exception, whose text make turns into the problem shown. A
    // result without "files" is no failure and gives an empty list.
    if (!result.ok) throw Error(result.text);
    std::vector<fs::path> files;
    if (result.structured && result.structured->contains("files"))
      for (const Json& file : (*result.structured)["files"])
        if (file.is_string()) files.emplace_back(file.get<std::string>());
    co_return files;
  };
}

std::optional<fs::path> ThumbnailSheetModel::cover() const {
  std::error_code error;
  const fs::path file = project_ / "cover.jpg";
  if (fs::exists(file, error)) return file;
  return std::nullopt;
}

std::vector<ThumbnailMaker::Model> ThumbnailSheetModel::models() const {
  // A provider that is absent from the loaded catalogue, or has an empty list there, falls back to
  // the built-in models.
  if (const auto it = catalog_.find(provider_); it != catalog_.end() && !it->second.empty()) return it->second;
  return ThumbnailMaker::builtInModels(provider_);
}

std::string ThumbnailSheetModel::keyNote() const {
  const std::string where = env_.keyNote ? env_.keyNote() : "Kept in the system keyring";
  return where + ". Each picture costs your " + std::string(ThumbnailMaker::displayName(provider_)) +
         " account a few cents.";
}

std::string ThumbnailSheetModel::keyPlaceholder() const {
  return std::string(ThumbnailMaker::displayName(provider_)) + " key (" + std::string(keyHint(provider_)) + ")";
}

void ThumbnailSheetModel::load() {
  made_ = ThumbnailMaker::madeThumbnails(project_);
  chosen_ = ThumbnailMaker::existingThumbnail(project_);
  chosenSource_.reset();
  // The source is found by comparing whole file contents, as the thumbnail has a path of its own.
  // Of identical pictures the first in made_ wins; without a match chosenSource_ stays empty.
  if (chosen_)
    if (const auto bytes = contents(*chosen_))
      for (const fs::path& file : made_)
        if (const auto other = contents(file); other && *other == *bytes) {
          chosenSource_ = file;
          break;
        }
  emit changed();
  // The catalogue comes later; its answer reaches only a sheet still there.
  [](QPointer<ThumbnailSheetModel> self, ThumbnailMaker maker) -> QCoro::Task<> {
    // The model and maker come in as parameters, which live in the coroutine's frame; lambda
    // captures would be gone once the starting statement ends.
    ThumbnailMaker::Catalogue catalogue = co_await maker.loadModels();
    if (!self) co_return;
    self->catalog_ = std::move(catalogue);
    // The new list may lack the current model, so the selection is checked again.
    self->providerChanged();
  }(QPointer(this), env_.maker());
}

// Keeps model_ if the provider lists it, else takes the first: with "b" chosen and a list of "a"
// and "c", it becomes "a". An empty list clears it, which makes canMake false.
void ThumbnailSheetModel::providerChanged() {
  hasKey_ = env_.maker().apiKey(provider_).has_value();
  const auto list = models();
  if (std::none_of(list.begin(), list.end(), [&](const auto& m) { return m.id == model_; }))
    model_ = list.empty() ? std::string() : list.front().id;
  emit changed();
}

void ThumbnailSheetModel::setProvider(Provider provider) {
  provider_ = provider;
  providerChanged();
}

// Takes any id unchecked; the next providerChanged replaces one that is not listed.
void ThumbnailSheetModel::setModel(std::string model) {
  if (model == model_) return;
  model_ = std::move(model);
  emit changed();
}

void ThumbnailSheetModel::setAspect(std::string aspect) {
  if (aspect == aspect_ || std::find(std::begin(kShapes), std::end(kShapes), aspect) == std::end(kShapes)) return;
  aspect_ = std::move(aspect);
  emit changed();
}

void ThumbnailSheetModel::setPrompt(std::string prompt) {
  if (prompt == prompt_) return;
  prompt_ = std::move(prompt);
  emit changed();
}

void ThumbnailSheetModel::setUseCover(bool on) {
  if (on == useCover_) return;
  useCover_ = on;
  emit changed();
}

void ThumbnailSheetModel::saveKey(const std::string& typed) {
  if (env_.saveKey) env_.saveKey(provider_, std::string(trimWhitespace(typed)));
  // Asks for the key again rather than assuming the save worked.
  hasKey_ = env_.maker().apiKey(provider_).has_value();
  emit changed();
}

void ThumbnailSheetModel::addPictures(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    // Pictures beyond the limit are dropped; the ones added so far stay.
    if (references_.size() >= kMostReferences) break;
    references_.push_back(file);
  }
  emit changed();
}

void ThumbnailSheetModel::removeReference(const fs::path& file) {
  if (const auto it = std::find(references_.begin(), references_.end(), file); it != references_.end()) {
    references_.erase(it);
    emit changed();
  }
}

std::vector<fs::path> ThumbnailSheetModel::sentReferences() const {
  std::vector<fs::path> all;
  if (const auto c = cover(); c && useCover_) all.push_back(*c);
  all.insert(all.end(), references_.begin(), references_.end());
  // The cover goes first so that this cut spares it: with a full set of references, the last one
  // gives way. Files skipped below are not replaced by those cut here.
  if (all.size() > kMostReferences) all.resize(kMostReferences);
  std::vector<fs::path> out;
  for (const fs::path& file : all) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // A file of exactly kReferenceLimit bytes is already too large.
    if (error || static_cast<std::int64_t>(size) >= kReferenceLimit) continue;
    std::ifstream readable(file, std::ios::binary);
    if (!readable) continue;
    out.push_back(file);
  }
  return out;
}

bool ThumbnailSheetModel::canMake() const {
  // A prompt of spaces counts: it is what the person typed.
  const bool anyReference = !references_.empty() || (useCover_ && cover());
  return !working_ && hasKey_ && !model_.empty() && (!prompt_.empty() || anyReference);
}

void ThumbnailSheetModel::make() {
  if (!canMake() || !env_.make) return;
  // Set before the signal, so canMake refuses a second run until madeDone clears it.
  working_ = true;
  problem_.reset();
  emit changed();
  Json references = Json::array();
  for (const fs::path& file : sentReferences()) references.push_back(file.string());
  Json arguments{{"project", project_.string()},
                 {"prompt", prompt_},
                 {"references", std::move(references)},
                 {"use_cover", false},  // the cover, when sent, is first among the references
                 {"provider", std::string(ThumbnailMaker::rawValue(provider_))},
                 {"model", model_},
                 {"aspect", aspect_}};
  // The make goes on to its end when the sheet closes; the pictures are saved by then.
  [](QPointer<ThumbnailSheetModel> self, decltype(env_.make) make, Json call) -> QCoro::Task<> {
    // The function is held by value in this frame because a lambda coroutine like makeThrough's
    // reads its captures from the function object, which must live until the call ends.
    std::optional<std::string> problem;
    try {
      (void)co_await make(std::move(call));
    } catch (const std::exception& e) {
      problem = printable(e.what());
    }
    if (self) self->madeDone(std::move(problem));
  }(QPointer(this), env_.make, std::move(arguments));
}

void ThumbnailSheetModel::madeDone(std::optional<std::string> problem) {
  working_ = false;
  problem_ = std::move(problem);
  // An empty problem means success; the list is then read from the project again, and the paths
  // the call returned are not used.
  if (!problem_) made_ = ThumbnailMaker::madeThumbnails(project_);
  emit changed();
}

void ThumbnailSheetModel::choose(const fs::path& picture) {
  fs::path thumbnail;
  try {
    thumbnail = ThumbnailMaker::choose(project_, picture);
  } catch (const std::exception&) {
    return;  // a failed copy leaves the thumbnail as it was
  }
  // Reached only after the copy succeeded, so both fields change together, before either signal
  // goes out.
  chosen_ = thumbnail;
  chosenSource_ = picture;
  emit changed();
  emit pictureChosen(thumbnail);
}

}  // namespace brevanto
