/*
 * Holds a fixed table of agent applications and builds, for one of them, the text a person pastes
 * to connect it to this computer's agent server. The small look-ups read the table row at the
 * enumerator's own number, so table and enum must keep the same order. For the set-up text, a
 * local client gets either the MCP address, which already carries the passcode in its path, or the
 * base address with the passcode as a Bearer header; the cloud case gets a public address instead.
 * Nothing is kept between calls, so a caller whose address or passcode changes has to ask for the
 * text again.
 */
#include "settings/AgentClients.h"

namespace brevanto {

namespace {

// The views point at string literals, which live as long as the program, so the look-ups below can
// hand them out without copying.
struct ClientFacts {
  AgentClient client;
  std::string_view value;
  std::string_view title;
  std::string_view note;
};

// Row n must describe the enumerator whose value is n, because facts() indexes by it: codex is 1
// and sits in the second row. A client added in the middle of the enum needs its row at the same
// place here, and the size 17 raised in both arrays; a row left out at the end would be filled
// with empty text rather than refused.
constexpr std::array<ClientFacts, 17> kFacts{{
    {AgentClient::claudeCode, "claudeCode", "Claude Code",
     "Run this once in a terminal. Then ask Claude Code things like \u201crecord my screen while I demo, then cut the "
     "ums and export it\u201d."},
    {AgentClient::codex, "codex", "Codex", "Add this to Codex's config file, then restart Codex."},
    {AgentClient::hermes, "hermes", "Hermes Agent (Nous)",
     "Add it to Hermes's config, run /reload-mcp, then ask it things like \u201crecord a 30 s demo and post it to "
     "YouTube\u201d, from the terminal or from Telegram, Discord or Slack through its gateway. Its tools show up as "
     "mcp_brevanto_\u2026."},
    {AgentClient::tessaranApp, "tessaranApp", "Tessaran (tessaran.app)",
     "In Tessaran, add an MCP server and tap Paste: the fields fill in and the passcode goes to its keychain. Turn "
     "Brevanto on for the workers that should use it: workers on this computer as is; a worker on a VPS needs Reach "
     "from anywhere."},
    {AgentClient::pi, "pi", "Pi",
     "With the pi-mcp-adapter extension (pi install npm:pi-mcp-adapter), Pi reads this file and reaches Brevanto's "
     "tools through one searchable mcp tool, so the long tool list doesn't fill its context. Restart Pi after adding "
     "it."},
    {AgentClient::grok, "grok", "Grok (on this computer)",
     "In Grok's Computer and apps settings, let it run commands on this computer (Ask every time is fine), then paste "
     "this into the chat. It talks to Brevanto here, so no tunnel is needed."},
    {AgentClient::cursor, "cursor", "Cursor", "Add this to Cursor's MCP settings."},
    {AgentClient::vscode, "vscode", "VS Code (Copilot)",
     "Add it to your workspace's .vscode/mcp.json or your user MCP settings, then start the server from the MCP "
     "list."},
    {AgentClient::gemini, "gemini", "Gemini CLI",
     "Add it to Gemini CLI's settings file, then restart Gemini CLI; /mcp lists Brevanto's tools."},
    {AgentClient::opencode, "opencode", "opencode", "Add it to opencode.json in your project or ~/.config/opencode/."},
    {AgentClient::zed, "zed", "Zed", "Add it under context_servers in Zed's settings."},
    {AgentClient::windsurf, "windsurf", "Windsurf", "Add it to Windsurf's MCP config, then refresh the MCP list."},
    {AgentClient::cline, "cline", "Cline",
     "Set type to streamableHttp: without it Cline uses the older SSE transport."},
    {AgentClient::claudeDesktop, "claudeDesktop", "Claude Desktop",
     "Claude Desktop reaches local HTTP servers through the mcp-remote bridge (needs Node)."},
    {AgentClient::openAIAgents, "openAIAgents", "OpenAI Agents SDK",
     "Python, with the openai-agents package. Works with any model the SDK supports."},
    {AgentClient::cloud, "cloud", "ChatGPT, Claude API, Grok API (cloud)",
     "Cloud models can't see this computer directly: turn on remote access and put a tunnel in front of it."},
    {AgentClient::http, "http", "Muse and any bot (function calling)",
     "For bots that only do function calling (Muse, custom GPTs, scripts): list the tools, then POST to "
     "/tools/<name>."},
}};

// Plain indexing with no range check: the argument has to be one of the declared enumerators. A
// number read from outside goes through agentClientFrom's value look-up instead of a cast.
const ClientFacts& facts(AgentClient client) { return kFacts[static_cast<std::size_t>(client)]; }

// Appends the parts in order into one string. The parts are views, so a temporary string passed in
// has to last only until the call's full expression ends, which it does when it is written inside
// the braces.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

}  // namespace

std::string_view agentClientValue(AgentClient client) { return facts(client).value; }

// The match is exact, case included: "codex" gives AgentClient::codex, while "Codex", which is its
// title, and an empty string give none.
std::optional<AgentClient> agentClientFrom(std::string_view value) {
  for (const ClientFacts& f : kFacts)
    if (f.value == value) return f.client;
  return std::nullopt;
}

std::string_view agentClientTitle(AgentClient client) { return facts(client).title; }

std::string_view agentClientNote(AgentClient client) { return facts(client).note; }

// Each case returns a finished text, and there is no default label, so a compiler that warns about
// unhandled enumerators points here when a client is added. The addresses and passcode are
// inserted just as the inputs hold them; the caller has to keep localMCPAddress and localToken in
// step, since different clients use one or the other.
std::string agentSetupText(AgentClient client, const AgentSetupInputs& in) {
  const std::string_view mcp = in.localMCPAddress;
  const std::string_view base = in.localBaseAddress;
  const std::string_view token = in.localToken;
  switch (client) {
    case AgentClient::claudeCode:
      return concat({"claude mcp add --transport http --scope user brevanto ", mcp});
    case AgentClient::codex:
      return concat({"# ~/.codex/config.toml\n[mcp_servers.brevanto]\nurl = \"", mcp, "\""});
    case AgentClient::hermes: {
      std::string text =
          concat({"# ~/.hermes/config.yaml, then /reload-mcp (a running `hermes gateway` picks it up "
                  "by itself)\nmcp_servers:\n  brevanto:\n    url: \"",
                  mcp, "\"\n    timeout: 900        # exports and renders can take minutes\n"});
      // The second address is added as YAML comment lines. The pasted block therefore stays one
      // valid configuration using the local address, and the person swaps the url by hand on
      // another machine.
      if (in.relayAddress)
        text +=
            concat({"\n# Hermes on another machine (a VPS, its Telegram/Discord gateway): use this url "
                    "instead\n#   url: \"",
                    *in.relayAddress, "\""});
      return text;
    }
    case AgentClient::tessaranApp: {
      std::string text = concat({"{ \"mcpServers\": { \"brevanto\": { \"type\": \"http\", \"url\": \"", base,
                                 "/mcp\",\n  \"headers\": { \"Authorization\": \"Bearer ", token, "\" } } } }"});
      // A complete second object, not an addition to the first: only one of the two is to be
      // pasted. It has no header, as the relay address is used whole.
      if (in.relayAddress)
        text +=
            concat({"\n\nFor a worker on a VPS, paste this instead (the relay on your Cloudflare account):\n{ "
                    "\"mcpServers\": { \"brevanto\": { \"type\": \"http\", \"url\": \"",
                    *in.relayAddress, "\" } } }"});
      return text;
    }
    case AgentClient::pi:
      return concat(
          {"// ~/.config/mcp/mcp.json (all projects) or .mcp.json in a project\n{ \"mcpServers\": { "
           "\"brevanto\": { \"url\": \"",
           mcp, "\" } } }"});
    // Instructions for a chat, not a configuration: the agent runs these commands itself, so both
    // carry the Bearer header and call the plain HTTP tool routes under the base address, not the
    // MCP one.
    case AgentClient::grok:
      return concat(
          {"Brevanto is running on this computer. Use its tools by running commands here:\n  List them:  "
           "curl -s -H \"Authorization: Bearer ",
           token, "\" ", base, "/tools/openai\n  Call one:   curl -s -H \"Authorization: Bearer ", token, "\" -X POST ",
           base,
           "/tools/<name> -d '<arguments as JSON>'\nFor product walkthroughs, first call read_skill with "
           "{\"name\": \"walkthrough-shots\"}."});
    case AgentClient::cursor:
      return concat({"// ~/.cursor/mcp.json\n{ \"mcpServers\": { \"brevanto\": { \"url\": \"", mcp, "\" } } }"});
    case AgentClient::vscode:
      return concat(
          {"// .vscode/mcp.json (or the command MCP: Add Server\u2026 \u203a HTTP)\n{ \"servers\": { "
           "\"brevanto\": { \"type\": \"http\", \"url\": \"",
           mcp, "\" } } }"});
    case AgentClient::gemini:
      return concat(
          {"// ~/.gemini/settings.json\n{ \"mcpServers\": { \"brevanto\": { \"httpUrl\": \"", mcp, "\" } } }"});
    case AgentClient::opencode:
      return concat({"// opencode.json\n{ \"mcp\": { \"brevanto\": { \"type\": \"remote\", \"url\": \"", mcp,
                     "\", \"enabled\": true } } }"});
    // The result is one member without outer braces, because it goes inside a settings object that
    // already exists.
    case AgentClient::zed:
      return concat(
          {"// Zed settings.json (or Settings \u203a AI \u203a MCP Servers \u203a Add Remote "
           "Server)\n\"context_servers\": { \"brevanto\": { \"url\": \"",
           mcp, "\" } }"});
    case AgentClient::windsurf:
      return concat({"// ~/.codeium/windsurf/mcp_config.json\n{ \"mcpServers\": { \"brevanto\": { \"serverUrl\": \"",
                     mcp, "\" } } }"});
    case AgentClient::cline:
      return concat(
          {"// cline_mcp_settings.json (Cline \u203a MCP Servers \u203a Configure)\n{ \"mcpServers\": { "
           "\"brevanto\": { \"type\": \"streamableHttp\", \"url\": \"",
           mcp, "\" } } }"});
    case AgentClient::claudeDesktop:
      return concat(
          {"// claude_desktop_config.json\n{ \"mcpServers\": { \"brevanto\": { \"command\": \"npx\", "
           "\"args\": [\"-y\", \"mcp-remote\", \"",
           mcp, "\"] } } }"});
    case AgentClient::openAIAgents:
      return concat(
          {"from agents import Agent, Runner\nfrom agents.mcp import MCPServerStreamableHttp\n\nasync with "
           "MCPServerStreamableHttp(params={\"url\": \"",
           mcp,
           "\"}) as brevanto:\n    agent = Agent(name=\"Editor\", mcp_servers=[brevanto])\n    await "
           "Runner.run(agent, \"Record my screen for 30 seconds, remove the ums, export it\")"});
    case AgentClient::cloud: {
      const std::string server =
          in.relayAddress ? *in.relayAddress
                          : "https://<your-tunnel>/mcp/" + in.remoteToken.value_or("<turn on remote access>");
      return concat(
          {"// xAI (Grok) or OpenAI Responses API: a remote MCP tool\n{ \"type\": \"mcp\", "
           "\"server_label\": \"brevanto\",\n  \"server_url\": \"",
           server, "\", \"require_approval\": \"never\" }"});
    }
    // The listing comes first and the call second, with an empty JSON object as the body of a tool
    // that is called without arguments.
    case AgentClient::http:
      return concat({"# Tool definitions in OpenAI / xAI function-calling format\ncurl -H \"Authorization: Bearer ",
                     token, "\" ", base,
                     "/tools/openai\n# Call one: the arguments are the JSON body\ncurl -H "
                     "\"Authorization: Bearer ",
                     token, "\" -X POST ", base, "/tools/recorder_status -d '{}'"});
  }
  // Reached only by a value that is no declared enumerator; the listed cases have all returned by
  // then.
  return {};
}

}  // namespace brevanto
