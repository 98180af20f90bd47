// `brevanto llm`: the person's language-model provider, its keys and a test call.
//   llm show                                   the settings (never a key)
//   llm use PRESET [--model ID] [--base-url URL]   (llm --help lists the presets)
//   llm key SERVICE [--remove]                 the key from standard input, echo off
//   llm test [PROMPT]                          streams an answer, or says what failed
//   llm test --json SCHEMA.json PROMPT         one JSON answer matching the schema
//   llm models [PRESET]                        the provider's models, loaded live, quick ones first
//   llm limits [--line SIZE] [--answer SIZE] [--wait SECONDS] [--time SECONDS]   how far an answer may go
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <fmt/format.h>

#include "CommandApplication.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMClients.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/llm/OnDeviceLLM.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "voice/service/VoiceService.h"

namespace brevanto::cli {

namespace {

// Runs the language-model subcommands: llm picks one by its first word and hands it the shared
// settings store, from which LLMProviderSettings is loaded and to which use and limits save it.
// Keys take another path: they come from standard input through readSecretLine, and the service's
// row in keyedServices decides whether the providers' keychain, the secret store or the voice
// command keeps them. The test and models subcommands find the key for the loaded settings and
// then wait on a coroutine, so the application built in llm has to exist first. Each subcommand
// returns the exit status.
constexpr std::string_view kDefaultPrompt = "Say hello in one short sentence.";
constexpr std::string_view kUsage =
    "Usage: brevanto llm show | use PRESET [--model ID] [--base-url URL] | key SERVICE [--remove] | test [PROMPT] | "
    "test --json SCHEMA.json PROMPT | models [PRESET] | limits [--line SIZE] [--answer SIZE] [--wait SECONDS] "
    "[--time SECONDS]";
// A schema file larger than this is not a schema.
constexpr std::uintmax_t kLargestSchema = 1024 * 1024;

// The services whose keys the command keeps: the providers that need one, and the
// voice service (whose key lives where the voice features read it).
struct KeyedService {
  // The word typed after `llm key`, compared exactly.
  std::string name;
  std::string title;
  // The entry the key is filed under. Empty marks the voice service, whose key goes through
  // voiceKey instead.
  std::string account;
  bool secretStore = false;  // kept in the program's secret store, not the providers' keychain
};

// Builds one row for each preset that has a key account, then the fixed services. A preset without
// an account gets no row, which is how key can tell that it needs none.
std::vector<KeyedService> keyedServices() {
  std::vector<KeyedService> services;
  for (const auto preset : LLMProviderPreset::allCases())
    if (auto account = preset.apiKeyAccount())
      services.push_back({std::string(preset.name()), std::string(preset.title()), *account});
  // The account stays empty on purpose: key and serviceLines both recognise this row by it.
  services.push_back({"elevenlabs", "ElevenLabs", {}});
  services.push_back({"klipy", "KLIPY", std::string(secret_keys::klipyApiKey), true});
  services.push_back({"lumasto", "lumasto", std::string(secret_keys::lumastoApiKey), true});
  services.push_back({"pexels", "Pexels", std::string(secret_keys::pexelsApiKey), true});
  services.push_back({"fal", "fal.ai", std::string(secret_keys::thumbnailFalKey), true});
  services.push_back({"runpod", "RunPod", std::string(secret_keys::runpodApiKey), true});
  return services;
}

std::string presetNames() {
  std::string names;
  for (const auto preset : LLMProviderPreset::allCases())
    names += (names.empty() ? "" : ", ") + std::string(preset.name());
  return names;
}

// What each preset needs besides its name, for `llm use --help`.
std::string presetNeeds(LLMProviderPreset preset) {
  // Presets not named here fall to the default and are said to need a key, so a new preset that
  // needs none must get a case of its own.
  switch (preset) {
    case LLMProviderPreset::onDevice:
      return {};
    case LLMProviderPreset::custom:
      return "--base-url URL, and a key with brevanto llm key custom unless the server is on this computer";
    case LLMProviderPreset::thisMac:
      return "--base-url URL on this computer, no key (also named thisMac)";
    default:
      return "a key with brevanto llm key " + std::string(preset.name());
  }
}

// One line a preset, its name first.
std::string presetLines() {
  std::string out;
  std::size_t width = 0;
  // A first pass finds the longest name, so that the second can pad them all to one width and line
  // the titles up.
  for (const auto preset : LLMProviderPreset::allCases()) width = std::max(width, preset.name().size());
  for (const auto preset : LLMProviderPreset::allCases()) {
    const std::string needs = presetNeeds(preset);
    out += fmt::format("\n  {:<{}}  {}{}", preset.name(), width, preset.title(), needs.empty() ? "" : ": " + needs);
  }
  return out;
}

// The keyed services that are no provider, one a line.
std::string serviceLines() {
  std::string out;
  // Provider rows have an account and no secretStore mark, so they are left out here; presetLines
  // lists them.
  for (const auto& service : keyedServices())
    if (service.secretStore || service.account.empty())
      out += fmt::format("\n  {:<10}  {}", service.name, service.title);
  return out;
}

// Whether the person has a key for the provider, in words; never the key.
std::string keyState(const LLMProviderSettings& settings) {
  // Two cases end in "not needed": a preset with no key account at all, and one that has an
  // account with nothing saved in it while these settings do not call for a key. An unreadable
  // keyring is kept apart from a missing key, so the person is not told to enter a key that may be
  // there already.
  const auto account = settings.preset.apiKeyAccount();
  if (!account) return "not needed";
  switch (KeychainService::lookup(*account).state) {
    case SecretStore::Lookup::State::found:
      return "saved";
    case SecretStore::Lookup::State::absent:
      return settings.needsAPIKey() ? "not set" : "not needed";
    case SecretStore::Lookup::State::unavailable:
      return "the keyring cannot be read";
  }
  return {};
}

void warnAboutPlainHttp(const LLMProviderSettings& settings) {
  // Goes to standard error, so an answer or list piped from standard output stays free of it.
  if (auto warning = settings.plainHttpWarning()) std::fprintf(stderr, "Warning: %s\n", warning->data());
}

int show(Settings& store) {
  const auto settings = LLMProviderSettings::load(store);
  std::printf("Provider: %s (%s)\n", std::string(settings.preset.title()).c_str(),
              std::string(settings.preset.rawValue()).c_str());
  // The effective values are shown rather than the stored fields, so the person sees what a
  // request would use even where nothing was chosen.
  const auto model = settings.effectiveModelId();
  std::printf("Model: %s\n", model.empty() ? "(the server's own)" : printable(model).c_str());
  if (settings.preset != LLMProviderPreset::onDevice) {
    const auto base = settings.effectiveBaseURL();
    std::printf("Server: %s\n", base.empty() ? "(none set)" : printable(base).c_str());
  }
  std::printf("Key: %s\n", keyState(settings).c_str());
  // The keyring's notice matters only to a provider that needs a key, so it is left out for the
  // others.
  if (settings.needsAPIKey())
    if (const auto& notice = KeychainService::notice()) std::printf("%s\n", notice->c_str());
  warnAboutPlainHttp(settings);
  return 0;
}

void showLimits(const LLMStreamLimits& limits) {
  std::printf("Longest line: %s\n", LLMStreamLimits::sizeText(limits.longestLine).c_str());
  std::printf("Largest answer: %s\n", LLMStreamLimits::sizeText(limits.largestAnswer).c_str());
  std::printf("Longest wait: %s\n", LLMStreamLimits::waitText(limits.longestWait).c_str());
  std::printf("Longest answer time: %s\n", LLMStreamLimits::waitText(limits.longestAnswerTime).c_str());
}

// How far a streamed answer may go: shown, or changed and then shown.
int limits(Settings& store, const std::vector<std::string>& args) {
  auto settings = LLMProviderSettings::load(store);
  auto chosen = settings.limits;
  // Starts at 1 because args[0] is the subcommand's own word.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& option = args[i];
    // An option without a value after it is refused in the same way as an unknown one, which also
    // makes the read of the next argument below stay in range.
    if ((option != "--line" && option != "--answer" && option != "--wait" && option != "--time") ||
        i + 1 >= args.size())
      return fail(fmt::format("Unknown option \"{}\". {}", option, kUsage));
    const auto& value = args[++i];
    if (option == "--wait" || option == "--time") {
      std::int64_t seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // The whole value must be digits within the range: "30s" fails the end check, and "0" the
      // lower bound.
      if (error != std::errc() || end != value.data() + value.size() || seconds < 1 ||
          seconds > LLMStreamLimits::kLongestWaitSeconds)
        return fail(fmt::format("{} takes whole seconds from 1 to {}, not \"{}\".", option,
                                LLMStreamLimits::kLongestWaitSeconds, printable(value)));
      (option == "--wait" ? chosen.longestWait : chosen.longestAnswerTime) = std::chrono::seconds(seconds);
      // Times are finished here; going on would read the same value again as a size.
      continue;
    }
    const auto size = LLMStreamLimits::parseSize(value);
    if (!size)
      return fail(fmt::format("{} takes a size such as 8MB, 512KB or 1000 (bytes) up to {}, not \"{}\".", option,
                              LLMStreamLimits::sizeText(LLMStreamLimits::kLargestSize), printable(value)));
    (option == "--line" ? chosen.longestLine : chosen.largestAnswer) = *size;
  }
  // Without options, or with values equal to the stored ones, nothing is written.
  if (chosen != settings.limits) {
    settings.limits = chosen;
    settings.save(store);
  }
  // Loaded again, so what is printed comes from the store and not from the local copy.
  showLimits(LLMProviderSettings::load(store).limits);
  return 0;
}

int use(Settings& store, const std::vector<std::string>& args) {
  if (args.size() < 2) return fail(std::string(kUsage));
  const auto preset = LLMProviderPreset::fromName(args[1]);
  if (!preset) return fail(fmt::format("There is no provider \"{}\". Choose one of: {}.", args[1], presetNames()));
  std::optional<std::string> model, base;
  for (std::size_t i = 2; i < args.size(); ++i) {
    // The option's name selects which optional receives the value. A repeated option replaces the
    // earlier value, so the last one counts.
    if ((args[i] == "--model" || args[i] == "--base-url") && i + 1 < args.size()) {
      (args[i] == "--model" ? model : base) = args[i + 1];
      ++i;
      continue;
    }
    return fail(fmt::format("Unknown option \"{}\". {}", args[i], kUsage));
  }
  // A cloud provider is asked at its own address whatever is given: taking the
  // address would tell of a choice that does nothing.
  if (base && *preset != LLMProviderPreset::custom && *preset != LLMProviderPreset::thisMac &&
      *preset != LLMProviderPreset::onDevice)
    return fail(fmt::format(
        "{} is always asked at its own address, so --base-url would not be used; nothing was saved. A server of "
        "your own is brevanto llm use custom --base-url URL (or local, on this computer).",
        preset->title()));
  // The new choice is laid over the stored settings, so whatever the options do not mention is
  // kept, apart from the model when the provider changes.
  auto settings = LLMProviderSettings::load(store);
  if (settings.preset != *preset) settings.modelId.clear();  // the old model belongs to the old provider
  settings.preset = *preset;
  // Must come after the clearing above, or a model given together with a new provider would be
  // lost.
  if (model) settings.modelId = *model;
  if (base) settings.baseURL = *base;
  // Tested on the merged settings rather than on the option, so an address stored earlier can
  // serve. The save comes after both address checks, so a refusal leaves the stored choice as it
  // was.
  if (*preset == LLMProviderPreset::custom && settings.effectiveBaseURL().empty())
    return fail("A custom provider needs its server's address: add --base-url URL.");
  if (*preset == LLMProviderPreset::thisMac && settings.effectiveBaseURL().empty())
    return fail(
        "A server on this computer needs its address on this computer, such as --base-url http://127.0.0.1:11434/v1.");
  settings.save(store);
  return show(store);
}

// A key of the program's secret store (KLIPY's, fal's): read from standard input, never
// printed or logged.
int storedKey(const KeyedService& service, bool remove) {
  SecretStore& secrets = SecretStore::shared();
  // A notice refuses saving and removing alike, before any key is asked for.
  if (const auto& notice = secrets.notice())
    return fail(fmt::format("{}, and this command ends at once: start the desktop's keyring and try again.", *notice));
  if (remove) {
    // Setting no value under the account is how the secret store removes a key.
    if (!secrets.set(std::nullopt, service.account))
      return fail(fmt::format("The key for {} was not removed: the keyring refused.", service.title));
    std::printf("Removed the key for %s.\n", service.title.c_str());
    return 0;
  }
  const auto line = readSecretLine();
  // End of input and an empty line are both refused, so pressing Enter by mistake cannot replace a
  // saved key with an empty one.
  if (!line || line->empty())
    return fail("No key was given: type or pipe it on standard input (never as an argument).");
  // KLIPY's key is a part of every address it is asked at: one that would end that
  // part would never be used.
  if (service.account == secret_keys::klipyApiKey && line->find_first_of("/?#%") != std::string::npos)
    return fail("That is no KLIPY key: it holds \"/\", \"?\", \"#\" or \"%\". Nothing was saved.");
  if (!secrets.set(*line, service.account))
    return fail(
        fmt::format("The key for {} was not saved: the keyring refused; the key saved before stays.", service.title));
  std::printf("Saved the key for %s.\n", service.title.c_str());
  return 0;
}

int key(Settings& store, const std::vector<std::string>& args) {
  // The only third word accepted is --remove. A key typed as an argument therefore ends in the
  // usage line and is not saved.
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--remove"))
    return fail(std::string(kUsage));
  const auto services = keyedServices();
  const auto service = std::find_if(services.begin(), services.end(), [&](const auto& s) { return s.name == args[1]; });
  if (service == services.end()) {
    // Rows exist only for presets with a key account, so a preset's name that has no row belongs
    // to a provider without a key. Any other word gets the list of services.
    if (auto preset = LLMProviderPreset::fromName(args[1]))
      return fail(fmt::format("{} needs no key.", preset->title()));
    std::string names;
    for (const auto& s : services) names += (names.empty() ? "" : ", ") + s.name;
    return fail(fmt::format("There is no service \"{}\" with a key. Choose one of: {}.", args[1], names));
  }
  // This has to come before the keychain steps, since this row has no account to file a key under.
  if (service->account.empty()) return voiceKey(VoiceServiceID::elevenLabs, args.size() == 3);
  if (service->secretStore) return storedKey(*service, args.size() == 3);
  // Reached only by the providers' rows; the secret store makes its own check of this kind in
  // storedKey.
  if (const auto& notice = KeychainService::notice())
    return fail(fmt::format("{}, and this command ends at once: start the desktop's keyring and try again.", *notice));
  if (args.size() == 3) {
    const auto status = KeychainService::remove(service->account);
    if (status != KeychainService::kSuccess)
      return fail(
          fmt::format("The key for {} was not removed: {}.", service->title, KeychainService::errorMessage(status)));
    std::printf("Removed the key for %s.\n", service->title.c_str());
    return 0;
  }
  const auto line = readSecretLine();
  if (!line || line->empty())
    return fail("No key was given: type or pipe it on standard input (never as an argument).");
  const auto status = KeychainService::save(*line, service->account);
  if (status != KeychainService::kSuccess)
    return fail(fmt::format("The key for {} was not saved: {}; the key saved before stays.", service->title,
                            KeychainService::errorMessage(status)));
  std::printf("Saved the key for %s.\n", service->title.c_str());
  const auto settings = LLMProviderSettings::load(store);
  // The warning concerns the server in the current settings, so it is given only when the saved
  // key belongs to the chosen provider.
  if (settings.preset.name() == service->name) warnAboutPlainHttp(settings);
  return 0;
}

// Text from the model made safe for the terminal, its line breaks kept.
std::string forTerminal(std::string_view text) {
  std::string out;
  // Each line is cleaned on its own and the breaks are put back between them: "a\nb\n" is handled
  // as "a", "b" and an empty rest, and comes out with both breaks in place.
  for (std::size_t start = 0;;) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The line's own length is passed as the limit, in place of the default one, so that a long
    // line of the answer is not cut short.
    out += printable(line, line.size());
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

// The stream is taken by value, so the coroutine's frame owns it across every suspension.
QCoro::Task<int> streamAnswer(LLMStream<std::string> stream) {
  bool any = false;
  try {
    while (auto fragment = co_await stream.next()) {
      std::fputs(forTerminal(*fragment).c_str(), stdout);
      // Standard output is buffered, so without the flush the fragments would not show as they
      // arrive.
      std::fflush(stdout);
      any = true;
    }
  } catch (const std::exception& e) {
    // Ends a partly printed answer, so that the error starts on a line of its own.
    if (any) std::fputc('\n', stdout);
    co_return fail(e.what());
  }
  // A stream that ends without giving a single fragment counts as a failure, not as an empty
  // success.
  if (!any) co_return fail(std::string(kEmptyAnswer));
  std::fputc('\n', stdout);
  co_return 0;
}

// The client of the chosen provider, with its key; the sentence of what is missing otherwise.
std::shared_ptr<LLMToolClient> clientFor(const LLMProviderSettings& settings, std::string& failure) {
  // On failure the caller gets null and the reason in the failure parameter, which is left
  // untouched on success. The plain HTTP warning waits until there is a client that could send
  // something.
  auto stored = storedLLMClient(settings, std::string(kLLMAppTitle));
  if (!stored.client) {
    failure = stored.failure;
    return nullptr;
  }
  warnAboutPlainHttp(settings);
  return stored.client;
}

// The client is only borrowed, so the caller must keep it alive until the task has finished; test
// does so by waiting while it holds the shared pointer. The other arguments are owned by the
// coroutine.
QCoro::Task<int> printObject(const LLMToolClient& client, std::vector<LLMMessage> messages, std::string model,
                             Json options) {
  std::string answer;
  try {
    answer = co_await client.turn(std::move(messages), std::move(model), std::move(options));
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
  // Folds two failures into one empty result: text that does not parse, and JSON of another kind,
  // such as [1, 2]. Both are then told with the answer itself, made printable.
  const auto object = [&]() -> std::optional<Json> {
    try {
      Json value = parseJson(answer);
      if (value.is_object()) return value;
    } catch (const JsonError&) {
    }
    return std::nullopt;
  }();
  if (!object) co_return fail("The model's answer is not a JSON object: " + printable(answer));
  std::printf("%s\n", dumpForTerminal(*object, true).c_str());
  co_return 0;
}

int test(Settings& store, const std::vector<std::string>& args) {
  std::optional<std::string> schemaFile;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json" && i + 1 < args.size() && !schemaFile) {
      schemaFile = args[++i];
      continue;
    }
    // Whatever is not the first --json with its file counts as prompt text.
    rest.push_back(args[i]);
  }
  // At most one prompt is taken, so one with spaces has to be quoted: `test Say hello` gives two
  // pieces and is refused. With a schema there is no default prompt, so leaving it out is refused
  // too.
  if (rest.size() > 1 || (schemaFile && rest.empty())) return fail(std::string(kUsage));
  Json options;
  if (schemaFile) {
    Json schema;
    try {
      // The size bound keeps a wrongly named large file from being read in as a schema.
      schema = parseJsonFile(*schemaFile, ReadBounds{kLargestSchema});
    } catch (const std::exception& e) {
      return fail(fmt::format("The schema cannot be read: {}", e.what()));
    }
    if (!schema.is_object()) return fail("The schema file must hold one JSON object.");
    // The person's schema is wrapped in the response format that asks for structured output, with
    // strict matching requested.
    options =
        Json{{"type", "json_schema"}, {"json_schema", Json{{"name", "answer"}, {"strict", true}, {"schema", schema}}}};
  }
  const auto settings = LLMProviderSettings::load(store);
  const std::string prompt = rest.empty() ? std::string(kDefaultPrompt) : rest[0];
  std::string failure;
  // Made only after the arguments and the schema have been accepted, so mistakes in them are told
  // without looking up a key.
  const auto client = clientFor(settings, failure);
  if (!client) return fail(failure);
  const std::vector<LLMMessage> messages{{LLMRole::user, prompt, {}, {}, std::nullopt}};
  // A schema needs the whole answer before it can be parsed, so this way waits for it all, while
  // the plain test below prints fragments as they come.
  if (schemaFile) return awaited(printObject(*client, messages, settings.effectiveModelId(), options));
  return awaited(streamAnswer(client->stream(messages, settings.effectiveModelId())));
}

// The strings are taken by value because the coroutine is suspended during the fetch and must not
// depend on the caller's temporaries.
QCoro::Task<int> printModels(LLMProviderPreset preset, std::string base, std::string key) {
  std::vector<LLMModelOption> fetched;
  try {
    fetched = co_await LLMModelCatalog::fetch(preset, std::move(base), std::move(key), HttpLineTransport::standard());
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
  // Must come before quickFirst, which is handed the preset but not the fetched list. A failed
  // fetch returns earlier, so it stores nothing.
  LLMModelCatalog::store({{std::string(preset.rawValue()), fetched}});
  const auto shown = LLMModelCatalog::quickFirst(preset, {});
  std::size_t width = 0;
  // Measured on the printable form, the same text that is printed, so the labels line up even
  // where cleaning changes an id's length.
  for (const auto& option : shown) width = std::max(width, printable(option.id).size());
  for (const auto& option : shown)
    std::printf("%-*s  %s\n", int(width), printable(option.id).c_str(), printable(option.label).c_str());
  co_return 0;
}

int models(Settings& store, const std::vector<std::string>& args) {
  if (args.size() > 2) return fail(std::string(kUsage));
  auto settings = LLMProviderSettings::load(store);
  if (args.size() == 2) {
    const auto preset = LLMProviderPreset::fromName(args[1]);
    if (!preset) return fail(fmt::format("There is no provider \"{}\". Choose one of: {}.", args[1], presetNames()));
    // Changes only this local copy, which is never saved: listing another provider's models does
    // not switch to it.
    settings.preset = *preset;
  }
  if (!LLMModelCatalog::hasModelCatalog(settings.preset)) return fail(OnDeviceLLM::unavailableMessage().value_or(""));
  // A failed lookup stops here with its reason, while a provider that simply has no key goes on,
  // and an empty string is passed for it below.
  const auto found = storedLLMKey(settings);
  if (found.failure) return fail(*found.failure);
  if (settings.effectiveBaseURL().empty())
    return fail(fmt::format("{} has no server address yet: choose it with brevanto llm use {} --base-url URL.",
                            settings.preset.title(), settings.preset.name()));
  warnAboutPlainHttp(settings);
  return awaited(printModels(settings.preset, settings.effectiveBaseURL(), found.key.value_or("")));
}

}  // namespace

const char* llmSummary() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid. The limits in the text come from the constants themselves and so follow them when they
  // change.
  static const std::string text =
      "Shows or chooses the language-model provider, keeps its key in the keyring, streams a test answer (or one JSON "
      "object matching a schema), lists the provider's models, or shows and sets how far a streamed answer may go "
      "before it is stopped (limits: its longest line and its largest answer, SIZE in bytes or with KB or MB, " +
      LLMStreamLimits::sizeText(LLMStreamLimits::kDefaultLongestLine) + " and " +
      LLMStreamLimits::sizeText(LLMStreamLimits::kDefaultLargestAnswer) +
      " unless set, the longest wait for its next event, " +
      LLMStreamLimits::waitText(LLMStreamLimits::kDefaultLongestWait) +
      " unless set, and the longest time the whole answer may take, " +
      LLMStreamLimits::waitText(LLMStreamLimits::kDefaultLongestAnswerTime) +
      " unless set).\n\nPresets (PRESET):" + presetLines() +
      "\n\nOther services whose key `key SERVICE` keeps:" + serviceLines();
  return text.c_str();
}

