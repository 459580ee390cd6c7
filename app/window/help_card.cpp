#include "app/window/help_card.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "glui/glui.h"

const viewControl viewControls[] = {
    {"Esc, q",
     "end the program (exit status 0, as closing the window does); with the help card shown, Esc hides "
     "the card instead"},
    {"1 to 7", "choose the technique, in the \"Shadows:\" list's order"},
    {"space", "animation \"Off\", and back to the last speed used"},
    {"r",
     "the objects back where they began, at the speed chosen: with no walls, \"Fast\" sends them out of "
     "the view within seconds"},
    {"Home", "the view back to its start: the \"View:\" ball, \"Distance:\" 3 and \"Zoom:\" 0.5"},
    {"h, F1, ?", "show or hide the help card, this table, over the 3-D view"},
    {"F12, s",
     "write a PNG of the whole window, panel included, into the current folder as "
     "`shadowdemo-YYYYMMDD-HHMMSS.png` (written whole or not at all) and print its path; one file "
     "for each press"},
    {"left drag", "turn the view, as the \"View\" ball does (the ball follows)"},
    {"right drag", "turn light 1, as the \"Light1:\" ball does"},
    {"wheel", "\"Zoom:\" up or down by a factor of 1.1, within 0.1 to 10"},
};
const int viewControlCount = static_cast<int>(sizeof viewControls / sizeof viewControls[0]);

namespace {

bool shown = false;
int cardRect[5] = {0, 0, 0, 0, 0};
bool cardDrawn = false;

void* const kFont = GLUT_BITMAP_HELVETICA_12;
constexpr int kLine = 16;        // pixels from one line of text to the next
constexpr int kMargin = 14;      // inside the card, around the text
constexpr int kOutside = 16;     // between the card and the 3-D area's edges
constexpr int kTightMargin = 6;  // the two, when the card does not fit with the others
constexpr int kTightOutside = 4;
constexpr int kGap = 18;       // between the keys and what they do
constexpr int kMinDoes = 200;  // the narrowest column of text beside the keys
constexpr int kIndent = 12;    // of the text under its keys when there is no room beside
constexpr char kTitle[] = "Keys and mouse in the 3-D view (h, F1 or ? again, or Esc, hides this)";

int charWidth(char c) { return c == '`' ? 0 : glutBitmapWidth(kFont, static_cast<unsigned char>(c)); }

int textWidth(const char* s, const char* end = nullptr) {
  int w = 0;
  for (; *s && s != end; ++s) w += charWidth(*s);
  return w;
}

void drawText(int x, int y, const char* s, const char* end) {
  glRasterPos2i(x, y);
  for (; s != end; ++s)
    if (*s != '`') glutBitmapCharacter(kFont, static_cast<unsigned char>(*s));
}

// A piece of text on the card: from `begin` to `end`, `x` pixels into the card, on
// line `line` from the top.
struct cardText {
  const char* begin;
  const char* end;
  int x, line;
  int row;    // the table row it belongs to, -1 for the title
  bool keys;  // drawn in the keys' colour
};
constexpr int kMaxTexts = 256;
cardText texts[kMaxTexts];
int textCount = 0;
int lineCount = 0;
int scrollLine = 0;     // the first line shown when the card does not fit
bool cardCut = false;   // not all lines fitted in the last frame
unsigned rowsSeen = 0;  // the rows drawn whole in the last frame, one bit each
char footer[96];

void addText(const char* begin, const char* end, int x, int line, int row, bool keys) {
  if (textCount < kMaxTexts) texts[textCount++] = {begin, end, x, line, row, keys};
}

// The text broken at blanks into lines at most `width` wide (a longer word broken
// after a hyphen, or where the line is full), added at x from line `line` on; the
// number of lines.
int wrapText(const char* text, int width, int x, int line, int row, bool keys) {
  int lines = 0;
  const char* p = text;
  while (*p) {
    const char* end = p;  // the end of the line so far
    const char* scan = p;
    int w = 0;
    while (*scan) {
      const char* word = scan;
      int ww = 0;
      while (*scan && *scan != ' ') ww += charWidth(*scan++);
      const int space = end == p ? 0 : charWidth(' ');
      if (end != p && w + space + ww > width) {
        scan = word;
        break;
      }
      if (end == p && ww > width) {
        // A word wider than the line, alone on it, would run off the card: it is broken
        // after its last hyphen that fits, or else where the line is full.
        const char* cut = nullptr;
        const char* q = word;
        for (int cw = 0; q < scan && cw + charWidth(*q) <= width; ++q) {
          cw += charWidth(*q);
          if (*q == '-') cut = q + 1;
        }
        if (!cut) cut = q > word ? q : word + 1;
        end = scan = cut;
        break;
      }
      w += space + ww;
      end = scan;
      while (*scan == ' ') ++scan;
    }
    addText(p, end, x, line + lines, row, keys);
    ++lines;
    p = scan;
    while (*p == ' ') ++p;
  }
  return std::max(lines, 1);
}

// The card's text for a card `cardW` wide with `margin` inside: the keys beside what they do, or, when
// that leaves too narrow a column, above it with the text indented.
void layOut(int cardW, int margin) {
  textCount = 0;
  int keysW = 0;
  for (int i = 0; i < viewControlCount; ++i) keysW = std::max(keysW, textWidth(viewControls[i].keys));
  const int inner = cardW - 2 * margin;
  int line = wrapText(kTitle, inner, margin, 0, -1, true) + 1;  // and a blank line
  const int doesX = margin + keysW + kGap;
  const bool beside = cardW - doesX - margin >= kMinDoes;
  for (int i = 0; i < viewControlCount; ++i) {
    const viewControl& c = viewControls[i];
    addText(c.keys, c.keys + std::strlen(c.keys), margin, line, i, true);
    if (beside)
      line += wrapText(c.does, cardW - doesX - margin, doesX, line, i, false);
    else
      line += 1 + wrapText(c.does, inner - kIndent, margin + kIndent, line + 1, i, false);
  }
  lineCount = line;
}

}  // namespace

