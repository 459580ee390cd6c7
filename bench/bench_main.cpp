// shadowdemo-bench: times the real frames of the demo for every shadow technique.
//
// The program starts exactly as the demo does and draws its frames through GLUT's own
// loop (app/harness/harness.h); each row applies its settings through the harness. Wall
// time, main-thread CPU time and main-thread heap allocations are measured around the
// display callback + glFinish of each frame; GLUT's event handling in the same turn of
// the loop (the panel) is measured apart.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "app/window/display.h"
#include "app/frame/error_view.h"
#include "app/exact/exact_support.h"
#include "app/files/atomic_file.h"
#include "app/exact/exact_visibility.h"
#include "app/harness/harness.h"
#include "app/harness/harness_options.h"
#include "app/harness/tool_end.h"
#include "app/window/panel.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/window/startup.h"
#include "app/techniques/shadow_maps.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "app/threads/thread_crew.h"
#include "bench/exact_rows.h"
#include "bench/floor.h"
#include "alloc_count/alloc_count.h"

namespace {

constexpr int kNone = techniqueIndex("None");
constexpr int kModelCount = 4;
constexpr int kResolutionCount = 3;
constexpr int kAnimCount = 3;

const char* const exactRowName = "Exact (ray cast)";

bool usesResolution(int technique) { return techniqueTable[technique].readsResolution; }

// One row: a combination of the panel's settings (those the row does not name stay at
// their start-up values), and how the map techniques treat their maps.
struct Setting {
  SnapshotOptions panel;
  bool moving = false;     // map techniques: both maps remade every frame, as while animating
  bool errorView = false;  // timed with "Show errors" on
  bool animated = false;   // error view rows: the objects move ("Animate:" "Fast"), as in the window
};

// The detail boxes from bits: bit 0 "Detail 1:", bit 1 "Detail 2:", bit 2 "Detail 3:".
void setDetails(SnapshotOptions& o, int bits) {
  o.detail1 = bits & 1;
  o.detail2 = (bits >> 1) & 1;
  o.detail3 = (bits >> 2) & 1;
}

struct Measurement {
  std::vector<double> wallMs;  // one per timed frame
  double cpuMs = 0;            // main thread, all timed frames together
  AllocTotals allocs;          // main thread, all timed frames together
  double eventMs = 0;          // GLUT's event handling around each timed frame, together
  AllocTotals eventAllocs;
  double gpuMs[passKindCount];  // median GPU time of each pass; negative: not run, or no timer
};

struct Row {
  Setting setting;
  double medianMs = 0, p90Ms = 0, fps = 0, cpuMsPerFrame = 0;
  double allocsPerFrame = 0, bytesPerFrame = 0;              // the program's
  double driverAllocsPerFrame = 0, driverBytesPerFrame = 0;  // the driver's
  double eventMsPerFrame = 0, eventAllocsPerFrame = 0, eventDriverAllocsPerFrame = 0;
  double ratioToNone = -1;      // negative: "None" was not measured at these settings
  double gpuMs[passKindCount];  // as in Measurement
  double floorMs = -1;          // the floor's frame of the same work; negative: none
  double ratioToFloor = -1;
  // False and missed shadow shares, and wrong pixels per 100 exact shadow pixels, of the
  // row's own scene (see app/frame/error_view.h); negative: not measured.
  double falsePct = -1, missedPct = -1, wrongPct = -1;
};

struct Options {
  int frames = 0, warmup = -1;  // not given: 100 and 20, or 5 and 5 with --options
  std::vector<int> techniques, models;
  std::string csv, json;
  bool optionsMode = false;
  bool glibcHeap = false;
  bool keepHeap = false;
  bool floor = true;
  bool floorMaps = true;     // the floor's map frame, where the driver can draw it
  int details = 0;           // the table's detail flags: bit 0 detail 1, bit 1 detail 2, bit 2 detail 3
  bool exact = false;        // the rows of exact visibility, also with --technique
  bool errorRows = true;     // the table's rows timed with "Show errors" on
  bool errorFigures = true;  // every row's false and missed shares
  bool noErrorRows = false;
  float lightSize = 0;  // every row's "Light size:"
  int filter = 0;       // every row's "Filter:"
};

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
  };
  t[0].fallback = "100; 5 with --options";
  t[1].fallback = "20; 5 with --options";
  t[3].alias = "--model";
  return t;
}

[[noreturn]] void usageError(const std::string& why) { toolUsageError("shadowdemo-bench", why); }

Options parseOptions(int argc, char** argv) {
  Options o;
  toolOptionTable table = optionTable(o);
  parseToolCommandLine("shadowdemo-bench",
                       "Times the demo's frames for every shadow technique and counts their heap allocations.", table,
                       argc, argv);
  if (o.keepHeap && o.glibcHeap) usageError("--keep-heap and --glibc-heap ask for opposite heaps");
  if (!o.csv.empty() && !o.json.empty() && samePath(o.csv, o.json))
    usageError("--csv and --json name the same file " + shownValue(o.json));
  // The floor draws the plain frames: no floor for --options, nor beside detail views.
  if (o.optionsMode || o.details) o.floor = false;
  o.errorRows = !o.noErrorRows;
  if (o.frames == 0) o.frames = o.optionsMode ? 5 : 100;
  if (o.warmup < 0) o.warmup = o.optionsMode ? 5 : 20;
  if (o.techniques.empty()) {
    for (int t = 0; t < techniqueCount; ++t) o.techniques.push_back(t);
    o.exact = true;
  }
  if (o.optionsMode) o.exact = false;
  if (o.models.empty()) {
    // The table: the start-up type and the two other solids; --options also takes "Plane".
    int models = o.optionsMode ? kModelCount : 3;
    for (int m = 0; m < models; ++m) o.models.push_back(m);
  }
  return o;
}

