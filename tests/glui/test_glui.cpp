// The panel layer as a user meets it: a main window with a docked panel holding
// controls of every kind bound to plain variables, worked through the same input
// queue as the GLUT callbacks, and checked by the variables and by read-back pixels.
#include "glui/glui.h"
#include "tests/support/gl_fixture.h"

#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

const char* shadow_names[] = {"None",           "Decal",       "Projected (no stencil)", "Projected (stencil)",
                              "Shadow Volumes", "Shadow Maps", "Penumbra Limit Maps",    nullptr};
const char* res_names[] = {"High", "Med", "Low", nullptr};

struct Vars {
  int shadow_mode = 4;
  int detail1 = 0, detail2 = 0, detail3 = 0;
  int res = 0;
  float model[16];
  float view[16];
  float dist = 3.0f, zoom = 0.5f;
};

int main_displays = 0;
int reshape_w = -1, reshape_h = -1;
int area[4] = {-1, -1, -1, -1};
int slow_frame_ms = 0;  // > 0: the main window draws frames this slow, one after another

void on_display() {
  ++main_displays;
  if (slow_frame_ms > 0) {
    usleep(slow_frame_ms * 1000);
    glutPostRedisplay();
  }
  glutSwapBuffers();
}

void on_reshape(int w, int h) {
  reshape_w = w;
  reshape_h = h;
  GLUI_Master.get_viewport_area(&area[0], &area[1], &area[2], &area[3]);
}

