// remote_access and relay_media: "Reach from anywhere" for the assistant and local
// agents. remote_access sets up, connects, disconnects and removes the relay on the
// person's own Cloudflare account and reports its state; relay_media puts a file of
// this computer in the relay's media bucket and hands out links that expire.
#include "tools/RelayTools.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "assistant/AgentTool.h"
#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "tools/ProjectContext.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Bounds for `linkHours`: 0.1 is six minutes and 168 is seven days. 24 applies when a call gives
// no usable number.
constexpr double kDefaultHours = 24, kShortestHours = 0.1, kLongestHours = 168;
constexpr std::string_view kNotSetUp = "The relay isn't set up yet: call with action setup and a cloudflare_token.";

// Two cases end in the same error: no function was given (calling an empty one would throw
// std::bad_function_call instead), or it returned null. The client is asked for on each call and
// not kept, so a tool works with whichever one the program has at that moment.
RelayClient& clientOf(const RelayTools& relay) {
  RelayClient* client = relay.client ? relay.client() : nullptr;
  if (!client) throw ToolError("Reach from anywhere isn't available here.");
  return *client;
}

// Also the closing answer of each `remoteAccess` action. An address or callback the client doesn't
// have is left out rather than sent as null, so a reader must test for the key.
Json status(const RelayTools& relay) {
  RelayClient& client = clientOf(relay);
  const bool setUp = client.isConfigured();
  Json answer{{"set_up", setUp},
              {"connected", client.state().kind == RelayClient::State::Kind::connected},
              {"status", client.statusText()}};
  // Before setup the answer has just the three fields above. Returning here also means `settings`
  // and `secrets` are dereferenced only for a relay that is set up.
  if (!setUp) return answer;
  if (const auto address = client.remoteMCPAddress()) answer["mcp_address"] = *address;
  // Both are needed: an endpoint for the bucket and the media setting switched on, which counts as
  // off while it has never been saved.
  answer["media_links"] = RelayMedia(*relay.settings, *relay.secrets).endpoint().has_value() &&
                          relay.settings->boolean(RelayClient::kMediaKey, false);
  if (const auto callback = client.oauthCallbackURL())
    answer["oauth_callback"] = callback->toString(QUrl::FullyEncoded).toStdString();
  return answer;
}

// The parameters are taken by value because a coroutine keeps its own copies of those across a
// suspension; a reference to the caller's arguments could dangle after the first co_await.
QCoro::Task<ToolValue> remoteAccess(RelayTools relay, Json arguments, ToolCallContext call) {
  const std::string action = stringArgument(arguments, "action").value_or("status");
  RelayClient& client = clientOf(relay);
  if (action == "setup") {
    // A missing token is passed on as an empty optional, not refused here, since it is only asked
    // for the first time. The progress callback does nothing: the caller gets one answer, at the
    // end.
    co_await client.setUp(
        stringArgument(arguments, "cloudflare_token"), [](const std::string&) {}, call.stop);
  } else if (action == "connect") {
    // Checked before the switch is touched, so a refused connect leaves the setting as it was.
    if (!client.isConfigured()) throw ToolError(std::string(kNotSetUp));
    client.setEnabled(true);
  } else if (action == "disconnect") {
    client.setEnabled(false);
  } else if (action == "remove") {
    co_await client.remove(call.stop);
  }
  // Read after the action has finished, so the answer gives the client's state at this moment, not
  // the one before the call.
  co_return status(relay);
}

// Fully encoded, because a signed link's query must reach the server with its percent escapes
// intact; a decoded one could be read as a different query.
std::string linkText(const QUrl& link) { return link.toString(QUrl::FullyEncoded).toStdString(); }

// How long a link works: `hours` when it is a number, held to the shortest and longest.
double linkHours(const Json& arguments) {
  // `contains` comes first because `[]` on a const object needs the key to exist. A string such as
  // "48" is not a number and gives 24.
  const double asked =
      arguments.contains("hours") && arguments["hours"].is_number() ? arguments["hours"].get<double>() : kDefaultHours;
  // The finite test comes before the clamp, so infinity becomes 24 and not 168. Otherwise the
  // nearest bound wins: 0 or -5 gives 0.1, 500 gives 168.
  return std::min(std::max(std::isfinite(asked) ? asked : kDefaultHours, kShortestHours), kLongestHours);
}