// ---------------------------------------------------------------------------------------
// Driving the program.

double seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Readings at the edges of one timed frame, taken by the frame hooks.
struct FrameClock {
  bool timing = false;
  double wall0 = 0, cpu0 = 0, wall1 = 0, cpu1 = 0;
  AllocTotals allocs0, allocs1;
};
FrameClock frameClock;

void frameBegins() {
  if (!frameClock.timing) return;
  frameClock.allocs0 = allocTotals();
  frameClock.wall0 = seconds(CLOCK_MONOTONIC);
  frameClock.cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
}

void frameEnds() {
  if (!frameClock.timing) return;
  glFinish();
  frameClock.wall1 = seconds(CLOCK_MONOTONIC);
  frameClock.cpu1 = seconds(CLOCK_THREAD_CPUTIME_ID);
  frameClock.allocs1 = allocTotals();
}

void add(AllocTotals& sum, const AllocTotals& from, const AllocTotals& to) {
  sum.program.calls += to.program.calls - from.program.calls;
  sum.program.bytes += to.program.bytes - from.program.bytes;
  sum.driver.calls += to.driver.calls - from.driver.calls;
  sum.driver.bytes += to.driver.bytes - from.driver.bytes;
}

// The settings' panel record, with "Show errors" as the row asks.
SnapshotOptions panelOf(const Setting& s) {
  SnapshotOptions p = s.panel;
  p.errors = s.errorView;
  return p;
}

Measurement measure(const Setting& s, int warmup, int frames) {
  // Every moving row starts from the objects' first places, which "Fast" then scatters
  // over the ground as the frames go by.
  if (s.animated) mainObject->initObjects();
  applySettings(panelOf(s));
  keep_unchanged_maps = !s.moving;
  for (int i = 0; i < warmup; ++i) {
    drawFrames(1);
    glFinish();
  }
  // The GPU times of the timed frames only: the warm-up's are collected and dropped.
  gpuPasses.finish();
  gpuPasses.run[0].clear();
  Measurement m;
  m.wallMs.reserve(frames);
  for (int i = 0; i < frames; ++i) {
    // One turn of GLUT's loop per frame: its events, then the frame.
    AllocTotals a0 = allocTotals();
    double e0 = seconds(CLOCK_MONOTONIC);
    frameClock.timing = true;
    allocSetCounting(true);
    drawFrames(1);
    allocSetCounting(false);
    frameClock.timing = false;
    double e1 = seconds(CLOCK_MONOTONIC);
    AllocTotals a1 = allocTotals();
    const FrameClock& f = frameClock;
    m.wallMs.push_back((f.wall1 - f.wall0) * 1e3);
    m.cpuMs += (f.cpu1 - f.cpu0) * 1e3;
    add(m.allocs, f.allocs0, f.allocs1);
    m.eventMs += ((e1 - e0) - (f.wall1 - f.wall0)) * 1e3;
    add(m.eventAllocs, a0, f.allocs0);
    add(m.eventAllocs, f.allocs1, a1);
  }
  gpuPasses.finish();
  for (int k = 0; k < passKindCount; k++)
    m.gpuMs[k] = gpuPasses.run[0].count(passKind(k)) ? gpuPasses.run[0].median(passKind(k)) : -1;
  return m;
}

// The error figures of the row's scene as it was left by the timed frames: one more
// frame drawn with "Show errors" on, untimed; the row's settings are set again after.
void measureErrors(const Setting& s, Row& r) {
  SnapshotOptions p = s.panel;
  p.errors = true;
  applySettings(p);
  drawFrames(1);
  // With disc lights, against the exact penumbra refined to its full count of rays:
  // the scene held still meanwhile.
  if (p.lightSize > 0) {
    p.animate = 0;
    applySettings(p);
    for (int i = 0; i <= exactRaysTarget / exactRaysLeast && exactVisibilityStats().held < exactRaysTarget; i++)
      drawFrames(1);
  }
  const errorCounts& c = lastErrorPicture().sides[0];
  r.falsePct = c.falsePercent();
  r.missedPct = c.missedPercent();
  r.wrongPct = c.wrongPercent();
  applySettings(panelOf(s));
}

// Nearest-rank percentile of an unsorted sample.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(p * v.size() + 0.999999);
  if (rank < 1) rank = 1;
  if (rank > v.size()) rank = v.size();
  return v[rank - 1];
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