void identity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The panel of the demonstration, on a window of the demonstration's size, built the
// way the program builds it.
class PanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    main_window = gltest::ensureWindow(900, 750);
    identity(vars.model);
    identity(vars.view);
    glui = GLUI_Master.create_glui_subwindow(main_window, GLUI_SUBWINDOW_BOTTOM);
    glui->set_main_gfx_window(main_window);
    glutDisplayFunc(on_display);
    GLUI_Master.set_glutReshapeFunc(on_reshape);
    shadows = make_list("Shadows:", &vars.shadow_mode, shadow_names);
    detail1 = new GLUI_Checkbox(glui, "Detail 1:", &vars.detail1, -1, GLUI_CB());
    detail2 = new GLUI_Checkbox(glui, "Detail 2:", &vars.detail2, -1, GLUI_CB());
    detail3 = new GLUI_Checkbox(glui, "Detail 3:", &vars.detail3, -1, GLUI_CB());
    make_list("Resolution:", &vars.res, res_names);
    new GLUI_Column(glui, 1);
    model = new GLUI_Rotation(glui, "Model:", vars.model, -1, GLUI_CB());
    new GLUI_Column(glui, 0);
    new GLUI_Rotation(glui, "View:", vars.view, -1, GLUI_CB());
    distance = new GLUI_Spinner(glui, "Distance:", &vars.dist, -1, GLUI_CB());
    distance->set_float_limits(0.1f, 10.0f, GLUI_LIMIT_CLAMP);
    zoom = new GLUI_Spinner(glui, "Zoom:", &vars.zoom, -1, GLUI_CB());
    zoom->set_float_limits(0.1f, 10.0f, GLUI_LIMIT_CLAMP);
    pump();
  }

  static GLUI_Listbox* make_list(const char* title, int* mode_ptr, const char** names) {
    auto* lb = new GLUI_Listbox(glui, title, mode_ptr, -1, GLUI_CB());
    for (int i = 0; names[i]; ++i) lb->add_item(i, names[i]);
    lb->do_selection(*mode_ptr);
    return lb;
  }

  // Runs the event loop until the panel stops asking to be redrawn. GLUT draws only
  // windows the X server reports visible, which can lag behind a resize on a busy
  // machine, so this waits in real time rather than for a number of turns.
  static void pump(int at_least = 3) {
    const int start = glutGet(GLUT_ELAPSED_TIME);
    for (int i = 0; glutGet(GLUT_ELAPSED_TIME) - start < 5000; ++i) {
      glutMainLoopEvent();
      if (i >= at_least && !glui->redraw_pending()) return;
      if (i > 20) usleep(500);
    }
    ADD_FAILURE() << "the panel kept redrawing";
  }

  // Runs the event loop until `done` holds, for at most five seconds.
  static bool pump_until(const std::function<bool()>& done) {
    const int start = glutGet(GLUT_ELAPSED_TIME);
    while (!done() && glutGet(GLUT_ELAPSED_TIME) - start < 5000) {
      glutMainLoopEvent();
      usleep(500);
    }
    pump();
    return done();
  }

  // Runs the event loop for a while, redraws or not (an arrow held down redraws).
  static void pump_for(double secs) {
    const int start = glutGet(GLUT_ELAPSED_TIME);
    while (glutGet(GLUT_ELAPSED_TIME) - start < secs * 1000) {
      glutMainLoopEvent();
      usleep(1000);
    }
  }

  // A press and a release queued together, as a fast user or xdotool sends them.
  static void click(int x, int y) {
    glui->inject_motion(x, y);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
    pump();
  }

  static void click_center(const GLUI_Control* c) { click(c->x_abs + c->w / 2, c->y_abs + c->h / 2); }

  static void type(const char* text) {
    for (const char* p = text; *p; ++p) glui->inject_key(static_cast<unsigned char>(*p));
    pump();
  }

  // Runs xdotool with the arguments: real X events, through the X server and GLUT.
  static void xdotool(const std::string& args) {
    std::string cmd = "xdotool " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // The screen position of a point of the panel, as xdotool's "x y".
  static std::string on_screen(int x, int y) {
    glutSetWindow(main_window);
    const int wx = glutGet(GLUT_WINDOW_X), wy = glutGet(GLUT_WINDOW_Y);
    glutSetWindow(glui->get_glut_window_id());
    const int px = wx + glutGet(GLUT_WINDOW_X), py = wy + glutGet(GLUT_WINDOW_Y);
    glutSetWindow(main_window);
    return std::to_string(px + x) + " " + std::to_string(py + y);
  }

  static std::string arrow_on_screen(const GLUI_Spinner* s, int dir) {
    int x, y, w, h;
    s->arrow_rect(dir, x, y, w, h);
    return on_screen(x + w / 2, y + h / 2);
  }

  static double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // A panel on a window of its own, for controls that would change the main panel.
  static GLUI* scratch() {
    static GLUI* g = nullptr;
    if (!g) {
      // Beside the main window: a window covering it would stop its redraws.
      glutInitWindowPosition(940, 0);
      glutInitWindowSize(300, 250);
      int win = glutCreateWindow("scratch");
      glutDisplayFunc([] { glutSwapBuffers(); });
      g = GLUI_Master.create_glui_subwindow(win, GLUI_SUBWINDOW_BOTTOM);
      glutSetWindow(main_window);
    }
    return g;
  }

  static std::vector<unsigned char> pixels(int& w, int& h) {
    std::vector<unsigned char> rgba;
    EXPECT_TRUE(glui->read_pixels(rgba, w, h));
    return rgba;
  }

  static int main_window;
  static GLUI* glui;
  static Vars vars;
  static GLUI_Listbox* shadows;
  static GLUI_Checkbox *detail1, *detail2, *detail3;
  static GLUI_Rotation* model;
  static GLUI_Spinner *distance, *zoom;
};

int PanelTest::main_window = 0;
GLUI* PanelTest::glui = nullptr;
Vars PanelTest::vars;
GLUI_Listbox* PanelTest::shadows = nullptr;
GLUI_Checkbox* PanelTest::detail1 = nullptr;
GLUI_Checkbox* PanelTest::detail2 = nullptr;
GLUI_Checkbox* PanelTest::detail3 = nullptr;
GLUI_Rotation* PanelTest::model = nullptr;
GLUI_Spinner* PanelTest::distance = nullptr;
GLUI_Spinner* PanelTest::zoom = nullptr;

TEST_F(PanelTest, HeightHoldsItsContents) {
  EXPECT_GT(glui->content_height(), 0);
  EXPECT_GE(glui->get_height(), glui->content_height());
  // Tall columns only: not more than one row of slack.
  EXPECT_LE(glui->get_height(), glui->content_height() + 20);
}

