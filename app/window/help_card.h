// The keys and mouse actions of the 3-D view, and the card that lists them over it
// (h, F1 or ?). The README's table of them is this table; a test keeps the two the same.
#pragma once

struct viewControl {
  const char* keys;  // as the README writes them
  const char* does;  // `code` in backquotes, drawn without them on the card
};
extern const viewControl viewControls[];
extern const int viewControlCount;

// The card is off at start; the snapshot tool and the benchmark never show it.
bool helpCardShown();
void setHelpCardShown(bool shown);

// When the 3-D area is too small for the whole card, the wheel scrolls it by lines
// while it is shown (clamped to its lines when drawn); its last line says which are shown.
// False, changing nothing, when the card is off or shows all its lines.
bool scrollHelpCard(int lines);

// The table rows drawn whole on the card in the last frame, bit i for row i (none when
// that frame drew no card).
unsigned helpCardRowsSeen();

// Draws the card over the finished 3-D area of the current (main) window if it is
// shown; touches nothing otherwise. GL state is left as it was found.
void drawHelpCard();

// Where the card was drawn in the last frame, window pixels from the bottom left, and the
// width of its margin inside that rectangle, which holds no text; false if that frame
// drew none (the card hidden, or the 3-D area too small for it).
bool helpCardRect(int& x, int& y, int& w, int& h, int& margin);

// The card darkens what lies under it to this share of its colour.
constexpr float helpCardShade = 0.25f;
