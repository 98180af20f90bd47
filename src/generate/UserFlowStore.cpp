#include "generate/UserFlowStore.h"

#include <algorithm>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "generate/ImportError.h"
#include "log/Log.h"

namespace brevanto {

UserFlowStore::UserFlowStore(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
  reload();
}

void UserFlowStore::setFlows(std::vector<UserFlow> flows) {
  if (flows == flows_) return;
  flows_ = std::move(flows);
  emit flowsChanged();
}

void UserFlowStore::reload() {
  std::vector<UserFlow> read;
  std::error_code failed;
  for (std::filesystem::directory_iterator it(folder_, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    // Only a folder named as a flow id can hold one, so a planted record can't make
    // deleting it reach outside the store.
    if (!UserFlow::isFolderSafeID(name)) continue;
    try {
      const std::string bytes = readFile(it->path() / kFlowFile, ReadBounds(kLargestFlowFile));
      const std::optional<Json> value = tryParseJsonDocument(bytes);
      if (!value) continue;
      UserFlow flow = UserFlow::fromJson(*value);
      if (flow.flow.id != name) continue;
      read.push_back(std::move(flow));
    } catch (const std::exception&) {
      // A folder without a readable flow is passed over.
    }
  }
  std::stable_sort(read.begin(), read.end(),
                   [](const UserFlow& a, const UserFlow& b) { return a.createdAt > b.createdAt; });
  setFlows(std::move(read));
}

std::optional<UserFlow> UserFlowStore::flow(std::string_view id) const {
  for (const UserFlow& f : flows_)
    if (f.flow.id == id) return f;
  return std::nullopt;
}

UserFlow UserFlowStore::save(const UserFlow& flow, const std::optional<std::string>& original) {
  const std::string& id = flow.flow.id;
  if (!UserFlow::isFolderSafeID(id))
    throw Error("The flow id " + quotedLiteral(printable(id)) + " can't name a folder in Yours.");
  const std::filesystem::path folder = folder_ / id;
  std::filesystem::create_directories(folder);
  writeFileAtomically(folder / kFlowFile, flow.toJson().dump(2) + "\n");
  if (original) writeFileAtomically(folder / kOriginalFile, *original);
  std::vector<UserFlow> kept{flow};
  for (const UserFlow& f : flows_)
    if (f.flow.id != id) kept.push_back(f);
  setFlows(std::move(kept));
  qCInfo(Log::ai(), "Saved your flow %s", printable(id).c_str());
  return flow;
}

void UserFlowStore::deleteFlow(std::string_view id) {
  if (!UserFlow::isFolderSafeID(id) || !flow(id)) throw ImportError::badURL("no flow " + printable(id) + " in Yours");
  std::filesystem::remove_all(folder_ / std::string(id));
  std::vector<UserFlow> kept;
  for (const UserFlow& f : flows_)
    if (f.flow.id != id) kept.push_back(f);
  setFlows(std::move(kept));
}

std::string UserFlowStore::uniqueID(std::string_view title, const std::set<std::string>& avoiding) const {
  const std::string base = UserFlow::slugID(title);
  const auto taken = [&](const std::string& id) { return avoiding.contains(id) || flow(id).has_value(); };
  if (!taken(base)) return base;
  for (long long n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

std::string UserFlowStore::package(const UserFlow& flow, const std::optional<std::string>& original) {
  Json out = {{"bvflow", 1}, {"flow", flow.toJson()}};
  if (original)
    if (std::optional<Json> value = tryParseJsonDocument(*original)) out["original"] = std::move(*value);
  return out.dump(2) + "\n";
}

UserFlowStore::Package UserFlowStore::readPackage(std::string_view data) {
  const std::optional<Json> value = tryParseJsonDocument(data);
  if (!value) throw ImportError::notJSON();
  const Json* flow = value->is_object() ? findKey(*value, "flow") : nullptr;
  if (!value->is_object() || findKey(*value, "bvflow") == nullptr || flow == nullptr ||
      !(flow->is_object() || flow->is_array()))
    throw ImportError::notWorkflow();
  Package out{UserFlow::fromJson(*flow), std::nullopt};
  if (!UserFlow::isFolderSafeID(out.flow.flow.id)) throw ImportError::notWorkflow();
  if (const auto issues = out.flow.validate(); !issues.empty())
    throw ImportError::fetchFailed("this shared flow can't be used: " + issues.front());
  out.flow.packsConfirmed = false;
  if (const Json* original = findKey(*value, "original");
      original != nullptr && (original->is_object() || original->is_array()))
    out.original = original->dump();
  return out;
}

}  // namespace brevanto