TEST_F(PanelTest, DocksAlongTheBottomOnEveryReshape) {
  const int natural = glui->get_height();
  struct Case {
    int w, h;
    bool wraps;  // narrower than the panel's one row of columns
  };
  // A window lower than the panel leaves an empty free area, not a negative one; one
  // too low for the rows keeps the panel on one row.
  for (Case c : {Case{600, 500, false}, Case{300, 700, true}, Case{300, natural / 2, false}, Case{900, 750, false}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    reshape_w = reshape_h = -1;
    glutSetWindow(main_window);
    glutReshapeWindow(c.w, c.h);
    pump_until([&] { return reshape_w == c.w && reshape_h == c.h; });
    ASSERT_EQ(reshape_w, c.w);
    ASSERT_EQ(reshape_h, c.h);
    const int ph = glui->get_height();
    if (c.wraps)
      EXPECT_GT(ph, natural) << "the columns did not wrap onto another row";
    else
      EXPECT_EQ(ph, natural);
    EXPECT_EQ(area[0], 0);
    EXPECT_EQ(area[1], ph);
    EXPECT_EQ(area[2], c.w);
    EXPECT_EQ(area[3], std::max(c.h - ph, 0));

    glutSetWindow(main_window);
    int x = -1, y = -1, w = -1, h = -1;
    GLUI_Master.get_viewport_area(&x, &y, &w, &h);
    EXPECT_EQ(y, ph);
    EXPECT_EQ(h, std::max(c.h - ph, 0));

    glutSetWindow(glui->get_glut_window_id());
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), c.w);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), ph);
    EXPECT_EQ(glutGet(GLUT_WINDOW_X), 0);
    EXPECT_EQ(glutGet(GLUT_WINDOW_Y), c.h - ph);
    glutSetWindow(main_window);
  }
}

TEST_F(PanelTest, TypedSpinnerValuesAreClamped) {
  struct Case {
    GLUI_Spinner* spinner;
    float* var;
    const char* typed;
    float stored;
  };
  for (Case c : {Case{distance, &vars.dist, "20\r", 10.0f}, Case{zoom, &vars.zoom, "0\r", 0.1f},
                 Case{distance, &vars.dist, "2.5\r", 2.5f}, Case{distance, &vars.dist, "-3\r", 0.1f}}) {
    SCOPED_TRACE(c.typed);
    int displays = main_displays;
    click_center(c.spinner);
    type(c.typed);
    EXPECT_FLOAT_EQ(*c.var, c.stored);
    EXPECT_FLOAT_EQ(c.spinner->get_float_val(), c.stored);
    EXPECT_GT(main_displays, displays) << "the main window was not asked to redraw";
  }
}

TEST_F(PanelTest, DraggedSpinnerValuesAreClamped) {
  struct Case {
    int dx;
    float low, high;  // where the value must end
  };
  for (Case c : {Case{40, 0.6f, 9.9f}, Case{3000, 10.0f, 10.0f}, Case{-3000, 0.1f, 0.1f}}) {
    SCOPED_TRACE(c.dx);
    zoom->set_float_val(0.5f);
    pump();
    int displays = main_displays;
    const int x = zoom->x_abs + zoom->w / 2, y = zoom->y_abs + zoom->h / 2;
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    glui->inject_motion(x + c.dx, y);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_UP, x + c.dx, y);
    pump();
    EXPECT_GE(vars.zoom, c.low);
    EXPECT_LE(vars.zoom, c.high);
    EXPECT_GT(main_displays, displays);
  }
  zoom->set_float_val(0.5f);
}

