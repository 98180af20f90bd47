// `brevanto voice key elevenlabs|sarvam [--remove]`: the person's key of a cloud
// voice service, read from standard input (echo off on a terminal) into the
// keyring, or removed; never taken as an argument or printed.
#include <cstdio>

#include <fmt/format.h>
#include <QCoreApplication>

#include "CommandApplication.h"
#include "CommandLine.h"
#include "Commands.h"
#include "config/SecretStore.h"
#include "voice/service/VoiceService.h"

namespace brevanto::cli {

namespace {

constexpr std::string_view kUsage = "Usage: brevanto voice key elevenlabs|sarvam [--remove]";

}  // namespace

int voice(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || args[0] != "key" || (args.size() == 3 && args[2] != "--remove"))
    return fail(std::string(kUsage));
  std::optional<VoiceServiceID> service;
  if (args[1] == "elevenlabs") service = VoiceServiceID::elevenLabs;
  if (args[1] == "sarvam") service = VoiceServiceID::sarvam;
  if (!service) return fail(fmt::format("There is no voice service \"{}\". Choose elevenlabs or sarvam.", args[1]));
  const CommandApplication application;
  return voiceKey(*service, args.size() == 3);
}

int voiceKey(VoiceServiceID service, bool remove) {
  SecretStore& secrets = SecretStore::shared();
  if (const auto& notice = secrets.notice())
    return fail(fmt::format("{}, and this command ends at once: start the desktop's keyring and try again.", *notice));
  const std::string title(displayName(service));
  if (remove) {
    if (!secrets.set(std::nullopt, keyName(service))) return fail("The key for " + title + " was not removed.");
    std::printf("Removed the key for %s.\n", title.c_str());
    return 0;
  }
  const auto line = readSecretLine();
  if (!line || line->empty())
    return fail("No key was given: type or pipe it on standard input (never as an argument).");
  if (!secrets.set(*line, keyName(service))) return fail("The keyring did not keep the key for " + title + ".");
  std::printf("Saved the key for %s.\n", title.c_str());
  return 0;
}

}  // namespace brevanto::cli
