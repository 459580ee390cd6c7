// A small control-panel layer in the shape of GLUI, drawn with Dear ImGui 1.86
// inside a GLUT subwindow docked along the bottom of the main window.
//
// Controls are made with `new` on their panel, in order, and are never deleted.
// A control bound to a live variable shows that variable every frame and writes it
// when the user works the control; the panel then posts a redisplay of its main
// graphics window (set_main_gfx_window).
//
// The panel keeps its own GLUT callbacks on its subwindow. Input events are queued,
// and all of them are handled before the panel is drawn (glui/input_queue.h). The
// panel redraws itself after events and until its picture stops changing; it has no
// idle callback.
#pragma once

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "glui/input_queue.h"

#define GLUI_SUBWINDOW_BOTTOM 8
#define GLUI_LIMIT_CLAMP 1

struct ImGuiContext;
class GLUI;
class GLUI_Control;

// A control's callback: a plain function given the control's id, or nothing.
class GLUI_CB {
 public:
  GLUI_CB() = default;
  GLUI_CB(void (*f)(int)) : func_(f) {}
  void operator()(int id) const {
    if (func_) func_(id);
  }
  explicit operator bool() const { return func_ != nullptr; }

 private:
  void (*func_)(int) = nullptr;
};

// Base of every control. x_abs, y_abs, w, h: the rectangle of the control's active
// part (box, ball, field) in panel pixels, y down from the panel's top, as drawn in
// the last frame (0 before the first frame).
class GLUI_Control {
 public:
  virtual ~GLUI_Control();
  std::string name;  // current label text
  int id = -1;
  int x_abs = 0, y_abs = 0, w = 0, h = 0;
  // The rectangle of its label as last drawn (width 0 for an empty label).
  int label_x = 0, label_y = 0, label_w = 0, label_h = 0;

  // Relabels the control; the panel is redrawn only if the text changed.
  virtual void set_name(const char* n);
  const char* get_name() const;
  // A short text shown while the pointer rests on the control; empty for none.
  void set_tooltip(const char* text);
  const std::string& get_tooltip() const { return tooltip_; }
  GLUI* get_glui() const { return glui_; }
  // A disabled control is drawn dimmed and takes no input; the panel redraws only on
  // a change.
  void enable() { set_enabled(true); }
  void disable() { set_enabled(false); }
  void set_enabled(bool on);
  bool enabled() const { return enabled_; }
  // A text shown, in place of the tooltip, while the pointer rests on the control
  // disabled (for example why it is); empty for none, as a disabled control shows.
  void set_disabled_tooltip(const char* text);

 protected:
  GLUI_Control(GLUI* parent, const char* name, int id, GLUI_CB cb);
  // Called after the user changed the control's value: writes nothing itself,
  // runs the callback and asks for a redisplay of the main window.
  void user_changed();
  void remember_rect();   // from ImGui's last item
  void remember_label();  // from ImGui's last item
  // The label, then the cursor at the column's field position (label_width across).
  void draw_label_left_of_field(float label_width);
  // If the last item is hovered and the pointer has rested on it: an opaque box inside
  // the part of the panel the window shows, its text wrapped at blanks only. Below or
  // above the item, from the pointer on; with `beside` (x0, y0, x1, y1 of an open list)
  // left or right of that rectangle, else below or above it; over the item or the list
  // only where nothing else holds the text, and nowhere if that does not either.
  // `item` stands for the item (see GLUI::tooltip_due). With `item_disabled`, the item
  // is drawn disabled inside the enabled control.
  void show_tooltip(const std::string& text, const void* item, const float* beside = nullptr,
                    bool item_disabled = false) const;

  GLUI* glui_ = nullptr;
  GLUI_CB cb_;
  int column_ = 0;
  bool enabled_ = true;
  std::string tooltip_;
  std::string disabled_tooltip_;

 private:
  friend class GLUI;
  // Panel pixels, top-down, before any frame exists: for sizing the panel.
  virtual float layout_height() const = 0;
  // True while the control is left out of its column: not drawn, and no height in the
  // layout (its width still counts, so the columns wrap as they would with it).
  virtual bool takes_no_room() const { return false; }
  virtual float label_column_width() const { return 0.0f; }  // labels left of a field
  // Width in panel pixels, before any frame exists, given its column's label width.
  virtual float layout_width(float label_width) const = 0;
  virtual void draw(float label_width) = 0;
};