TEST_F(PanelTest, LimitsClampTheBoundVariable) {
  struct Case {
    float before, after;
  };
  // Controls live as long as their panel, and so must the variables they show.
  static float vars_of_cases[3];
  float* next = vars_of_cases;
  for (Case c : {Case{20.0f, 10.0f}, Case{-1.0f, 0.1f}, Case{4.0f, 4.0f}}) {
    float& v = *next++;
    v = c.before;
    auto* s = new GLUI_Spinner(scratch(), "Extra:", &v, -1, GLUI_CB());
    s->set_float_limits(0.1f, 10.0f, GLUI_LIMIT_CLAMP);
    EXPECT_FLOAT_EQ(v, c.after) << c.before;
    s->set_float_val(42.0f);
    EXPECT_FLOAT_EQ(v, 10.0f);
    s->set_float_val(NAN);
    EXPECT_FLOAT_EQ(v, 10.0f) << "a value that is not a number is refused";
  }
}

TEST_F(PanelTest, FastClickTogglesCheckbox) {
  // The empty label must leave a clickable box.
  for (const char* label : {"Detail 2:", ""}) {
    SCOPED_TRACE(std::string("label '") + label + "'");
    detail2->set_name(label);
    pump();
    int before = vars.detail2, displays = main_displays;
    click_center(detail2);
    EXPECT_EQ(vars.detail2, !before);
    EXPECT_EQ(detail2->get_int_val(), !before);
    EXPECT_GT(main_displays, displays);
    click_center(detail2);
    EXPECT_EQ(vars.detail2, before);
  }
  detail2->set_name("Detail 2:");
}

TEST_F(PanelTest, RelabelRedrawsOnlyOnChange) {
  pump();
  const long idle = glui->redraw_count();
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  EXPECT_EQ(glui->redraw_count(), idle) << "an idle panel keeps redrawing";
  int w, h;
  std::vector<unsigned char> before = pixels(w, h);
  pump();
  const long settled = glui->redraw_count();

  detail1->set_name("Detail 1:");
  pump();
  EXPECT_EQ(glui->redraw_count(), settled);

  detail1->set_name("Show shadow volumes");
  EXPECT_GT(glui->redraw_count(), settled);
  pump();
  EXPECT_STREQ(detail1->get_name(), "Show shadow volumes");
  std::vector<unsigned char> after = pixels(w, h);
  EXPECT_NE(before, after) << "the new label is not on the panel";
  detail1->set_name("Detail 1:");
  pump();
}

TEST_F(PanelTest, ListShowsEveryEntryAndWritesTheChosenId) {
  ASSERT_EQ(vars.shadow_mode, 4);
  EXPECT_STREQ(shadows->curr_text(), "Shadow Volumes");
  click_center(shadows);
  const int pw = glui->get_width(), ph = glui->get_height();
  for (int i = 0; i < shadows->item_count(); ++i) {
    int x, y, w, h;
    ASSERT_TRUE(shadows->item_rect(i, x, y, w, h)) << "list did not open";
    EXPECT_GE(x, 0) << i;
    EXPECT_GE(y, 0) << i;
    EXPECT_LE(x + w, pw) << i;
    EXPECT_LE(y + h, ph) << "entry " << i << " is outside the panel";
  }
  int x, y, w, h;
  ASSERT_TRUE(shadows->item_rect(6, x, y, w, h));
  int displays = main_displays;
  click(x + w / 2, y + h / 2);
  EXPECT_EQ(vars.shadow_mode, 6);
  EXPECT_EQ(shadows->get_int_val(), 6);
  EXPECT_STREQ(shadows->curr_text(), "Penumbra Limit Maps");
  EXPECT_FALSE(shadows->item_rect(0, x, y, w, h)) << "list stays open after a choice";
  EXPECT_GT(main_displays, displays);
  shadows->do_selection(4);
  EXPECT_EQ(vars.shadow_mode, 4);
}

TEST_F(PanelTest, FirstItemSelectsWithoutWritingTheVariable) {
  static int v = 2;  // outlives the control, which is never deleted
  auto* lb = new GLUI_Listbox(scratch(), "Extra:", &v, -1, GLUI_CB());
  lb->add_item(0, "zero");
  EXPECT_EQ(lb->get_int_val(), 0);
  EXPECT_STREQ(lb->curr_text(), "zero");
  EXPECT_EQ(v, 2);
  lb->add_item(1, "one");
  lb->add_item(2, "two");
  EXPECT_FALSE(lb->do_selection(7)) << "no item has id 7";
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(lb->do_selection(2));
  EXPECT_STREQ(lb->curr_text(), "two");
  EXPECT_EQ(lb->get_int_val(), 2);
}

