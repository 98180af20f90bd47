// brevanto models [list]: the model stores, each with what it holds.
// brevanto models import KIND PATH: a model from a file or folder into its store.
// brevanto models download KIND MANIFEST-URL: a verified download from a manifest;
// one that stopped continues where it stopped.
// brevanto models remove KIND: the store's model removed.
// brevanto models status|install|remove depth: the depth network, downloaded from
// the model hub (the setting "depthModelHub", an https address).
//
// One row per kind of model; the speech recogniser's is the first, and models for
// other work join the table the same way.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QUrl>

#include <fmt/format.h>

#include "CommandApplication.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "app/Folders.h"
#include "config/Settings.h"
#include "log/ApplicationId.h"
#include "looks/DepthModel.h"
#include "looks/DepthModelDownload.h"
#include "speech/models/IndicModelDownloader.h"
#include "speech/models/IndicModelStore.h"
#include "speech/models/WhisperModelStore.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// What the list says of an installed model.
struct Description {
  std::string model;  // its name and what it covers
  // Left out of the printed line when the store gives no version.
  std::optional<std::string> version;
  std::int64_t bytes = 0;
};

using Progress = std::function<void(std::int64_t bytes, std::int64_t total)>;

// Hides the differences between the stores behind one set of functions, so list() and models()
// work on any row without knowing which store it is. The store argument of the later functions is
// the path that folder returns. Failures leave as exceptions, and models() turns an Error into a
// message.
struct ModelKind {
  const char* name;
  const char* purpose;
  std::function<fs::path(const fs::path& supportFolder)> folder;
  // An empty result means that no model is installed; list() then prints the row's purpose and
  // folder all the same.
  std::function<std::optional<Description>(const fs::path& store)> installed;
  std::function<Description(const fs::path& source, const fs::path& store)> importModel;
  std::function<Description(const QUrl& manifest, const fs::path& store, const Progress& progress)> download;
  std::function<void(const fs::path& store)> remove;
};

// The two describe() overloads bring each store's own Installed type to the common Description,
// which is what lets rows of different stores have the same function types.
Description describe(const WhisperModelStore::Installed& m) {
  return Description{m.name + (m.multilingual ? " (many languages)" : " (English only)"), m.version, m.bytes};
}

Description describe(const IndicModelStore::Installed& m) {
  return Description{IndicModelStore::modelName(m.build), m.version, m.bytes};
}

// The order of the rows is the order of the list and of the names in the usage text. A new row
// appears in both, and in findKind(), without other changes.
const ModelKind kKinds[] = {
    {"whisper", "speech recognition with whisper.cpp, this computer's recogniser when a model is installed",
     WhisperModelStore::directory,
     [](const fs::path& store) -> std::optional<Description> {
       const auto m = WhisperModelStore::installed(store);
       if (!m) return std::nullopt;
       return describe(*m);
     },
     [](const fs::path& source, const fs::path& store) {
       return describe(WhisperModelStore::importModel(source, store));
     },
     [](const QUrl& manifest, const fs::path& store, const Progress& progress) {
       // Waits for the install to finish, since describe() needs its result. The inner lambda
       // reduces the downloader's progress to two numbers. It holds progress by reference, which
       // stays valid because this function doesn't return until the wait is over.
       return describe(cli::awaited(WhisperModelStore::install(
           manifest, store, [&](const IndicModelDownloader::Progress& p) { progress(p.bytes, p.total); })));
     },
     WhisperModelStore::remove},
    {"indic", "speech recognition in the Indian languages, for takes in them", IndicModelStore::directory,
     [](const fs::path& store) -> std::optional<Description> {
       const auto m = IndicModelStore::installed(store);
       if (!m) return std::nullopt;
       return describe(*m);
     },
     [](const fs::path& source, const fs::path& store) {
       return describe(IndicModelStore::importModel(source, store));
     },
     [](const QUrl& manifest, const fs::path& store, const Progress& progress) {
       // Same adapter as the whisper row's: both installs report through
       // IndicModelDownloader::Progress.
       return describe(cli::awaited(IndicModelDownloader::install(
           manifest, store, [&](const IndicModelDownloader::Progress& p) { progress(p.bytes, p.total); })));
     },
     IndicModelStore::remove},
};

// Matches the exact name, letter case included, so "Whisper" is not found. The pointer goes into
// the constant table and stays valid for the whole program; null means an unknown kind.
const ModelKind* findKind(const std::string& name) {
  for (const auto& kind : kKinds)
    if (name == kind.name) return &kind;
  return nullptr;
}

// Decimal megabytes with no fraction: 1,550,000,000 bytes read "1550 MB", and 400,000 read "0 MB".
std::string megabytes(std::int64_t bytes) { return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1e6); }

std::string line(const ModelKind& kind, const Description& d) {
  std::string out = fmt::format("{}: {}", kind.name, printable(d.model));
  if (d.version) out += ", version " + printable(*d.version);
  return out + ", " + megabytes(d.bytes);
}

// The kinds a command names, or a failure naming them all.
std::string kindNames() {
  std::string out;
  for (const auto& kind : kKinds) out += (out.empty() ? "" : ", ") + std::string(kind.name);
  return out;
}

int list(const fs::path& support) {
  for (const auto& kind : kKinds) {
    const fs::path store = kind.folder(support);
    const auto installed = kind.installed(store);
    const std::string head = installed ? line(kind, *installed) : fmt::format("{}: not installed", kind.name);
    std::printf("%s\n  %s\n  %s\n", head.c_str(), kind.purpose, printable(store.string()).c_str());
  }
  return 0;
}