Row summarize(const Setting& s, const Measurement& m) {
  Row r;
  r.setting = s;
  double n = static_cast<double>(m.wallMs.size());
  double total = 0;
  for (double w : m.wallMs) total += w;
  r.medianMs = median(m.wallMs);
  r.p90Ms = percentile(m.wallMs, 0.9);
  r.fps = total > 0 ? n * 1e3 / total : 0;
  r.cpuMsPerFrame = m.cpuMs / n;
  r.allocsPerFrame = m.allocs.program.calls / n;
  r.bytesPerFrame = m.allocs.program.bytes / n;
  r.driverAllocsPerFrame = m.allocs.driver.calls / n;
  r.driverBytesPerFrame = m.allocs.driver.bytes / n;
  r.eventMsPerFrame = m.eventMs / n;
  r.eventAllocsPerFrame = m.eventAllocs.program.calls / n;
  r.eventDriverAllocsPerFrame = m.eventAllocs.driver.calls / n;
  std::copy(m.gpuMs, m.gpuMs + passKindCount, r.gpuMs);
  return r;
}

std::string resolutionName(const SnapshotOptions& s) {
  return usesResolution(s.technique) ? shadowmap_res_names[s.resolution] : "-";
}

// "errors" for the rows timed with "Show errors" on, else "plain".
// "errors" for the rows timed with "Show errors" on ("errors+exact" with "Exact (ray
// cast)" beside the technique in the split view), else "plain".
const char* viewName(const Setting& s) {
  if (!s.errorView) return "plain";
  return s.panel.compare == compareExact ? "errors+exact" : "errors";
}

// "still" or "moving" for the map techniques' rows and the error view's, "-" for the others.
const char* motionName(const Setting& s) {
  if (s.errorView) return s.animated ? "moving" : "still";
  return usesResolution(s.panel.technique) ? (s.moving ? "moving" : "still") : "-";
}

// ---------------------------------------------------------------------------------------
// The floor (floor.h), drawn in the same window right before each row it is compared with.

double floorMedian(floorFrames& f, int type, bool maps, int warmup, int frames) {
  std::vector<double> ms;
  ms.reserve(frames);
  glutSetWindow(main_window);
  for (int i = -warmup; i < frames; ++i) {
    double t0 = seconds(CLOCK_MONOTONIC);
    if (maps)
      f.mapFrame(type);
    else
      f.noneFrame(type);
    glutSwapBuffers();
    glFinish();
    if (i >= 0) ms.push_back((seconds(CLOCK_MONOTONIC) - t0) * 1e3);
    glutMainLoopEvent();  // the window's events, as the demo's frames get them
  }
  return median(ms);
}

// The floor frame a row is compared with: "None" with the floor's "None"; a frame
// that draws the objects three times as the floor's map frame does (the map
// techniques remaking their "High" maps, the projected ones) with that frame.
enum class FloorWork { none, plain, maps };
FloorWork floorFor(const Setting& s) {
  const int t = s.panel.technique;
  if (t == kNone) return FloorWork::plain;
  const techniqueEntry& entry = techniqueTable[t];
  const bool mapsAsTheFloors = !entry.readsResolution || (s.moving && s.panel.resolution == 0);
  if (entry.objectPasses == 3 && mapsAsTheFloors) return FloorWork::maps;
  return FloorWork::none;
}

// ---------------------------------------------------------------------------------------
// Output.

// A JSON string: every control character escaped (\u00XX), and a byte that is not part
// of a well-formed UTF-8 sequence given as U+FFFD, so that any text makes valid JSON.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      i++;
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      i++;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      i++;
    } else {
      // The sequence's length from its lead byte, and the least value it may encode.
      const size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
      bool whole = n > 0 && i + n <= s.size();
      unsigned long code = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
      for (size_t k = 1; whole && k < n; k++) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        whole = (d & 0xc0) == 0x80;
        code = code << 6 | (d & 0x3f);
      }
      whole = whole && !(n == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) &&
              !(n == 4 && (code < 0x10000 || code > 0x10ffff));
      if (whole) {
        out.append(s, i, n);
        i += n;
      } else {
        out += "\\ufffd";
        i++;
      }
    }
  }
  return out + "\"";
}

