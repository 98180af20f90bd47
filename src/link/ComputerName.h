#pragma once
// Thread: any. This computer's name as phones see it: the name the person gave it
// (systemd-hostnamed's PrettyHostname, "Ada's Laptop"), else its host name without
// a domain, else "Mac".

#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

// hostnamed's PrettyHostname on the system bus, else the PRETTY_HOSTNAME of
// /etc/machine-info (the file hostnamed keeps it in); none when neither has one.
// Asks the bus with a short time limit: a missing bus or service answers at once.
std::optional<std::string> prettyHostname();

// PRETTY_HOSTNAME's value in machine-info text: a shell-style assignment whose
// value may be quoted ('…' or "…") and hold backslash escapes. None when the
// line is missing or its value blank.
std::optional<std::string> prettyHostnameIn(std::string_view machineInfo);

// The pretty name when it holds more than spaces, else `hostName` up to its first
// dot, else "Mac". Both through the printable-text helper, on one line.
std::string computerName(const std::optional<std::string>& pretty, std::string_view hostName);

// computerName of this computer, read once a run.
const std::string& thisComputerName();

}  // namespace brevanto
