#include "app/window/cost_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/frame/error_view.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "glui/glui.h"

void formatFrameLine(float medianMs, char* out, size_t size) {
  if (!(medianMs > 0)) {
    std::snprintf(out, size, "%s", "");
    return;
  }
  std::snprintf(out, size, "%.1f ms  %.0f fps", medianMs, 1000.0f / medianMs);
}

void formatPassLines(const passSamples& s, const char* prefix, char* line1, char* line2, size_t size) {
  int ran[passKindCount], n = 0;
  for (int k = 0; k < passKindCount; k++)
    if (s.count(passKind(k)) > 0) ran[n++] = k;
  char* lines[2] = {line1, line2};
  for (int l = 0; l < 2; l++) {
    size_t used = 0;
    lines[l][0] = '\0';
    if (l == 0 && n > 0) used += std::snprintf(lines[l], size, "%s", prefix);
    for (int i = 2 * l; i < std::min(n, 2 * l + 2); i++) {
      if (used >= size) break;
      used += std::snprintf(lines[l] + used, size - used, "%s%s: %.1f%s", i % 2 ? "  " : "", passName(passKind(ran[i])),
                            s.median(passKind(ran[i])), i == n - 1 ? " ms" : "");
    }
  }
}

namespace {

using clock = std::chrono::steady_clock;

const int keptAtLeast = 5;  // see keptRows

struct costLineState {
  GLUI_StaticText* rows[costRowCount] = {};
  char text[costLineCount][64] = {};
  char errorText[errorLineCount][64] = {};
  char rowText[costRowCount][64] = {};
  int rowCount = 0;
  int kept = keptAtLeast;  // rows that keep their height while empty (keptRows)
  bool started = false;
  clock::time_point lastFrame, windowStart;
  float frameMs[1024];
  int frames = 0;
  long refreshes = 0;
};
costLineState state;

// Whether text fits the width every row keeps.
bool fitsRow(const char* text) {
  costLineState& s = state;
  return !s.rows[0] || s.rows[0]->fits(text);
}

// Appends line as rows: whole where it fits; else broken at its double spaces, with as
// many pieces joined again in each row as fit. Past the last row, the rest joins it.
void addRows(const char* line) {
  costLineState& s = state;
  if (!line[0]) return;
  const char* piece = line;
  while (*piece) {
    const char* end = std::strstr(piece, "  ");
    if (!end) end = piece + std::strlen(piece);
    // Pieces join while the row fits (the first always stays).
    for (const char* next = end; *next;) {
      const char* after = std::strstr(next + 2, "  ");
      if (!after) after = next + std::strlen(next);
      char joined[64];
      std::snprintf(joined, sizeof joined, "%.*s", int(after - piece), piece);
      if (!fitsRow(joined)) break;
      end = next = after;
    }
    if (s.rowCount == costRowCount - 1 || !*end) end = piece + std::strlen(piece);
    if (s.rowCount < costRowCount) {
      std::snprintf(s.rowText[s.rowCount], sizeof s.rowText[0], "%.*s", int(end - piece), piece);
      s.rowCount++;
    }
    piece = *end ? end + 2 : end;
  }
}

// The rows that keep their height while empty: the frame line's and four more, or as
// many as the passes that ran on each side could take, one pass to a row; so the
// panel's layout follows the technique, not the figures.
int keptRows(bool split) {
  int rows = 1;
  for (int side = 0; side < (split ? 2 : 1); side++)
    for (int k = 0; k < passKindCount; k++) rows += gpuPasses.live[side].count(passKind(k)) > 0;
  return std::min(std::max(rows, keptAtLeast), costRowCount);
}

// The lines into the panel's rows, one under another.
void layOutRows() {
  costLineState& s = state;
  s.rowCount = 0;
  for (const char* line : s.text) addRows(line);
  for (const char* line : s.errorText) addRows(line);
  for (int i = 0; i < costRowCount; i++) {
    if (i >= s.rowCount) s.rowText[i][0] = '\0';
    if (!s.rows[i]) continue;
    s.rows[i]->set_text(s.rowText[i]);
    s.rows[i]->collapse_when_empty(i >= s.kept);
  }
}

// The error lines as the last frame's picture gives them: the figures of each side
// while the view is on, and whether they judged the shadows with a box left off.
void refreshErrorLines() {
  costLineState& s = state;
  const errorPicture& errors = lastErrorPicture();
  const bool on = errorViewOn() && errors.current;
  for (int side = 0; side < 2; side++) {
    const bool shown = on && (side == 0 || (errors.split && splitViewChosen()));
    if (shown)
      formatErrorLine(errors.sides[side], errors.split ? (side ? "R " : "L ") : "", s.errorText[side],
                      sizeof s.errorText[side]);
    else
      s.errorText[side][0] = '\0';
  }
  std::snprintf(s.errorText[2], sizeof s.errorText[2], "%s", on && errors.judgedOff[0] ? judgedLine : "");
  layOutRows();
}

// Whether the error lines show figures while the view is off, or none while the last
// frame read them out: then they change at once, not at the next half second.
bool errorLinesBehind() {
  const bool filled = state.errorText[0][0] != '\0';
  return filled != (errorViewOn() && lastErrorPicture().current);
}

void refresh() {
  costLineState& s = state;
  formatFrameLine(medianInPlace(s.frameMs, s.frames), s.text[0], sizeof s.text[0]);
  if (gpuPasses.checked() && !gpuPasses.supported()) {
    std::snprintf(s.text[1], sizeof s.text[1], "%s", "no GPU timing");
    s.text[2][0] = s.text[3][0] = s.text[4][0] = '\0';
  } else {
    const bool split = splitViewChosen();
    formatPassLines(gpuPasses.live[0], split ? "L " : "", s.text[1], s.text[2], sizeof s.text[1]);
    if (split)
      formatPassLines(gpuPasses.live[1], "R ", s.text[3], s.text[4], sizeof s.text[3]);
    else
      s.text[3][0] = s.text[4][0] = '\0';
  }
  // The error lines, and the rows of them all.
  s.kept = gpuPasses.checked() && !gpuPasses.supported() ? keptAtLeast : keptRows(splitViewChosen());
  refreshErrorLines();
  // The next half second starts from nothing; a technique changed meanwhile has
  // started its side's samples afresh already.
  s.frames = 0;
  for (passSamples& p : gpuPasses.live) p.clear();
  s.refreshes++;
}

}  // namespace