// Upper 3x3 of a column-major matrix is a proper rotation.
void expect_rotation(const float* m) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float d = m[a * 4] * m[b * 4] + m[a * 4 + 1] * m[b * 4 + 1] + m[a * 4 + 2] * m[b * 4 + 2];
      EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5f) << "columns " << a << ", " << b;
    }
  float det =
      m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) + m[8] * (m[1] * m[6] - m[5] * m[2]);
  EXPECT_NEAR(det, 1.0f, 1e-5f);
}

TEST_F(PanelTest, BallDragRotatesTheWayTheDragGoes) {
  const float r = GLUI_Rotation::kBallSize * 0.5f - 1.0f;
  struct Case {
    int dx, dy;  // screen pixels, y down
  };
  for (Case c : {Case{12, 0}, Case{0, -12}, Case{-9, 7}}) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    identity(vars.model);
    const int displays = main_displays;
    const int cx = model->x_abs + model->w / 2, cy = model->y_abs + model->h / 2;
    // Motion from far away just before the press: the drag starts at the press.
    glui->inject_motion(2, 2);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, cx, cy);
    glui->inject_motion(cx + c.dx, cy + c.dy);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_UP, cx + c.dx, cy + c.dy);
    pump();
    // From the ball's centre the front pole (0,0,1) goes to the point under the
    // cursor: dragging right turns the front right, dragging up turns it up.
    float bx = c.dx / r, by = -c.dy / r, bz = std::sqrt(1.0f - bx * bx - by * by);
    EXPECT_NEAR(vars.model[8], bx, 1e-4f);
    EXPECT_NEAR(vars.model[9], by, 1e-4f);
    EXPECT_NEAR(vars.model[10], bz, 1e-4f);
    expect_rotation(vars.model);
    EXPECT_GT(main_displays, displays);

    // A second equal drag composes with the first: twice the angle about one axis.
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, cx, cy);
    glui->inject_motion(cx + c.dx, cy + c.dy);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_UP, cx + c.dx, cy + c.dy);
    pump();
    float ang = 2.0f * std::acos(bz), s = std::sin(ang) / std::sqrt(bx * bx + by * by);
    EXPECT_NEAR(vars.model[8], bx * s, 1e-4f);
    EXPECT_NEAR(vars.model[9], by * s, 1e-4f);
    EXPECT_NEAR(vars.model[10], std::cos(ang), 1e-4f);
    expect_rotation(vars.model);
  }
  identity(vars.model);
}

TEST_F(PanelTest, ManyDragsStayOrthonormal) {
  identity(vars.model);
  const int cx = model->x_abs + model->w / 2, cy = model->y_abs + model->h / 2;
  glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, cx - 20, cy + 5);
  for (int i = 0; i < 60; ++i) glui->inject_motion(cx - 20 + (i * 7) % 41, cy + 5 - (i * 3) % 29);
  glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_UP, cx + 3, cy - 40);  // ends off the ball
  pump();
  expect_rotation(vars.model);
  identity(vars.model);
}

// Text in a rectangle (top-down panel coordinates): the share of its pixels that are
// bright, and the share of bright pixels that are the corner of a bright 2x2 square.
// ImGui's font draws one-pixel strokes, so such squares are rare in real glyphs; a
// font texture from the wrong GL context draws every glyph as a filled block.
struct Ink {
  double coverage, solid;
};

Ink ink(const std::vector<unsigned char>& rgba, int w, int h, int x0, int y0, int x1, int y1) {
  auto bright = [&](int x, int y) {
    const unsigned char* p = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return p[0] + p[1] + p[2] > 3 * 128;
  };
  int lit = 0, squares = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      ++all;
      if (!bright(x, y)) continue;
      ++lit;
      squares += bright(x + 1, y) && bright(x, y + 1) && bright(x + 1, y + 1);
    }
  return Ink{all ? double(lit) / all : 0.0, lit ? double(squares) / lit : 0.0};
}