// A line from standard input without echoing it on a terminal.
std::optional<std::string> readSecretLine() {
  termios saved{};
  // True only for a real terminal whose settings could be read. Piped input skips the prompt and
  // the echo changes, so scripts can supply a key.
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::fprintf(stderr, "Key: ");
    // Changed in a copy, since the untouched settings are needed to turn the echo on again.
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  // Runs before the result is looked at, so the echo comes back after a failed read too. The line
  // break stands in for the person's Enter, which was not echoed.
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  // No line at all gives nothing, while a bare Enter gives an empty string; callers here refuse
  // both. A last line without a line break still counts as read.
  if (!read) return std::nullopt;
  // Input with Windows line endings leaves a carriage return behind: "abc\r\n" arrives as "abc\r"
  // and must be stored as "abc".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int llm(const std::vector<std::string>& args) {
  if (args.empty()) return fail(std::string(kUsage));
  // Lives until the subcommand has returned, which covers the waits inside test and models.
  const CommandApplication application;
  const auto store = Settings::standard();
  const auto& word = args[0];
  // The only word whose argument count is checked here, as show is not given the arguments; `llm
  // show x` falls through to the usage line.
  if (word == "show" && args.size() == 1) return show(*store);
  if (word == "use") return use(*store, args);
  if (word == "key") return key(*store, args);
  if (word == "test") return test(*store, args);
  if (word == "models") return models(*store, args);
  if (word == "limits") return limits(*store, args);
  return fail(std::string(kUsage));
}

}  // namespace brevanto::cli
