// The panel's read-only lines of cost: the frame time and frame rate, and the GPU time
// of each pass that the technique on each side of the picture draws. Each figure is the
// median of the frames of the last half second, refreshed twice a second, so the lines
// do not flicker from one frame to the next.
#pragma once

#include <cstddef>

class GLUI;
class GLUI_StaticText;
class passSamples;

// One frame line, then two lines for each side (the compared side's stay empty while
// "Compare:" is "Off").
const int costLineCount = 5;

// "4.1 ms  244 fps" for the median frame time in milliseconds.
void formatFrameLine(float medianMs, char* out, size_t size);
// The passes that ran, in passKind order, two to a line, the last followed by " ms":
// "map 1: 0.4  map 2: 0.4" and "scene: 2.3 ms". `prefix` ("L ", "R " or "") starts the
// first line. Both lines are empty when no pass has a sample yet.
void formatPassLines(const passSamples& s, const char* prefix, char* line1, char* line2, size_t size);

// Below them, one line of error figures for each side (see app/frame/error_view.h), empty
// while "Show errors" is off: "false 1.2%  missed 34.5%", prefixed "L " and "R " in
// the split view; then, while the figures judge the shadows with a "Show ..." box of the
// technique left off, a line saying so (judgedLine). The lines follow the check box at
// once: they empty with the first frame drawn without the view and fill with the first
// one read out, and change every half second in between.
const int errorLineCount = 3;
inline constexpr const char* judgedLine = "judged with Show boxes off";

// The panel shows the lines in two blocks of rows, one under another with no empty
// rows between them: the frame line and one pass to a row (`L scene: 1.2`, `shadows:
// 1.2 ms`), then the error lines, each broken at its double spaces where it is wider
// than the column's room. So no row is wider than the room, whatever the figures, and
// the column's height follows the technique (a row per pass that ran) and the error
// view, not the figures. Ten rows in all at most, which fit beside the light balls:
// past that the last error row takes the rest.
const int costRowsMost = 10;
const int costBlockCount = 2;  // the frame and the passes; the errors

// Adds the blocks to the panel, in a column of their own at its right; `above`, if
// given, adds controls of its own at the column's top, which then stay in their place
// whatever the rows below them. The error block takes no room while it is empty.
void addCostLines(GLUI* panel, GLUI_StaticText* (&blocks)[costBlockCount], void (*above)() = nullptr);
// Called by the display callback once per frame: notes the time since the last frame
// and, every half second, rewrites the lines and starts the next half second.
void costLineFrame();
// The lines as formatted, before they are broken into rows, and how often they have
// been rewritten (for tests).
const char* costLineText(int i);
const char* errorLineText(int line);
long costLineRefreshes();