TEST_F(PanelTest, LabelsDrawAsGlyphsNotBlocks) {
  int w, h;
  std::vector<unsigned char> rgba = pixels(w, h);
  ASSERT_EQ(w, glui->get_width());
  ASSERT_EQ(h, glui->get_height());
  // The label "Detail 1:" sits right of the box.
  int x0 = detail1->x_abs + detail1->w + 4, y0 = detail1->y_abs;
  Ink label = ink(rgba, w, h, x0, y0 + 2, x0 + 60, y0 + detail1->h - 2);
  EXPECT_GT(label.coverage, 0.05) << "no text";
  EXPECT_LT(label.solid, 0.2) << "glyphs drawn as blocks";
  // Far right, below the controls: nothing but ImGui's window background (dark grey).
  const unsigned char* bg = &rgba[(static_cast<size_t>(2) * w + (w - 3)) * 4];
  EXPECT_LT(bg[0] + bg[1] + bg[2], 3 * 40);
}

TEST_F(PanelTest, LeavingThePanelDropsTheHover) {
  int w, h;
  auto box_center = [&](const std::vector<unsigned char>& rgba) {
    const int x = detail1->x_abs + 3, y = detail1->y_abs + 3;  // inside the box, off the check mark
    const unsigned char* p = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return std::vector<unsigned char>(p, p + 3);
  };
  glui->inject_entry(GLUT_LEFT);
  pump();
  auto plain = box_center(pixels(w, h));
  glui->inject_entry(GLUT_ENTERED);
  glui->inject_motion(detail1->x_abs + detail1->w / 2, detail1->y_abs + detail1->h / 2);
  pump();
  auto hovered = box_center(pixels(w, h));
  EXPECT_NE(plain, hovered) << "hovering does not show";
  glui->inject_entry(GLUT_LEFT);
  pump();
  EXPECT_EQ(box_center(pixels(w, h)), plain);
}