// Text for one line of the table: a control character (a tab, a newline) shown as '?'.
std::string tableText(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Writes what `fill` prints as the file at `path`, whole or not at all; a failure ends
// the run with one line and exit status 1.
template <typename Fill>
void writeOutput(const std::string& path, Fill fill) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  if (!f) {
    std::fprintf(stderr, "shadowdemo-bench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
  fill(f);
  std::fclose(f);
  std::string error;
  bool ok = writeFileAtomically(path, text, size, error);
  std::free(text);
  if (!ok) {
    std::fprintf(stderr, "shadowdemo-bench: %s\n", error.c_str());
    std::exit(1);
  }
}

// "gpu_map_1_ms" for "map 1".
std::string gpuColumn(passKind k) {
  std::string name = passName(k);
  for (char& c : name)
    if (c == ' ') c = '_';
  return "gpu_" + name + "_ms";
}

struct Environment {
  std::string renderer, version, lpThreads, load;
  unsigned hardwareThreads = 0;
  int usableCpus = 1;  // the CPUs this process may run on (its affinity), which every decision uses
};

// The rate of an exact row: answers cast per second of the call's median time, for a
// row whose frames cast; 0 for one whose frames all kept the answer, where the call only
// hands it back and a rate of it would say nothing of the work.
double castsPerSecond(const exactRow& e) { return e.cast > 0 && e.medianMs > 0 ? 1e3 / e.medianMs : 0.0; }
std::string castsPerSecondText(const exactRow& e, const char* none) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", castsPerSecond(e));
  return castsPerSecond(e) > 0 ? text : none;
}

void writeCsv(std::FILE* f, const Options& o, const std::vector<Row>& rows, const std::vector<exactRow>& exact) {
  if (o.optionsMode) {
    std::fprintf(f,
                 "technique,type,animate,resolution,detail1,detail2,detail3,allocs_per_frame,alloc_bytes_per_frame,"
                 "driver_allocs_per_frame,driver_alloc_bytes_per_frame\n");
    for (const Row& r : rows) {
      const SnapshotOptions& s = r.setting.panel;
      std::fprintf(f, "%s,%s,%s,%s,%d,%d,%d,%.3f,%.1f,%.3f,%.1f\n", csvField(shadow_mode_names[s.technique]).c_str(),
                   model_mode_names[s.type], model_anim_names[s.animate], resolutionName(s).c_str(), s.detail1,
                   s.detail2, s.detail3, r.allocsPerFrame, r.bytesPerFrame, r.driverAllocsPerFrame,
                   r.driverBytesPerFrame);
    }
    return;
  }
  std::string header =
      "technique,type,resolution,maps,view,false_pct,missed_pct,wrong_pct,median_ms,p90_ms,fps,ratio_to_none,floor_ms,ratio_to_floor,cpu_ms_per_frame,allocs_per_frame,alloc_bytes_per_frame,"
      "driver_allocs_per_frame,driver_alloc_bytes_per_frame,event_ms_per_frame,event_allocs_per_frame,event_driver_allocs_per_frame";
  for (int k = 0; k < passKindCount; k++) header += "," + gpuColumn(passKind(k));
  std::fprintf(f, "%s\n", header.c_str());
  for (const Row& r : rows) {
    const SnapshotOptions& s = r.setting.panel;
    std::fprintf(f, "%s,%s,%s,%s,%s,", csvField(shadow_mode_names[s.technique]).c_str(), model_mode_names[s.type],
                 resolutionName(s).c_str(), motionName(r.setting), viewName(r.setting));
    if (r.falsePct >= 0)
      std::fprintf(f, "%.3f,%.3f,%.3f", r.falsePct, r.missedPct, r.wrongPct);
    else
      std::fprintf(f, ",,");
    std::fprintf(f, ",%.3f,%.3f,%.2f,", r.medianMs, r.p90Ms, r.fps);
    if (r.ratioToNone >= 0) std::fprintf(f, "%.3f", r.ratioToNone);
    std::fprintf(f, ",");
    if (r.floorMs > 0) std::fprintf(f, "%.3f", r.floorMs);
    std::fprintf(f, ",");
    if (r.ratioToFloor >= 0) std::fprintf(f, "%.3f", r.ratioToFloor);
    std::fprintf(f, ",%.3f,%.3f,%.1f,%.3f,%.1f,%.3f,%.3f,%.3f", r.cpuMsPerFrame, r.allocsPerFrame, r.bytesPerFrame,
                 r.driverAllocsPerFrame, r.driverBytesPerFrame, r.eventMsPerFrame, r.eventAllocsPerFrame,
                 r.eventDriverAllocsPerFrame);
    // An empty field: the technique has no such pass (or the driver no timer queries).
    for (double ms : r.gpuMs)
      if (ms >= 0)
        std::fprintf(f, ",%.3f", ms);
      else
        std::fprintf(f, ",");
    std::fprintf(f, "\n");
  }
  // Exact visibility: the ray casting's own time per frame, "maps" telling whether the
  // answers were cast (objects moving) or kept (still); the frame's and the error
  // columns stay empty.
  const long fields = long(std::count(header.begin(), header.end(), ','));
  for (const exactRow& e : exact) {
    std::fprintf(f, "%s,%s,-,%s,-,,,,%.3f,%.3f,", csvField(exactRowName).c_str(), model_mode_names[e.type],
                 e.moving ? "cast" : "kept", e.medianMs, e.p90Ms);
    if (castsPerSecond(e) > 0) std::fprintf(f, "%.2f", castsPerSecond(e));
    for (long i = 10; i < fields; i++) std::fprintf(f, ",");
    std::fprintf(f, "\n");
  }
}

void writeJson(std::FILE* f, const Options& o, const Environment& env, const std::vector<Row>& rows,
               const std::vector<exactRow>& exact) {
  std::fprintf(f,
               "{\n  \"renderer\": %s,\n  \"version\": %s,\n  \"hardware_threads\": %u,\n  \"usable_cpus\": %d,\n"
               "  \"lp_num_threads\": %s,\n",
               jsonString(env.renderer).c_str(), jsonString(env.version).c_str(), env.hardwareThreads, env.usableCpus,
               env.lpThreads.empty() ? "null" : jsonString(env.lpThreads).c_str());
  std::fprintf(f, "  \"load_average\": %s,\n", env.load.empty() ? "null" : env.load.c_str());
  std::fprintf(f,
               "  \"window\": [900, 750],\n  \"view\": [%d, %d],\n  \"warmup_frames\": %d,\n  \"timed_frames\": %d,\n",
               view_w, view_h, o.warmup, o.frames);
  std::fprintf(f, "  \"allocations_counted\": %s,\n  \"keep_heap\": %s,\n", allocHooksActive() ? "true" : "false",
               o.glibcHeap ? "false" : "true");
  std::fprintf(f, "  \"mode\": %s,\n  \"rows\": [", o.optionsMode ? "\"options\"" : "\"table\"");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const SnapshotOptions& s = r.setting.panel;
    std::fprintf(f, "%s\n    {\"technique\": %s, \"technique_index\": %d, \"type\": %s, \"resolution\": %s, ",
                 i ? "," : "", jsonString(shadow_mode_names[s.technique]).c_str(), s.technique,
                 jsonString(model_mode_names[s.type]).c_str(),
                 usesResolution(s.technique) ? jsonString(shadowmap_res_names[s.resolution]).c_str() : "null");
    if (o.optionsMode) {
      std::fprintf(f, "\"animate\": %s, \"details\": [%d, %d, %d], ", jsonString(model_anim_names[s.animate]).c_str(),
                   s.detail1, s.detail2, s.detail3);
    } else {
      const std::string motion = motionName(r.setting);
      std::fprintf(f, "\"maps\": %s, \"view\": \"%s\", ", motion == "-" ? "null" : jsonString(motion).c_str(),
                   viewName(r.setting));
      if (r.falsePct >= 0)
        std::fprintf(f, "\"false_pct\": %.3f, \"missed_pct\": %.3f, \"wrong_pct\": %.3f, ", r.falsePct, r.missedPct,
                     r.wrongPct);
      else
        std::fprintf(f, "\"false_pct\": null, \"missed_pct\": null, \"wrong_pct\": null, ");
      std::fprintf(f, "\"median_ms\": %.3f, \"p90_ms\": %.3f, \"fps\": %.2f, \"ratio_to_none\": ", r.medianMs, r.p90Ms,
                   r.fps);
      if (r.ratioToNone >= 0)
        std::fprintf(f, "%.3f", r.ratioToNone);
      else
        std::fprintf(f, "null");
      std::fprintf(f, ", \"floor_ms\": ");
      if (r.floorMs > 0)
        std::fprintf(f, "%.3f", r.floorMs);
      else
        std::fprintf(f, "null");
      std::fprintf(f, ", \"ratio_to_floor\": ");
      if (r.ratioToFloor >= 0)
        std::fprintf(f, "%.3f", r.ratioToFloor);
      else
        std::fprintf(f, "null");
      std::fprintf(f,
                   ", \"cpu_ms_per_frame\": %.3f, \"event_ms_per_frame\": %.3f, \"event_allocs_per_frame\": %.3f, "
                   "\"event_driver_allocs_per_frame\": %.3f, ",
                   r.cpuMsPerFrame, r.eventMsPerFrame, r.eventAllocsPerFrame, r.eventDriverAllocsPerFrame);
      // Median GPU milliseconds of each pass the technique ran; null without timer queries.
      if (!gpuPasses.supported()) {
        std::fprintf(f, "\"gpu_ms\": null, ");
      } else {
        std::fprintf(f, "\"gpu_ms\": {");
        const char* sep = "";
        for (int k = 0; k < passKindCount; k++)
          if (r.gpuMs[k] >= 0) {
            std::fprintf(f, "%s%s: %.3f", sep, jsonString(passName(passKind(k))).c_str(), r.gpuMs[k]);
            sep = ", ";
          }
        std::fprintf(f, "}, ");
      }
    }
    std::fprintf(f,
                 "\"allocs_per_frame\": %.3f, \"alloc_bytes_per_frame\": %.1f, \"driver_allocs_per_frame\": %.3f, "
                 "\"driver_alloc_bytes_per_frame\": %.1f}",
                 r.allocsPerFrame, r.bytesPerFrame, r.driverAllocsPerFrame, r.driverBytesPerFrame);
  }
  std::fprintf(f, "\n  ]");
  if (o.exact) {
    // Exact visibility's ray casting of the whole 3-D view: wall ms of exactVisibility
    // per frame; surface_ms and rays_ms the medians of a cast's two parts.
    std::fprintf(f, ",\n  \"exact_rows\": [");
    for (size_t i = 0; i < exact.size(); ++i) {
      const exactRow& e = exact[i];
      std::fprintf(f,
                   "%s\n    {\"type\": %s, \"objects\": %s, \"view\": [%d, %d], \"median_ms\": %.3f, "
                   "\"p90_ms\": %.3f, \"fps\": %s, \"surface_ms\": %.3f, \"rays_ms\": %.3f, \"cast\": %ld, "
                   "\"kept\": %ld, \"split_frame_ms\": %.3f}",
                   i ? "," : "", jsonString(model_mode_names[e.type]).c_str(), e.moving ? "\"moving\"" : "\"still\"",
                   e.width, e.height, e.medianMs, e.p90Ms, castsPerSecondText(e, "null").c_str(), e.surfaceMs, e.raysMs,
                   e.cast, e.kept, e.splitFrameMs);
    }
    std::fprintf(f, "\n  ]");
  }
  std::fprintf(f, "\n}\n");
}

