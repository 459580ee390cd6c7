/*
 * Draws a table of key and mouse bindings as a translucent card over the 3-D view. The flag set
 * through setHelpCardShown decides whether drawHelpCard does anything. A draw makes two passes
 * over the table: the first measures the text to size and centre the card, the second draws the
 * rows, and both wrap through wrapText so that they agree on line counts. The rectangle of the
 * last card drawn is kept for helpCardRect, which reports failure until a first draw has
 * completed.
 */
#include "app/help_card.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstring>

#include "glui/glui.h"

const viewControl viewControls[] = {
    {"Esc, q", "end the program (exit status 0, as closing the window does); with the help card shown, Esc hides "
               "the card instead"},
    {"1 to 7", "choose the technique, in the \"Shadows:\" list's order"},
    {"space", "animation \"Off\", and back to the last speed used"},
    {"r", "the objects back where they began, at the speed chosen: with no walls, \"Fast\" sends them out of "
          "the view within seconds"},
    {"Home", "the view back to its start: the \"View:\" ball, \"Distance:\" 3 and \"Zoom:\" 0.5"},
    {"h, F1, ?", "show or hide the help card, this table, over the 3-D view"},
    {"F12, s", "write a PNG of the whole window, panel included, into the current folder as "
               "`shadowdemo-YYYYMMDD-HHMMSS.png` (written whole or not at all) and print its path; one file "
               "for each press"},
    {"left drag", "turn the view, as the \"View\" ball does (the ball follows)"},
    {"right drag", "turn light 1, as the \"Light1:\" ball does"},
    {"wheel", "\"Zoom:\" up or down by a factor of 1.1, within 0.1 to 10"},
};
const int viewControlCount = static_cast<int>(sizeof viewControls / sizeof viewControls[0]);

namespace {

bool shown = false;
// Left, bottom, width, height and margin in window pixels; hiding the card leaves them as they
// were.
int cardRect[5] = {0, 0, 0, 0, 0};
bool cardDrawn = false;

void* const kFont = GLUT_BITMAP_HELVETICA_12;
constexpr int kLine = 16;      // pixels from one line of text to the next
constexpr int kMargin = 14;    // inside the card, around the text
constexpr int kOutside = 16;   // between the card and the 3-D area's edges
constexpr int kGap = 18;       // between the keys and what they do
constexpr char kTitle[] = "Keys and mouse in the 3-D view (h, F1 or ? again, or Esc, hides this)";

// A backtick has no width here because drawText skips it; the two must agree or wrapping would
// drift from what is drawn.
int charWidth(char c) { return c == '`' ? 0 : glutBitmapWidth(kFont, static_cast<unsigned char>(c)); }

int textWidth(const char* s, const char* end = nullptr) {
  int w = 0;
  for (; *s && s != end; ++s) w += charWidth(*s);
  return w;
}

// The raster position takes on the current colour when it is set, so callers choose the colour
// first.
void drawText(int x, int y, const char* s, const char* end) {
  glRasterPos2i(x, y);
  for (; s != end; ++s)
    if (*s != '`') glutBitmapCharacter(kFont, static_cast<unsigned char>(*s));
}

// The text broken at blanks into lines at most `width` wide (a longer word alone on
// its line), drawn from baseline y downwards when `draw`; the number of lines.
int wrapText(const char* text, int width, bool draw, int x, int y) {
  int lines = 0;
  const char* p = text;
  while (*p) {
    const char* end = p;       // the end of the line so far
    const char* scan = p;
    int w = 0;
    while (*scan) {
      const char* word = scan;
      int ww = 0;
      while (*scan && *scan != ' ') ww += charWidth(*scan++);
      // While end equals p the line is still empty: its first word is taken at any width, so every
      // pass moves on and the loop ends. With width 100, a 4-pixel blank and words of 40, 40 and
      // 30, the line grows to 40, then 84; 118 is too much, so the third word starts the next
      // line.
      const int space = end == p ? 0 : charWidth(' ');
      if (end != p && w + space + ww > width) {
        scan = word;
        break;
      }
      w += space + ww;
      end = scan;
      while (*scan == ' ') ++scan;
    }
    if (draw) drawText(x, y - lines * kLine, p, end);
    ++lines;
    p = scan;
    while (*p == ' ') ++p;
  }
  return std::max(lines, 1);
}

}  // namespace

