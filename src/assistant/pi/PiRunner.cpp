/*
 * Runs the pi command-line program on one prompt and returns what it printed. run() finds the
 * program and its adapter, picks a provider key, writes the MCP config into the work folder and
 * starts the process there. It then polls until pi exits, the caller cancels or the deadline
 * passes. The config file names only an environment variable for the token; the values of the
 * token and the provider key travel in the child's environment. What goes wrong comes out as an
 * exception: a Failure with its kind, Cancelled, or a runtime error for a file or start problem.
 */
#include "assistant/pi/PiRunner.h"

#include <algorithm>
#include <array>

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// The last `count` characters (code points) of a text.
std::string lastCharacters(const std::string& text, std::size_t count) {
  // Walks backwards and skips UTF-8 continuation bytes, those of the form 10xxxxxx, so the cut
  // falls on the first byte of a character. For "aéb" and a count of 2, "b" is one and "é" the
  // second, which gives "éb". A shorter text comes back whole.
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++seen == count) return text.substr(i);
  }
  return text;
}

// Bytes that aren't valid UTF-8 become replacement characters, so the result is always valid
// UTF-8.
std::string decoded(const QByteArray& bytes) { return QString::fromUtf8(bytes).toStdString(); }

// Ties a preset to the name pi uses for the provider and to the variable pi reads its key from.
// The names can differ, as with gemini and "google".
struct PiProvider {
  LLMProviderPreset preset;
  std::string_view provider;
  std::string_view keyVariable;
};

const std::array<PiProvider, 5>& piProviders() {
  static const std::array<PiProvider, 5> table{{
      {LLMProviderPreset::anthropic, "anthropic", "ANTHROPIC_API_KEY"},
      {LLMProviderPreset::openai, "openai", "OPENAI_API_KEY"},
      {LLMProviderPreset::gemini, "google", "GEMINI_API_KEY"},
      {LLMProviderPreset::openrouter, "openrouter", "OPENROUTER_API_KEY"},
      {LLMProviderPreset::xai, "xai", "XAI_API_KEY"},
  }};
  return table;
}

// Links are followed, so a link to a program passes, while a folder fails even with its execute
// bit set.
bool isExecutableFile(const std::filesystem::path& path) {
  const QFileInfo info(QString::fromStdString(path.string()));
  return info.isFile() && info.isExecutable();
}

}  // namespace

PiRunner::Failure::Failure(Kind kind, std::int32_t status, const std::string& message)
    : std::runtime_error(message), kind_(kind), status_(status) {}

PiRunner::Failure PiRunner::Failure::failed(std::int32_t status, const std::string& text) {
  return {Kind::failed, status, "Pi stopped (" + std::to_string(status) + "): " + text};
}
PiRunner::Failure PiRunner::Failure::notInstalled() {
  return {Kind::notInstalled, 0, "Pi isn't installed (npm install -g @earendil-works/pi-coding-agent)."};
}
PiRunner::Failure PiRunner::Failure::noMCPAdapter() {
  // The newest adapter release npm has, so the command works as written.
  return {Kind::noMCPAdapter, 0, "Pi needs its MCP adapter to reach Brevanto: pi install npm:pi-mcp-adapter@2.36.0"};
}
PiRunner::Failure PiRunner::Failure::timedOut() {
  // The ten minutes are fixed text; run() takes the real limit from environment_.deadline, so
  // change the two together.
  return {Kind::timedOut, 0, "Pi took longer than 10 minutes and was stopped."};
}

// Looks a name up on the inherited PATH, without the leading folders processEnvironment adds for
// pi. A failed start, a timeout, a non-zero exit and empty output all give nullopt. The waits
// block the calling thread.
std::optional<std::string> PiRunner::which(const std::string& name) const {
  QProcess process;
  process.setProcessEnvironment(environment_.inherited);
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start("/usr/bin/env", {"which", QString::fromStdString(name)});
  if (!process.waitForStarted() || !process.waitForFinished()) return std::nullopt;
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  const std::string path(trimWhitespace(decoded(process.readAllStandardOutput())));
  if (path.empty()) return std::nullopt;
  return path;
}

// The PATH comes first, then two usual install places. Each candidate is tested, so a path from
// `which` that can't be run falls through to the next.
std::optional<std::filesystem::path> PiRunner::locateExecutable() const {
  std::vector<std::filesystem::path> candidates;
  if (const auto found = which("pi")) candidates.emplace_back(*found);
  candidates.emplace_back("/usr/local/bin/pi");
  if (!environment_.home.empty()) candidates.push_back(environment_.home / ".local/bin/pi");
  for (const auto& candidate : candidates)
    if (isExecutableFile(candidate)) return candidate;
  return std::nullopt;
}