const char* countedNote() {
  return allocHooksActive()
             ? "heap allocations: counted on the main thread only, inside main_display + glFinish "
               "(llvmpipe's own threads are not counted);\n"
               "  prog: asked for by the program (our code, the panel, freeglut); drv: by the GL driver and X11\n"
               "  (Mesa, llvmpipe, libGL/GLX, libX11/xcb), each put down to the library its caller lies in"
             : "heap allocations: not counted (sanitizer build)";
}

// ---------------------------------------------------------------------------------------
// The two modes.

std::vector<Row> runTable(const Options& o) {
  std::vector<Setting> settings;
  for (int t : o.techniques)
    for (int m : o.models)
      for (int res = 0; res < (usesResolution(t) ? kResolutionCount : 1); ++res)
        for (int moving = 0; moving < (usesResolution(t) ? 2 : 1); ++moving) {
          Setting s;
          s.panel.technique = t;
          s.panel.type = m;
          s.panel.resolution = res;
          s.panel.lightSize = o.lightSize;
          s.panel.filter = o.filter;
          setDetails(s.panel, o.details);
          s.moving = moving != 0;
          settings.push_back(s);
        }
  // The error view's own cost: every technique and type once more with "Show errors" on
  // (the maps at "High"), still and with the objects moving as "Animate:" "Fast" moves them,
  // and moving beside "Exact (ray cast)" in the split view.
  if (o.errorRows)
    for (int t : o.techniques)
      for (int m : o.models)
        for (int kind = 0; kind < 3; ++kind) {
          const int animated = kind > 0 ? 1 : 0;
          Setting s;
          s.panel.technique = t;
          s.panel.type = m;
          s.panel.animate = animated;
          s.panel.compare = kind == 2 ? compareExact : 0;
          s.panel.lightSize = o.lightSize;
          s.panel.filter = o.filter;
          setDetails(s.panel, o.details);
          s.errorView = true;
          s.animated = animated != 0;
          settings.push_back(s);
        }

  floorFrames* floor = nullptr;
  if (o.floor) {
    SnapshotOptions none;
    none.technique = kNone;
    applySettings(none);
    drawFrames(1);  // the frame pass sets the camera and lights the floor takes
    static floorFrames frames(*mainObject);
    floor = &frames;
  }

  std::printf("%-24s %-7s %-4s %-6s %-6s %7s %7s %9s %8s %8s %7s %8s %7s %8s %6s %6s %8s %8s %11s", "technique", "type",
              "res", "maps", "view", "false%", "missed%", "median ms", "p90 ms", "fps", "x None", "floor ms", "x floor",
              "CPU ms", "prog", "drv", "drv KB", "evt ms", "evt prog/drv");
  for (int k = 0; k < passKindCount; k++) std::printf(" %7s", passName(passKind(k)));
  std::printf("\n");
  std::vector<Row> rows;
  for (const Setting& s : settings) {
    FloorWork work = floor && !s.errorView ? floorFor(s) : FloorWork::none;
    if (work == FloorWork::maps && !o.floorMaps) work = FloorWork::none;
    double floorMs = -1;
    if (work != FloorWork::none)
      floorMs = floorMedian(*floor, s.panel.type, work == FloorWork::maps, o.warmup, o.frames);
    Row r = summarize(s, measure(s, o.warmup, o.frames));
    if (o.errorFigures) measureErrors(s, r);
    r.floorMs = floorMs;
    if (floorMs > 0) r.ratioToFloor = r.medianMs / floorMs;
    rows.push_back(r);
    // The ratio can be printed at once: "None" comes first in panel order.
    for (const Row& base : rows)
      if (base.setting.panel.technique == kNone && base.setting.panel.type == s.panel.type &&
          base.setting.errorView == s.errorView && base.setting.animated == s.animated &&
          base.setting.panel.compare == s.panel.compare && base.medianMs > 0)
        rows.back().ratioToNone = r.medianMs / base.medianMs;
    const Row& out = rows.back();
    char ratio[16] = "-", floorText[16] = "-", toFloor[16] = "-";
    if (out.ratioToNone >= 0) std::snprintf(ratio, sizeof ratio, "%.2f", out.ratioToNone);
    if (out.floorMs > 0) std::snprintf(floorText, sizeof floorText, "%.2f", out.floorMs);
    if (out.ratioToFloor >= 0) std::snprintf(toFloor, sizeof toFloor, "%.2f", out.ratioToFloor);
    char events[32], falseText[16] = "-", missedText[16] = "-";
    std::snprintf(events, sizeof events, "%.1f/%.1f", out.eventAllocsPerFrame, out.eventDriverAllocsPerFrame);
    if (out.falsePct >= 0) {
      std::snprintf(falseText, sizeof falseText, "%.2f", out.falsePct);
      std::snprintf(missedText, sizeof missedText, "%.2f", out.missedPct);
    }
    std::printf("%-24s %-7s %-4s %-6s %-6s %7s %7s %9.2f %8.2f %8.1f %7s %8s %7s %8.2f %6.1f %6.1f %8.1f %8.2f %11s",
                shadow_mode_names[s.panel.technique], model_mode_names[s.panel.type], resolutionName(s.panel).c_str(),
                motionName(s), viewName(s), falseText, missedText, out.medianMs, out.p90Ms, out.fps, ratio, floorText,
                toFloor, out.cpuMsPerFrame, out.allocsPerFrame, out.driverAllocsPerFrame,
                out.driverBytesPerFrame / 1024, out.eventMsPerFrame, events);
    for (double ms : out.gpuMs)
      if (ms >= 0)
        std::printf(" %7.2f", ms);
      else
        std::printf(" %7s", "-");
    std::printf("\n");
    endUnlessStandardOutputWritten("shadowdemo-bench");
  }
  keep_unchanged_maps = true;
  return rows;
}

