// Keys and mouse in the 3-D view, as demos have them:
//   Esc, q     end the program (exit status 0, as closing the window does)
//   1 to 7     choose the technique, in the "Shadows:" list's order
//   space      animation "Off", and back to the last speed used
//   F12, s     write a PNG of the whole window into the current folder
//   left drag  turn the view, as the "View" ball does; right drag turns light 1
//   wheel      "Zoom:" in steps, clamped as the spinner is
//   r          the objects back to their start; Home the view back to its start
//   h, F1, ?   the help card (app/window/help_card.h), on and off; Esc hides it too
// The keys work with the pointer over the panel too. While a text field of the panel is
// being edited they go to it instead, and while a list is open to the list. A click, or
// a step of the wheel, in the 3-D view closes an open list (and does nothing else) or
// ends a field's editing as Return does.
#pragma once

#include <string>

// Installs the callbacks on the main window (current), after the panel is made.
void installViewInput();

// What Esc and q do: leaves GLUT's main loop, which ends the process with status 0.
extern void (*viewQuit)();

// Called by the display callback with the finished frame in the back buffer: draws
// the help card if it is shown, and writes a picture asked for by F12 or s, if any
// (one a frame while presses wait).
void viewInputBeforeSwap();

// The names a picture taken now may get in the current folder, the first that no file
// has: n = 1 "shadowdemo-YYYYMMDD-HHMMSS.png", then "-2", "-3", ... before ".png". The
// name is taken as the file is made (writeNewFile), so no other writer can have it.
std::string pictureName(const std::string& stamp, int n);

// The path of the last picture written, and the error line of the last that failed.
const std::string& lastPicturePath();
const std::string& lastPictureError();