// For callers without a runner: builds a temporary one that has just the home folder filled in.
std::optional<std::filesystem::path> PiRunner::locate() {
  Environment environment;
  if (const QByteArray home = qgetenv("HOME"); !home.isEmpty()) environment.home = home.toStdString();
  return PiRunner(std::move(environment)).locateExecutable();
}

bool PiRunner::hasMCPAdapter() const {
  const std::filesystem::path agent =
      environment_.inherited.contains("PI_CODING_AGENT_DIR")
          ? std::filesystem::path(environment_.inherited.value("PI_CODING_AGENT_DIR").toStdString())
          : environment_.home / ".pi/agent";
  // With an error code, a folder that can't be read counts as having no adapter instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::exists(agent / "npm/node_modules" / kAdapterPackage, ec);
}

// Finds the first provider that has a stored key. With a model given, `preset` is tried first;
// without one, `preset` is ignored and the preset from the settings leads. The others follow in a
// fixed order. Given a Gemini model but only an OpenAI key, the result is OpenAI with the
// settings' model if OpenAI is the preset there, else its default. With nullopt, pi is started
// without provider arguments.
std::optional<ProviderCredentials> PiRunner::providerCredentials(LLMProviderPreset preset,
                                                                 const std::optional<std::string>& model) const {
  const LLMProviderSettings settings = environment_.loadSettings ? environment_.loadSettings() : LLMProviderSettings{};
  const LLMProviderPreset preferred = model ? preset : settings.preset;
  std::vector<LLMProviderPreset> candidates{preferred};
  for (const auto p : {LLMProviderPreset::anthropic, LLMProviderPreset::openai, LLMProviderPreset::gemini,
                       LLMProviderPreset::xai, LLMProviderPreset::openrouter})
    if (p != preferred) candidates.push_back(p);
  for (const auto candidate : candidates) {
    const auto row = std::ranges::find_if(piProviders(), [&](const PiProvider& p) { return p.preset == candidate; });
    // A preset outside the table has no provider name to pass to pi, so it is passed over even if
    // it has a key.
    if (row == piProviders().end()) continue;
    const auto account = candidate.apiKeyAccount();
    if (!account || !environment_.readKey) continue;
    const auto key = environment_.readKey(*account);
    if (!key || key->empty()) continue;
    std::string chosen;
    // A model id belongs to its own provider, so a fallback provider never receives the requested
    // one.
    if (model && candidate == preset)
      chosen = *model;
    else if (candidate == settings.preset && !settings.modelId.empty())
      chosen = settings.modelId;
    else
      chosen = std::string(candidate.defaultModelId());
    return ProviderCredentials{std::string(row->provider), chosen, *key, std::string(row->keyVariable)};
  }
  return std::nullopt;
}

std::string PiRunner::mcpConfig() const {
  const nlohmann::json server = {
      {"auth", "bearer"},
      {"bearerTokenEnv", std::string(kTokenVariable)},
      {"directTools", true},
      {"includeTools", {"brain", "memory", "list_projects", "get_transcript"}},
      {"url", environment_.baseAddress + "/mcp"},
  };
  // The doubled braces matter: a list of pairs becomes a JSON object, while a single pair would
  // become an array of two.
  const nlohmann::json config = {{"mcpServers", {{std::string(kServerName), server}}}};
  return config.dump(2) + "\n";
}

void PiRunner::writeMCPConfig() const {
  // The text goes to a temporary file that replaces the old one at commit, so pi can't read a
  // half-written config and a failed write leaves the earlier file in place. The work folder must
  // exist by now.
  QSaveFile file(QString::fromStdString((environment_.workFolder / ".mcp.json").string()));
  const std::string text = mcpConfig();
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit())
    throw std::runtime_error("Couldn't write " + (environment_.workFolder / ".mcp.json").string() + ": " +
                             file.errorString().toStdString());
}

std::vector<std::string> PiRunner::arguments(const std::optional<ProviderCredentials>& credentials,
                                             const std::filesystem::path& skill, const std::string& sessionID,
                                             const std::string& prompt) const {
  std::vector<std::string> out{"-p"};
  if (credentials) out.insert(out.end(), {"--provider", credentials->provider, "--model", credentials->model});
  // The "--" ends the options, so a prompt that begins with a dash is still read as text. The
  // prompt has to stay last.
  out.insert(out.end(),
             {"--session-dir", (environment_.workFolder / "sessions").string(), "--session-id", sessionID, "--skill",
              skill.string(), "--no-builtin-tools", "--approve", "--no-context-files", "--", prompt});
  return out;
}