// Real X events from xdotool: the pointer moves, presses and releases within one
// event-loop turn, and keys arrive through the GLUT callbacks.
TEST_F(PanelTest, RealXEventsWorkThePanel) {
  glutSetWindow(main_window);
  const int wx = glutGet(GLUT_WINDOW_X), wy = glutGet(GLUT_WINDOW_Y);
  glutSetWindow(glui->get_glut_window_id());
  const int px = wx + glutGet(GLUT_WINDOW_X), py = wy + glutGet(GLUT_WINDOW_Y);
  glutSetWindow(main_window);
  auto xdotool = [](const std::string& args) {
    std::string cmd = "xdotool " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  auto at = [&](const GLUI_Control* c) {
    return std::to_string(px + c->x_abs + c->w / 2) + " " + std::to_string(py + c->y_abs + c->h / 2);
  };

  const int before = vars.detail3;
  xdotool("mousemove " + at(detail3) + " click 1");
  pump_until([&] { return vars.detail3 != before; });
  EXPECT_EQ(vars.detail3, !before);

  xdotool("mousemove " + at(zoom) + " click 1");
  pump();
  xdotool("type --delay 1 7.25");
  xdotool("key Return");
  pump_until([&] { return vars.zoom == 7.25f; });
  EXPECT_FLOAT_EQ(vars.zoom, 7.25f);

  xdotool("mousemove 1200 1000");  // off the panel
  pump();
}

TEST_F(PanelTest, ArrowsStepTheValueAndClampAtTheLimits) {
  struct Case {
    float start;
    int dir, clicks;
    float end;
  };
  for (Case c :
       {Case{3.0f, 1, 1, 3.01f}, Case{3.0f, -1, 2, 2.98f}, Case{9.995f, 1, 2, 10.0f}, Case{0.105f, -1, 1, 0.1f}}) {
    SCOPED_TRACE(std::to_string(c.start) + (c.dir > 0 ? " up x" : " down x") + std::to_string(c.clicks));
    distance->set_float_val(c.start);
    pump();
    for (int i = 0; i < c.clicks; ++i) {
      const float before = vars.dist;
      xdotool("mousemove " + arrow_on_screen(distance, c.dir) + " click 1");
      pump_until([&] { return vars.dist != before || before == c.end; });
    }
    EXPECT_NEAR(vars.dist, c.end, 1e-5f);
  }
  xdotool("mousemove 1200 1000");
  distance->set_float_val(3.0f);
  pump();
}

TEST_F(PanelTest, HeldArrowRepeatsFasterTheLongerItIsHeld) {
  zoom->set_float_val(0.5f);
  pump();
  xdotool("mousemove " + arrow_on_screen(zoom, 1) + " mousedown 1");
  // Samples of the value while the arrow is held.
  auto value_after = [&](double until) {
    while (seconds() < until) {
      glutMainLoopEvent();
      usleep(2000);
    }
    return vars.zoom;
  };
  const double t0 = seconds();
  const float first = value_after(t0 + 0.2);  // before the repeat starts: one step
  const float a = value_after(t0 + 0.6);
  const float b = value_after(t0 + 1.0);
  const float c = value_after(t0 + 1.4);
  xdotool("mouseup 1");
  pump();
  EXPECT_NEAR(first, 0.51f, 1e-5f);
  EXPECT_GT(b - a, 0.0f) << "holding does not repeat";
  EXPECT_GT(c - b, 1.5f * (b - a)) << "the repeat does not speed up";
  const float released = vars.zoom;
  value_after(seconds() + 0.3);
  EXPECT_EQ(vars.zoom, released) << "the value still changes after the release";
  EXPECT_LE(vars.zoom, 10.0f);
  xdotool("mousemove 1200 1000");
  zoom->set_float_val(0.5f);
  pump();
}

TEST_F(PanelTest, DragOnAnArrowChangesTheValueWithTheDrag) {
  struct Case {
    int dir, dy;  // the arrow, and pixels moved, y down
    float end;
  };
  // The press itself steps once; then every pixel up adds a step, down takes one.
  for (Case c : {Case{-1, -50, 5.0f - 0.01f + 0.5f}, Case{1, 30, 5.0f + 0.01f - 0.3f}}) {
    SCOPED_TRACE(c.dy);
    zoom->set_float_val(5.0f);
    pump();
    xdotool("mousemove " + arrow_on_screen(zoom, c.dir) + " mousedown 1");
    pump_for(0.1);  // the press, well before a hold would repeat
    xdotool("mousemove_relative -- 0 " + std::to_string(c.dy) + " mouseup 1");
    pump_until([&] { return std::fabs(vars.zoom - c.end) < 1e-3f; });
    EXPECT_NEAR(vars.zoom, c.end, 1e-3f);
  }
  xdotool("mousemove 1200 1000");
  zoom->set_float_val(0.5f);
  pump();
}

TEST_F(PanelTest, TypedTextReadsACommaAndKeepsTheValueForWhatIsNotANumber) {
  struct Case {
    const char* typed;
    float stored;
  };
  // 27 is Esc: it leaves the field and keeps the old value.
  for (Case c : {Case{"0,25\r", 0.25f}, Case{"abc\r", 3.0f}, Case{"1.5x\r", 3.0f}, Case{" 2 \r", 2.0f},
                 Case{"1,2,3\r", 3.0f}, Case{"7\x1b", 3.0f}, Case{"\r", 3.0f},
                 // Decimal numbers only: no hexadecimal, exponents or infinities.
                 Case{"0x2\r", 3.0f}, Case{"1e1\r", 3.0f}, Case{"inf\r", 3.0f}, Case{"-\r", 3.0f}, Case{".5\r", 0.5f},
                 Case{"5.\r", 5.0f}, Case{"-,5\r", 0.1f}}) {
    SCOPED_TRACE(c.typed);
    distance->set_float_val(3.0f);
    pump();
    click_center(distance);
    ASSERT_TRUE(distance->editing()) << "a click does not open the field";
    EXPECT_TRUE(glui->text_editing());
    type(c.typed);
    EXPECT_FLOAT_EQ(vars.dist, c.stored);
    EXPECT_FALSE(distance->editing());
    EXPECT_FALSE(glui->text_editing());
  }
  distance->set_float_val(3.0f);
  pump();
}

TEST_F(PanelTest, EveryEventIsHandledBeforeTheNextPicture) {
  // A 3-D frame of 100 ms, drawn continuously; 2,004 keys typed faster than that.
  distance->set_float_val(3.0f);
  pump();
  xdotool("mousemove " + on_screen(distance->x_abs + distance->w / 2, distance->y_abs + distance->h / 2) + " click 1");
  ASSERT_TRUE(pump_until([&] { return distance->editing(); }));
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += " 9 BackSpace";
  keys += " 0 comma 2 5 Return";
  slow_frame_ms = 100;
  glutSetWindow(main_window);
  glutPostRedisplay();
  std::atomic<bool> typed{false};
  int status = -1;
  const double start = seconds();
  std::thread typist([&] {
    status = std::system(("xdotool key --delay 1" + keys).c_str());
    typed = true;
  });
  double typed_at = 0.0, took = 0.0;
  while (seconds() - start < 60.0) {
    glutMainLoopEvent();
    if (typed && typed_at == 0.0) typed_at = seconds();
    if (typed && vars.dist == 0.25f) {
      took = seconds() - typed_at;
      break;
    }
  }
  typist.join();
  slow_frame_ms = 0;
  pump();
  ASSERT_EQ(status, 0);
  EXPECT_FLOAT_EQ(vars.dist, 0.25f) << "the typing was not all handled within a minute";
  // Two slow frames at most after the last key: the panel does not fall behind.
  EXPECT_LT(took, 0.5) << "the panel handled the last key " << took << " s after it was typed (typing took "
                       << typed_at - start << " s)";
  xdotool("mousemove 1200 1000");
  distance->set_float_val(3.0f);
  pump();
}

TEST_F(PanelTest, TooltipsShowWhereThePointerRests) {
  detail1->set_tooltip("What detail one shows.");
  shadows->set_item_tooltip(5, "Depth from the light, compared per pixel.");
  pump();
  int w, h;
  const std::vector<unsigned char> plain = pixels(w, h);
  xdotool("mousemove " + on_screen(detail1->x_abs + detail1->w / 2, detail1->y_abs + detail1->h / 2));
  EXPECT_TRUE(pump_until([&] { return glui->tooltip_shown() == "What detail one shows."; }));
  EXPECT_NE(pixels(w, h), plain) << "the tooltip is not on the panel";

  xdotool("mousemove " + on_screen(shadows->x_abs + shadows->w / 2, shadows->y_abs + shadows->h / 2) + " click 1");
  int x = 0, y = 0, iw = 0, ih = 0;
  ASSERT_TRUE(pump_until([&] { return shadows->item_rect(5, x, y, iw, ih); })) << "list did not open";
  xdotool("mousemove " + on_screen(x + iw / 2, y + ih / 2));
  EXPECT_TRUE(pump_until([&] { return glui->tooltip_shown() == "Depth from the light, compared per pixel."; }));
  // An entry without a tooltip shows none.
  ASSERT_TRUE(shadows->item_rect(2, x, y, iw, ih));
  xdotool("mousemove " + on_screen(x + iw / 2, y + ih / 2));
  EXPECT_TRUE(pump_until([&] { return glui->tooltip_shown().empty(); }));
  // A click beside the list closes it and chooses nothing.
  xdotool("mousemove " + on_screen(glui->get_width() - 4, 4) + " click 1");
  EXPECT_TRUE(pump_until([&] { return !shadows->item_rect(0, x, y, iw, ih); }));
  xdotool("mousemove 1200 1000");
  EXPECT_EQ(vars.shadow_mode, 4);
  detail1->set_tooltip("");
  pump();
}

}  // namespace
