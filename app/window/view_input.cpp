#include "app/window/view_input.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/scene/back_buffer.h"
#include "app/files/png_file.h"
#include "app/window/help_card.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "glui/arcball.h"
#include "glui/glui.h"

void (*viewQuit)() = glutLeaveMainLoop;

namespace {

constexpr float kZoomStep = 1.1f;  // one wheel step scales the picture by this

int lastSpeed = 1;       // "Fast" until the user picks a speed
int picturesWanted = 0;  // presses of F12 or s not yet written, one file each
std::string picturePath, pictureError;
bool forwarded[256 + 256] = {};  // keys whose press went to the panel: their release too

// A drag in the 3-D area turning one of the panel's matrices, as its ball would.
struct Drag {
  float* matrix = nullptr;
  GLUI_Rotation* ball = nullptr;
  float atPress[16];
  float pressX = 0, pressY = 0;
} drag;

void panelChanged() {
  if (glui) glui->post_redraw();
  glutPostRedisplay();
}

void chooseTechnique(int i) {
  if (i < 0 || i >= techniqueCount) return;
  shadow_mode = i;
  panelChanged();
}

// The objects as the program starts them, moving on at the chosen speed.
void restartObjects() {
  if (!mainObject) return;
  mainObject->initObjects();
  glutPostRedisplay();
}

// The camera as the program starts it: the View ball, the distance and the zoom.
void resetView() {
  if (panel.view) panel.view->reset();
  if (panel.distance) panel.distance->set_float_val(3.0f);
  if (panel.zoom) panel.zoom->set_float_val(0.5f);
  panelChanged();
}

void toggleHelpCard() {
  setHelpCardShown(!helpCardShown());
  glutPostRedisplay();
}

void wantPicture() {
  ++picturesWanted;
  glutPostRedisplay();
}

void toggleAnimation() {
  if (model_anim != 0) {
    lastSpeed = model_anim;
    model_anim = 0;
  } else {
    model_anim = lastSpeed;
  }
  panelChanged();
}

// Keys belong to a panel field being edited or a list that is open, wherever the
// pointer is.
bool toPanel(int index, bool down, unsigned char key, int special) {
  if (!glui) return false;
  if (down) {
    if (!glui->wants_keys()) return false;
    forwarded[index] = true;
  } else if (!forwarded[index]) {
    return false;
  } else {
    forwarded[index] = false;
  }
  const int mods = glutGetModifiers();
  if (special >= 0)
    glui->special_event(special, down, mods);
  else
    glui->key_event(key, down, mods);
  return true;
}

void onKey(unsigned char key, int, int) {
  if (toPanel(key, true, key, -1)) return;
  if (key == 27 && helpCardShown()) {
    toggleHelpCard();
  } else if (key == 27 || key == 'q') {
    viewQuit();
  } else if (key >= '1' && key <= '7') {
    chooseTechnique(key - '1');
  } else if (key == ' ') {
    toggleAnimation();
  } else if (key == 's') {
    wantPicture();
  } else if (key == 'r') {
    restartObjects();
  } else if (key == 'h' || key == '?') {
    toggleHelpCard();
  }
}

void onKeyUp(unsigned char key, int, int) { toPanel(key, false, key, -1); }

void onSpecial(int key, int, int) {
  if (key >= 0 && key < 256 && toPanel(256 + key, true, 0, key)) return;
  if (key == GLUT_KEY_F12) {
    wantPicture();
  } else if (key == GLUT_KEY_F1) {
    toggleHelpCard();
  } else if (key == GLUT_KEY_HOME) {
    resetView();
  }
}

void onSpecialUp(int key, int, int) {
  if (key >= 0 && key < 256) toPanel(256 + key, false, 0, key);
}

// The ball of the 3-D area: centred on it, as large as fits.
void ballPoint(float x, float y, double p[3]) {
  const float r = std::max(0.5f * std::min(view_w, view_h), 1.0f);
  arcball::ball_point(x, y, 0.5f * view_w, 0.5f * view_h, r, p);
}

void onMouse(int button, int state, int x, int y) {
  const bool click = button == GLUT_LEFT_BUTTON || button == GLUT_MIDDLE_BUTTON || button == GLUT_RIGHT_BUTTON;
  // A click here ends the panel's field editing (and goes on to the view); a click
  // that closes an open list only closes it.
  static bool swallowed[3] = {false, false, false};
  if (click && state == GLUT_DOWN && glui && glui->click_outside()) {
    swallowed[button] = true;
    return;
  }
  if (click && state == GLUT_UP && swallowed[button]) {
    swallowed[button] = false;
    return;
  }
  // The wheel too, as a click: it only closes an open list, and ends a field's editing
  // before it zooms.
  const bool wheel = button >= 3 && button <= 6 && state == GLUT_DOWN;
  if (wheel && glui && glui->click_outside()) return;
  if ((button == 3 || button == 4) && state == GLUT_DOWN && scrollHelpCard(button == 3 ? -1 : 1)) {
    glutPostRedisplay();
    return;
  }
  if ((button == 3 || button == 4) && state == GLUT_DOWN) {  // freeglut's wheel steps
    if (panel.zoom) panel.zoom->set_float_val(button == 3 ? cameraZoom * kZoomStep : cameraZoom / kZoomStep);
    return;
  }
  if (state == GLUT_UP) {
    drag.matrix = nullptr;
    return;
  }
  if (button == GLUT_LEFT_BUTTON) {
    drag.matrix = &gui_viewMat[0].x;
  } else if (button == GLUT_RIGHT_BUTTON) {
    drag.matrix = &light1Mat[0].x;
  } else {
    return;
  }
  std::memcpy(drag.atPress, drag.matrix, sizeof drag.atPress);
  drag.pressX = static_cast<float>(x);
  drag.pressY = static_cast<float>(y);
}

void onMotion(int x, int y) {
  if (!drag.matrix) return;
  double a[3], b[3];
  ballPoint(drag.pressX, drag.pressY, a);
  ballPoint(static_cast<float>(x), static_cast<float>(y), b);
  float next[16];
  arcball::turn_by_drag(drag.atPress, a, b, next);
  if (std::memcmp(next, drag.matrix, sizeof next) == 0) return;
  std::memcpy(drag.matrix, next, sizeof next);
  panelChanged();
}

// The whole window: the 3-D area from the back buffer, the panel from its own.
void writePicture() {
  const int w = glutGet(GLUT_WINDOW_WIDTH), h = glutGet(GLUT_WINDOW_HEIGHT);
  if (w <= 0 || h <= 0) return;
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4, 0);
  readBackBuffer(0, 0, w, h, rgba.data());
  pastePanel(rgba.data(), w, h);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char cwd[4096];
  const std::string folder = getcwd(cwd, sizeof cwd) ? std::string(cwd) : ".";
  std::string error, path;
  auto nameFor = [&](int n) { return pictureName(stamp, n); };
  if (!writeNewPng(folder, nameFor, w, h, rgba.data(), path, error)) {
    pictureError = error;
    std::fprintf(stderr, "%s\n", error.c_str());
    return;
  }
  picturePath = path;
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

}  // namespace

std::string pictureName(const std::string& stamp, int n) {
  return "shadowdemo-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
}

void viewInputBeforeSwap() {
  if (model_anim != 0) lastSpeed = model_anim;  // chosen on the panel, perhaps
  drawHelpCard();
  if (picturesWanted == 0) return;
  --picturesWanted;
  writePicture();
  if (picturesWanted > 0) glutPostRedisplay();
}

const std::string& lastPicturePath() { return picturePath; }
const std::string& lastPictureError() { return pictureError; }

void installViewInput() {
  if (glui) glui->set_key_passthrough(onKey, onSpecial);
  glutKeyboardFunc(onKey);
  glutKeyboardUpFunc(onKeyUp);
  glutSpecialFunc(onSpecial);
  glutSpecialUpFunc(onSpecialUp);
  glutMouseFunc(onMouse);
  glutMotionFunc(onMotion);
}
