// Pictures of the running program: the real window, panel and display callback,
// driven through GLUT's own loop, with the finished frame read from the back buffer.
#include "app/snapshot.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <stb_image_write.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/main.h"
#include "glui/glui.h"

// ---------------------------------------------------------------------------------
// Command line

static bool parseInt(const std::string& s, long lo, long hi, int& out) {
  // strtol reads an empty string as 0 and leaves end at the terminator, which the test below would
  // accept.
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// The whole string must be one finite number. The limits are tested on the double, before it is
// narrowed, so "0.1" passes a lower limit of 0.1 exactly; out is written only on success.
static bool parseFloat(const std::string& s, double lo, double hi, float& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  out = static_cast<float>(v);
  return true;
}

// "X,Y,Z", finite, not the zero vector; returned normalised.
static bool parseDirection(const std::string& s, vec3& out) {
  double c[3];
  size_t start = 0;
  for (int i = 0; i < 3; i++) {
    size_t comma = s.find(',', start);
    // Wants a comma after parts 0 and 1 and none after part 2: "1,2" fails at i = 1 and "1,2,3,4"
    // at i = 2.
    if ((i < 2) != (comma != std::string::npos)) return false;
    std::string part = s.substr(start, i < 2 ? comma - start : std::string::npos);
    if (part.empty()) return false;
    errno = 0;
    char* end = nullptr;
    c[i] = std::strtod(part.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(c[i])) return false;
    start = comma + 1;
  }
  double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  // Finite components can still have squares that overflow, as 1e200 does, so the length is tested
  // too. "0,3,4" has length 5 and gives (0, 0.6, 0.8).
  if (!(len > 1e-12) || !std::isfinite(len)) return false;
  out = vec3(float(c[0] / len), float(c[1] / len), float(c[2] / len));
  return true;
}

// A name from a list box's table, or its index.
static bool parseName(const std::string& s, const char** names, int& out) {
  for (int i = 0; names[i]; i++)
    if (s == names[i]) {
      out = i;
      return true;
    }
  // No name matched exactly, so s must be an index. The closing null is not counted: the three
  // resolutions give count = 3 and accept 0 to 2.
  int count = 0;
  while (names[count]) count++;
  return parseInt(s, 0, count - 1, out);
}

static std::string quotedNames(const char** names) {
  std::string r;
  for (int i = 0; names[i]; i++) {
    if (i) r += ", ";
    r += "\"";
    r += names[i];
    r += "\"";
  }
  return r;
}

// Works from left to right, so the last of a repeated option wins, and stops at the first fault
// with error set and the earlier options already stored in opts. error must be empty on entry,
// because the flag branches read it to learn whether a value was wrongly attached.
bool parseSnapshotArgs(int argc, char** argv, SnapshotOptions& opts, std::string& error) {
  for (int i = 1; i < argc; i++) {
    std::string opt = argv[i];
    std::string val;
    bool hasVal = false;
    size_t eq = opt.find('=');
    // Cuts at the first '=' only, so "--out=a=b" keeps "a=b" as its value.
    if (opt.rfind("--", 0) == 0 && eq != std::string::npos) {
      val = opt.substr(eq + 1);
      opt = opt.substr(0, eq);
      hasVal = true;
    }
    // Returns true whenever the name matches, even with a value attached; the caller has to look
    // at error before acting on the flag.
    auto flag = [&](const char* name) {
      if (opt != name) return false;
      if (hasVal) error = opt + " takes no value";
      return true;
    };
    if (flag("--help") || flag("-h")) {
      if (!error.empty()) return false;
      opts.help = true;
      continue;
    }
    if (flag("--window")) {
      if (!error.empty()) return false;
      opts.window = true;
      continue;
    }
    // Looked up before a value is taken, so a misspelt last option is reported as unknown and not
    // as lacking a value. Keep the list in step with the branches below: a name found only here
    // would swallow its value and do nothing.
    static const char* valued[] = {"--technique", "--detail1", "--detail2", "--detail3", "--resolution",
                                   "--type", "--animate", "--frames", "--size", "--distance", "--zoom",
                                   "--light1", "--light2", "--view", "--out", nullptr};
    bool known = false;
    for (int k = 0; valued[k]; k++) known = known || opt == valued[k];
    if (!known) {
      error = "unknown option " + opt + " (see --help)";
      return false;
    }
    if (!hasVal) {
      if (i + 1 >= argc) {
        error = opt + " needs a value";
        return false;
      }
      // The next argument is taken whatever it starts with, so "--light1 -1,0,0" works; the
      // increment keeps the outer loop from reading it as an option.
      val = argv[++i];
    }
    auto bad = [&](const std::string& expected) {
      error = opt + ": bad value \"" + val + "\" (expected " + expected + ")";
      return false;
    };
    if (opt == "--technique") {
      if (!parseName(val, shadow_mode_names, opts.technique))
        return bad(quotedNames(shadow_mode_names) + " or 0 to 6");
    } else if (opt == "--detail1" || opt == "--detail2" || opt == "--detail3") {
      int* d = opt == "--detail1" ? &opts.detail1 : opt == "--detail2" ? &opts.detail2 : &opts.detail3;
      if (!parseInt(val, 0, 1, *d)) return bad("0 or 1");
    } else if (opt == "--resolution") {
      if (!parseName(val, shadowmap_res_names, opts.resolution)) return bad(quotedNames(shadowmap_res_names));
    } else if (opt == "--type") {
      if (!parseName(val, model_mode_names, opts.type)) return bad(quotedNames(model_mode_names));
    } else if (opt == "--animate") {
      if (!parseName(val, model_anim_names, opts.animate)) return bad(quotedNames(model_anim_names));
    } else if (opt == "--frames") {
      if (!parseInt(val, 1, 100000, opts.frames)) return bad("a whole number from 1 to 100000");
    } else if (opt == "--size") {
      // "900x750" is cut at the first x into 900 and 750; in "900x750x1" the second part is
      // "750x1", which parseInt refuses. The locals keep opts from receiving a width without a
      // good height.
      size_t x = val.find('x');
      int w = 0, h = 0;
      if (x == std::string::npos || !parseInt(val.substr(0, x), 1, 8192, w) ||
          !parseInt(val.substr(x + 1), 1, 8192, h))
        return bad("WIDTHxHEIGHT, each from 1 to 8192");
      opts.width = w;
      opts.height = h;
    } else if (opt == "--distance") {
      // The panel's spinners keep both within these limits.
      if (!parseFloat(val, 0.1, 10.0, opts.distance)) return bad("a number from 0.1 to 10");
    } else if (opt == "--zoom") {
      if (!parseFloat(val, 0.1, 10.0, opts.zoom)) return bad("a number from 0.1 to 10");
    } else if (opt == "--light1" || opt == "--light2" || opt == "--view") {
      vec3 d;
      if (!parseDirection(val, d)) return bad("X,Y,Z, a direction other than 0,0,0");
      if (opt == "--light1") {
        opts.light1 = d;
        opts.setLight1 = true;
      } else if (opt == "--light2") {
        opts.light2 = d;
        opts.setLight2 = true;
      } else {
        opts.view = d;
        opts.setView = true;
      }
    } else if (opt == "--out") {
      if (val.empty()) return bad("a file name");
      opts.out = val;
    }
  }
  return true;
}

const char* snapshotUsage() {
  return "Usage: shadowdemo-snapshot [options]\n"
         "Draws frames of the shadow demo and writes the last one as a PNG.\n"
         "  --technique NAME|INDEX  \"None\", \"Decal\", \"Projected (no stencil)\", \"Projected (stencil)\",\n"
         "                          \"Shadow Volumes\" (default), \"Shadow Maps\", \"Penumbra Limit Maps\", or 0..6\n"
         "  --detail1 0|1, --detail2 0|1, --detail3 0|1   the panel's detail check boxes\n"
         "  --resolution High|Med|Low   shadow-map resolution (default High)\n"
         "  --type Sphere|Teapot|Torus|Plane   the objects' shape (default Sphere)\n"
         "  --animate Off|Fast|Slow     animation speed (default Off)\n"
         "  --frames N                  frames drawn before the picture is taken (default 1)\n"
         "  --size WxH                  window size (default 900x750)\n"
         "  --distance D, --zoom Z      camera spinners, 0.1 to 10 (defaults 3 and 0.5)\n"
         "  --light1 X,Y,Z, --light2 X,Y,Z   direction towards each light (default 0,0,1)\n"
         "  --view X,Y,Z                the View ball's rotation: the one taking +z to X,Y,Z\n"
         "  --out FILE                  output file (default snapshot.png)\n"
         "  --window                    the whole window with its panel, not only the 3-D view\n"
         "  --help                      this text\n";
}

// ---------------------------------------------------------------------------------
// Rendering

void rotationTakingZTo(const vec3& dir, float m[16]) {
  // dir may have any length, as it is normalised here; a zero or non-finite one leaves R the
  // identity.
  double d[3] = {dir.x, dir.y, dir.z};
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // R[row][col]
  if (len > 0 && std::isfinite(len)) {
    for (double& c : d) c /= len;
    double c = d[2];
    // Here the axis z x d shrinks to nothing and the divisor 1 + c below goes to 0, so the general
    // formula cannot be used.
    if (c < -1 + 1e-12) {
      // Straight down: half a turn about x.
      R[1][1] = -1;
      R[2][2] = -1;
    } else {
      // Rodrigues with v = z x d: R = I + [v]x + [v]x^2 / (1 + c).
      double v[3] = {-d[1], d[0], 0};
      // K times a vector is v x that vector. For d = (1,0,0), v is (0,1,0) and c is 0, and R gets
      // the rows (0,0,1), (0,1,0), (-1,0,0): its third column, the image of +z, is d.
      double K[3][3] = {{0, -v[2], v[1]}, {v[2], 0, -v[0]}, {-v[1], v[0], 0}};
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          double k2 = 0;
          for (int k = 0; k < 3; k++) k2 += K[i][k] * K[k][j];
          R[i][j] += K[i][j] + k2 / (1 + c);
        }
    }
  }
  // Stored column by column, as OpenGL reads matrices, so m[8] to m[10] hold the image of +z; the
  // last row and column stay the identity's.
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 4; row++)
      m[col * 4 + row] = (row < 3 && col < 3) ? float(R[row][col]) : (row == col ? 1.0f : 0.0f);
}

