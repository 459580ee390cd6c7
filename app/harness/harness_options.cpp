/*
 * Turns command-line arguments into typed values written straight into the caller's variables, and
 * forms the matching help and error text. A builder captures a pointer to its target inside the
 * entry's set function, and builders such as countOption also read the target's current value for
 * the default text, so a table is built before parsing and its targets must outlive it. The parser
 * splits name from value, finds the entry and hands the string to set, which stores it or returns
 * false; the error line then quotes the entry's expected text. parseToolCommandLine joins these
 * steps for a tool's main.
 */
#include "app/harness/harness_options.h"
#include "app/harness/tool_end.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "app/harness/harness.h"
#include "app/settings/settings.h"

namespace {

// Accepts a decimal integer that fills the whole string and lies in lo..hi; out is untouched on
// failure. strtol would skip leading blanks and read an empty string as 0, so both are refused
// first.
bool parseLong(const std::string& s, long lo, long hi, long& out) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // A stop before the terminator means trailing text: "12px" stops at 'p' and is refused. errno
  // catches numbers too large for a long, which strtol clamps.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Same rules as parseLong, for a finite double. strtod also reads "inf" and "nan", which the
// isfinite test turns away; "1e400" fails as an overflow, while "1e-400" is accepted as a value at
// or near 0.
bool parseDouble(const std::string& s, double& out) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // ERANGE also marks a number smaller than the least normal double (1e-310, 4.9e-324):
  // that one is still read, as the nearest double. Only an overflow is refused.
  const bool underflow = errno == ERANGE && std::fabs(v) <= DBL_MIN;
  if ((errno != 0 && !underflow) || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so a char above 0x7f has to pass
  // through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int countNames(const char* const* names) {
  int n = 0;
  while (names[n]) n++;
  return n;
}

// A name of the list, any case, or a unique prefix of one, or its index.
bool lookupName(const std::string& s, const char* const* names, int& out) {
  // The index is tried first, so a number in range is taken as an index even if a name starts with
  // that digit. A number out of range is still compared with the names.
  const int count = countNames(names);
  long index = 0;
  if (parseLong(s, 0, count - 1, index)) {
    out = static_cast<int>(index);
    return true;
  }
  std::string want = lower(s);
  int found = -1, matches = 0;
  for (int i = 0; i < count; i++) {
    std::string name = lower(names[i]);
    // A full match ends the search at once, so a name that is also the start of a longer one stays
    // selectable: with "Map" and "Map 2" in a list, "map" gives the first and "map " the second.
    if (name == want) {
      out = i;
      return true;
    }
    if (!want.empty() && name.compare(0, want.size(), want) == 0) {
      found = i;
      matches++;
    }
  }
  // No match and an ambiguous prefix both fail, leaving out as it was; choiceOption passes its
  // target directly and relies on this.
  if (matches != 1) return false;
  out = found;
  return true;
}

// The names "Off" and "Hard" become "Off", "Hard" or 0 to 1, with the quotes kept. Used in both
// the help and the error text.
std::string quotedNames(const char* const* names) {
  std::string r;
  for (int i = 0; names[i]; i++) r += (i ? ", \"" : "\"") + std::string(names[i]) + "\"";
  return r + " or 0 to " + std::to_string(countNames(names) - 1);
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Spaces and tabs off both ends.
std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  // A string of blanks has no first character to keep; without this test npos would reach substr
  // and throw.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

toolOption entry(const char* name, const char* arg, const char* help) {
  toolOption o;
  o.name = name;
  o.arg = arg;
  o.help = help;
  return o;
}

}  // namespace

// The empty arg is what marks an entry as a flag: parseToolOptions then refuses a value and
// toolHelp prints none.
toolOption flagOption(const char* name, bool* target, const char* help) {
  toolOption o = entry(name, "", help);
  o.set = [target](const std::string&) {
    *target = true;
    return true;
  };
  return o;
}

toolOption countOption(const char* name, int lo, int hi, int* target, const char* help) {
  toolOption o = entry(name, "N", help);
  o.fallback = std::to_string(*target);
  o.expected = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  // The lambda copies the limits and the pointer, not the target's value. The range check comes
  // before the cast, so the number fits an int.
  o.set = [=](const std::string& v) {
    long n = 0;
    if (!parseLong(v, lo, hi, n)) return false;
    *target = static_cast<int>(n);
    return true;
  };
  return o;
}

toolOption numberOption(const char* name, double lo, double hi, float* target, const char* help) {
  toolOption o = entry(name, "X", help);
  o.fallback = number(*target);
  o.expected = "a number from " + number(lo) + " to " + number(hi);
  o.set = [=](const std::string& v) {
    double d = 0;
    // The limits are compared in double, before narrowing, so a typed 0.1 meets a lower limit of
    // 0.1 exactly; its float value is slightly larger.
    if (!parseDouble(v, d) || d < lo || d > hi) return false;
    *target = static_cast<float>(d);
    return true;
  };
  return o;
}

toolOption choiceOption(const char* name, const char* const* names, int* target, const char* help) {
  toolOption o = entry(name, "NAME|N", help);
  o.help += "\nby name, unique prefix or index: " + quotedNames(names);
  // The target is used as an index here, so it must hold a valid one when the entry is built.
  o.fallback = "\"" + std::string(names[*target]) + "\"";
  o.expected = quotedNames(names);
  o.set = [=](const std::string& v) { return lookupName(v, names, *target); };
  return o;
}

toolOption choiceListOption(const char* name, const char* const* names, std::vector<int>* target, const char* help,
                            const char* fallback) {
  toolOption o = entry(name, "NAME|N,...", help);
  o.help += "\nby name, unique prefix or index: " + quotedNames(names);
  o.fallback = fallback;
  o.expected = "a comma list of " + quotedNames(names);
  // Adds to the target rather than replacing it, so repeating the option accumulates. "2, 0,2" on
  // an empty target stores 2, then 0, skips the second 2, and sorts to 0, 2.
  o.set = [=](const std::string& v) {
    size_t start = 0;
    for (;;) {
      size_t comma = v.find(',', start);
      std::string token = trimmed(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      int i = 0;
      // A doubled or trailing comma gives an empty token, which matches neither an index nor a
      // prefix and so fails.
      if (!lookupName(token, names, i)) return false;
      if (std::find(target->begin(), target->end(), i) == target->end()) target->push_back(i);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    std::sort(target->begin(), target->end());
    return true;
  };
  return o;
}

toolOption sizeOption(const char* name, int lo, int hi, int* width, int* height, const char* help) {
  toolOption o = entry(name, "WxH", help);
  o.fallback = std::to_string(*width) + "x" + std::to_string(*height);
  o.expected = "WIDTHxHEIGHT, each from " + std::to_string(lo) + " to " + std::to_string(hi);
  o.set = [=](const std::string& v) {
    size_t x = v.find('x');
    long w = 0, h = 0;
    // Splits at the first 'x': "900x750" gives 900 and 750, while "900x750x2" leaves "750x2",
    // which parseLong refuses. Both halves are checked before either is stored.
    if (x == std::string::npos || !parseLong(v.substr(0, x), lo, hi, w) || !parseLong(v.substr(x + 1), lo, hi, h))
      return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
  };
  return o;
}

toolOption directionOption(const char* name, vec3* target, bool* given, const char* help) {
  toolOption o = entry(name, "X,Y,Z", help);
  o.fallback = number(target->x) + "," + number(target->y) + "," + number(target->z);
  o.expected = "X,Y,Z, a direction other than 0,0,0";
  o.set = [=](const std::string& v) {
    double c[3];
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
      size_t comma = v.find(',', start);
      // A comma must follow the first two numbers and must not follow the third: "0,1" fails at i
      // = 1 and "1,2,3,4" at i = 2.
      if ((i < 2) != (comma != std::string::npos)) return false;
      if (!parseDouble(trimmed(v.substr(start, i < 2 ? comma - start : std::string::npos)), c[i])) return false;
      start = comma + 1;
    }
    // Scaled by the largest component first, so that neither 1e200 nor 1e-200 squared
    // leaves the range of a double.
    const double largest = std::max(std::fabs(c[0]), std::max(std::fabs(c[1]), std::fabs(c[2])));
    // Must come before the division, which would give NaN for 0,0,0.
    if (!(largest > 0)) return false;
    for (double& k : c) k /= largest;
    // For 0,3,4 the scaled values are 0, 0.75, 1 and len is 1.25, so 0, 0.6, 0.8 is stored.
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    *target = vec3(float(c[0] / len), float(c[1] / len), float(c[2] / len));
    *given = true;
    return true;
  };
  return o;
}

toolOption pathOption(const char* name, std::string* target, const char* help) {
  toolOption o = entry(name, "FILE", help);
  o.fallback = *target;
  o.expected = "a file name, not a folder";
  o.set = [=](const std::string& v) {
    struct stat st;
    // A path that does not exist passes, since the file may be yet to be written. stat follows
    // links, so a link to a folder is refused too.
    if (v.empty() || (stat(v.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return false;
    *target = v;
    return true;
  };
  return o;
}

// The entries point into o, so o must stay in place while the table is in use. The defaults shown
// are o's values at this call.
toolOptionTable settingsOptions(SnapshotOptions& o) {
  return {
      choiceOption("--technique", shadow_mode_names, &o.technique, "the \"Shadows:\" entry"),
      countOption("--detail1", 0, 1, &o.detail1, "the \"Detail 1:\" check box, 0 or 1"),
      countOption("--detail2", 0, 1, &o.detail2, "the \"Detail 2:\" check box, 0 or 1"),
      countOption("--detail3", 0, 1, &o.detail3, "the \"Detail 3:\" check box, 0 or 1"),
      choiceOption("--resolution", shadowmap_res_names, &o.resolution, "the shadow maps' resolution"),
      choiceOption("--type", model_mode_names, &o.type, "the objects' shape"),
      choiceOption("--animate", model_anim_names, &o.animate, "the animation speed"),
      countOption("--frames", 1, 100000, &o.frames, "frames drawn; the picture is the last one"),
      sizeOption("--size", 1, 8192, &o.width, &o.height, "the window's size"),
      // The panel's spinners keep both within these limits.
      numberOption("--distance", 0.1, 10, &o.distance, "the \"Distance:\" spinner"),
      numberOption("--zoom", 0.1, 10, &o.zoom, "the \"Zoom:\" spinner"),
      directionOption("--light1", &o.light1, &o.setLight1, "the direction towards light 1"),
      directionOption("--light2", &o.light2, &o.setLight2, "the direction towards light 2"),
      directionOption("--view", &o.view, &o.setView, "the View ball: the shortest rotation taking +z to X,Y,Z"),
      flagOption("--window", &o.window, "the whole window with its panel, not only the 3-D view"),
      choiceOption("--compare", compare_mode_names, &o.compare,
                   "the \"Compare:\" entry: the technique drawn in the right half of a split view"),
      choiceOption("--compare-resolution", shadowmap_res_names, &o.compareResolution,
                   "the compared technique's shadow-map resolution"),
      numberOption("--light-size", 0, maxLightSize, &o.lightSize,
                   "the \"Light size:\" spinner: both lights' angular diameter in degrees"),
      choiceOption("--filter", shadow_filter_names, &o.filter, "the \"Filter:\" entry of the map techniques"),
  };
}

bool parseToolOptions(const toolOptionTable& table, int argc, char** argv, bool& help, std::string& error) {
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i], value;
    bool inlineValue = false;
    size_t eq = name.find('=');
    // The first '=' splits, so "--out=a=b.png" gives the value "a=b.png". An argument without the
    // leading "--" is left whole.
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name == "--help" || name == "-h") {
      if (inlineValue) {
        error = shownValue(name) + " takes no value";
        return false;
      }
      // Stops here: options before it have already been stored, and those after it are not
      // checked.
      help = true;
      return true;
    }
    const toolOption* opt = nullptr;
    for (const toolOption& o : table)
      if (name == o.name || (!o.alias.empty() && name == o.alias)) opt = &o;
    if (!opt) {
      error = "unknown option " + shownValue(name);
      return false;
    }
    if (opt->arg.empty()) {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
    } else if (!inlineValue) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, so "--light1 -1,0,0" works with its
      // leading minus. The increment keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    // Values are stored as they are read, so an error further along leaves the earlier ones set,
    // and a repeated single-value option keeps its last value.
    if (!opt->set(value)) {
      error = name + ": bad value \"" + shownValue(value) + "\" (expected " + opt->expected + ")";
      return false;
    }
  }
  return true;
}

std::string toolHelp(const char* usage, const char* about, const toolOptionTable& table) {
  // Help text starts at column 28 and lines end by 100, leaving 72 characters for text.
  const size_t column = 28, width = 100;
  std::string out = std::string(usage) + "\n" + about + "\n";
  auto add = [&](const toolOption& o) {
    std::string left = "  " + o.name + (o.alias.empty() ? "" : ", " + o.alias) + (o.arg.empty() ? "" : " " + o.arg);
    std::string text = o.help + (o.fallback.empty() ? "" : " (default " + o.fallback + ")");
    // Words wrapped to the width, lines of the help kept apart.
    std::vector<std::string> lines(1);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find_first_of(" \n", start);
      std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // The 1 counts the joining space. A word too long for a line is not cut; it gets a line to
      // itself.
      if (!lines.back().empty() && column + lines.back().size() + 1 + word.size() > width) lines.emplace_back();
      if (!word.empty()) lines.back() += (lines.back().empty() ? "" : " ") + word;
      if (end == std::string::npos) break;
      if (text[end] == '\n') lines.emplace_back();
      start = end + 1;
    }
    // A left part without room for a space before the text goes on its own line: "
    // --compare-resolution NAME|N" has 29 characters. Clearing it makes the first text line start
    // with blanks.
    if (left.size() + 1 > column) {
      out += left + "\n";
      left.clear();
    }
    for (const std::string& line : lines) {
      // Pads the option name on the first line; after the clear below, later lines get 28 blanks.
      left.resize(column, ' ');
      out += left + line + "\n";
      left.clear();
    }
  };
  for (const toolOption& o : table) add(o);
  // Help is handled by the parser itself and is not in the table, so its entry is made here, for
  // printing alone; its set stays empty.
  toolOption h;
  h.name = "--help";
  h.alias = "-h";
  h.help = "this text";
  add(h);
  return out;
}

// Each byte that is not printable ASCII (a newline, a control character, part of a
// UTF-8 sequence) becomes '?'.
std::string shownValue(const std::string& v) {
  const size_t most = 40;
  std::string out;
  for (size_t i = 0; i < v.size() && i < most; i++) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    // A plain range test does not depend on the locale, as isprint would.
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  if (v.size() > most) out += "...";
  return out;
}

void toolUsageError(const char* tool, const std::string& why) {
  std::fprintf(stderr, "%s: %s; see --help\n", tool, why.c_str());
  std::exit(2);
}

void parseToolCommandLine(const char* tool, const char* about, const toolOptionTable& table, int argc, char** argv) {
  // Comes before anything is printed or opened, so that a standard output closed from the start is
  // noticed before another file can take its descriptor.
  noteStandardOutput();
  bool help = false;
  std::string error;
  if (!parseToolOptions(table, argc, argv, help, error)) toolUsageError(tool, error);
  if (help) {
    std::fputs(toolHelp(("Usage: " + std::string(tool) + " [options]").c_str(), about, table).c_str(), stdout);
    // Help that could not be written ends the process with status 1 here, instead of reaching the
    // exit with 0.
    endUnlessStandardOutputWritten(tool);
    std::exit(0);
  }
}