// "your relay at <its address>", as the person reads it on a card.
std::string relayPlace(const RelayTools& relay) {
  const std::string address = relay.settings ? relay.settings->text(RelayClient::kURLKey, "") : "";
  if (address.empty()) return "your relay (not set up yet)";
  return "your relay at " + printable(address);
}

// %g drops trailing zeros, so 24.0 reads "24 hours", 0.5 reads "0.5 hours" and 1.0 reads "1 hour".
std::string hoursText(double hours) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", hours);
  return std::string(text) + (hours == 1 ? " hour" : " hours");
}

// What an outside agent's call would change, for the person's card.
std::optional<std::string> remoteAccessCard(const RelayTools& relay, const Json& arguments) {
  // The default and the action words must stay in step with `remoteAccess`, or the card would
  // describe something other than what runs.
  const std::string action = stringArgument(arguments, "action").value_or("status");
  if (action == "setup")
    return "Deploys Brevanto's relay to your Cloudflare account and turns on reach from the internet: cloud agents "
           "given its address can use Brevanto from anywhere.";
  if (action == "connect")
    return "Turns on reach from the internet through " + relayPlace(relay) +
           ": cloud agents given its address can use Brevanto from anywhere.";
  if (action == "disconnect")
    return "Turns off reach from the internet through " + relayPlace(relay) + " until you turn it on again.";
  if (action == "remove") return "Deletes " + relayPlace(relay) + " from your Cloudflare account, with its key.";
  return std::nullopt;  // the status, which changes nothing
}

// None for a call that names no key or file: it fails before anything is sent.
std::optional<std::string> relayMediaCard(const RelayTools& relay, const Json& arguments) {
  // Same default and same branches as `relayMedia`: an unknown word with a `path` gets the upload
  // card, because it will upload.
  const std::string action = stringArgument(arguments, "action").value_or("upload");
  if (action == "delete" || action == "link") {
    const auto key = stringArgument(arguments, "key");
    if (!key) return std::nullopt;
    if (action == "delete") return "Deletes " + printable(*key) + " from the media on " + relayPlace(relay) + ".";
    // The hours come from `linkHours`, as they do when the link is signed, so a call asking for
    // 500 shows the person 168, the time it will get.
    return "Makes a link to " + printable(*key) + " on " + relayPlace(relay) + " that anyone who has it can open for " +
           hoursText(linkHours(arguments)) + ".";
  }
  const auto path = stringArgument(arguments, "path");
  if (!path) return std::nullopt;
  return "Puts " + printable(*path) + " from this computer on " + relayPlace(relay) +
         ", where anyone with its link can fetch it for " + hoursText(linkHours(arguments)) + ".";
}