namespace {

// Shared by renderSnapshot, drawFrames and captureFrame, which as a hook is passed nothing. image
// points to the caller's picture, is not owned, and is null whenever frames are only to be
// counted.
struct Capture {
  long framesEver = 0;  // frames the process has finished, by anyone's request
  int framesWanted = 0;
  int framesDrawn = 0;
  bool window = false;
  SnapshotImage* image = nullptr;
};
Capture capture;

// Runs inside main_display with the frame finished in the back buffer.
void captureFrame() {
  capture.framesEver++;
  capture.framesDrawn++;
  // With framesWanted = 3, frames 1 and 2 are only counted and the third is read. While the window
  // settles image is null, so those frames leave no picture.
  if (capture.framesDrawn != capture.framesWanted || !capture.image) return;
  GLint x = 0, y = 0, w = 0, h = 0;
  if (capture.window) {
    w = glutGet(GLUT_WINDOW_WIDTH);
    h = glutGet(GLUT_WINDOW_HEIGHT);
  } else {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    x = vp[0], y = vp[1], w = vp[2], h = vp[3];
  }
  SnapshotImage& img = *capture.image;
  img.width = w;
  img.height = h;
  img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  if (w > 0 && h > 0) {
    // A technique may have left pixel-store or read-buffer state of its own.
    GLint readBuffer = GL_BACK, packBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows must follow each other without gaps to fit img.rgba. With an alignment of 8, for
    // instance, a row of 3 pixels would take 16 bytes instead of 12 and the read would run past
    // the vector's end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // While a pack buffer is bound, glReadPixels takes its last argument as an offset into that
    // buffer, not as a memory address.
    if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    glReadBuffer(readBuffer);
    if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glPopClientAttrib();
  }
  capture.image = nullptr;
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Until the window has the asked-for size and GLUI has docked its panel in it.
void settleWindow(int width, int height) {
  // The glutGet and glutReshapeWindow calls below act on the current window, which could be
  // another one, such as the panel's.
  glutSetWindow(main_window);
  if (glutGet(GLUT_WINDOW_WIDTH) != width || glutGet(GLUT_WINDOW_HEIGHT) != height)
    glutReshapeWindow(width, height);
  // Each failed round sleeps at least 1 ms, so the window gets five seconds or more before the
  // program gives up.
  for (int i = 0; i < 5000; i++) {
    glutMainLoopEvent();
    int expectView = height - glui->get_height();
    if (expectView < 0) expectView = 0;
    // The reshape callback sets these three, so a match shows that it has run and has taken off
    // the panel's height: with height 750 and a panel of 150, view_h must be 600.
    if (win_h == height && view_w == width && view_h == expectView) return;
    pause();
  }
  std::fprintf(stderr, "shadowdemo-snapshot: the window did not reach %d x %d\n", width, height);
  std::exit(1);
}

// GLUT's loop draws the frames: the frame pass asks for the next one each time.
void drawFrames(int n) {
  capture.framesDrawn = 0;
  glutSetWindow(main_window);
  // Asks for the first frame, without which the loop below might find nothing to draw.
  glutPostRedisplay();
  for (int idle = 0; capture.framesDrawn < n;) {
    int before = capture.framesDrawn;
    glutMainLoopEvent();
    if (capture.framesDrawn == before) {
      // A window that GLUT will not draw (not mapped) still gets its frames.
      if (++idle > 2000) {
        // Reached after 2000 pauses, two seconds or more, without a frame. A frame drawn here does
        // not reset idle, since before is read anew on the next pass, so the long wait happens
        // once and the remaining frames follow at once.
        glutSetWindow(main_window);
        main_display();
      } else {
        pause();
      }
    } else {
      idle = 0;
    }
  }
}

// Without a direction the matrix goes back to the identity, so a rotation from an earlier picture
// does not carry over. The other case fills m as 16 consecutive floats and so relies on mat4's
// layout.
void setRotation(mat4& m, bool set, const vec3& dir) {
  if (set)
    rotationTakingZTo(dir, &m[0].x);
  else
    m = mat4(1.0);
}

}  // namespace

// Draws opts.frames frames in the real window and returns the last one's pixels, bottom row first.
// Order matters: the program is started if need be, its first frame passes, the window settles,
// the settings are written, and only then is the capture armed. Later calls reuse the window.
SnapshotImage renderSnapshot(const SnapshotOptions& opts) {
  if (opts.technique < 0 || opts.technique > 6) {
    std::fprintf(stderr, "renderSnapshot: technique %d is not one of 0 to 6\n", opts.technique);
    std::abort();
  }
  if (main_window == 0) {  // a caller may also have started the program itself
    // Static, so that the pointers stay valid should the started program keep them after this
    // call.
    static int argc = 1;
    static char name[] = "shadowdemo-snapshot";
    static char* argv[] = {name, nullptr};
    demo_start(&argc, argv, opts.width, opts.height);
  }
  // Must be in place before drawFrames runs: its loop ends only when captureFrame has counted
  // enough frames.
  before_swap_hook = captureFrame;
  if (capture.framesEver == 0) {
    // The program's first frame, with the start-up settings as a user sees it
    // ("Shadow Volumes" relabels the detail boxes at once).
    capture.framesWanted = 0;
    drawFrames(1);
  }

  // Nothing moves while the window settles, and any frame GLUT draws meanwhile is
  // of the technique asked for.
  model_anim = 0;
  shadow_mode = opts.technique;
  settleWindow(opts.width, opts.height);

  // Written again because settling handles GLUT events, and the panel's controls write these same
  // globals.
  shadow_mode = opts.technique;
  shadow_detail1 = opts.detail1;
  shadow_detail2 = opts.detail2;
  shadow_detail3 = opts.detail3;
  shadowmap_res = opts.resolution;
  model_mode = opts.type;
  model_anim = opts.animate;
  cameraDist = opts.distance;
  cameraZoom = opts.zoom;
  gui_modelMat = mat4(1.0);
  setRotation(gui_viewMat, opts.setView, opts.view);
  setRotation(light1Mat, opts.setLight1, opts.light1);
  setRotation(light2Mat, opts.setLight2, opts.light2);

  SnapshotImage img;
  capture.framesWanted = opts.frames;
  capture.window = opts.window;
  capture.image = &img;
  drawFrames(opts.frames);
  // img is a local, so no pointer to it may stay behind for a later frame to write through.
  capture.image = nullptr;

  if (opts.window && img.width > 0 && img.height > 0) {
    // The panel is a subwindow with its own buffers; put its picture where it is docked.
    std::vector<unsigned char> pane;
    int pw = 0, ph = 0;
    if (glui->read_pixels(pane, pw, ph)) {
      // Both pictures are indexed from their first row, which in img is the bottom one, so the
      // panel lands in the lower left corner, cut off where it is larger than img. In a picture
      // 900 wide, pixel x = 2, y = 1 starts at byte (900 + 2) * 4 = 3608.
      for (int y = 0; y < ph && y < img.height; y++)
        for (int x = 0; x < pw && x < img.width; x++)
          std::memcpy(&img.rgba[(static_cast<size_t>(y) * img.width + x) * 4],
                      &pane[(static_cast<size_t>(y) * pw + x) * 4], 4);
    }
    // Reading the panel's subwindow may have made it current, so the main window is selected
    // again.
    glutSetWindow(main_window);
  }
  return img;
}

bool writeSnapshotPng(const SnapshotImage& img, const std::string& path) {
  if (img.width <= 0 || img.height <= 0) return false;
  // GL rows run bottom-up, PNG rows top-down.
  std::vector<unsigned char> flipped(img.rgba.size());
  size_t row = static_cast<size_t>(img.width) * 4;
  // With a height of 3, row 0 goes to row 2, row 1 stays and row 2 goes to row 0; img itself keeps
  // GL's order.
  for (int y = 0; y < img.height; y++)
    std::memcpy(&flipped[(img.height - 1 - y) * row], &img.rgba[y * row], row);
  return stbi_write_png(path.c_str(), img.width, img.height, 4, flipped.data(), static_cast<int>(row)) != 0;
}