// Qt Network's event loop and the log categories the stores write to: the download's
// progress is said here, once.
void quietApplication() {
  // Makes a rule of the form "ID.*=false", which silences the categories under the program's own
  // id and leaves others alone. The length is passed along with the data because the id is not
  // taken to end in a null character.
  QLoggingCategory::setFilterRules(QString::fromUtf8(kApplicationId.data(), qsizetype(kApplicationId.size())) +
                                   QStringLiteral(".*=false"));
}

// The depth network's own verbs: it has no store of versions, one file in place.
int depth(const std::string& verb, const fs::path& support) {
  DepthModel model(support / "Models");
  const std::string where = printable(model.modelPath().string());
  if (verb == "status") {
    // Status runs outside the try block below, so it uses the file_size that reports through an
    // error code: a file that vanishes after isInstalled() doesn't end the command with an
    // exception.
    std::error_code ec;
    if (model.isInstalled())
      std::printf("depth: installed, %s\n  %s\n",
                  megabytes(static_cast<std::int64_t>(fs::file_size(model.modelPath(), ec))).c_str(), where.c_str());
    else
      std::printf("depth: not installed\n  %s\n", where.c_str());
    return 0;
  }
  try {
    // models() lets only status, install and remove through, so whatever is neither status nor
    // remove from here on is an install.
    if (verb == "remove") {
      removeDepthModel(model);
      std::printf("depth: not installed\n");
      return 0;
    }
    DepthDownloadOptions options;
    const auto settings = Settings::standard();
    // The setting replaces the default hub. Strict mode leaves a malformed address invalid instead
    // of letting Qt repair it into a different one.
    options.hub = QUrl(QString::fromStdString(settings->text("depthModelHub", DepthDownloadOptions::kDefaultHub)),
                       QUrl::StrictMode);
    // Must exist before the download starts and outlive it, as the wait depends on an event loop.
    // Status and remove return earlier and never create one.
    const CommandApplication application;
    quietApplication();
    // Progress goes to stderr and the result to stdout, so redirected output holds just the result
    // line.
    std::fprintf(stderr, "Downloading the depth model…\n");
    cli::awaited(installDepthModel(model, options));
    std::printf("depth: installed, %s\n",
                megabytes(static_cast<std::int64_t>(fs::file_size(model.modelPath()))).c_str());
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace

int models(const std::vector<std::string>& args) {
  const std::string usage =
      "Usage: brevanto models [list] | models import KIND PATH | models download KIND MANIFEST-URL | models remove "
      "KIND (KIND: " +
      kindNames() + ") | models status|install|remove depth";
  const fs::path support = applicationSupportFolder();
  if (support.empty()) return fail("This computer names no folder for the program's data.");
  if (args.empty() || (args.size() == 1 && args[0] == "list")) return list(support);
  // Handled ahead of the table because depth is no row in it. The word count matters too: "import
  // depth PATH" passes by here and ends in findKind() as an unknown kind.
  if (args.size() == 2 && args[1] == "depth" && (args[0] == "status" || args[0] == "install" || args[0] == "remove"))
    return depth(args[0], support);

  // args can't be empty here, since an empty command has already returned the list.
  const std::string& verb = args[0];
  // Counts the verb itself: remove takes only a KIND, while import and download also need a path
  // or an address.
  const std::size_t wanted = verb == "remove" ? 2 : 3;
  if ((verb != "import" && verb != "download" && verb != "remove") || args.size() != wanted) return fail(usage);
  const ModelKind* kind = findKind(args[1]);
  if (kind == nullptr)
    return fail(
        fmt::format("There is no kind of model called \"{}\"; the kinds are {}.", printable(args[1]), kindNames()));
  const fs::path store = kind->folder(support);

  try {
    if (verb == "remove") {
      kind->remove(store);
      std::printf("%s: not installed\n", kind->name);
      return 0;
    }
    if (verb == "import") {
      std::fprintf(stderr, "Importing %s…\n", printable(args[2]).c_str());
      std::printf("%s\n", line(*kind, kind->importModel(args[2], store)).c_str());
      return 0;
    }
    const QUrl manifest(QString::fromStdString(args[2]), QUrl::StrictMode);
    // An address without a scheme, such as "models/manifest.json", counts as relative and is
    // refused before any application object is made.
    if (!manifest.isValid() || manifest.isRelative())
      return fail("MANIFEST-URL must be a whole http or https address.");
    const CommandApplication application;
    quietApplication();
    // Starts at a value no percentage has, so the first report is printed even at 0%.
    int shown = -1;
    const auto done = kind->download(manifest, store, [&](std::int64_t bytes, std::int64_t total) {
      // Rounding down keeps 100% for a complete download: 999 of 1000 bytes is 99%. A total of 0
      // or less would make the division meaningless, so it counts as 100.
      const int percent = total > 0 ? static_cast<int>(std::floor(100.0 * static_cast<double>(bytes) / total)) : 100;
      // Reports can come far more often than the percentage changes. At 1 MB and then 2 MB of 400
      // MB, both are 0%, and the second prints nothing.
      if (percent == shown) return;
      shown = percent;
      std::fprintf(stderr, "Downloading… %d%% of %s\n", percent, megabytes(total).c_str());
    });
    std::printf("%s\n", line(*kind, done).c_str());
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
