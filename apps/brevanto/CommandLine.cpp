/*
 * Turns the program's arguments into a Launch, which says whether to print a text, refuse with a
 * sentence, run a command or open the application, and then carries out the parts that need no
 * window. readLaunch() decides without printing or running anything; printText() handles the two
 * kinds that are only text, and runCommand() runs a command and turns whatever it throws into a
 * sentence and an exit status. Options are parsed here to answer help and version and to refuse
 * unknown names, but the command still receives the arguments and reads them itself.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>

#include <QCommandLineParser>
#include <QStringList>

#include <fmt/format.h>

#include "Commands.h"
#include "foundation/Version.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::cli {

namespace {

constexpr const char* kProgram = "brevanto";
constexpr const char* kHelpHelp = "Shows this help.";
constexpr const char* kVersionHelp = "Shows the program's version.";
constexpr const char* kNoMemory = "There was not enough memory to finish the command.";
constexpr const char* kUnexpected = "The command stopped on an unexpected failure.";

// The same for an exception that no handler can catch: one thrown through a
// function that may not throw (the JSON library's destructor allocates, and so
// fails when memory runs out), or on another thread.
[[noreturn]] void terminateWithSentence() {
  const char* sentence = kUnexpected;
  // Terminate can also be called with no exception in flight; the pointer is null then and the
  // general sentence stands.
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      sentence = kNoMemory;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "%s\n", sentence);
  // Ends at once, without static destructors or exit handlers, which could fail again in the same
  // state. The sentence is already out, since stderr is not buffered.
  std::_Exit(2);
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  std::string all = text;
  std::size_t from = 0;
  // The bound includes the size itself, so text ending in a newline gives a last empty line and
  // empty text gives one empty line.
  while (from <= all.size()) {
    const auto end = all.find('\n', from);
    out.push_back(all.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return out;
}

// "--out=FILE" as "--out" "FILE", for the options that take a value, so that the
// command reads the same arguments whichever way they were written.
std::vector<std::string> splitAssignments(const std::vector<std::string>& args, const Command& command) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    // Only the first equals sign divides: "--out=a=b.srt" becomes "--out" and "a=b.srt". An option
    // that takes no value, or is not known, stays in one piece.
    const auto equals = arg.find('=');
    if (arg.starts_with("--") && equals != std::string::npos) {
      const std::string name = arg.substr(2, equals - 2);
      const bool takesValue = std::any_of(command.options.begin(), command.options.end(),
                                          [&](const Option& o) { return o.value != nullptr && name == o.name; });
      if (takesValue) {
        out.push_back("--" + name);
        out.push_back(arg.substr(equals + 1));
        continue;
      }
    }
    out.push_back(arg);
  }
  return out;
}

// The option as it was written: "--speed" or "-x".
std::string writtenAs(const std::string& name, const std::vector<std::string>& args) {
  // The parser reports an unknown name without its dashes or value, so the argument it came from
  // is looked up: for "speed", "--speed=2" gives back "--speed". If none matches, the dashes are
  // chosen by the name's length.
  for (const auto& arg : args) {
    if (!arg.starts_with("-") || arg == "-" || arg == "--") continue;
    const std::string bare = arg.substr(arg.find_first_not_of('-'));
    if (bare.substr(0, bare.find('=')) == name) return arg.substr(0, arg.find('='));
  }
  return (name.size() == 1 ? "-" : "--") + name;
}

struct Parsed {
  bool ok = false;
  std::optional<std::string> unknown;  // the first option nobody knows, as written
  bool help = false;
  bool version = false;
  QStringList positional;
};

Parsed parse(const std::vector<std::string>& args, const std::vector<Option>& options) {
  QCommandLineParser parser;
  // "-seconds" is one option, never the letters s, e, c ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  for (const auto& o : options) {
    QCommandLineOption option(QString::fromUtf8(o.name));
    // A value name is what makes Qt expect a value after the option; without one it is a plain
    // switch.
    if (o.value) option.setValueName(QString::fromUtf8(o.value));
    parser.addOption(option);
  }
  // Qt takes the first entry for the program's name and skips it, so without this one the first
  // real argument would be lost.
  QStringList list{QString::fromUtf8(kProgram)};
  for (const auto& a : args) list.append(qtext(a));
  Parsed parsed;
  // parse() only reports; Qt's process() would print its own message and end the program. The
  // result is false for an unknown option and also for a missing value, which is why the unknown
  // name is kept apart.
  parsed.ok = parser.parse(list);
  if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
    parsed.unknown = writtenAs(unknown.front().toStdString(), args);
  parsed.help = parser.isSet(help);
  parsed.version = parser.isSet(version);
  parsed.positional = parser.positionalArguments();
  return parsed;
}

std::string optionLines(const std::vector<Option>& options) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& o : options)
    rows.emplace_back(fmt::format("--{}{}{}", o.name, o.value ? " " : "", o.value ? o.value : ""), o.help);
  rows.emplace_back("-h, --help", kHelpHelp);
  rows.emplace_back("--version", kVersionHelp);
  // The widest left column is measured first, so that the help texts line up.
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string out;
  for (const auto& [left, right] : rows) out += fmt::format("  {:<{}}  {}\n", left, width, right);
  return out;
}

// The result points into the caller's list and is kept in the Launch, so that list must outlive
// it.
const Command* find(std::span<const Command> commands, const std::string& word) {
  for (const auto& c : commands)
    if (word == c.name) return &c;
  return nullptr;
}

bool isProjectFolder(const std::string& arg) {
  const std::filesystem::path path(withoutTrailingSlashes(arg));
  std::error_code error;
  // With the error code, a path that cannot be examined counts as no folder instead of throwing.
  return path.extension() == "." + std::string(ProjectBundle::extension) && std::filesystem::is_directory(path, error);
}

Launch printed(std::string text) { return {Launch::Kind::printed, {}, nullptr, {}, std::move(text)}; }
Launch refused(std::string sentence) { return {Launch::Kind::refused, {}, nullptr, {}, std::move(sentence)}; }

Launch commandLaunch(const Command& command, const std::vector<std::string>& given) {
  const std::vector<std::string> args = splitAssignments(given, command);
  if (command.summary == nullptr) {
    // A command that checks its own options: only the two every command has.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return printed(commandHelp(command));
    if (!args.empty() && args[0] == "--version") return printed(versionText());
    return {Launch::Kind::command, {}, &command, args, {}};
  }
  const Parsed parsed = parse(args, command.options);
  // Tested before help, so "--help" beside an option nobody knows is still refused.
  if (parsed.unknown)
    return refused(fmt::format("brevanto {} has no option {}: see brevanto {} --help.", command.name, *parsed.unknown,
                               command.name));
  if (parsed.ok && parsed.help) return printed(commandHelp(command));
  if (parsed.ok && parsed.version) return printed(versionText());
  // Values that cannot be used (or are missing) are the command's to refuse, in its words.
  return {Launch::Kind::command, {}, &command, args, {}};
}

}  // namespace

// A lone "/" stays. The slashes must go before an extension is read: "talk.brevn/" ends in an
// empty file name as a path and so has no extension.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A number is the exit status of a finished launch; nullopt means nothing was printed and the
// caller still has the command or the application to start.
std::optional<int> printText(const Launch& launch) {
  switch (launch.kind) {
    case Launch::Kind::printed:
      std::fputs(launch.text.c_str(), stdout);
      return 0;
    case Launch::Kind::refused:
      return fail(launch.text);
    case Launch::Kind::command:
    case Launch::Kind::application:
      break;
  }
  return std::nullopt;
}

int runCommand(const Command& command, const std::vector<std::string>& arguments) {
  // Covers what the handlers below cannot catch, and stays set after the command returns.
  std::set_terminate(terminateWithSentence);
  try {
    // bad_alloc is caught first because it is itself a std::exception and would otherwise be told
    // by its bare what().
    return command.run(arguments);
  } catch (const std::bad_alloc&) {
    return fail(kNoMemory);
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail(kUnexpected);
  }
}

std::string versionText() { return fmt::format("{} {}\n", kProgram, programVersion()); }

std::string commandHelp(const Command& command) {
  std::string out;
  const auto forms = lines(command.usage);
  // Further forms are indented by seven spaces, the width of "Usage: ", to stand under the first.
  for (std::size_t i = 0; i < forms.size(); ++i)
    out += fmt::format("{}brevanto {}\n", i == 0 ? "Usage: " : "       ", forms[i]);
  if (command.summary) out += fmt::format("{}\n", command.summary);
  out += "\nOptions:\n" + optionLines(command.options);
  return out;
}

std::string programHelp(std::span<const Command> commands) {
  std::string out = fmt::format("Brevanto {}: records the screen, and edits the recording by editing its words.\n\n",
                                programVersion());
  out += "Usage:\n";
  out += "  brevanto                  starts the program (on a desktop)\n";
  out += "  brevanto PROJECT.brevn    opens the project in the editor\n";
  for (const auto& c : commands)
    for (const auto& form : lines(c.usage)) out += fmt::format("  brevanto {}\n", form);
  out += "\nOptions:\n" + optionLines({});
  out += "\nbrevanto COMMAND --help tells what a command does and lists its options.\n";
  return out;
}

// The order decides: a command's name wins over a folder of the same name, then come options, then
// a single project folder. What is left gets the refusal that fits it best.
Launch readLaunch(const std::vector<std::string>& args, std::span<const Command> commands) {
  if (args.empty()) return {};
  if (const Command* command = find(commands, args[0]))
    return commandLaunch(*command, std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0].starts_with("-")) {
    const Parsed parsed = parse(args, {});
    if (parsed.unknown) return refused(fmt::format("brevanto has no option {}: see brevanto --help.", *parsed.unknown));
    if (parsed.ok && parsed.help) return printed(programHelp(commands));
    if (parsed.ok && parsed.version) return printed(versionText());
    // Reached by a lone "-", for example, which Qt takes as a positional argument, not an option.
    return refused("brevanto takes a project folder or a command: see brevanto --help.");
  }
  if (args.size() == 1 && isProjectFolder(args[0])) {
    Launch launch;
    launch.project = withoutTrailingSlashes(args[0]);
    return launch;
  }
  // A project that is not there, or not a folder, is told as such.
  if (std::filesystem::path(withoutTrailingSlashes(args[0])).extension() ==
      "." + std::string(ProjectBundle::extension)) {
    try {
      // Called only for the sentence it throws. If it returns, the first project is fine and the
      // trouble is the arguments after it, as in "a.brevn b.brevn".
      projectFolder(args[0]);
    } catch (const std::exception& e) {
      return refused(e.what());
    }
    return refused("brevanto opens one project at a time.");
  }
  return refused(fmt::format("There is no command \"{}\": see brevanto --help.", args[0]));
}

}  // namespace brevanto::cli
