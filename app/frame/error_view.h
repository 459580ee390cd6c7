// The error view: where a technique's shadows differ from the exact ones, per light.
//
// A technique's shadow of one light is read out by drawing the frame with that light's
// shadows alone (cast_shadows) and comparing it with the same technique drawn without
// any shadows (the lit scene): a pixel is shadowed
// for the light where it is at least errorDarkening grey levels darker in some colour
// channel. What is judged is the technique's shadows: a detail box that draws a
// picture for inspection ("Show shadow volumes", "Show light-source view", ...) is
// left off while the shadows are read out, and the tint goes only over a picture that
// shows the camera's view with its shadows. Against the exact answer
// (app/exact/exact_visibility.h), per light, over the pixels that show a surface
// (with disc lights, against the visible part of the disc, and for a technique the
// table reads graded, against the part of the light's term it leaves):
//   a false shadow is a pixel the technique shadows that the light reaches, or one it
//     darkens by more than dropping the light's term could where the surface faces
//     away from the light (its term under one grey level);
//   a missed shadow is a pixel the technique leaves lit that faces the light but that
//     the light does not reach.
// The readout draws go to the back buffer before the visible frame, which is the
// technique's own; the tint is laid over it afterwards.
#pragma once

#include <cstddef>
#include <vector>

class drawWorld;
class shadowMethod;

// The "Show errors" check box: 0 off, anything else on.
extern int show_errors;
inline bool errorViewOn() { return show_errors != 0; }

// Grey levels (of 255) of darkening, in the channel that darkens most, from which a
// pixel counts as shadowed. The two frames compared are the same technique's, the same
// to the bit wherever it draws no shadow: any darkening at all is its shadow, down to
// the faintest light term that the exact answer counts (one grey level, so a light
// term the exact answer counts always shows as a shadow where it is dropped).
const int errorDarkening = 1;
// Where the surface faces away from a light (or so nearly that the light's term is under
// one grey level), dropping the term changes a channel by at most one level as it
// rounds: darkening by this much or more is the technique's shadow all the same.
const int awayDarkening = 2;

// How the error view reads a detail box of a technique, by the box's label.
enum class detailRole : unsigned char {
  shadows,   // changes the shadows themselves (depth-fail, depth writes, ...): judged as drawn
  addition,  // adds something to the shadowed picture (a line, a surface): judged off, tinted
  picture,   // replaces the shadowed picture with one for inspection: judged off, not tinted
};
detailRole detailRoleOf(const char* label);

// What a pixel of the error picture is wrong about.
enum errorBit : unsigned char {
  errorFalse1 = 1,   // light 1 reaches it, the technique shadows it
  errorMissed1 = 2,  // light 1 does not reach it, the technique leaves it lit
  errorFalse2 = 4,
  errorMissed2 = 8,
};

// One side's pixel counts, both lights added up: a pixel facing both lights counts
// once for each.
struct errorCounts {
  long reached = 0;        // pixels a light reaches
  long away = 0;           // pixels facing away from a light (its term under one level)
  long unreached = 0;      // pixels facing a light that it does not reach
  long falseShadows = 0;   // of the reached and the away ones, those the technique shadows
  long missedShadows = 0;  // of the unreached ones, those it leaves lit
  // The same in light, each pixel's light as 1: the light that reaches (the visible part
  // f of each light at each pixel facing it, 1 where it faces away), the light that is
  // blocked (1 - f where it faces), and the light wrongly taken away and wrongly left
  // (the technique's visibility v against f: f - v where it shows less, v - f where
  // more). With point-like lights and a technique read shadowed or not, f and v are 0
  // or 1 and these are the pixel counts above.
  double lit = 0, blocked = 0, falseLight = 0, missedLight = 0;
  // Per cent of the light that reaches, and of the light that is blocked; 0 when there
  // is none.
  double falsePercent() const { return lit > 0 ? 100.0 * falseLight / lit : 0.0; }
  double missedPercent() const { return blocked > 0 ? 100.0 * missedLight / blocked : 0.0; }
  // The wrong light of both kinds per hundred of the blocked light: 100 for a technique
  // that draws no shadow ("None"), 0 for an exact one; false shadows as large as the
  // real ones count as much as missing them all.
  double wrongPercent() const { return blocked > 0 ? 100.0 * (falseLight + missedLight) / blocked : 0.0; }
};

// A graded reading within this many grey levels of the exact light counts as right:
// the rounding of the two pictures compared, and of the exact answer's texture.
const float gradedSlack = 1.5f;

