// A small control-panel layer in the shape of GLUI, drawn with Dear ImGui 1.86
// inside a GLUT subwindow docked along the bottom of the main window.
//
// Controls are made with `new` on their panel, in order, and are never deleted.
// A control bound to a live variable shows that variable every frame and writes it
// when the user works the control; the panel then posts a redisplay of its main
// graphics window (set_main_gfx_window).
//
// The panel keeps its own GLUT callbacks on its subwindow. Input events are queued
// and applied at most one button or key transition per frame, because ImGui 1.86
// samples input state once per frame and a fast click (press and release before a
// frame is drawn) would otherwise vanish. The panel redraws itself after events and
// until its picture stops changing; it has no idle callback.
#pragma once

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

  // Relabels the control; the panel is redrawn only if the text changed.
  virtual void set_name(const char* n);
  const char* get_name() const;
  GLUI* get_glui() const { return glui_; }

 protected:
  GLUI_Control(GLUI* parent, const char* name, int id, GLUI_CB cb);
  // Called after the user changed the control's value: writes nothing itself,
  // runs the callback and asks for a redisplay of the main window.
  void user_changed();
  void remember_rect();  // from ImGui's last item

  GLUI* glui_ = nullptr;
  GLUI_CB cb_;
  int column_ = 0;

 private:
  friend class GLUI;
  // Panel pixels, top-down, before any frame exists: for sizing the panel.
  virtual float layout_height() const = 0;
  virtual float label_column_width() const { return 0.0f; }  // labels left of a field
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
  bool item_rect(int index, int& x, int& y, int& w, int& h) const;

 private:
  struct Item {
    int id;
    std::string text;
    float x, y, w, h;  // in the open list, last frame
  };
  float layout_height() const override;
  float label_column_width() const override;
  void draw(float label_width) override;
  int* live_ = nullptr;
  int int_val_ = 0;
  int curr_ = -1;  // index into items_
  bool open_ = false;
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
  static constexpr float kBallSize = 64.0f;

 private:
  float layout_height() const override;
  void draw(float label_width) override;
  float* live_ = nullptr;
  float own_[16];
  float at_press_[16];
  float press_x_ = 0.0f, press_y_ = 0.0f;
};

class GLUI_Spinner : public GLUI_Control {
 public:
  // A float field: drag it to change the value, click it to type one.
  GLUI_Spinner(GLUI* parent, const char* name, float* live_var, int id = -1, GLUI_CB cb = GLUI_CB());
  // Clamps dragged and typed values from now on, and the bound variable at once.
  void set_float_limits(float low, float high, int limit_type = GLUI_LIMIT_CLAMP);
  void set_float_val(float v);  // as if typed: clamped, written to the live variable
  float get_float_val() const;

 private:
  float layout_height() const override;
  float label_column_width() const override;
  void draw(float label_width) override;
  float clamp(float v) const;
  float* live_ = nullptr;
  float float_val_ = 0.0f;
  bool limited_ = false;
  float low_ = 0.0f, high_ = 0.0f;
};

// A line of text the user cannot edit; the program changes it with set_text.
class GLUI_StaticText : public GLUI_Control {
 public:
  GLUI_StaticText(GLUI* parent, const char* text);
  // Redraws the panel only if the text changed; texts of up to 63 characters never
  // allocate.
  void set_text(const char* text) { set_name(text); }

 private:
  float layout_height() const override;
  void draw(float label_width) override;
};

// Starts a new column to the right of the previous one, with or without a bar.
class GLUI_Column : public GLUI_Control {
 public:
  GLUI_Column(GLUI* parent, int draw_bar = 1);
  bool draws_bar() const { return bar_; }

 private:
  float layout_height() const override { return 0.0f; }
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

  // Test hooks: these enter the same queue as the GLUT callbacks.
  void inject_mouse(int button, int state, int x, int y, int modifiers = 0);
  void inject_motion(int x, int y);
  void inject_entry(int state);
  void inject_key(unsigned char key, int modifiers = 0);  // press and release
  void inject_special(int key, int modifiers = 0);       // press and release

  // Panel internals used by the controls.
  void add_control(GLUI_Control* c);
  void post_redraw();
  void post_main_redisplay();
  void relayout();  // recomputes the panel height from its controls

 private:
  friend class GLUI_Master_Object;
  GLUI(int parent_window, long flags);

  using Event = GLUI_InputQueue::Event;
  using EventKind = GLUI_InputQueue::Kind;
  void queue_event(const Event& e);
  void render_frame();
  void build_ui();
  void display();
  void after_frame();
  void dock(int parent_w, int parent_h);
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
