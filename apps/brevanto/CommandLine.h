#pragma once
// What one launch of the program was asked for: the application (with a project
// or without), a command word with its arguments, or a help or version text to
// print; options no command knows are refused before any command runs.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevanto::cli {

struct Option {
  const char* name;   // "out" for --out
  const char* value;  // the value's name in the help ("FILE"); nullptr for a switch
  const char* help;
};

struct Command {
  const char* name;
  const char* usage;  // the word and its arguments; several forms one a line
  int (*run)(const std::vector<std::string>& args);
  const char* summary = nullptr;  // none: the command checks its options itself
  std::vector<Option> options = {};
};

struct Launch {
  enum class Kind { application, command, printed, refused };
  Kind kind = Kind::application;
  std::optional<std::string> project;  // application: the project folder to open
  const Command* command = nullptr;    // command: the word's entry ...
  std::vector<std::string> arguments;  // ... and its arguments, each --name=value split in two
  std::string text;                    // printed: the text for standard output; refused: the sentence
};

Launch readLaunch(const std::vector<std::string>& args, std::span<const Command> commands);

// A launch that asks only for a text (help, a version, a refusal) printed where it
// goes, with its exit status; nothing for a command or the application.
std::optional<int> printText(const Launch& launch);

// Runs the command on its arguments and returns its exit status. Every failure ends
// as one sentence and status 2, also one the command did not expect: an exception
// must never abort the program.
int runCommand(const Command& command, const std::vector<std::string>& arguments);

// The program's usage and options, for standard output.
std::string programHelp(std::span<const Command> commands);
// One command's usage, summary and options.
std::string commandHelp(const Command& command);
// "brevanto 0.1.0\n".
std::string versionText();

// A folder path as shell completion gives it ("take.brevn/") without its trailing slashes.
std::string withoutTrailingSlashes(std::string path);

}  // namespace brevanto::cli