// The last frame drawn with the error view on: the 3-D area's rectangle, each pixel's
// errorBit flags (rows bottom-up), and each side's counts. In the split view the
// left side has the columns below leftWidth; the two divider columns count for none.
struct errorPicture {
  int x = 0, y = 0, width = 0, height = 0;
  int leftWidth = 0;  // the left side's columns (the whole width without a split)
  bool split = false;
  std::vector<unsigned char> bits;
  // How wrong each light is at each pixel, 0 to 255 for none to all of its light (two
  // per pixel, light 1 then light 2): the tint's strength.
  std::vector<unsigned char> strength;
  errorCounts sides[2];
  // Per side: the detail boxes (bit 0 "Detail 1", ...) left off for the readout, and
  // whether the tint goes over the side's picture.
  unsigned char judgedOff[2] = {0, 0};
  bool tinted[2] = {true, true};
  // Per side: whether its three pictures were drawn at once (readout_at_once).
  bool atOnce[2] = {false, false};
  // Per side: whether the readout drew the side's visible picture on the way
  // (readout_draws_frame).
  bool shownDrawn[2] = {false, false};
  // Per side: whether its steps were drawn off the window (readout_steps_offscreen).
  bool offscreen[2] = {false, false};
  // Per side: whether light 2's shadows alone were drawn again from the stencil that the
  // visible frame's draw left (readout_redraws_stencil).
  bool fromStencil[2] = {false, false};
  long frame = 0;  // how many frames the error view has read out so far
  // Whether the last frame drawn read it out (false once a frame is drawn without the view).
  bool current = false;
  unsigned char at(int px, int py) const { return bits[static_cast<size_t>(py) * width + px]; }
};
const errorPicture& lastErrorPicture();

// Tint colours, RGB: a false shadow, a missed one. A pixel wholly wrong for one light is
// mixed 55% with its colour; one wrong for both lights shows diagonal stripes, four
// pixels wide, of light 1's colour and light 2's, mixed 75%. A pixel partly wrong (a
// penumbra too narrow, too wide or too dark) is mixed as much less as its error is.
const unsigned char falseShadowTint[3] = {255, 110, 0};
const unsigned char missedShadowTint[3] = {0, 150, 255};

// While set (the default), a technique that can (shadowMethod::drawsLightsApart) draws
// its three readout pictures at once, in a framebuffer that the driver rasterizes as it
// does the window (where it can turn one so); cleared, every readout picture is drawn
// in the window on its own. The pictures, and so the figures and the tint, are the same.
extern bool readout_at_once;

// While set (the default), the left side's readout draws the visible frame on the way
// (its half in the split view), where it can: a technique that draws its pictures at
// once writes the frame with both lights' shadows into a fourth buffer, copied to the
// window; one that draws the lit scene first (shadowMethod::litSceneFirst) draws the
// frame in steps, light 2's shadows over light 1's over the lit scene, reading each step
// back. The frame pass then leaves that side alone. Not with a box the readout judges
// off, nor in a split view whose right side is read out in the window. Cleared, the
// visible frame is drawn after the readout on its own; the pictures, the figures and
// the tint are the same.
extern bool readout_draws_frame;

// While set (the default), where the readout draws the visible frame in steps and the
// technique can (shadowMethod::redrawsFromStencil, "Projected (stencil)"), light 2's
// shadows alone over the lit scene are drawn from the stencil that its shadows over
// light 1's left (the visible frame kept meanwhile): the darkening again, not the
// objects. Cleared, the objects are drawn again. The pictures, the figures and the tint
// are the same.
extern bool readout_redraws_stencil;

// While set (the default), where the readout draws the visible frame of a technique
// that draws the lit scene first, the steps go off the window, into a framebuffer that
// the driver rasterizes as it does the window (where it can turn one so, as for
// readout_at_once) with two colour buffers: the lit scene into both, light 1's shadows
// over it into the first, then light 2's shadows into both at once, which gives the
// visible frame (copied to the window) and light 2's shadows alone in one draw.
// Cleared, or where the driver cannot, the steps are drawn in the window, light 2's
// shadows twice. The pictures, the figures and the tint are the same.
extern bool readout_steps_offscreen;

// While set (the default), the comparison goes over the pictures once for both lights;
// cleared, once for each light. The flags, strengths and counts are the same, to the bit.
extern bool classify_lights_together;

// Called by the frame pass after beginTechnique and gpuPasses.beginFrame, with the
// frame's matrices set, when the error view is on: reads out each side's shadows and
// counts the errors. Returns true when it drew the visible frame's left side (the whole
// frame without a split) on the way (readout_draws_frame), with its passes timed as the
// frame's and the frame's state set as beginTechnique sets it but for the clear;
// otherwise it leaves the frame as beginTechnique left it (cleared, the lighting program
// in use). Nothing else it draws is timed. `right` is the split view's right
// technique, or null.
bool errorViewReadout(const drawWorld& w, shadowMethod& left, shadowMethod* right);
// Called by the frame pass after the visible frame: lays the tint over it.
void errorViewTint();
// Called by the frame pass for a frame drawn with the view off.
void errorViewSkipped();
// A frame whose objects, lights, camera, settings and window are those of the last
// readout keeps its picture and figures. For a change the readout cannot see, such
// as a texture changed behind the techniques' backs: the next frame reads out afresh.
void errorViewForget();

// "false 1.2%  missed 34.5%" after `prefix` ("L ", "R " or "").
void formatErrorLine(const errorCounts& c, const char* prefix, char* out, size_t size);
