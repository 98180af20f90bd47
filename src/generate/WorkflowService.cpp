/*
 * Answers requests to find, inspect, import, compose, edit and approve workflows, mostly as JSON
 * reports whose "next" sentence steers the caller to the following step. Importing and composing
 * both build a flow, look up its node packs through the fetcher and hand the result to the store;
 * editing and approving change a copy of a stored flow and save it. The coroutines suspend during
 * lookups, so the store can change under them: ids, and for an edit the whole flow, are checked
 * again before saving. Composing clears the confirmations that approval sets.
 */
#include "generate/WorkflowService.h"

#include <algorithm>
#include <array>
#include <set>

#include <filesystem>

#include <QRegularExpression>
#include <QString>
#include <QUrlQuery>
#include <QtGlobal>

#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "generate/ComfyServer.h"
#include "generate/FlowComposer.h"
#include "generate/FlowDependencies.h"
#include "generate/FlowImportModel.h"
#include "generate/ImportError.h"
#include "generate/ModelLink.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowFile.h"
#include "generate/WorkflowImporter.h"

namespace brevanto::WorkflowService {

namespace {

// Splits on runs of whitespace, so " red  fox " gives "red" and "fox". A blank query gives no
// words, and holdsEvery then accepts any text, since all_of over nothing is true.
std::vector<std::string> wordsOf(const std::string& query) {
  std::vector<std::string> words;
  for (const QString& w :
       QString::fromStdString(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    words.push_back(w.toStdString());
  return words;
}

// The items holding every word, best score first, equal scores in their order.
std::vector<CommunityItem> ranked(std::vector<CommunityItem> items, const std::vector<std::string>& words) {
  // Filtering comes first, so the sort works out scores just for the items that stay; the scores
  // aren't cached but computed again in each comparison.
  std::erase_if(items, [&words](const CommunityItem& i) { return !i.matches(words); });
  std::ranges::stable_sort(
      items, [&words](const CommunityItem& a, const CommunityItem& b) { return a.score(words) > b.score(words); });
  return items;
}

// Entries must be lowercase, because keywords() lowercases the request before it looks here. The
// size is written out: a word added without raising 16 doesn't compile, and raising it without a
// word leaves an empty entry.
constexpr std::array<std::string_view, 16> kStopWords = {"with", "and", "the", "for", "from", "into", "make", "me",
                                                         "a",    "an",  "to",  "of",  "my",   "that", "this", "using"};

std::string trimmedSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Without this check a blank text would reach substr with npos as its start, which throws
  // out_of_range.
  if (first == std::string_view::npos) return {};
  // The length counts both ends: for "  ab " first is 2 and the last match 3, so 3 - 2 + 1 = 2
  // characters are kept.
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Matches parts of words, not whole ones: "art" is found in "cartoon". Both sides go through
// foldedForSearch, so they are compared in the same folded form.
bool holdsEvery(const std::string& text, const std::vector<std::string>& words) {
  const std::string haystack = foldedForSearch(text);
  return std::ranges::all_of(
      words, [&](const std::string& w) { return haystack.find(foldedForSearch(w)) != std::string::npos; });
}

// A flow with sound gets a phrase in place of its plain output name, so a search for "sound" or
// "audio" can find it even when its title and summary say neither.
std::string librarySearchText(const ComfyFlow& f) {
  const std::string outputWords = f.sound.value_or(false) ? "video with sound audio" : std::string(toText(f.output));
  return f.title + " " + f.summary + " " + f.badge.value_or("") + " " + std::string(categoryTitle(f.category)) + " " +
         outputWords;
}

// The key as saved, trimmed; none when empty or holding a control character.
std::optional<std::string> usableKey(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  std::string trimmed(trimWhitespace(*key));
  // The key ends up in a request header, where a line break would end the line early. The cast
  // matters where char is signed: a byte of 0x80 or more would be negative there and pass for a
  // control character.
  if (trimmed.empty() ||
      std::ranges::any_of(trimmed, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  return trimmed;
}

// The separator goes in once there is some text before it, so {"a", "b"} with ", " gives "a, b"
// and leading empty texts add no separator.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += separator;
    out += t;
  }
  return out;
}

}  // namespace

// Reduces a request to at most three search words in their order. "Make me a video of the red fox,
// running" loses "make", "me", "a", "of" and "the", keeps "video", "red" and "fox", and has no
// room left for "running": the result is "video red fox".
std::string keywords(std::string_view request) {
  const std::string lower =
      QString::fromUtf8(request.data(), static_cast<qsizetype>(request.size())).toLower().toStdString();
  std::vector<std::string> kept;
  std::string piece;
  const auto take = [&] {
    const bool stop = std::ranges::find(kStopWords, std::string_view(piece)) != kStopWords.end();
    // Length is counted in characters, not UTF-8 bytes: a word of two Chinese characters takes six
    // bytes but is still dropped as shorter than three.
    if (!piece.empty() && !stop && QString::fromStdString(piece).toUcs4().size() >= 3 && kept.size() < 3)
      kept.push_back(piece);
    // Cleared whether the word was kept or not; otherwise a dropped word would run into the next
    // one.
    piece.clear();
  };
  // Going byte by byte doesn't cut characters apart, because the bytes of a multi-byte UTF-8
  // character are all 0x80 or above and can't equal a space or a comma.
  for (const char c : lower) {
    if (c == ' ' || c == ',')
      take();
    else
      piece += c;
  }
  // The last word has no separator after it, so it has to be taken here.
  take();
  return joined(kept, " ");
}

// Searches the Library, the person's own flows and the community sources with the same keywords.
// The parameters are values because the coroutine frame must own them across co_await; a reference
// to a caller's temporary could dangle after the first suspension.
QCoro::Task<Json> findWorkflows(Bindings service, std::string request, std::vector<CommunityItem::Source> sources) {
  // A request such as "make me a" leaves no keywords. Each Library flow and own flow then matches,
  // and the limits of ten are what keep the answer short.
  const std::string words = keywords(trimmedSpacesAndTabs(request));
  const std::vector<std::string> split = wordsOf(words);
  // Read before the community search, so flows that change meanwhile don't count.
  Json library = Json::array();
  if (service.library)
    for (const ComfyFlow& f : service.library()) {
      if (library.size() >= 10) break;
      // Ids with the user-flow prefix are left to the "yours" list below, so a flow of the
      // person's that the library also returns isn't reported twice.
      if (f.id.starts_with(UserFlow::kIDPrefix) || !holdsEvery(librarySearchText(f), split)) continue;
      library.push_back({{"id", f.id},
                         {"title", f.title},
                         {"summary", f.summary},
                         {"output", std::string(toText(f.output))},
                         {"licence", f.licence.name}});
    }
  Json yours = Json::array();
  if (service.store)
    for (const UserFlow& f : service.store->flows()) {
      if (yours.size() >= 10) break;
      // The credit line is part of the searched text, so a flow can be found by what its credit
      // says as well as by its title.
      const std::string credit = f.credit.summary(true);
      if (!holdsEvery(f.flow.title + " " + f.flow.summary + " " + credit, split)) continue;
      yours.push_back({{"id", f.flow.id}, {"title", f.flow.title}, {"runnable", f.isRunnable()}, {"credit", credit}});
    }
  Json community = Json::array();
  std::vector<std::string> notes;
  if (service.fetcher) {
    // Passed on as saved: searchCommunity trims it itself and treats an unusable key as none.
    std::optional<std::string> key;
    if (service.civitaiToken) key = service.civitaiToken();
    const Search found = co_await searchCommunity(words, sources, *service.fetcher, std::move(key), service.hosts);
    // The items arrive source by source in the order asked, without a ranking across sources.
    // Twelve hits from the first source therefore leave no place for the second.
    for (std::size_t i = 0; i < found.items.size() && i < 12; ++i) community.push_back(communityJSON(found.items[i]));
    notes = found.notes;
  }
  // Must be worked out before the next line, which moves both arrays into the report and leaves
  // them without reliable contents.
  const bool local = !library.empty() || !yours.empty();
  Json report = {{"library", std::move(library)}, {"yours", std::move(yours)}, {"community", std::move(community)}};
  if (!notes.empty()) report["notes"] = notes;
  report["next"] = local ? "A Library or Yours flow runs as is with generate_run; prefer it over importing."
                         : "Import a community workflow with import_workflow(url: its workflowURL), then review what "
                           "it needs.";
  co_return report;
}

// Describes the model behind a link and adds flows that suit its base model. Both keys go through
// usableKey first, so a blank one counts as no key.
QCoro::Task<Json> inspectModelLink(Bindings service, std::string link) {
  if (!service.fetcher) throw ImportError::badURL("there's no network here");
  std::optional<std::string> hf, civitai;
  if (service.hfToken) hf = usableKey(service.hfToken());
  if (service.civitaiToken) civitai = usableKey(service.civitaiToken());
  const ModelLink::Info info =
      co_await ModelLink::inspect(std::move(link), *service.fetcher, std::move(hf), std::move(civitai), service.hosts);
  Json report = info.dictionary();
  if (const auto keys = info.baseModelKeys(); !keys.empty()) {
    // Searching the templates alone needs no Civitai key, so this lookup adds no note about a
    // missing one.
    std::vector<CommunityItem::Source> templatesOnly{CommunityItem::Source::templates};
    // Just the first base key is searched. The service is passed as a copy, and the person's own
    // flows in the answer are left out of the report.
    const Json found = co_await findWorkflows(service, keys.front(), std::move(templatesOnly));
    report["workflowsForThisBase"] = {{"library", found.at("library")}, {"community", found.at("community")}};
  }
  report["next"] =
      "Find a workflow for this base (find_workflows), import it, then point its loaders at these files with "
      "compose_flow set_model.";
  co_return report;
}

QCoro::Task<Json> importWorkflow(Bindings service, std::string source, std::optional<std::string> title,
                                 std::optional<UserFlow::Credit> credit) {
  if (!service.store) throw ImportError::badURL("there's no flow store here");
  const std::string text(trimWhitespace(source));
  if (!credit) {
    credit.emplace();
    credit->via = "agent";
  }
  WorkflowFile::Found found;
  std::optional<std::string> original;
  if (text.starts_with("https://") || text.starts_with("http://")) {
    // Checked before the fetcher, so a link that isn't accepted gets its own error even when there
    // is no network.
    const QUrl address = WorkflowImporter::workflowURL(text);
    if (!service.fetcher) throw ImportError::badURL("there's no network here");
    const FetchResponse answer = co_await service.fetcher->fetch(address, std::string("GET"), {});
    if (answer.status != 200)
      throw ImportError::fetchFailed(address.host().toStdString() + " answered " + std::to_string(answer.status));
    // The length is given because a download may be a PNG or a video, whose bytes include zeros
    // that would end a C string early.
    const std::string bytes(answer.data.constData(), static_cast<std::size_t>(answer.data.size()));
    found = WorkflowFile::find(bytes);
    original = bytes;
    // Credit is read from the link just when the caller gave no title, author or address of their
    // own. The address that finally answered is preferred, as a redirect may have led elsewhere.
    if (credit->via == "agent" && !credit->title && !credit->author && !credit->url)
      credit = WorkflowImporter::credit(answer.url.isEmpty() ? address : answer.url, std::string("agent"));
  } else if (text.starts_with("{")) {
    found = WorkflowFile::find(text);
    original = text;
  } else {
    std::string path = text;
    // Outside a shell "~" isn't expanded, so it is done here: with HOME "/home/u",
    // "~/flows/a.json" becomes "/home/u/flows/a.json".
    if (path.starts_with("~")) path = qEnvironmentVariable("HOME").toStdString() + path.substr(1);
    const std::filesystem::path file(path);
    found = WorkflowFile::read(file);
    // A title from the caller wins; otherwise "flows/portrait.json" gives "portrait".
    if (!title) title = file.stem().string();
  }
  // Raw bytes are kept as the original just for a JSON source. For a picture or video they are
  // dropped, and the workflow found inside is written out as JSON on the next line instead.
  if (found.container != "json") original.reset();
  if (!original && found.container != "bvflow") original = found.json.dump();

  // Ids of both the store and the Library count as taken, so the draft's id can't match a flow
  // known at this moment. The lookups below take time, which is why the id is tested again before
  // saving.
  std::set<std::string> taken;
  for (const UserFlow& f : service.store->flows()) taken.insert(f.flow.id);
  if (service.library)
    for (const ComfyFlow& f : service.library()) taken.insert(f.id);
  ComfyNodeInfo info;
  if (service.info)
    info = co_await service.info();
  else
    info = ComfyNodeInfo::snapshot();
  WorkflowImporter::Draft draft = WorkflowImporter::draftFrom(found.json, found.format, info, *credit, taken, title);
  std::vector<std::string> unknown;
  for (const auto& entry : draft.converted.unknownClasses) unknown.push_back(entry.first);
  UserFlow flow = draft.flow;
  if (service.fetcher) {
    // The flow is passed as a copy, because merge still needs it once the lookups are done.
    const Dependencies deps = co_await resolveDependencies(flow, unknown, *service.fetcher, service.hosts);
    flow = FlowImportModel::merge(deps, std::move(flow));
  }
  // Another call may have saved a flow under this id while the lookups ran.
  if (service.store->flow(flow.flow.id)) {
    std::set<std::string> avoiding;
    if (service.library)
      for (const ComfyFlow& f : service.library()) avoiding.insert(f.id);
    flow.flow.id = service.store->uniqueID(flow.flow.title, avoiding);
  }
  // An original that the draft brings along wins over the text kept above. Keep any co_await out
  // of the stretch between the id check and this save: a suspension there would let another call
  // take the id again.
  const UserFlow saved = service.store->save(flow, draft.original ? draft.original : original);
  Json report = readinessReport(saved, service.extraHosts);
  report["next"] = nextStep(saved);
  co_return report;
}

namespace {

// Gives an empty set when the service has no library, so callers can use the result without
// testing for one.
std::set<std::string> libraryIDs(const Bindings& service) {
  std::set<std::string> ids;
  if (service.library)
    for (const ComfyFlow& f : service.library()) ids.insert(f.id);
  return ids;
}

// A new flow of the assistant's, empty or from a base.
UserFlow newComposedFlow(const Bindings& service, const std::string& title, const std::optional<std::string>& base) {
  // Starts with defaults that stand when there is no base. A base is looked for among the person's
  // flows first and then in the Library, and what it supplies replaces the defaults field by
  // field.
  UserFlow flow;
  flow.flow.id = service.store->uniqueID(title, libraryIDs(service));
  flow.flow.title = title;
  flow.flow.summary = "Built by an agent.";
  flow.flow.category = ComfyFlow::Category::other;
  flow.flow.symbol = "wand.and.stars";
  flow.flow.licence = {"Your own", false, std::string("Your own flow: the models' licences are yours to check.")};
  // The flow's own id serves as its model set, so whoever changes the id must change this entry
  // too, as composeFlow does.
  flow.flow.modelSets = {flow.flow.id};
  flow.flow.output = ComfyFlow::Output::image;
  flow.flow.estimatedSeconds = 60;
  flow.flow.source = "Composed in Brevanto";
  // An empty graph, not an absent one: composing starts from a graph with no nodes.
  flow.flow.graph = ApiGraph{};
  flow.credit.title = title;
  flow.credit.via = "agent";
  flow.createdAt = UserFlow::now();
  flow.originalFormat = "api";
  if (!base) return flow;
  // Holds the base by reference and reads its value when called, which is sound since the line
  // above has already returned when there is no base.
  const auto refused = [&base] {
    return ImportError::badURL("no flow " + *base + " to start from (a Library flow with a graph, or one of Yours)");
  };
  if (const std::optional<UserFlow> yours = service.store->flow(*base)) {
    // Packs and confirmations aren't copied from the base. composeFlow looks up packs for the
    // classes the node catalogue lacks, and the new flow has to be approved for itself.
    flow.flow.inputs = yours->flow.inputs;
    flow.flow.output = yours->flow.output;
    flow.flow.params = yours->flow.params;
    flow.flow.graph = yours->flow.graph;
    flow.models = yours->models;
    flow.credit = yours->credit;
    // The rest of the credit stays that of the base flow, so its maker is still named; just the
    // channel changes.
    flow.credit.via = "agent";
    return flow;
  }
  std::optional<ComfyFlow> library;
  if (service.library)
    for (const ComfyFlow& f : service.library())
      if (f.id == *base) {
        // Copied out of the loop, because f is a reference into whatever library() returned, and
        // that may end with the loop.
        library = f;
        break;
      }
  // A Library flow without a graph has nothing to edit, so it is refused in the same way as an
  // unknown id.
  if (!library || !library->graph) throw refused();
  flow.flow.licence = library->licence;
  flow.flow.inputs = library->inputs;
  flow.flow.output = library->output;
  flow.flow.params = library->params;
  flow.flow.graph = library->graph;
  // A flow titled "Portrait" with source "X" gives "From Portrait (X)". Without a source the field
  // is emptied, so the default set above doesn't remain.
  flow.flow.source = library->source
                         ? std::optional<std::string>("From " + library->title + " (" + *library->source + ")")
                         : std::nullopt;
  // Emptied first so that the credit holds nothing but what is set from the Library flow here.
  flow.credit = {};
  flow.credit.title = library->title;
  flow.credit.author = "Brevanto catalog";
  flow.credit.licence = library->licence.name;
  flow.credit.via = "agent";
  return flow;
}

}  // namespace

// Applies a list of edit operations to a stored flow or a new one, and saves when no error is left
// but packs that were found. An id the store doesn't hold doesn't fail: it leads to a new flow,
// whose id comes from its title and not from the id given.
QCoro::Task<Json> composeFlow(Bindings service, std::optional<std::string> id, std::optional<std::string> base,
                              std::optional<std::string> title, std::vector<Json> ops) {
  if (!service.store) throw ImportError::badURL("there's no flow store here");
  // The flow as it was read: an edit saves only over this very flow.
  const std::optional<UserFlow> stored = id ? service.store->flow(*id) : std::nullopt;
  // The base is used for a new flow alone; with a stored flow it is ignored.
  UserFlow flow = stored ? *stored : newComposedFlow(service, title.value_or("Agent flow"), base);
  if (title) flow.flow.title = *title;
  ComfyNodeInfo info;
  if (service.info)
    info = co_await service.info();
  else
    info = ComfyNodeInfo::snapshot();
  // The edited flow and models stay in outcome, and flow takes them over after the checks below,
  // so an early return leaves nothing half changed.
  FlowComposer::Outcome outcome = FlowComposer::apply(ops, flow.flow, flow.models, info.nodes);
  Json report = {{"errors", outcome.errors}, {"warnings", outcome.warnings}};
  Dependencies found;
  // Packs the flow already has count as found, so a class that one of them lists needs no new
  // lookup even without a fetcher.
  found.packs = flow.packs;
  const bool unknown = !outcome.unknownClasses.empty();
  if (unknown) {
    if (service.fetcher) {
      // The packs and the unresolved classes are what is used from this answer; the models come
      // from the composer's outcome further down.
      found = co_await resolveDependencies(flow, outcome.unknownClasses, *service.fetcher, service.hosts);
    } else {
      found.unresolved = outcome.unknownClasses;
    }
    Json packsFound = Json::array();
    for (const PackRef& p : found.packs)
      if (std::ranges::any_of(p.classes, [&outcome](const std::string& c) {
            // Reports a pack if it supplies at least one class the catalogue lacks; the flow's
            // other packs are left out.
            return std::ranges::find(outcome.unknownClasses, c) != outcome.unknownClasses.end();
          }))
        packsFound.push_back({{"repo", p.repo}, {"commit", p.commit.value_or("unpinned")}, {"classes", p.classes}});
    report["packsFound"] = std::move(packsFound);
    if (!found.unresolved.empty()) report["noPackFor"] = found.unresolved;
  }
  // True when there are no unknown classes at all, since all_of over an empty list holds.
  const bool everyClassPacked = std::ranges::all_of(outcome.unknownClasses, [&found](const std::string& c) {
    return std::ranges::any_of(found.packs,
                               [&c](const PackRef& p) { return std::ranges::find(p.classes, c) != p.classes.end(); });
  });
  // A missing pack doesn't stop the save once packs list all the unknown classes: the error just
  // says that the catalogue doesn't know the node. With one such error and one about a wrong link,
  // the flow isn't valid.
  const bool valid =
      outcome.errors.empty() || (everyClassPacked && std::ranges::all_of(outcome.errors, [](const std::string& e) {
                                   // Recognised by its wording, so this text must stay in step
                                   // with the message FlowComposer writes; a reworded message
                                   // would block the save.
                                   return e.find("needs its node pack") != std::string::npos;
                                 }));
  if (!valid) {
    report["saved"] = false;
    report["next"] = "Fix the errors and call compose_flow again with the same id (nothing was saved).";
    // An id is given back if the store holds it. A new flow's id was never saved, so naming it
    // would send the caller after a flow that doesn't exist.
    if (service.store->flow(flow.flow.id)) report["id"] = flow.flow.id;
    co_return report;
  }
  if (stored) {
    // Another call (save_flow, an approval, an import, the person) may have changed it
    // while the catalogue and the packs were looked up: that change is kept.
    const std::optional<UserFlow> now = service.store->flow(stored->flow.id);
    // A flow deleted in the meantime is refused too; saving would bring it back. Comparing the
    // whole flow catches changes to fields this edit doesn't touch, which the save would
    // overwrite.
    if (!now || *now != *stored)
      throw ImportError::badURL(stored->flow.id +
                                " changed while this edit was being made, so nothing was saved; call compose_flow "
                                "again to edit it as it is now");
  }
  // The next line replaces the whole inner flow, id included. Putting the old id back makes the
  // save land on the flow that was read.
  const std::string keptID = flow.flow.id;
  flow.flow = std::move(outcome.flow);
  flow.flow.id = keptID;
  flow.models = std::move(outcome.models);
  // Applies to new flows alone: a stored flow is supposed to find its id in the store.
  if (!stored && (service.store->flow(flow.flow.id) || libraryIDs(service).contains(flow.flow.id))) {
    // The id was taken meanwhile: the new flow gets another one.
    const std::string taken = flow.flow.id;
    flow.flow.id = service.store->uniqueID(flow.flow.title, libraryIDs(service));
    // The model sets name the old id, as newComposedFlow put it there, so they have to follow the
    // change.
    std::ranges::replace(flow.flow.modelSets, taken, flow.flow.id);
  }
  if (unknown) {
    // Packs and their confirmation change just when the catalogue lacked a class. An edit that
    // uses known nodes keeps the packs the person already confirmed.
    flow.packs = found.packs;
    flow.packsConfirmed = false;
  }
  flow.unresolved.clear();
  // Cleared after each successful edit, even one that touches no model file, so the downloads have
  // to be approved again.
  flow.modelsConfirmed = false;
  // The saved original is the graph itself now, in API format.
  flow.originalFormat = "api";
  const std::string original = dumpCompact(flow.flow.graph ? Json(*flow.flow.graph) : Json::object());
  const UserFlow saved = service.store->save(flow, original);
  report["saved"] = true;
  report["flow"] = readinessReport(saved, service.extraHosts);
  report["next"] = nextStep(saved);
  co_return report;
}

// Changes titles, labels, defaults and model addresses of a stored flow without touching how its
// nodes are joined by hand. Fields that are missing or of the wrong type leave the old value in
// place. Reading and saving happen without a suspension between them, so there is no second
// comparison as in composeFlow.
Json saveFlow(Bindings service, const std::string& id, const Json& arguments) {
  if (!service.store) throw ImportError::badURL("there's no flow store here");
  std::optional<UserFlow> flow = service.store->flow(id);
  if (!flow) throw ImportError::badURL("no flow " + id + " in Yours (list_my_flows)");
  // Gives nothing when the arguments aren't an object, the key is missing or its value isn't a
  // string; a caller then leaves the field alone. An empty string does count as a value.
  const auto text = [&arguments](std::string_view key) -> std::optional<std::string> {
    const Json* v = arguments.is_object() ? findKey(arguments, key) : nullptr;
    return v != nullptr && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
  };
  if (const auto t = text("title")) flow->flow.title = *t;
  if (const auto t = text("summary")) flow->flow.summary = *t;
  if (const auto t = text("symbol")) flow->flow.symbol = *t;
  // A name that fromText doesn't know leaves the category as it was.
  if (const auto t = text("category"))
    if (const auto c = fromText<ComfyFlow::Category>(*t)) flow->flow.category = *c;
  // Keys are collected here and hidden after the loop, because the loop still searches and edits
  // the list of inputs.
  std::set<std::string> hidden;
  // The list is taken whole or not at all: a single entry that isn't an object makes the edits to
  // all inputs be ignored.
  if (const Json* inputs = arguments.is_object() ? findKey(arguments, "inputs") : nullptr;
      inputs != nullptr && inputs->is_array() &&
      std::ranges::all_of(*inputs, [](const Json& e) { return e.is_object(); }))
    for (const Json& edit : *inputs) {
      const Json* key = findKey(edit, "key");
      if (key == nullptr || !key->is_string()) continue;
      const auto input = std::ranges::find_if(
          flow->flow.inputs, [key](const ComfyFlow::Input& in) { return in.key == key->get<std::string>(); });
      // An edit for a key the flow doesn't have is skipped, and the remaining edits still apply.
      if (input == flow->flow.inputs.end()) continue;
      if (const Json* label = findKey(edit, "label"); label != nullptr && label->is_string())
        input->label = label->get<std::string>();
      if (const Json* advanced = findKey(edit, "advanced"); advanced != nullptr && advanced->is_boolean())
        input->advanced = advanced->get<bool>();
      if (const Json* value = findKey(edit, "default")) input->defaultValue = *value;
      // Just true has an effect; "hidden": false doesn't bring back an input hidden earlier.
      if (const Json* hide = findKey(edit, "hidden"); hide != nullptr && hide->is_boolean() && hide->get<bool>())
        hidden.insert(input->key);
    }
  // Done once and last, so that hidingInputs works on the labels and defaults just edited.
  flow->flow = flow->flow.hidingInputs(hidden);
  // All or nothing, like the inputs: one address that isn't a string makes the whole object be
  // ignored.
  if (const Json* links = arguments.is_object() ? findKey(arguments, "model_urls") : nullptr;
      links != nullptr && links->is_object() &&
      std::ranges::all_of(links->items(), [](const auto& e) { return e.value().is_string(); }))
    for (const auto& entry : links->items()) {
      const std::string name = entry.key();
      const auto model = std::ranges::find_if(flow->models, [&name](const ModelFile& m) { return m.name == name; });
      if (model == flow->models.end()) continue;
      model->url = entry.value().template get<std::string>();
      model->source = "agent";
      // Reached just when a file name matched. A new address means a different download from the
      // one the person agreed to, so the confirmation falls; editing a title alone keeps it.
      flow->modelsConfirmed = false;
    }
  const UserFlow saved = service.store->save(*flow);
  Json report = readinessReport(saved, service.extraHosts);
  report["next"] = nextStep(saved);
  return report;
}

// The flow's own "advanced" setting wins; without one, an input counts as advanced just when its
// key is "seed". A default is left out when there is none, not written as null.
Json inputJSON(const ComfyFlow::Input& input) {
  Json j = {{"key", input.key},
            {"label", input.label},
            {"kind", std::string(toText(input.kind))},
            {"advanced", input.advanced.value_or(input.key == "seed")}};
  if (input.defaultValue) j["default"] = *input.defaultValue;
  return j;
}

// A missing commit or licence is written as "unpinned" or "unknown", so the keys are present in
// each entry and the gap is plain to the reader.
Json packJSON(const PackRef& pack) {
  return {{"repo", pack.repo},
          {"commit", pack.commit.value_or("unpinned")},
          {"classes", pack.classes},
          {"licence", pack.licence.value_or("unknown")}};
}

// Folder and address are written even when missing, as "unknown", because the flow can't go on
// without them. Size and licence appear when known, and "gated" when true, so its absence means
// either no or not known.
Json modelJSON(const ModelFile& model) {
  Json j = {{"name", model.name}, {"folder", model.folder.value_or("unknown")}, {"url", model.url.value_or("unknown")}};
  if (model.sizeBytes) j["sizeBytes"] = *model.sizeBytes;
  if (model.licence) j["licence"] = *model.licence;
  if (model.gated.value_or(false)) j["gated"] = true;
  return j;
}

// Gives labels such as "3: KSampler". A node that isn't in the graph, or whose class_type is
// missing or not a string, becomes "3: ?" instead of raising an error.
std::string nodeLabel(const std::string& nodeID, const ApiGraph& graph) {
  std::string type = "?";
  if (const auto it = graph.find(nodeID); it != graph.end() && it->second.is_object())
    if (const auto c = it->second.find("class_type"); c != it->second.end() && c->is_string())
      type = c->get<std::string>();
  return nodeID + ": " + type;
}

// The short form of a flow, without its inputs, packs and models; readinessReport gives those.
Json flowSummary(const UserFlow& flow) {
  return {{"id", flow.flow.id},
          {"title", flow.flow.title},
          {"output", std::string(toText(flow.flow.output))},
          {"runnable", flow.isRunnable()},
          {"credit", flow.credit.summary(true)},
          {"needsPersonApproval", flow.needsPersonApproval()}};
}

// The summary is cut to 200 characters so that a dozen hits stay readable in one answer, and
// optional facts are left out when missing.
Json communityJSON(const CommunityItem& item) {
  Json j = {{"id", item.id},
            {"title", item.title},
            {"author", item.author},
            {"source", std::string(CommunityItem::rawValue(item.source))},
            {"page", item.pageURL},
            {"output", std::string(toText(item.output))},
            {"summary", std::string(firstCharacters(item.summary, 200))}};
  if (item.workflowURL) j["workflowURL"] = *item.workflowURL;
  if (item.licence) j["licence"] = *item.licence;
  if (!item.models.empty()) j["models"] = item.models;
  if (!item.packs.empty()) j["packs"] = item.packs;
  if (item.sizeBytes) j["sizeBytes"] = *item.sizeBytes;
  if (item.note) j["note"] = *item.note;
  return j;
}

// Joins the default hosts with the ones the settings add. Host names don't depend on letter case,
// so all are brought to lowercase as one common form.
std::vector<std::string> allowedHosts(const std::vector<std::string>& extraHosts) {
  std::vector<std::string> hosts = UserFlow::defaultHosts();
  hosts.insert(hosts.end(), extraHosts.begin(), extraHosts.end());
  for (std::string& h : hosts) h = QString::fromStdString(h).toLower().toStdString();
  return hosts;
}

std::vector<std::string> refusedHosts(const UserFlow& flow, const std::vector<std::string>& extraHosts) {
  std::vector<std::string> refused = flow.disallowedHosts(allowedHosts(extraHosts));
  // Sorting has to come first, because unique drops equal neighbours alone: {b, a, b} becomes {a,
  // b, b} and then {a, b}.
  std::ranges::sort(refused);
  refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
  return refused;
}

// The common answer after an import, a composition, an edit or an approval. Unresolved nodes,
// issues and refused hosts appear when there are some, so a report without these keys has no such
// problems; a caller adds "next" itself.
Json readinessReport(const UserFlow& flow, const std::vector<std::string>& extraHosts) {
  Json inputs = Json::array();
  for (const ComfyFlow::Input& in : flow.flow.inputs) inputs.push_back(inputJSON(in));
  Json packs = Json::array();
  for (const PackRef& p : flow.packs) packs.push_back(packJSON(p));
  Json models = Json::array();
  for (const ModelFile& m : flow.models) models.push_back(modelJSON(m));
  Json j = {{"id", flow.flow.id},
            {"title", flow.flow.title},
            {"output", std::string(toText(flow.flow.output))},
            {"credit", flow.credit.summary(true)},
            {"inputs", std::move(inputs)},
            {"packs", std::move(packs)},
            {"models", std::move(models)},
            {"runnable", flow.isRunnable()},
            {"needsPersonApproval", flow.needsPersonApproval()}};
  if (!flow.unresolved.empty()) j["unresolvedNodes"] = flow.unresolved;
  if (!flow.issues.empty()) j["issues"] = flow.issues;
  if (const auto refused = refusedHosts(flow, extraHosts); !refused.empty()) j["hostsNotAllowed"] = refused;
  if (flow.flow.graph) {
    std::vector<std::string> ids;
    for (const auto& entry : *flow.flow.graph) ids.push_back(entry.first);
    // The ids are copied out and sorted with nodeIDOrder, so the nodes are listed in that order
    // and not in the one the graph happens to keep.
    std::ranges::sort(ids, nodeIDOrder);
    Json nodes = Json::array();
    for (const std::string& id : ids) nodes.push_back(nodeLabel(id, *flow.flow.graph));
    j["nodes"] = std::move(nodes);
  }
  return j;
}

// The first gap found decides the answer, so a flow with several gets one instruction at a time
// and the next report names the following one. Missing packs, addresses and folders come before
// validate, as their sentences say exactly which call helps.
std::string nextStep(const UserFlow& flow) {
  if (!flow.unresolved.empty())
    return "Some nodes have no pack: swap them for core nodes with compose_flow, or ask the person for the pack.";
  if (std::ranges::any_of(flow.models, [](const ModelFile& m) { return !m.url; }))
    return "Some model files have no download: give each a URL with compose_flow set_model (inspect_model_link "
           "helps).";
  // Without a folder a file can't be placed on the pod, so the flow never runs.
  if (std::ranges::any_of(flow.models, [](const ModelFile& m) { return !m.folder; }))
    return "Some model files have no folder: give each its ComfyUI folder with compose_flow set_model.";
  if (const auto problems = flow.validate(); !problems.empty())
    return joined(problems, " ") +
           " The flow can't run until that's changed (compose_flow set_model for a model file).";
  // Comes after the checks above, so the person is asked to approve a flow whose files and packs
  // are already settled.
  if (flow.needsPersonApproval())
    return "Show the person the packs (they run on the pod only), the downloads and licences, then "
           "approve_flow_install.";
  return "Ready: test_flow for a cheap check, then generate_run with flow " + flow.flow.id + ".";
}

// Records the person's consent to a flow's packs and downloads. Each condition throws before
// anything is changed, so a refused flow stays in the store as it was.
Json approveInstall(UserFlowStore& store, const std::string& id, const std::vector<std::string>& extraHosts) {
  std::optional<UserFlow> flow = store.flow(id);
  if (!flow) throw ImportError::badURL("no flow " + id + " in Yours");
  if (!flow->unresolved.empty())
    throw ImportError::badURL(id + " still has nodes with no pack: " + joined(flow->unresolved, ", "));
  if (std::ranges::any_of(flow->models, [](const ModelFile& m) { return !m.url; }))
    throw ImportError::badURL(id + " has model files with no download yet");
  // Model addresses can be edited after the import, so their hosts are compared with the allowed
  // ones at this point too. One error names all the refused hosts.
  if (const auto refused = refusedHosts(*flow, extraHosts); !refused.empty())
    throw ImportError::hostNotAllowed(joined(refused, ", "));
  // A commit fixes the exact code of a pack. Without one, what gets installed could differ from
  // what the person agreed to.
  if (std::ranges::any_of(flow->packs, [](const PackRef& p) { return !p.commit; }))
    throw ImportError::badURL("every pack needs a pinned commit");
  // Both confirmations are set together, since the approval covers the packs and the downloads at
  // once.
  flow->packsConfirmed = true;
  flow->modelsConfirmed = true;
  const UserFlow saved = store.save(*flow);
  Json report = readinessReport(saved, extraHosts);
  report["next"] = nextStep(saved);
  return report;
}

// Anything but status 200 throws, other 2xx answers included. The fetcher is held by reference, so
// the caller must keep it alive until the task has finished.
QCoro::Task<Json> fetchJSON(QUrl url, std::map<std::string, std::string> headers, CommunityFetching& fetcher) {
  const FetchResponse response = co_await fetcher.fetch(url, std::string("GET"), std::move(headers));
  if (response.status != 200)
    throw ImportError::fetchFailed(url.host().toStdString() + " answered " + std::to_string(response.status));
  co_return parseJson(std::string_view(response.data.constData(), static_cast<std::size_t>(response.data.size())));
}

namespace {

// Each source's items; a failure throws. Every argument of a co_await is a named
// local, which keeps the coroutine frames simple.
QCoro::Task<std::vector<CommunityItem>> templatesFound(std::vector<std::string> words, CommunityFetching& fetcher,
                                                       ServiceHosts hosts) {
  // The same commit goes into the index address and into the items built from the index, so the
  // two belong to one state of the repository.
  const std::string commit(kTemplatesCommit);
  const QUrl url(QString::fromStdString(communityTemplatesIndexURL(commit, hosts)));
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  const FetchResponse answer = co_await fetcher.fetch(url, std::move(method), std::move(headers));
  if (answer.status != 200) throw ImportError::fetchFailed("templates");
  const Json index = parseJson(std::string_view(answer.data.constData(), static_cast<std::size_t>(answer.data.size())));
  co_return ranked(CommunityItem::templates(index, commit, hosts), words);
}

QCoro::Task<std::vector<CommunityItem>> civitaiFound(std::string query, std::string token, CommunityFetching& fetcher,
                                                     ServiceHosts hosts) {
  QUrl url(QString::fromStdString(ServiceHosts::base(hosts.civitai) + "/api/v1/models"));
  QUrlQuery items;
  items.addQueryItem(QString::fromLatin1("types"), QString::fromLatin1("Workflows"));
  // Encoded here, so that "&", "=", "+" or "#" in the query stay part of it.
  items.addQueryItem(QString::fromLatin1("query"),
                     QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(query))));
  items.addQueryItem(QString::fromLatin1("limit"), QString::fromLatin1("20"));
  items.addQueryItem(QString::fromLatin1("nsfw"), QString::fromLatin1("false"));
  url.setQuery(items);
  std::map<std::string, std::string> key;
  // The key travels in a header and not in the query, which keeps it out of the address.
  key["Authorization"] = "Bearer " + token;
  const Json answer = co_await fetchJSON(url, std::move(key), fetcher);
  // Neither filtered nor ranked by words here, unlike the other two sources: the site's own search
  // has already applied the query.
  co_return CommunityItem::civitaiItems(answer, hosts);
}

QCoro::Task<std::vector<CommunityItem>> hubFound(std::vector<std::string> words, CommunityFetching& fetcher,
                                                 ServiceHosts hosts) {
  const QUrl url(QString::fromStdString(ServiceHosts::base(hosts.comfySite) + "/sitemap-hub.xml"));
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  const FetchResponse answer = co_await fetcher.fetch(url, std::move(method), std::move(headers));
  if (answer.status != 200) throw ImportError::fetchFailed("hub");
  const std::string text(answer.data.constData(), static_cast<std::size_t>(answer.data.size()));
  // The sitemap lists every hub workflow: only the best few are worth an answer.
  std::vector<CommunityItem> items = ranked(CommunityItem::hubItems(text, hosts), words);
  if (items.size() > 20) items.resize(20);
  co_return items;
}

}  // namespace

// Asks the sources one after another. A source that fails adds a note and no items, so the others
// still answer; the caller gets an exception from none of them.
QCoro::Task<Search> searchCommunity(std::string query, std::vector<CommunityItem::Source> sources,
                                    CommunityFetching& fetcher, std::optional<std::string> civitaiToken,
                                    ServiceHosts hosts) {
  // A key that is blank or holds a control character becomes none here, so Civitai is skipped with
  // a note instead of being asked with it.
  civitaiToken = usableKey(civitaiToken);
  const std::vector<std::string> words = wordsOf(query);
  Search search;
  for (const CommunityItem::Source source : sources) {
    if (source == CommunityItem::Source::civitai && !civitaiToken) {
      search.notes.push_back(
          "Civitai search needs your Civitai API key (Settings in the review, or the Keychain item "
          "\u201Ccivitai.token\u201D).");
      continue;
    }
    // Declared outside the try block, so that after a failure it is simply empty and the loop
    // below adds nothing.
    std::vector<CommunityItem> found;
    try {
      if (source == CommunityItem::Source::templates)
        found = co_await templatesFound(words, fetcher, hosts);
      else if (source == CommunityItem::Source::civitai)
        found = co_await civitaiFound(query, *civitaiToken, fetcher, hosts);
      else
        found = co_await hubFound(words, fetcher, hosts);
    } catch (const std::exception&) {
      search.notes.push_back(source == CommunityItem::Source::templates ? "Comfy-Org templates didn't load."
                             : source == CommunityItem::Source::civitai ? "Civitai didn't answer."
                                                                        : "The Comfy Hub didn't answer.");
    }
    for (CommunityItem& item : found) search.items.push_back(std::move(item));
  }
  co_return search;
}

namespace {

// The name becomes part of an API path. "." and ".." have to be refused by name, as they consist
// of ordinary characters but would move the path to another level.
bool isRepoName(const QString& name) {
  if (name.isEmpty() || name.size() > 100 || name == u"." || name == u"..") return false;
  return UserFlow::hasOnlyRepoCharacters(name.toStdString());
}

// A decimal 64-bit integer: an optional sign, then digits only, without overflow.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (s.isEmpty()) return std::nullopt;
  qsizetype digitsFrom = s.front() == u'+' || s.front() == u'-' ? 1 : 0;
  // Refuses a sign alone, such as "+", which would otherwise pass the digit check because there is
  // nothing to check.
  if (digitsFrom == s.size()) return std::nullopt;
  for (qsizetype i = digitsFrom; i < s.size(); ++i)
    if (s[i] < u'0' || s[i] > u'9') return std::nullopt;
  // Turns false when the digits don't fit: "9223372036854775807" is accepted, and one more is
  // refused.
  bool ok = false;
  const qlonglong value = (s.front() == u'+' ? s.mid(1) : s).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// The size a HEAD answer gives: only from a 2xx answer, and never below 0.
std::optional<std::int64_t> headSize(const FetchResponse& answer) {
  // An error page has a length too, and without this test it would be taken for the size of the
  // model file.
  if (answer.status < 200 || answer.status > 299) return std::nullopt;
  // The first header wins if it holds a usable number. With "x-linked-size: -1" and
  // "content-length: 2048" the result is 2048. The names are looked up in lowercase, exactly as
  // written here.
  for (const char* name : {"x-linked-size", "content-length"}) {
    const auto it = answer.headers.find(name);
    if (it == answer.headers.end()) continue;
    if (const auto n = decimalInteger(it->second); n && *n >= 0) return n;
  }
  return std::nullopt;
}

// Empty parts are skipped, so a trailing slash does no harm: "a/b/" gives "b". A link without any
// part gives an empty text.
std::string lastSegment(const std::string& link) {
  const QStringList parts = QString::fromStdString(link).split(u'/', Qt::SkipEmptyParts);
  return parts.isEmpty() ? std::string() : parts.back().toStdString();
}

}  // namespace

// Finds the commit to pin a pack to: first the tag of its version, then the newest commit up to
// its publication time. Failed requests and unusable answers lead to the next attempt or to none,
// not to an exception.
QCoro::Task<std::optional<std::string>> pinnedCommit(std::string repository, std::optional<std::string> version,
                                                     std::optional<std::string> publishedAt, CommunityFetching& fetcher,
                                                     ServiceHosts hosts) {
  const std::optional<std::string> path = FlowDependencies::repositoryPath(repository, hosts);
  if (!path) co_return std::nullopt;
  const QStringList names = QString::fromStdString(*path).split(u'/');
  // Exactly an owner and a repository name are accepted, since both are put into the API path
  // below.
  if (names.size() != 2 || !isRepoName(names[0]) || !isRepoName(names[1])) co_return std::nullopt;
  const QByteArray repo =
      "https://" + QByteArray::fromStdString(hosts.codeAPI) + "/repos/" + names[0].toUtf8() + "/" + names[1].toUtf8();
  if (version) {
    // Projects write version tags in two ways: for version "1.2.0" first "v1.2.0" and then "1.2.0"
    // is tried.
    for (const std::string& tag : {"v" + *version, *version}) {
      // A path segment: "/", "?" and "#" encoded too.
      const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(tag), "!$&'()*+,;=:@");
      const QUrl url = QUrl::fromEncoded(repo + "/git/ref/tags/" + encoded, QUrl::StrictMode);
      if (!url.isValid()) continue;
      FetchResponse answer;
      try {
        std::string method = "GET";
        std::map<std::string, std::string> none;
        answer = co_await fetcher.fetch(url, std::move(method), std::move(none));
      } catch (const std::exception&) {
        continue;
      }
      if (answer.status != 200) continue;
      const std::optional<Json> reference =
          tryParseJsonDocument(std::string_view(answer.data.constData(), static_cast<std::size_t>(answer.data.size())));
      if (!reference || !reference->is_object()) continue;
      const Json* object = findKey(*reference, "object");
      if (object == nullptr || !object->is_object()) continue;
      const Json* type = findKey(*object, "type");
      const Json* sha = findKey(*object, "sha");
      // An annotated tag points to a tag object, and its hash isn't that of a commit. Such a tag
      // is passed over, and the search by commits below can still give an answer.
      if (type == nullptr || !type->is_string() || type->get<std::string>() != "commit") continue;
      if (sha != nullptr && sha->is_string() && UserFlow::isCommitHash(sha->get<std::string>()))
        co_return sha->get<std::string>();
    }
  }
  // One entry is enough, as the list starts with the newest commit. Without a publication time
  // that is the latest commit of the default branch.
  QByteArray address = repo + "/commits?per_page=1";
  // A query value: "&", "=", "+" and "#" encoded too.
  if (publishedAt) address += "&until=" + QUrl::toPercentEncoding(QString::fromStdString(*publishedAt), "!$'()*,/:;?@");
  const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
  if (!url.isValid()) co_return std::nullopt;
  Json commits;
  try {
    commits = co_await fetchJSON(url, {}, fetcher);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (!commits.is_array() || commits.empty() || !commits.front().is_object()) co_return std::nullopt;
  const Json* sha = findKey(commits.front(), "sha");
  // The pin must be a real commit hash; anything else the answer holds counts as nothing found.
  if (sha == nullptr || !sha->is_string() || !UserFlow::isCommitHash(sha->get<std::string>())) co_return std::nullopt;
  co_return sha->get<std::string>();
}

// Fills in what is missing about the model files in two passes: addresses from the manager's list,
// then size, licence and access from the model hub. The order matters, because an address found in
// the first pass is what the second one asks about.
QCoro::Task<std::vector<ModelFile>> completeModelFiles(std::vector<ModelFile> models, CommunityFetching& fetcher,
                                                       ServiceHosts hosts) {
  // The list is downloaded just when a file lacks its address.
  if (std::ranges::any_of(models, [](const ModelFile& m) { return !m.url; })) {
    std::map<std::string, FlowDependencies::ListedModel> listed;
    try {
      const QUrl url(QString::fromStdString(FlowDependencies::modelListURL(hosts)));
      listed = FlowDependencies::modelFiles(co_await fetchJSON(url, {}, fetcher));
    } catch (const std::exception&) {
      // No list: the files stay as they were.
    }
    for (ModelFile& m : models) {
      if (m.url) continue;
      // Files are matched by exact name. A folder or size the file already has is kept; the list
      // just fills gaps.
      const auto it = listed.find(m.name);
      if (it == listed.end()) continue;
      m.url = it->second.url;
      // A folder from the list becomes a path on the pod: only a safe one is taken.
      if (!m.folder && UserFlow::isSafeModelPath(it->second.folder)) m.folder = it->second.folder;
      if (!m.sizeBytes) m.sizeBytes = it->second.sizeBytes;
      m.source = "manager";
    }
  }
  for (ModelFile& m : models) {
    if (!m.url) continue;
    // Files on other hosts give no parts and are left as they are.
    const std::optional<ModelLink::HubParts> parts = ModelLink::huggingFaceParts(*m.url, hosts);
    if (!parts) continue;
    // HEAD asks for the headers without the file itself, which may be many gigabytes.
    if (!m.sizeBytes) {
      const QUrl link(QString::fromStdString(*m.url), QUrl::StrictMode);
      if (link.isValid()) {
        try {
          std::string method = "HEAD";
          std::map<std::string, std::string> none;
          const FetchResponse answer = co_await fetcher.fetch(link, std::move(method), std::move(none));
          m.sizeBytes = headSize(answer);
        } catch (const std::exception&) {
          // No size; the model API is still asked.
        }
      }
    }
    const QUrl api(QString::fromStdString(ServiceHosts::base(hosts.modelHub) + "/api/models/" + parts->repository));
    if (!api.isValid()) continue;
    Json answer;
    try {
      answer = co_await fetchJSON(api, {}, fetcher);
    } catch (const std::exception&) {
      continue;
    }
    const std::optional<ModelCardFacts> card = ModelLink::parseModelCard(answer);
    if (!card) continue;
    if (!m.licence) m.licence = card->licence;
    // Unlike the licence, this replaces an earlier value, as the hub knows the present state. Open
    // access is stored as none and not as false. If the request failed, the line isn't reached and
    // the old value stays.
    m.gated = card->gated ? std::optional<bool>(true) : std::nullopt;
  }
  co_return models;
}

// Finds a pack for each class the node catalogue lacks: from the packs the flow has, then from the
// registry, then from the extension node map. Classes found nowhere end up in unresolved. Failed
// lookups don't throw, so the result may be incomplete, and the notes say where.
QCoro::Task<Dependencies> resolveDependencies(UserFlow flow, std::vector<std::string> classes,
                                              CommunityFetching& fetcher, ServiceHosts hosts) {
  Dependencies found;
  // Starting from the flow's own packs keeps the commits they are pinned to; a class they already
  // list isn't looked up again.
  found.packs = flow.packs;
  // Empty means not asked yet, while a map without entries means asked and nothing usable came
  // back.
  std::optional<std::map<std::string, std::string>> nodeMap;
  const auto packListing = [&found](const std::string& c) {
    return std::ranges::find_if(found.packs, [&c](const PackRef& p) {
             return std::ranges::find(p.classes, c) != p.classes.end();
           }) != found.packs.end();
  };
  // The iterator must be used before anything is added to found.packs, since push_back may move
  // the elements.
  const auto packOf = [&found](const std::string& repo) {
    return std::ranges::find_if(found.packs, [&repo](const PackRef& p) { return p.repo == repo; });
  };
  for (const std::string& c : classes) {
    // The second test skips a class given twice that was already looked for in vain.
    if (packListing(c) || std::ranges::find(found.unresolved, c) != found.unresolved.end()) continue;
    std::optional<FlowDependencies::RegistryPack> registered;
    try {
      registered = co_await FlowDependencies::registryPack(c, fetcher, hosts);
    } catch (const std::exception&) {
      // Asked of the node map instead.
    }
    if (registered) {
      // One repository often supplies several classes. Adding the class to the entry that is there
      // keeps each repository to one pack and one commit.
      if (const auto pack = packOf(registered->repository); pack != found.packs.end()) {
        pack->classes.push_back(c);
        continue;
      }
      const std::optional<std::string> commit =
          co_await pinnedCommit(registered->repository, registered->version, registered->publishedAt, fetcher, hosts);
      // Added even without a commit, so that the person sees which pack is needed; approveInstall
      // refuses the flow until it is pinned.
      found.packs.push_back(PackRef{.registryID = registered->id,
                                    .repo = registered->repository,
                                    .commit = commit,
                                    .version = registered->version,
                                    .classes = {c},
                                    .licence = registered->licence});
      if (!commit)
        found.notes.push_back(registered->name + ": no commit found for version " + registered->version.value_or("?") +
                              "; it can't be pinned yet.");
      continue;
    }
    if (!nodeMap) {
      // Filled before the download, so that a failed one isn't tried again for each further class.
      nodeMap.emplace();
      try {
        const QUrl url(QString::fromStdString(FlowDependencies::extensionNodeMapURL(hosts)));
        *nodeMap = FlowDependencies::extensionNodeMap(co_await fetchJSON(url, {}, fetcher), hosts);
      } catch (const std::exception&) {
        // An empty map: this class and every later one the registry lacks stay unresolved.
      }
    }
    const auto listed = nodeMap->find(c);
    if (listed == nodeMap->end()) {
      found.unresolved.push_back(c);
      continue;
    }
    // Brought into the normal form first, because packOf compares addresses as exact text.
    const std::string repo = FlowDependencies::normalizedRepository(listed->second);
    if (const auto pack = packOf(repo); pack != found.packs.end()) {
      pack->classes.push_back(c);
      continue;
    }
    // The node map gives neither a version nor a time, so this yields the latest commit.
    const std::optional<std::string> commit = co_await pinnedCommit(repo, std::nullopt, std::nullopt, fetcher, hosts);
    found.packs.push_back(PackRef{.registryID = std::nullopt,
                                  .repo = repo,
                                  .commit = commit,
                                  .version = std::nullopt,
                                  .classes = {c},
                                  .licence = std::nullopt});
    found.notes.push_back(lastSegment(repo) + (commit
                                                   ? ": found in ComfyUI-Manager's list, pinned to its latest commit."
                                                   : ": found in ComfyUI-Manager's list, but no commit was found; "
                                                     "it can't be pinned yet."));
  }
  found.models = co_await completeModelFiles(flow.models, fetcher, hosts);
  if (!found.unresolved.empty()) found.notes.push_back("No pack found for " + joined(found.unresolved, ", ") + ".");
  // The order then depends on the repository and not on the order in which the classes were asked
  // about.
  std::ranges::stable_sort(found.packs, [](const PackRef& a, const PackRef& b) { return a.repo < b.repo; });
  co_return found;
}

}  // namespace brevanto::WorkflowService