class GLUI_Listbox : public GLUI_Control {
 public:
  GLUI_Listbox(GLUI* parent, const char* name, int* live_var = nullptr, int id = -1, GLUI_CB cb = GLUI_CB());
  // Adding the first item selects it in the box without writing the variable.
  int add_item(int id, const char* text);
  // Selects the item whose id equals item_id and writes the live variable;
  // returns false (and changes nothing) if there is no such item.
  int do_selection(int item_id);
  int get_int_val() const { return int_val_; }
  const char* curr_text() const;
  int item_count() const { return static_cast<int>(items_.size()); }
  // Rectangle of entry `index` in the open list, panel pixels (test hook);
  // false while the list is closed.
  bool item_rect(int index, int& left, int& top, int& width, int& height) const;
  // A short text shown while the pointer rests on the item's entry in the open list,
  // beside the list.
  void set_item_tooltip(int item_id, const char* text);
  // A disabled item is drawn dimmed in the open list and cannot be chosen there (by
  // the pointer or the keys); the program may still select it.
  void set_item_enabled(int item_id, bool on);
  bool is_open() const { return open_; }
  // The open list's rectangle in panel pixels (test hook); false while it is closed.
  bool list_rect(int& left, int& top, int& width, int& height) const;
  // The entry Up and Down have moved to in the open list (Return takes it), or -1.
  int keyboard_choice() const { return open_ ? choice_ : -1; }

 private:
  struct Item {
    int id;
    std::string text;
    float x, y, w, h;  // in the open list, last frame
    std::string tooltip;
    bool enabled;
  };
  float layout_height() const override;
  float layout_width(float label_width) const override;
  float label_column_width() const override;
  void draw(float label_width) override;
  int* live_ = nullptr;
  int int_val_ = 0;
  int curr_ = -1;  // index into items_
  bool open_ = false;
  int choice_ = -1;               // while open: the entry the keys point at
  float list_[4] = {0, 0, 0, 0};  // the open list: x0, y0, x1, y1, last frame
  std::vector<Item> items_;
};

class GLUI_Checkbox : public GLUI_Control {
 public:
  GLUI_Checkbox(GLUI* parent, const char* name, int* value_ptr = nullptr, int id = -1, GLUI_CB cb = GLUI_CB());
  int get_int_val() const;
  void set_int_val(int v);  // writes the live variable
  void set_name(const char* n) override;

 private:
  float layout_height() const override;
  float layout_width(float label_width) const override;
  void draw(float label_width) override;
  void update_imgui_label();
  int* live_ = nullptr;
  int int_val_ = 0;
  std::string imgui_label_;  // "<name>###cb": the ImGui ID does not depend on the label
};

// An arcball editing 16 floats, a column-major OpenGL matrix whose upper 3x3 is a
// rotation. A drag rotates by the arcball rotation from the press point to the
// current point, composed (on the left, in view space) with the matrix at press.
class GLUI_Rotation : public GLUI_Control {
 public:
  GLUI_Rotation(GLUI* parent, const char* name, float* live_var = nullptr, int id = -1, GLUI_CB cb = GLUI_CB());
  const float* get_float_array() const;
  void set_float_array(const float* m);  // writes the live variable
  // Back to the matrix it was made with, as a double click on the ball does.
  void reset();
  static constexpr float kBallSize = 64.0f;
  // Two presses on the ball within this many seconds and a few pixels: a double click.
  static constexpr double kDoubleClickTime = 0.4;

 private:
  float layout_height() const override;
  float layout_width(float label_width) const override;
  void draw(float label_width) override;
  float* live_ = nullptr;
  float own_[16];
  float start_[16];
  float at_press_[16];
  float press_x_ = 0.0f, press_y_ = 0.0f;
  double last_click_time_ = -1e9;  // when the last press that did not turn the ball ended
  float click_x_ = 0.0f, click_y_ = 0.0f;
  bool reset_press_ = false;
};

