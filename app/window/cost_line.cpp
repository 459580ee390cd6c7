#include "app/window/cost_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstring>

#include "app/frame/error_view.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/exact/exact_visibility.h"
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

struct costLineState {
  GLUI_StaticText* blocks[costBlockCount] = {};
  char text[costLineCount][64] = {};
  char errorText[errorLineCount][64] = {};
  char rows[costBlockCount][costRowsMost * 64] = {};
  int rowCount[costBlockCount] = {};
  bool started = false;
  clock::time_point lastFrame, windowStart;
  float frameMs[1024];
  int frames = 0;
  long refreshes = 0;
};
costLineState state;

// Appends line to block b as rows: broken at every double space with `split`, else
// only where it is wider than the room, as many of its pieces in a row as fit there.
// Past the last row that may be filled, the rest of the line joins that row.
void addRows(int b, const char* line, bool split) {
  costLineState& s = state;
  if (!line[0]) return;
  char* out = s.rows[b];
  const size_t size = sizeof s.rows[b];
  auto fits = [&s](const char* text) { return !s.blocks[0] || s.blocks[0]->fits(text); };
  for (const char* piece = line; *piece;) {
    const char* end = std::strstr(piece, "  ");
    if (!end) end = piece + std::strlen(piece);
    while (!split && *end) {  // more pieces, while the row fits
      const char* after = std::strstr(end + 2, "  ");
      if (!after) after = end + std::strlen(end);
      char joined[64];
      std::snprintf(joined, sizeof joined, "%.*s", int(after - piece), piece);
      if (!fits(joined)) break;
      end = after;
    }
    if (s.rowCount[0] + s.rowCount[1] >= costRowsMost - 1) end = piece + std::strlen(piece);
    const size_t used = std::strlen(out);
    std::snprintf(out + used, size - used, "%s%.*s", used ? "\n" : "", int(end - piece), piece);
    s.rowCount[b]++;
    piece = *end ? end + 2 : end;
  }
}

// The blocks' text from the lines.
void layOutRows() {
  costLineState& s = state;
  for (int b = 0; b < costBlockCount; b++) {
    s.rows[b][0] = '\0';
    s.rowCount[b] = 0;
  }
  for (int i = 0; i < costLineCount; i++) addRows(0, s.text[i], i > 0);  // the frame line whole
  for (const char* line : s.errorText) addRows(1, line, false);
  for (int b = 0; b < costBlockCount; b++)
    if (s.blocks[b]) s.blocks[b]->set_text(s.rows[b]);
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
  // With disc lights, how many rays per pixel and light the exact answer holds.
  if (light_size > 0 && s.text[0][0] && (errorViewOn() || compare_mode == compareExact) && exactVisibilityStarted()) {
    const size_t used = std::strlen(s.text[0]);
    std::snprintf(s.text[0] + used, sizeof s.text[0] - used, "  %d rays", exactVisibilityStats().held);
  }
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
  refreshErrorLines();  // and both blocks of rows
  // The next half second starts from nothing; a technique changed meanwhile has
  // started its side's samples afresh already.
  s.frames = 0;
  for (passSamples& p : gpuPasses.live) p.clear();
  s.refreshes++;
}

}  // namespace

void addCostLines(GLUI* panel, GLUI_StaticText* (&blocks)[costBlockCount], void (*above)()) {
  new GLUI_Column(panel, 0);
  if (above) above();
  for (int b = 0; b < costBlockCount; b++) {
    blocks[b] = state.blocks[b] = new GLUI_StaticText(panel, "");
    blocks[b]->reserve(sizeof state.rows[b]);
    // Room for a pair of error figures, so that a narrow panel wraps by it once and for
    // all; the one-row panel of a 900-pixel window still has room for it.
    blocks[b]->set_room("R false 00.0%  missed 00.0%");
    blocks[b]->collapse_when_empty(b == 1);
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
