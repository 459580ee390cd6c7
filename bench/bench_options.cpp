// The benchmark's command line.
#include "bench/bench_options.h"

#include "app/files/atomic_file.h"
#include "app/harness/harness_options.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "bench/bench_rows.h"

namespace {

// Binds each command-line option to a field of one Options object, lets the shared tool parser
// fill it, and then settles what depends on several options together. The table holds pointers
// into that object, so the object must stay in place until the parse is over. parseOptions first
// refuses contradictory options, then replaces the values that mean "not given" with defaults that
// depend on optionsMode. The default for exact rests on whether a technique was named, and
// --options overrides it last.
toolOptionTable optionTable(Options& o) {
  toolOptionTable t = {
      countOption("--frames", 1, 100000, &o.frames, "timed frames per row"),
      countOption("--warmup", 0, 100000, &o.warmup, "frames drawn before timing each row"),
      choiceListOption("--technique", shadow_mode_names, &o.techniques,
                       "only these techniques (repeatable, or a comma list)", "all"),
      choiceListOption("--type", model_mode_names, &o.models, "only these object types (repeatable, or a comma list)",
                       "\"Sphere\", \"Teapot\", \"Torus\"; all four with --options"),
      pathOption("--csv", &o.csv, "also write the results as CSV"),
      pathOption("--json", &o.json, "also write the results as JSON"),
      flagOption("--options", &o.optionsMode,
                 "cycle every detail flag, type, animation speed and resolution of each technique and "
                 "report the combinations that allocate"),
      countOption("--details", 0, 7, &o.details,
                  "the detail flags of every row of the table: 1 for detail 1, 2 for detail 2, 4 for detail 3, "
                  "added (\"Show shadow map\" alone: 1)"),
      flagOption("--glibc-heap", &o.glibcHeap,
                 "leave glibc's heap settings as they are, for comparison: the program otherwise keeps "
                 "freed heap memory, so that the driver's large per-frame blocks cost no page faults"),
      flagOption("--keep-heap", &o.keepHeap, "keep freed heap memory, as the program does unless --glibc-heap"),
      flagOption("--exact", &o.exact,
                 "add the rows of exact visibility, the ray casting of the whole 3-D view per type, objects "
                 "moving (cast every frame) and still (kept), also when --technique is given"),
      flagOption("--no-error-rows", &o.noErrorRows,
                 "leave out the rows timed with \"Show errors\" on (every row still gets its error figures)"),
      numberOption("--light-size", 0, maxLightSize, &o.lightSize,
                   "every row's \"Light size:\", degrees; the exact rows then cast the disc lights' rays"),
      choiceOption("--filter", shadow_filter_names, &o.filter, "every row's \"Filter:\" entry"),
      directionOption("--light1", &o.light1, &o.setLight1, "every row's direction towards light 1"),
      directionOption("--light2", &o.light2, &o.setLight2, "every row's direction towards light 2"),
      flagOption("--soft", &o.soft,
                 "add the soft rows: each filter of the map techniques at light sizes 0, 2 and 5 with its "
                 "error figures, and the exact penumbra's rows at 2 and 5 (with the exact rows)"),
  };
  // The indices follow the order of the entries above: 0 is --frames, 1 is --warmup, 3 is --type.
  // An entry inserted before them would move these texts to the wrong option. They only describe
  // the defaults; parseOptions sets the numbers, and the two must agree.
  t[0].fallback = "100; 5 with --options";
  t[1].fallback = "20; 5 with --options";
  t[3].alias = "--model";
  return t;
}

[[noreturn]] void usageError(const std::string& why) { toolUsageError("shadowdemo-bench", why); }

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options o;
  toolOptionTable table = optionTable(o);
  parseToolCommandLine("shadowdemo-bench",
                       "Times the demo's frames for every shadow technique and counts their heap allocations.", table,
                       argc, argv);
  if (o.keepHeap && o.glibcHeap) usageError("--keep-heap and --glibc-heap ask for opposite heaps");
  // Both paths default to empty, so the test for two given paths comes first.
  if (!o.csv.empty() && !o.json.empty() && samePath(o.csv, o.json))
    usageError("--csv and --json name the same file " + shownValue(o.json));
  // The floor draws the plain frames: no floor for --options, nor beside detail views.
  if (o.optionsMode || o.details) o.floor = false;
  o.errorRows = !o.noErrorRows;
  // 0 can stand for "not given" because --frames starts at 1. A warm-up of 0 is a legal request,
  // so its mark is -1: --warmup 0 stays 0, while no --warmup gives 20, or 5 with --options.
  if (o.frames == 0) o.frames = o.optionsMode ? 5 : 100;
  if (o.warmup < 0) o.warmup = o.optionsMode ? 5 : 20;
  if (o.techniques.empty()) {
    // Ascending order matters to runTable, which can divide a row only by a "None" row measured
    // before it.
    for (int t = 0; t < techniqueCount; ++t) o.techniques.push_back(t);
    o.exact = true;
  }
  // Has to follow the block above, which turns the exact rows on when no technique is named.
  if (o.optionsMode) o.exact = false;
  if (o.models.empty()) {
    // The table: the start-up type and the two other solids; --options also takes "Plane".
    int models = o.optionsMode ? kModelCount : 3;
    for (int m = 0; m < models; ++m) o.models.push_back(m);
  }
  return o;
}