void addCostLines(GLUI* panel, GLUI_StaticText* (&rows)[costRowCount]) {
  new GLUI_Column(panel, 0);
  for (int i = 0; i < costRowCount; i++) {
    rows[i] = state.rows[i] = new GLUI_StaticText(panel, "");
    // Room for the usual pass pair, so that a narrow panel wraps by it once and for all.
    rows[i]->set_room("R map 1: 00.0  map 2: 00.0");
    rows[i]->collapse_when_empty(i >= keptAtLeast);
  }
}

void costLineFrame() {
  costLineState& s = state;
  clock::time_point now = clock::now();
  if (!s.started) {
    s.started = true;
    s.lastFrame = s.windowStart = now;
    return;
  }
  float ms = std::chrono::duration<float, std::milli>(now - s.lastFrame).count();
  s.lastFrame = now;
  if (s.frames < int(sizeof s.frameMs / sizeof s.frameMs[0])) s.frameMs[s.frames++] = ms;
  if (now - s.windowStart >= std::chrono::milliseconds(500)) {
    s.windowStart = now;
    refresh();
  } else if (errorLinesBehind()) {
    refreshErrorLines();
  }
}

const char* costLineText(int i) { return i >= 0 && i < costLineCount ? state.text[i] : ""; }

const char* errorLineText(int line) { return line >= 0 && line < errorLineCount ? state.errorText[line] : ""; }

long costLineRefreshes() { return state.refreshes; }