// A float field with an up and a down arrow at its right, as GLUI's spinner: a click
// on an arrow steps the value, holding one repeats faster the longer it is held, and
// dragging up or down on it changes the value with the drag. Dragging the field
// sideways changes it too; a click on the field opens it for typing, where a decimal
// comma reads as a point and text that is not a number keeps the old value. Enter, Tab
// (which opens the next spinner of the panel, after the last the first) or a click
// elsewhere takes the text, Esc leaves it.
class GLUI_Spinner : public GLUI_Control {
 public:
  GLUI_Spinner(GLUI* parent, const char* name, float* live_var, int id = -1, GLUI_CB cb = GLUI_CB());
  // Clamps dragged and typed values from now on, and the bound variable at once.
  void set_float_limits(float low, float high, int limit_type = GLUI_LIMIT_CLAMP);
  void set_float_val(float v);  // as if typed: clamped, written to the live variable
  float get_float_val() const;
  // The step of one click on an arrow.
  float step() const;
  // Rectangle of the up (dir > 0) or down arrow in panel pixels, as last drawn.
  void arrow_rect(int dir, int& x, int& y, int& w, int& h) const;
  bool editing() const { return editing_; }
  // Opens the field for typing, its text selected, as a click on it does.
  void start_editing();
  // The number in text, as the field reads it: a decimal number, blanks around it
  // allowed, a comma taken for the decimal point; false (out untouched) for anything
  // else (hexadecimal, exponents, "inf").
  static bool parse_number(const char* text, float& out);
  // A label wider than the others of its column: it takes the room it needs and the
  // field gives up as much, so the column keeps its width and its other labels their
  // alignment. For a field whose numbers are short.
  void set_label_takes_field_room(bool on) { label_takes_field_room_ = on; }

 private:
  float layout_height() const override;
  float label_column_width() const override;
  float layout_width(float label_width) const override;
  void draw(float label_width) override;
  void draw_field(float width);
  void draw_arrow(int dir, float width, float height);
  float clamp(float v) const;
  void change_to(float v);  // clamped, written, and the callback run if it changed
  float* live_ = nullptr;
  float float_val_ = 0.0f;
  bool limited_ = false;
  float low_ = 0.0f, high_ = 0.0f;
  bool editing_ = false;
  bool take_focus_ = false;
  char text_[64] = {0};
  int arrow_x_[2] = {0, 0}, arrow_y_[2] = {0, 0}, arrow_w_ = 0, arrow_h_ = 0;
  // The arrow being held: its direction, for how long, the repeat's step and time.
  int held_ = 0;
  float held_for_ = 0.0f, repeat_due_ = 0.0f, repeat_step_ = 0.0f;
  float press_y_ = 0.0f;
  bool dragging_ = false;
  bool label_takes_field_room_ = false;
  // The label's width and the field's, in a column whose labels take label_width.
  float own_label_width(float label_width) const;
  float field_width(float label_width) const;
};

// A line of text the user cannot edit; the program changes it with set_text.
class GLUI_StaticText : public GLUI_Control {
 public:
  GLUI_StaticText(GLUI* parent, const char* text);
  // Redraws the panel only if the text changed; texts of up to 63 characters (or as
  // many as reserve made room for) never allocate. A text of several lines, broken by
  // '\n', takes their height, and the panel is laid out again when their count changes.
  void set_text(const char* text);
  void reserve(size_t chars) { name.reserve(chars); }
  // The width the line keeps in the panel's layout, whatever its text: that of
  // `sample` (by default the text it was made with). A narrow window wraps the
  // columns by it, so a line that changes often never makes them wrap back and forth.
  void set_room(const char* sample);
  // With `on`, an empty line takes no height in its column, and the panel is laid out
  // again whenever the line empties or fills.
  void collapse_when_empty(bool on);
  // Whether text is no wider than the room the line keeps.
  bool fits(const char* text) const;

 private:
  int line_count() const;
  float layout_height() const override;
  bool takes_no_room() const override { return collapse_ && name.empty(); }
  bool collapse_ = false;
  float layout_width(float label_width) const override;
  void draw(float label_width) override;
  std::string room_;
};

// Starts a new column to the right of the previous one, with or without a bar.
class GLUI_Column : public GLUI_Control {
 public:
  GLUI_Column(GLUI* parent, int draw_bar = 1);
  bool draws_bar() const { return bar_; }

 private:
  float layout_height() const override { return 0.0f; }
  float layout_width(float) const override { return 0.0f; }
  void draw(float) override {}
  bool bar_;
};

class GLUI {
 public:
  void set_main_gfx_window(int window_id);
  int get_glut_window_id() const { return window_; }
  int get_height() const { return height_; }
  int get_width() const { return width_; }