// Needs `settings` and `secrets` to be non-null, but not the relay client.
QCoro::Task<ToolValue> relayMedia(RelayTools relay, Json arguments, ToolCallContext call) {
  const double hours = linkHours(arguments);
  const std::string action = stringArgument(arguments, "action").value_or("upload");
  RelayMedia media(*relay.settings, *relay.secrets);
  // Taken once, before any upload, and used to sign the link, so time spent uploading comes out of
  // its hours: a ten-minute upload with `hours` 0.5 leaves about twenty minutes.
  const auto now = std::chrono::system_clock::now();
  if (action == "delete" || action == "link") {
    const auto key = stringArgument(arguments, "key");
    if (!key) throw ToolError("Pass `key`.");
    if (action == "delete") {
      co_await media.remove(*key, call.stop);
      co_return Json{{"deleted", *key}};
    }
    // Nothing is sent to the bucket again; the key alone is signed anew. Hours become seconds, so
    // 24 is 86400.
    co_return Json{{"key", *key}, {"url", linkText(media.signedLink(*key, now, hours * 3600))}};
  }
  const auto given = stringArgument(arguments, "path");
  if (!given) throw ToolError("Pass `path`.");
  const fs::path file = expandedPath(*given);
  std::error_code ec;
  // The error_code form doesn't throw, so a missing file and a folder that can't be searched both
  // end in the tool's own sentence. Symbolic links are followed: the target's type is what counts.
  const fs::file_status kind = fs::status(file, ec);
  if (ec || !fs::exists(kind)) throw ToolError("No file at " + printable(*given) + ".");
  // A pipe or a device would be read for ever.
  if (!fs::is_regular_file(kind)) throw ToolError(printable(*given) + " is not a file.");
  // The key exists only once the upload has finished. It goes back with the link so that later
  // `link` and `delete` calls can name the file.
  const std::string key = co_await media.upload(file, RelayMedia::contentType(file), call.stop);
  co_return Json{
      {"key", key}, {"url", linkText(media.signedLink(key, now, hours * 3600))}, {"expires_in_hours", hours}};
}

}  // namespace

// Each closure holds its own copy of `relay`, but the pointers inside are not owned: the settings
// and secrets must outlive the returned tools.
std::vector<AgentTool> relayTools(RelayTools relay) {
  AgentTool access;
  access.name = "remote_access";
  access.idempotent = true;
  access.title = "Reach from anywhere";
  access.description =
      "Let cloud bots (Grok, ChatGPT, Claude) reach Brevanto through a relay on the person's own Cloudflare account "
      "(free plan). `action`: status, setup (deploys or updates the relay; pass `cloudflare_token`, an API "
      "token made with the Edit Cloudflare Workers template, the first time), connect, disconnect, remove (deletes "
      "the relay from Cloudflare). Returns the state and, once set up, the MCP address to give a bot (it contains "
      "the remote token, so treat it as a secret).";
  // The actions are advice: any other word answers the status.
  access.declare({param::string("action", "What to do")
                      .suggesting({"status", "setup", "connect", "disconnect", "remove"})
                      .defaultsTo("status"),
                  param::string("cloudflare_token", "Cloudflare API token, for setup the first time")});
  // The card is worded when it is asked for, so it names the relay address saved then, not the one
  // from when the tools were made.
  access.consent =
      ToolConsent::when({ToolConsent::Reach::network, ToolConsent::Reach::settings, ToolConsent::Reach::keys},
                        [relay](const Json& arguments) { return remoteAccessCard(relay, arguments); });
  access.run = [relay](Json arguments, ToolCallContext call) {
    return remoteAccess(relay, std::move(arguments), std::move(call));
  };

  AgentTool media;
  media.name = "relay_media";
  media.openWorld = true;
  media.title = "Media links";
  media.description =
      "Puts a file from this computer on the person's own Cloudflare R2 (through their relay) and returns a link "
      "that works until it expires; for platforms that fetch a public URL (Threads), podcast feeds, or sharing a big "
      "export. `action`: upload (default; `path`, optional `hours`), link (a fresh link for "
      "`key`), delete (`key`). Needs Reach from anywhere set up with R2.";
  // Any other action is an upload.
  media.declare({param::string("action", "What to do").suggesting({"upload", "link", "delete"}),
                 param::string("path", "Absolute path of the file to upload"),
                 param::string("key", "The media key an upload returned"),
                 param::number("hours", "How long the link works, in hours, at most 168").defaultsTo(kDefaultHours)});
  media.consent = ToolConsent::when({ToolConsent::Reach::publishes, ToolConsent::Reach::files},
                                    [relay](const Json& arguments) { return relayMediaCard(relay, arguments); });
  // `relay` is copied into each call and stays in the closure for the next one; the arguments and
  // the call context are moved, as they belong to this call alone.
  media.run = [relay](Json arguments, ToolCallContext call) {
    return relayMedia(relay, std::move(arguments), std::move(call));
  };
  return {std::move(access), std::move(media)};
}

}  // namespace brevanto
