// One table of command-line options for the tools. Each entry names an option, the
// value it takes, one help text and what it sets; the parsing, the one-line error
// messages and the --help text all come from the table, so an option added is one
// entry, and an option both tools take is built by the same function in both.
//
// Accepted forms: "--name VALUE", "--name=VALUE", a flag alone ("--name"), and
// "--help" or "-h". Choices from the panel's lists are taken by name or unique prefix
// (any case) or by index.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vexl/vec4.h"

struct SnapshotOptions;

struct toolOption {
  std::string name;      // "--frames"
  std::string alias;     // another name for the same option, or empty
  std::string arg;       // what the value looks like in the help ("N"); empty for a flag
  std::string help;      // may run over several lines ('\n')
  std::string fallback;  // shown as "(default ...)", or empty
  std::string expected;  // what a good value is, for the error line
  // Stores a value; false if the value is not one it takes. Flags get "".
  std::function<bool(const std::string& value)> set;
};
using toolOptionTable = std::vector<toolOption>;

// Builders. Each records the target's value at the time of building as the default.
toolOption flagOption(const char* name, bool* target, const char* help);
toolOption countOption(const char* name, int lo, int hi, int* target, const char* help);
toolOption numberOption(const char* name, double lo, double hi, float* target, const char* help);
// One entry of a null-ended list of names (one of the panel's list boxes).
toolOption choiceOption(const char* name, const char* const* names, int* target, const char* help);
// Any number of entries, repeatable or as a comma list; kept sorted, each once.
toolOption choiceListOption(const char* name, const char* const* names, std::vector<int>* target, const char* help,
                            const char* fallback);
toolOption sizeOption(const char* name, int lo, int hi, int* width, int* height, const char* help);
// "X,Y,Z", finite and not the zero vector; stored normalised, with *given set.
toolOption directionOption(const char* name, vec3* target, bool* given, const char* help);
// A file name; the empty name is refused.
toolOption pathOption(const char* name, std::string* target, const char* help);

// The options of the panel's settings, the window and the frames, shared by the tools
// that draw pictures.
toolOptionTable settingsOptions(SnapshotOptions& o);

// Parses argv[1..] against the table. On a bad option or value returns false with one
// line naming it (no newline) in `error`. --help sets `help` and stops.
bool parseToolOptions(const toolOptionTable& table, int argc, char** argv, bool& help, std::string& error);

// The help text: the usage line, what the tool does, then one entry per option.
std::string toolHelp(const char* usage, const char* about, const toolOptionTable& table);

// A tool's whole command line: parses it against the table; on a bad option prints
// one line and a pointer to --help and exits with status 2; for --help prints the
// help ("Usage: TOOL [options]", `about`, the table) and exits with status 0.
void parseToolCommandLine(const char* tool, const char* about, const toolOptionTable& table, int argc, char** argv);
// What an error line shows of a value: its first 40 characters at most, "..." when
// there are more, and '?' for each byte that is not printable ASCII.
std::string shownValue(const std::string& value);

// The same one line and exit status 2, for what the tool finds wrong after parsing.
[[noreturn]] void toolUsageError(const char* tool, const std::string& why);