bool helpCardShown() { return shown; }
void setHelpCardShown(bool on) {
  shown = on;
  scrollLine = 0;
}

bool scrollHelpCard(int lines) {
  if (!shown || !cardCut) return false;
  scrollLine = std::max(0, scrollLine + lines);
  return true;
}

unsigned helpCardRowsSeen() { return cardDrawn ? rowsSeen : 0; }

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
  // What the last frame drew, and nothing when it draws none (hidden, or no room).
  cardDrawn = false;
  rowsSeen = 0;
  if (!shown) return;
  int ax, ay, aw, ah;
  GLUI_Master.get_viewport_area(&ax, &ay, &aw, &ah);
  // The card's spacing is tightened when the whole card does not fit with it.
  int margin = kMargin, outside = kOutside, cardW = 0, cardH = 0;
  for (int tight = 0; tight < 2; ++tight) {
    cardW = std::min(aw - 2 * outside, 760);
    if (cardW <= 2 * margin) return;
    layOut(cardW, margin);
    if (lineCount * kLine + 2 * margin <= ah - 2 * outside) break;
    if (tight == 0) {
      margin = kTightMargin;
      outside = kTightOutside;
    }
  }
  if (ah <= 2 * outside) return;
  cardH = std::min(lineCount * kLine + 2 * margin, ah - 2 * outside);
  // Lines that fit; when not all do, the last of them says which are shown.
  const int fit = cardH - 2 * margin >= 11 ? (cardH - 2 * margin - 11) / kLine + 1 : 0;
  const bool cut = fit < lineCount;
  cardCut = cut;
  const int shownLines = cut ? std::max(fit - 1, 0) : lineCount;
  scrollLine = std::max(0, std::min(scrollLine, lineCount - shownLines));
  if (cut)
    std::snprintf(footer, sizeof footer, "lines %d-%d of %d: the wheel scrolls", scrollLine + 1,
                  scrollLine + shownLines, lineCount);
  const int x0 = ax + (aw - cardW) / 2, y0 = ay + (ah - cardH) / 2;  // bottom left, window pixels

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
  glOrtho(ax, ax + aw, ay, ay + ah, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  glColor4f(0.0f, 0.0f, 0.0f, 1.0f - helpCardShade);
  glRecti(x0, y0, x0 + cardW, y0 + cardH);
  glColor4f(1.0f, 1.0f, 0.6f, 1.0f);
  const int first = y0 + cardH - margin - 11;  // the first line's baseline
  unsigned cutRows = 0;
  rowsSeen = 0;
  for (int i = 0; i < textCount; ++i) {
    const cardText& t = texts[i];
    const int line = t.line - scrollLine;
    const bool in = line >= 0 && line < shownLines;
    if (t.row >= 0) (in ? rowsSeen : cutRows) |= 1u << t.row;
    if (!in) continue;
    if (t.keys)
      glColor4f(1.0f, 1.0f, 0.6f, 1.0f);
    else
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawText(x0 + t.x, first - line * kLine, t.begin, t.end);
  }
  rowsSeen &= ~cutRows;
  if (cut && shownLines < fit) {
    glColor4f(0.7f, 0.7f, 0.7f, 1.0f);
    drawText(x0 + margin, first - shownLines * kLine, footer, footer + std::strlen(footer));
  }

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
  cardRect[4] = margin;
  cardDrawn = true;
}