  // Renders one panel frame in the panel's own context and reads it back (rows
  // bottom-up, RGBA); the previously current window is current again afterwards.
  bool read_pixels(std::vector<unsigned char>& rgba, int& w, int& h);
  long redraw_count() const { return redraw_count_; }  // panel redraws requested
  bool redraw_pending() const { return redraw_pending_; }
  // Height in pixels that the last frame's contents needed, padding included.
  int content_height() const { return content_height_; }
  // The tooltip of the last frame drawn, empty if none showed (test hook); and its text
  // as drawn, broken into lines.
  const std::string& tooltip_shown() const { return tooltip_shown_; }
  const std::string& tooltip_lines() const { return tooltip_lines_; }
  // Whether a text field of the panel has the keyboard: keys belong to it then.
  bool text_editing() const { return text_editing_; }
  // Whether a list of the panel is open: keys belong to it then.
  bool list_open();
  // Whether keys belong to the panel now (a field being edited or a list open), with
  // every queued event handled first.
  bool wants_keys();
  // A click outside the panel: closes an open list without a change and takes a
  // field's text as Return does. Handled at once; true if a list was open.
  bool click_outside();
  // A step of the wheel at (x, y) in the panel, as a click there would be: outside an
  // open list it closes the list and is used up (true); outside the field being edited
  // it takes the text as Return does and goes on (false), as it does over the list or
  // the field themselves.
  bool wheel_at(int x, int y);
  // Where the last frame's tooltip was, panel pixels; false if none showed (test hook).
  bool tooltip_rect(int& x, int& y, int& w, int& h) const;
  // Whether the panel's contents are larger than the panel and scroll (the wheel, or
  // Shift and the wheel sideways, over the panel; the scroll bars).
  bool scrolls() const { return scroll_x_ || scroll_y_; }
  // The width of the scroll bar along the panel's right edge, 0 when the rows do not
  // scroll downwards.
  int scroll_bar_width() const { return scroll_y_ ? scroll_bar_w_ : 0; }
  // The panel's rows that the window shows, from the bottom: all of them, unless the
  // window is lower than the panel.
  int visible_height() const { return visible_h_; }
  // Width in pixels of text in the panel's font.
  float text_width(const char* text) const;
  // The controls in the order they were made.
  const std::vector<GLUI_Control*>& controls() const { return controls_; }

  // Test hooks: these enter the same queue as the GLUT callbacks.
  void inject_mouse(int button, int state, int x, int y, int modifiers = 0);
  void inject_motion(int x, int y);
  void inject_entry(int state);
  void inject_key(unsigned char key, int modifiers = 0);  // press and release
  void inject_special(int key, int modifiers = 0);        // press and release
  // A key press or release that arrived elsewhere (the main window) but belongs to
  // the panel, queued as if typed on it.
  void key_event(unsigned char key, bool down, int modifiers);
  void special_event(int key, bool down, int modifiers);
  // Key presses on the panel that no field or open list wants go to these, with the
  // main graphics window current: the panel's keys are the window's keys.
  void set_key_passthrough(void (*key)(unsigned char, int, int), void (*special)(int, int, int)) {
    key_func_ = key;
    special_func_ = special;
  }

  // Panel internals used by the controls.
  void add_control(GLUI_Control* c);
  void post_redraw();
  void post_main_redisplay();
  void relayout();  // recomputes the panel height from its controls
  // Runs n more ImGui frames before the next queued event is handed to ImGui.
  void hold_input(int n) { hold_frames_ = std::max(hold_frames_, n); }
  // Set by a control during a frame: draw the next frame too, whether or not the
  // picture changed (a held arrow that repeats with time).
  void keep_drawing() { keep_drawing_ = true; }
  void note_tooltip(const std::string& text, const char* lines, float x, float y, float w, float h);
  void note_text_editing() { text_editing_now_ = true; }
  // Whether the tooltip of `item` (any address that stands for it), hovered this
  // frame, is due: the pointer has rested on it long enough. Draws on meanwhile.
  bool tooltip_due(const void* item);
  static constexpr int kTooltipDelayMs = 500;
  // Opens the spinner after `from` in the panel (after the last, the first) for typing.
  void edit_next_spinner(const GLUI_Spinner* from);
  // Whether this frame took a press of Tab.
  bool tab_pressed() const { return input_.tab(); }
  // Hands ImGui every queued event now, without drawing the panel: for a caller that
  // must know where the keyboard goes (text_editing) before the panel's next frame.
  void handle_pending_input();

 private:
  friend class GLUI_Master_Object;
  GLUI(int parent_window, long flags);