// Exact visibility per type: the ray casting of the whole 3-D view, with the objects
// moving (cast every frame) and still (the answer kept).
std::vector<exactRow> exactTable(const Options& o, const frameHooks& hooks) {
  std::printf(
      "\nexact visibility, the whole 3-D view: wall ms of the ray casting per frame (surface pass with its "
      "readback, then the rays on %d threads)\n",
      usableCores());
  std::printf("split frame ms: the whole frame of \"None\" beside \"Exact (ray cast)\" in the split view\n");
  std::printf("%-24s %-7s %-7s %9s %8s %8s %10s %8s %6s %6s %14s\n", "technique", "type", "objects", "median ms",
              "p90 ms", "fps", "surface ms", "rays ms", "cast", "kept", "split frame ms");
  std::vector<exactRow> rows = runExactRows(o.models, o.warmup, o.frames, hooks, o.lightSize);
  for (const exactRow& e : rows) {
    std::printf("%-24s %-7s %-7s %9.2f %8.2f %8s %10.2f %8.2f %6ld %6ld %14.2f\n", exactRowName,
                model_mode_names[e.type], e.moving ? "moving" : "still", e.medianMs, e.p90Ms,
                castsPerSecondText(e, "-").c_str(), e.surfaceMs, e.raysMs, e.cast, e.kept, e.splitFrameMs);
    if (o.lightSize > 0)
      std::printf("  disc lights of %g degrees: %.1f M rays/s, %d rays per pixel and light held; %s %.0f ms\n",
                  double(o.lightSize), e.raysPerSecond * 1e-6, e.raysHeld,
                  e.moving ? "frame" : "from a change to 256 rays", e.moving ? e.medianMs : e.fullMs);
  }
  endUnlessStandardOutputWritten("shadowdemo-bench");
  return rows;
}

