/*
 * Picks the last -geometry value, checks its digit runs, then lets Xlib parse it into a size or an
 * error; a position alone sets neither.
 */
#include "app/window/geometry_option.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstring>
#include <string>

geometryChoice readGeometryOption(int argc, char** argv) {
  geometryChoice g;
  const char* text = nullptr;
  // A trailing -geometry without a value is ignored, and ++i keeps a value from being read as the
  // option.
  for (int i = 1; i + 1 < argc; i++)
    if (std::strcmp(argv[i], "-geometry") == 0) text = argv[++i];
  if (!text) return g;
  // XParseGeometry's numbers wrap round past an int: a number that long cannot be read.
  for (const char* p = text; *p;) {
    if (*p < '0' || *p > '9') {
      p++;
      continue;
    }
    // The limit is tested after each digit, so v stays within INT_MAX * 10 + 9.
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
      if ((v = v * 10 + (*p - '0')) > INT_MAX) {
        g.error = "-geometry: a number too large to read (at most " + std::to_string(INT_MAX) + ")";
        return g;
      }
  }
  int x = 0, y = 0;
  unsigned int w = 0, h = 0;
  const int mask = XParseGeometry(text, &x, &y, &w, &h);
  const bool anySize = mask & (WidthValue | HeightValue), anyPlace = mask & (XValue | YValue);
  if (mask == 0 || (!anySize && !anyPlace)) {
    g.error = "-geometry wants WIDTHxHEIGHT, +X+Y or both (such as 900x750+100+100)";
  } else if (anySize && !((mask & WidthValue) && (mask & HeightValue) && w >= 1 && h >= 1)) {
    // "900" sets only the width bit and "0x750" gives w = 0, so both end here.
    g.error = "-geometry: a window needs a width and a height of at least 1 each (such as 900x750)";
  } else if (anySize) {
    g.sizeGiven = true;
    g.width = static_cast<int>(w);
    g.height = static_cast<int>(h);
  }
  return g;
}