bool helpCardShown() { return shown; }
void setHelpCardShown(bool on) { shown = on; }

bool helpCardRect(int& x, int& y, int& w, int& h, int& margin) {
  if (!cardDrawn) return false;
  x = cardRect[0];
  y = cardRect[1];
  w = cardRect[2];
  h = cardRect[3];
  margin = cardRect[4];
  return true;
}

void drawHelpCard() {
  if (!shown) return;
  int ax, ay, aw, ah;
  GLUI_Master.get_viewport_area(&ax, &ay, &aw, &ah);
  const int cardW = std::min(aw - 2 * kOutside, 760);
  // Too little room draws nothing and leaves the recorded rectangle untouched.
  if (cardW <= 2 * kMargin || ah <= 2 * kOutside) return;
  int keysW = 0;
  for (int i = 0; i < viewControlCount; ++i) keysW = std::max(keysW, textWidth(viewControls[i].keys));
  const int doesX = kMargin + keysW + kGap;
  const int doesW = std::max(cardW - doesX - kMargin, 40);
  int lines = 2;  // the title and a blank line
  for (int i = 0; i < viewControlCount; ++i) lines += wrapText(viewControls[i].does, doesW, false, 0, 0);
  const int cardH = std::min(lines * kLine + 2 * kMargin, ah - 2 * kOutside);
  const int x0 = ax + (aw - cardW) / 2, y0 = ay + (ah - cardH) / 2;  // bottom left, window pixels

  // glPushAttrib saves neither the bound program nor the matrices, so these are saved and put back
  // separately.
  GLhandleARB program = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glUseProgramObjectARB(0);
  glViewport(ax, ay, aw, ah);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_FOG);
  // Texture enables belong to each unit, so both are cleared.
  for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glActiveTextureARB(unit);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one window pixel, so the card is drawn in the same coordinates that are recorded.
  glOrtho(ax, ax + aw, ay, ay + ah, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  glColor4f(0.0f, 0.0f, 0.0f, 1.0f - helpCardShade);
  glRecti(x0, y0, x0 + cardW, y0 + cardH);
  glColor4f(1.0f, 1.0f, 0.6f, 1.0f);
  // With 20 lines the card is 348 high: the first baseline is y0 + 323 and the last y0 + 19, still
  // above top at y0 + 14.
  int base = y0 + cardH - kMargin - 11;  // the first line's baseline
  const int top = y0 + kMargin;          // no line below this
  if (base >= top) drawText(x0 + kMargin, base, kTitle, kTitle + sizeof kTitle - 1);
  base -= 2 * kLine;
  for (int i = 0; i < viewControlCount && base >= top; ++i) {
    const viewControl& c = viewControls[i];
    glColor4f(1.0f, 1.0f, 0.6f, 1.0f);
    drawText(x0 + kMargin, base, c.keys, c.keys + std::strlen(c.keys));
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const int n = wrapText(c.does, doesW, false, 0, 0);
    // A row is drawn whole or not at all, and the first that does not fit ends the table.
    if (base - (n - 1) * kLine < top) break;
    wrapText(c.does, doesW, true, x0 + doesX, base);
    base -= n * kLine;
  }

  // The matrices are popped before the attributes, since glPopAttrib brings back the caller's
  // matrix mode.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
  glUseProgramObjectARB(program);
  cardRect[0] = x0;
  cardRect[1] = y0;
  cardRect[2] = cardW;
  cardRect[3] = cardH;
  cardRect[4] = kMargin;
  cardDrawn = true;
}
