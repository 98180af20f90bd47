// brevanto flows: the person's own flows from the shell. Imports a ComfyUI workflow
// (the editor's or the server's JSON) or a shared package, from a file or pasted text
// ("-"), into Yours and prints its issues, lists the flows, and exports one as a
// shared package.
#include <iostream>
#include <set>

#include <fmt/format.h>
#include <QCoreApplication>
#include <QEventLoop>

#include "CommandApplication.h"
#include "CommandLineTools.h"
#include "Commands.h"
#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "generate/FlowCatalogStore.h"
#include "generate/ImportError.h"
#include "generate/WorkflowImporter.h"

namespace brevanto::cli {

namespace {

// Imports, lists and exports the flows kept in Yours. Each run makes a tool host, takes the flow
// catalog from it and acts on the verb; an import goes from a link, a file or standard input to a
// draft, which is given a title, a free id and a creation time before it is saved. Results go to
// standard output and issues or failures to standard error, so the JSON can be piped. Fetching a
// link needs a Qt application, which the entry point makes if none exists.
constexpr const char* kUsage =
    "Usage: brevanto flows import SOURCE [--title TITLE] | list | export ID FILE (SOURCE: a link, a file, or - for "
    "text on standard input)";

// The shape shared by import and list. Title and credit are made printable here, while issues go
// in as they are.
Json listed(const FlowCatalogStore& catalog, const UserFlow& f) {
  return Json{{"id", f.flow.id},
              {"title", printable(f.flow.title)},
              {"output", std::string(toText(f.flow.output))},
              {"ready", catalog.isReady(f)},
              {"credit", printable(f.credit.summary(true))},
              {"issues", f.issues}};
}

// A read that meets the end early counts as failed but may still have brought bytes, hence the
// second test: 100000 bytes arrive as 65536 and then 34464, and a read of 0 ends the loop. The
// size is tested after every piece, so input that is too large stops early instead of being read
// to its end.
std::string standardInput() {
  std::string text;
  char buffer[65536];
  while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    text.append(buffer, std::size_t(std::cin.gcount()));
    if (text.size() > static_cast<std::size_t>(ImportError::kLargestWorkflowBytes)) throw ImportError::tooLarge();
  }
  return text;
}

int importSource(FlowCatalogStore& catalog, const Settings& settings, const std::string& source,
                 const std::optional<std::string>& title) {
  WorkflowImporter::Draft draft;
  // Anything containing "://" is taken as a link; the rest is a file name or "-".
  if (source.find("://") != std::string::npos) {
    LiveFetcher::Environment environment;
    environment.hosts = CommunityHosts::from(settings);
    LiveFetcher fetcher(std::move(environment));
    std::optional<WorkflowImporter::Fetched> fetched;
    // Holds what the coroutine throws, so that it can be thrown again outside it and reach the
    // caller's handler.
    std::exception_ptr failed;
    QEventLoop loop;
    [&]() -> QCoro::Task<> {
      try {
        fetched = co_await WorkflowImporter::fetch(source, fetcher);
      } catch (...) {
        failed = std::current_exception();
      }
      loop.quit();
    }();
    // The fetch may finish without ever waiting. The loop's quit has then already been called, and
    // starting the loop afterwards would wait for a quit that no longer comes.
    if (!fetched && !failed) loop.exec();
    if (failed) std::rethrow_exception(failed);
    // Credited to the link as the person gave it (a blob page rather than its raw file).
    const UserFlow::Credit credit =
        WorkflowImporter::credit(QUrl(QString::fromStdString(source).trimmed(), QUrl::StrictMode), "link");
    draft = WorkflowImporter::draftFrom(fetched->found.json, fetched->found.format, ComfyNodeInfo::snapshot(), credit,
                                        {}, std::nullopt);
  } else {
    draft = source == "-" ? WorkflowImporter::draft(standardInput()) : WorkflowImporter::draftFromFile(source);
  }
  // Set before the id is made, because the id is formed from the title.
  if (title) draft.flow.flow.title = *title;
  // Ids of the catalog's own flows, so that a new flow in Yours does not get one of them.
  std::set<std::string> taken;
  for (const ComfyFlow& f : catalog.catalogDocument().flows) taken.insert(f.id);
  draft.flow.flow.id = catalog.yours().uniqueID(draft.flow.flow.title, taken);
  draft.flow.createdAt = UserFlow::now();
  // The saved flow is what gets reported, not the draft.
  const UserFlow saved = catalog.yours().saveNew(draft.flow, draft.original, taken);
  fmt::print("{}\n", dumpForTerminal(listed(catalog, saved), true));
  for (const std::string& issue : saved.issues) fmt::print(stderr, "{}\n", printable(issue));
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  // Must outlive the catalog reference taken from it in the next line.
  CommandLineToolHost host;
  FlowCatalogStore& catalog = host.flowCatalog();
  const std::string& verb = args[0];
  try {
    if (verb == "import") {
      std::optional<std::string> title;
      std::vector<std::string> plain;
      for (std::size_t i = 1; i < args.size(); ++i) {
        // A "--title" at the very end has no value, so it falls to the next test and ends with the
        // usage line.
        if (args[i] == "--title" && i + 1 < args.size())
          title = args[++i];
        else if (args[i].starts_with("--"))
          return fail(kUsage);
        else
          plain.push_back(args[i]);
      }
      if (plain.size() != 1) return fail(kUsage);
      return importSource(catalog, host.settings(), plain[0], title);
    }
    if (verb == "list") {
      if (args.size() != 1) return fail(kUsage);
      Json out = Json::array();
      for (const UserFlow& f : catalog.yours().flows()) out.push_back(listed(catalog, f));
      fmt::print("{}\n", dumpForTerminal(out, true));
      return 0;
    }
    if (verb == "export") {
      if (args.size() != 3) return fail(kUsage);
      const std::optional<UserFlow> flow = catalog.yours().flow(args[1]);
      // The id is used as a folder name below, so it must be fit for one as well as known.
      if (!flow || !UserFlow::isFolderSafeID(args[1]))
        return fail(
            fmt::format("There's no flow \"{}\" in Yours; brevanto flows list shows them.", printable(args[1])));
      std::optional<std::string> original;
      const auto originalFile = catalog.yours().folder() / args[1] / UserFlowStore::kOriginalFile;
      // A flow without a kept original is still exported, just without it; any other read failure
      // goes on to the outer handler.
      try {
        original = readFile(originalFile, ReadBounds(static_cast<std::uintmax_t>(ImportError::kLargestWorkflowBytes)));
      } catch (const FileError& e) {
        if (!e.notFound()) throw;
      }
      // A file already at FILE is the person's: it is named, never replaced.
      writeOutputFile(args[2], UserFlowStore::package(*flow, original), WhenTaken::refused);
      fmt::print("{}\n", args[2]);
      return 0;
    }
  } catch (const std::exception& e) {
    return fail(printable(e.what()));
  }
  // Reached by a verb that none of the branches above knows.
  return fail(kUsage);
}

}  // namespace

int flows(const std::vector<std::string>& args) {
  // Qt allows one application object per process, so an existing one is used; otherwise one is
  // made that lasts until the run has returned.
  if (QCoreApplication::instance()) return run(args);
  const CommandApplication application;
  return run(args);
}

}  // namespace brevanto::cli