// One line per technique, type, animation speed and resolution, with the program's
// allocations per frame for the eight detail-flag combinations; only lines where the
// program allocates are printed. The driver's allocations are summed up per technique.
std::vector<Row> runOptions(const Options& o) {
  std::vector<Row> rows;
  int allocating = 0, total = 0;
  std::printf("%-24s %-7s %-5s %-4s  program allocs/frame for details (d1 d2 d3) =\n", "technique", "type", "anim",
              "res");
  std::printf("%-24s %-7s %-5s %-4s ", "", "", "", "");
  for (int bits = 0; bits < 8; ++bits) std::printf(" %7d%d%d", bits & 1, (bits >> 1) & 1, (bits >> 2) & 1);
  std::printf("\n");
  for (int t : o.techniques) {
    int combos = 0, bad = 0;
    double driverLeast = 0, driverMost = 0, driverKbLeast = 0, driverKbMost = 0;
    for (int m : o.models)
      for (int anim = 0; anim < kAnimCount; ++anim)
        for (int res = 0; res < (usesResolution(t) ? kResolutionCount : 1); ++res) {
          double perFrame[8];
          bool any = false;
          for (int bits = 0; bits < 8; ++bits) {
            Setting s;
            s.panel.technique = t;
            s.panel.type = m;
            s.panel.animate = anim;
            s.panel.resolution = res;
            setDetails(s.panel, bits);
            Row r = summarize(s, measure(s, o.warmup, o.frames));
            rows.push_back(r);
            perFrame[bits] = r.allocsPerFrame;
            double kb = r.driverBytesPerFrame / 1024;
            if (combos == 0) {
              driverLeast = driverMost = r.driverAllocsPerFrame;
              driverKbLeast = driverKbMost = kb;
            }
            driverLeast = std::min(driverLeast, r.driverAllocsPerFrame);
            driverMost = std::max(driverMost, r.driverAllocsPerFrame);
            driverKbLeast = std::min(driverKbLeast, kb);
            driverKbMost = std::max(driverKbMost, kb);
            ++combos;
            if (r.allocsPerFrame > 0) {
              ++bad;
              any = true;
            }
          }
          if (any) {
            SnapshotOptions s;
            s.technique = t;
            s.resolution = res;
            std::printf("%-24s %-7s %-5s %-4s ", shadow_mode_names[t], model_mode_names[m], model_anim_names[anim],
                        resolutionName(s).c_str());
            for (double a : perFrame) std::printf(" %10.1f", a);
            std::printf("\n");
            endUnlessStandardOutputWritten("shadowdemo-bench");
          }
        }
    std::printf(
        "%-24s program allocates in %d of %d combinations; driver %.1f to %.1f allocs (%.1f to %.1f KB) per frame\n",
        shadow_mode_names[t], bad, combos, driverLeast, driverMost, driverKbLeast, driverKbMost);
    endUnlessStandardOutputWritten("shadowdemo-bench");
    total += combos;
    allocating += bad;
  }
  std::printf("the program allocates in %d of %d combinations\n", allocating, total);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  allocMarkMainThread();
  Options o = parseOptions(argc, argv);
  // A file that cannot be written is found now, not after the run.
  for (const std::string* path : {&o.csv, &o.json}) {
    std::string error;
    if (!path->empty() && !checkWritable(*path, error)) {
      std::fprintf(stderr, "shadowdemo-bench: %s\n", error.c_str());
      return 1;
    }
  }
  // The program keeps freed heap memory from start-up on (keepFreedHeap); this asks
  // for glibc's own behaviour instead.
  keep_freed_heap = !o.glibcHeap;

  harnessStart(900, 750);
  if (!resizeWindow(900, 750)) {
    std::fprintf(stderr, "shadowdemo-bench: the window was never given its size\n");
    return 1;
  }
  // The exact rows, the error view's rows and every row's error figures rest on exact
  // visibility; a driver that cannot run it gets the rest of the table.
  if (!o.optionsMode && !exactVisibilityAvailable()) {
    std::fprintf(stderr, "shadowdemo-bench: no exact or error rows, nor error figures: %s\n",
                 exactVisibilityUnavailable().c_str());
    o.exact = false;
    o.errorRows = false;
    o.errorFigures = false;
  }
  if (o.floor && *floorFrames::mapsUnavailable()) {
    std::fprintf(stderr, "shadowdemo-bench: no floor figures for the map frames: %s\n", floorFrames::mapsUnavailable());
    o.floorMaps = false;
  }
  frameHooks hooks;
  hooks.begin = frameBegins;
  hooks.end = frameEnds;
  setFrameHooks(hooks);

  Environment env;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  env.renderer = renderer ? renderer : "?";
  env.version = version ? version : "?";
  env.hardwareThreads = std::thread::hardware_concurrency();
  env.usableCpus = usableCores();
  if (const char* lp = std::getenv("LP_NUM_THREADS")) env.lpThreads = lp;
  // Other work on the machine takes cores from llvmpipe; the load says how much.
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    double one = 0;
    if (std::fscanf(f, "%lf", &one) == 1) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", one);
      env.load = buf;
    }
    std::fclose(f);
  }

  std::printf("renderer: %s\nversion:  %s\n", tableText(env.renderer).c_str(), tableText(env.version).c_str());
  std::printf(
      "threads:  %d CPUs this process may run on (of %u on the machine), LP_NUM_THREADS %s; load average %s "
      "at start\n",
      env.usableCpus, env.hardwareThreads, env.lpThreads.empty() ? "unset" : tableText(env.lpThreads).c_str(),
      env.load.empty() ? "?" : env.load.c_str());
  std::printf("window 900 x 750, 3-D area %d x %d; per row %d warm-up and %d timed frames\n", view_w, view_h, o.warmup,
              o.frames);
  std::printf("%s\n", countedNote());
  if (o.details)
    std::printf("detail flags of every row: %d %d %d (--details %d)\n", o.details & 1, (o.details >> 1) & 1,
                (o.details >> 2) & 1, o.details);
  std::printf("heap: %s\n", o.glibcHeap ? "glibc's defaults (--glibc-heap)" : "freed memory kept, as in the program");
  if (!o.optionsMode)
    std::printf(
        "median, p90: wall ms of main_display + glFinish; fps: timed frames / their total time; "
        "maps: still (kept while nothing changes) or moving (remade every frame); view: plain, or errors (timed with \"Show errors\" on; maps then still: nothing moves, or moving: the objects move as with \"Animate:\" \"Fast\");\n"
        "false%%, missed%%: of the row's own scene, false shadow pixels per cent of the pixels a light leaves as they are (it reaches them, or they face away from it), missed ones per cent of those facing it that it does not reach (both lights added up; CSV and JSON also wrong_pct: both kinds per 100 pixels of the exact shadow);\n"
        "x None: median over \"None\" with the same type; floor ms: the floor's frame of the same work, drawn right before the row "
        "(\"None\": its None; projected, moving High maps: its maps), x floor: median over it; CPU ms: main thread's CPU time per frame;\n"
        "prog, drv: allocations per frame by the program and by the driver; drv KB: the driver's kilobytes per frame;\n"
        "evt ms, evt prog/drv: GLUT's event handling (the panel) in the frame's turn of the loop, not in the frame's figures;\n"
        "map 1 ... darken: %s\n\n",
        gpuPasses.supported() ? "median GPU ms of each pass (GL timer queries), - where the technique has no such pass"
                              : "no GPU timing (the driver has no timer queries)");
  else
    std::printf("allocations per frame once warm, for every combination of the panel's settings:\n\n");
  endUnlessStandardOutputWritten("shadowdemo-bench");

  std::vector<Row> rows = o.optionsMode ? runOptions(o) : runTable(o);
  std::vector<exactRow> exact;
  if (o.exact) exact = exactTable(o, hooks);

  if (!o.csv.empty()) writeOutput(o.csv, [&](std::FILE* f) { writeCsv(f, o, rows, exact); });
  if (!o.json.empty()) writeOutput(o.json, [&](std::FILE* f) { writeJson(f, o, env, rows, exact); });
  endUnlessStandardOutputWritten("shadowdemo-bench");
  // The work is done, everything the program keeps still held: a sanitizer build's leak
  // check now, as the snapshot tool makes it. The exit is an ordinary one, so that a
  // sanitizer's own status (ThreadSanitizer's after a report) is the process's.
  leakCheckNow();
  return 0;
}