  using Event = GLUI_InputQueue::Event;
  using EventKind = GLUI_InputQueue::Kind;
  void queue_event(const Event& e);
  bool pass_key_on();  // whether a key press now belongs to the main window
  void click_far();    // a click beside every window of the panel, handled at once
  // Hands the press to f in the main window if it belongs there.
  template <typename K>
  bool pass_key(void (*f)(K, int, int), K key, int x, int y);
  void render_frame();
  void run_frames(bool draw);  // every queued event, the last frame drawn if asked
  void build_ui();
  void display();
  void after_frame();
  void dock(int parent_w, int parent_h);
  // Column widths and heights, and the row each column falls on at this width.
  void pack_columns(float panel_w);
  // The panel's height at this width in a window this high; sets wrap_width_.
  int layout_height_for(int panel_w, int window_h);
  unsigned long long hash_draw_data() const;
  bool popup_measuring() const;

  static void cb_display();
  static void cb_reshape(int w, int h);
  static void cb_mouse(int button, int state, int x, int y);
  static void cb_motion(int x, int y);
  static void cb_entry(int state);
  static void cb_keyboard(unsigned char c, int x, int y);
  static void cb_keyboard_up(unsigned char c, int x, int y);
  static void cb_special(int key, int x, int y);
  static void cb_special_up(int key, int x, int y);
  static GLUI* current();

  int parent_ = 0;
  int window_ = 0;
  long flags_ = 0;
  int main_gfx_ = 0;
  int width_ = 1, height_ = 1;
  ImGuiContext* ctx_ = nullptr;
  std::vector<GLUI_Control*> controls_;
  int columns_ = 1;
  std::vector<float> column_label_w_;
  GLUI_InputQueue input_;
  long redraw_count_ = 0;
  bool redraw_pending_ = false;
  unsigned long long last_hash_ = 0;
  int content_height_ = 0;
  int last_time_ms_ = 0;
  int hold_frames_ = 0;
  bool keep_drawing_ = false;
  bool text_editing_ = false, text_editing_now_ = false;
  void (*key_func_)(unsigned char, int, int) = nullptr;
  void (*special_func_)(int, int, int) = nullptr;
  std::string tooltip_now_, tooltip_shown_, tooltip_lines_now_, tooltip_lines_;
  float tooltip_now_rect_[4] = {0, 0, 0, 0};
  int tooltip_rect_[4] = {0, 0, 0, 0};
  const void* hover_item_ = nullptr;  // the item whose tooltip is waiting, and since when
  bool hover_seen_ = false;
  int hover_since_ms_ = 0;
  int now_ms_ = 0;
  bool scroll_x_ = false, scroll_y_ = false;  // the contents are wider, taller than the panel
  int scroll_bar_w_ = 0;
  int visible_h_ = 1;
  std::vector<float> column_pack_w_;  // from the controls, before any frame
  std::vector<float> column_h_;
  std::vector<int> column_row_;  // the row each column is on
  std::vector<int> column_items_;
  int rows_ = 1;
  float wrap_width_ = FLT_MAX;  // columns wrap at this width
  float widest_row_ = 0.0f;     // of the last packing, padding included
  // The parent's size when last docked: the layout follows it, not the subwindow's
  // own size, which lags behind a resize.
  int dock_w_ = 1, parent_h_ = 0;
  float rows_height_ = 0.0f;
};

class GLUI_Master_Object {
 public:
  // The panel is docked at the bottom of parent_window; the parent is the current
  // window again afterwards.
  GLUI* create_glui_subwindow(int parent_window, long flags);
  // Installs the layer's reshape on the current window: it re-docks that window's
  // panels, then calls f(w, h) with the window current.
  void set_glutReshapeFunc(void (*f)(int w, int h));
  // The part of the current window its panels leave free: x = 0, y = height of the
  // bottom panels, the width, and the rest of the height; each at least 0.
  void get_viewport_area(int* x, int* y, int* w, int* h);

 private:
  friend class GLUI;
  struct Parent {
    int window;
    void (*reshape)(int, int);
    int w, h;  // last reshape seen, -1 before
  };
  static void reshape_trampoline(int w, int h);
  Parent* find_parent(int window);
  Parent& parent(int window);
  std::vector<GLUI*> guis_;
  std::vector<Parent> parents_;
};

extern GLUI_Master_Object GLUI_Master;