QProcessEnvironment PiRunner::processEnvironment(const std::optional<ProviderCredentials>& credentials) const {
  QProcessEnvironment out = environment_.inherited;
  // The two parts are joined with nothing between them, so kLeadingPath has to end in the path
  // separator.
  out.insert("PATH", QString::fromUtf8(kLeadingPath.data(), static_cast<qsizetype>(kLeadingPath.size())) +
                         environment_.inherited.value("PATH"));
  if (credentials)
    out.insert(QString::fromStdString(credentials->keyVariable), QString::fromStdString(credentials->apiKey));
  return out;
}

// Asks pi to end, gives it stopPolls naps of `poll` each, then kills it. Twenty polls of 100 ms
// would allow two seconds. The process is held by reference, so the caller must keep it alive
// until this finishes, as run() does by awaiting it.
QCoro::Task<void> PiRunner::stop(QProcess& process) const {
  process.terminate();
  for (int i = 0; i < environment_.stopPolls && process.state() != QProcess::NotRunning; ++i) {
    auto nap = QCoro::sleepFor(environment_.poll);
    co_await std::move(nap);
  }
  if (process.state() != QProcess::NotRunning) {
    qCInfo(Log::ai()) << "Pi ignored the termination request; killing it.";
    process.kill();
  }
  process.waitForFinished(2000);
}

// The parameters are taken by value because the coroutine goes on after the call has returned; a
// reference could dangle after the first nap.
QCoro::Task<std::string> PiRunner::run(std::string prompt, std::filesystem::path skill, LLMProviderPreset preset,
                                       std::optional<std::string> model, std::string sessionID,
                                       std::stop_token cancel) const {
  // Both checks come before the work folder is touched, so a missing program or adapter leaves no
  // files behind.
  const auto executable = locateExecutable();
  if (!executable) throw Failure::notInstalled();
  if (!hasMCPAdapter()) throw Failure::noMCPAdapter();
  const auto credentials = providerCredentials(preset, model);
  std::filesystem::create_directories(environment_.workFolder);  // throws its own error
  writeMCPConfig();

  QProcess process;
  process.setProgram(QString::fromStdString(executable->string()));
  process.setWorkingDirectory(QString::fromStdString(environment_.workFolder.string()));
  QStringList args;
  for (const auto& a : arguments(credentials, skill, sessionID, prompt)) args << QString::fromStdString(a);
  process.setArguments(args);
  QProcessEnvironment env = processEnvironment(credentials);
  if (environment_.token)
    env.insert(QString::fromUtf8(kTokenVariable.data(), static_cast<qsizetype>(kTokenVariable.size())),
               QString::fromStdString(environment_.token()));
  process.setProcessEnvironment(env);
  // Standard input stays the program's own; both outputs are read into the
  // process's buffers as they arrive, so neither pipe can fill up and block pi.
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.start();
  if (!process.waitForStarted())
    throw std::runtime_error("Couldn't start pi (" + executable->string() +
                             "): " + process.errorString().toStdString());

  // The steady clock keeps the limit right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + environment_.deadline;
  const auto cancelled = [&cancel] { return cancel.stop_requested(); };
  bool stopped = false;
  while (process.state() != QProcess::NotRunning) {
    if (cancelled() || std::chrono::steady_clock::now() > deadline) {
      stopped = true;
      break;
    }
    // Waiting this way hands control back to the event loop, which is what collects pi's output
    // and notices its exit.
    auto nap = QCoro::sleepFor(environment_.poll);
    co_await std::move(nap);
  }
  if (stopped) {
    auto stopping = stop(process);
    co_await std::move(stopping);
    process.readAllStandardOutput();
    process.readAllStandardError();
    // Cancelling wins over the time limit, even when the request arrives while an overdue process
    // is being stopped.
    if (cancelled()) throw Cancelled();
    throw Failure::timedOut();
  }
  process.waitForFinished(0);
  const std::string output(trimWhitespace(decoded(process.readAllStandardOutput())));
  const std::string errors = decoded(process.readAllStandardError());
  // A crash or a kill has no meaningful exit code, so it is reported as -1 and takes the failure
  // path below.
  const std::int32_t status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // The message carries just the end of the error output; what pi printed to standard output is
  // dropped on failure.
  if (status != 0) throw Failure::failed(status, lastCharacters(errors, 300));
  co_return output;
}

}  // namespace brevanto
