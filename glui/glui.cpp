#include "glui/glui.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glut.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

GLUI_Master_Object GLUI_Master;

namespace {

// The single font is ImGui's built-in one; its size fixes every row height, so the
// panel can be sized while controls are added, before any frame exists.
float font_size() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0]->FontSize : 13.0f;
}

float frame_height() { return font_size() + 2.0f * ImGui::GetStyle().FramePadding.y; }

// Makes a panel's ImGui context current for the lifetime of the guard.
class ContextGuard {
 public:
  explicit ContextGuard(ImGuiContext* ctx) : prev_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx); }
  ~ContextGuard() { ImGui::SetCurrentContext(prev_); }

 private:
  ImGuiContext* prev_;
};

// Combo popups show at most this many rows before they scroll (ImGui's regular height).
constexpr int kPopupRows = 8;

// Column-major 4x4 helpers for the rotation ball: m[col * 4 + row].
void normalize3(float* v) {
  float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (n < 1e-12f) return;
  v[0] /= n;
  v[1] /= n;
  v[2] /= n;
}

void cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Gram-Schmidt on the first two columns, the third their cross product: repeated
// drags would otherwise let rounding shear and scale the rotation.
void orthonormalize(float* m) {
  float* x = m;
  float* y = m + 4;
  float* z = m + 8;
  if (dot3(x, x) < 1e-12f) x[0] = 1, x[1] = 0, x[2] = 0;
  normalize3(x);
  float d = dot3(x, y);
  for (int i = 0; i < 3; ++i) y[i] -= d * x[i];
  if (dot3(y, y) < 1e-12f) {
    // y was parallel to x: take any perpendicular.
    float t[3] = {0, 0, 0};
    t[std::fabs(x[0]) < 0.9f ? 0 : 1] = 1;
    cross3(t, x, y);
  }
  normalize3(y);
  cross3(x, y, z);
}

// Point on the unit ball under a screen point; outside the circle it is the rim.
void ball_point(float sx, float sy, float cx, float cy, float r, float* p) {
  float x = (sx - cx) / r;
  float y = (cy - sy) / r;  // screen y grows down, the ball's y up
  float d2 = x * x + y * y;
  if (d2 > 1.0f) {
    float n = std::sqrt(d2);
    p[0] = x / n;
    p[1] = y / n;
    p[2] = 0.0f;
  } else {
    p[0] = x;
    p[1] = y;
    p[2] = std::sqrt(1.0f - d2);
  }
}

// The rotation taking unit vector a to unit vector b about a x b, as a 3x3 row-major.
bool rotation_between(const float* a, const float* b, float r[3][3]) {
  float axis[3];
  cross3(a, b, axis);
  float s = std::sqrt(dot3(axis, axis));
  float c = dot3(a, b);
  if (s < 1e-7f) return false;
  for (float& v : axis) v /= s;
  float angle = std::atan2(s, c);
  float sn = std::sin(angle), cs = std::cos(angle), t = 1.0f - cs;
  float x = axis[0], y = axis[1], z = axis[2];
  r[0][0] = t * x * x + cs;
  r[0][1] = t * x * y - sn * z;
  r[0][2] = t * x * z + sn * y;
  r[1][0] = t * x * y + sn * z;
  r[1][1] = t * y * y + cs;
  r[1][2] = t * y * z - sn * x;
  r[2][0] = t * x * z - sn * y;
  r[2][1] = t * y * z + sn * x;
  r[2][2] = t * z * z + cs;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// GLUI_Control

GLUI_Control::GLUI_Control(GLUI* parent, const char* n, int control_id, GLUI_CB cb)
    : name(n ? n : ""), id(control_id), glui_(parent), cb_(cb) {}

GLUI_Control::~GLUI_Control() = default;

void GLUI_Control::set_name(const char* n) {
  if (!n) n = "";
  if (name == n) return;
  name = n;
  if (glui_) glui_->post_redraw();
}

const char* GLUI_Control::get_name() const { return name.c_str(); }

void GLUI_Control::user_changed() {
  cb_(id);
  if (glui_) glui_->post_main_redisplay();
}

void GLUI_Control::remember_rect() {
  ImVec2 mn = ImGui::GetItemRectMin();
  ImVec2 mx = ImGui::GetItemRectMax();
  x_abs = static_cast<int>(mn.x);
  y_abs = static_cast<int>(mn.y);
  w = static_cast<int>(mx.x - mn.x);
  h = static_cast<int>(mx.y - mn.y);
}

// ---------------------------------------------------------------------------
// GLUI_Listbox

GLUI_Listbox::GLUI_Listbox(GLUI* parent, const char* n, int* live_var, int control_id, GLUI_CB cb)
    : GLUI_Control(parent, n, control_id, cb), live_(live_var) {
  parent->add_control(this);
}

int GLUI_Listbox::add_item(int item_id, const char* text) {
  items_.push_back(Item{item_id, text ? text : "", 0, 0, 0, 0});
  if (items_.size() == 1) {
    curr_ = 0;
    int_val_ = item_id;
  }
  glui_->relayout();
  glui_->post_redraw();
  return 1;
}

int GLUI_Listbox::do_selection(int item_id) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id != item_id) continue;
    bool changed = live_ && *live_ != item_id;
    curr_ = static_cast<int>(i);
    int_val_ = item_id;
    if (live_) *live_ = item_id;
    glui_->post_redraw();
    if (changed) glui_->post_main_redisplay();
    return 1;
  }
  return 0;
}

const char* GLUI_Listbox::curr_text() const {
  // The box shows its variable. Between panel frames (or while the panel is hidden and
  // not redrawn) the program may have changed it since draw() last followed it.
  if (live_ && *live_ != int_val_)
    for (const Item& it : items_)
      if (it.id == *live_) return it.text.c_str();
  return curr_ >= 0 ? items_[curr_].text.c_str() : "";
}

bool GLUI_Listbox::item_rect(int index, int& x, int& y, int& w, int& h) const {
  if (!open_ || index < 0 || index >= item_count()) return false;
  const Item& it = items_[index];
  x = static_cast<int>(it.x);
  y = static_cast<int>(it.y);
  w = static_cast<int>(it.w);
  h = static_cast<int>(it.h);
  return true;
}

float GLUI_Listbox::layout_height() const { return frame_height(); }

float GLUI_Listbox::label_column_width() const { return ImGui::CalcTextSize(name.c_str()).x; }

void GLUI_Listbox::draw(float label_width) {
  // Follow the variable if the program changed it; an id with no item leaves the box.
  if (live_ && *live_ != int_val_) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].id == *live_) {
        curr_ = static_cast<int>(i);
        int_val_ = *live_;
        break;
      }
    }
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushID(this);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name.c_str());
  ImGui::SameLine(label_width + style.ItemInnerSpacing.x);
  float text_w = 0.0f;
  for (const Item& it : items_) text_w = std::max(text_w, ImGui::CalcTextSize(it.text.c_str()).x);
  float box_w = text_w + 2.0f * style.FramePadding.x + ImGui::GetFrameHeight();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  x_abs = static_cast<int>(pos.x);
  y_abs = static_cast<int>(pos.y);
  w = static_cast<int>(box_w);
  h = static_cast<int>(ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(box_w);
  open_ = false;
  if (ImGui::BeginCombo("##list", curr_text())) {
    open_ = true;
    for (size_t i = 0; i < items_.size(); ++i) {
      Item& it = items_[i];
      ImGui::PushID(static_cast<int>(i));
      bool selected = static_cast<int>(i) == curr_;
      if (ImGui::Selectable(it.text.c_str(), selected) && !selected) {
        curr_ = static_cast<int>(i);
        int_val_ = it.id;
        if (live_) *live_ = it.id;
        user_changed();
      }
      ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
      it.x = mn.x;
      it.y = mn.y;
      it.w = mx.x - mn.x;
      it.h = mx.y - mn.y;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// GLUI_Checkbox

GLUI_Checkbox::GLUI_Checkbox(GLUI* parent, const char* n, int* value_ptr, int control_id, GLUI_CB cb)
    : GLUI_Control(parent, n, control_id, cb), live_(value_ptr) {
  if (live_) int_val_ = *live_;
  update_imgui_label();
  parent->add_control(this);
}

int GLUI_Checkbox::get_int_val() const { return live_ ? *live_ : int_val_; }

void GLUI_Checkbox::set_int_val(int v) {
  bool changed = get_int_val() != v;
  int_val_ = v;
  if (live_) *live_ = v;
  if (!changed) return;
  glui_->post_redraw();
  glui_->post_main_redisplay();
}

void GLUI_Checkbox::set_name(const char* n) {
  GLUI_Control::set_name(n);
  update_imgui_label();
}

void GLUI_Checkbox::update_imgui_label() {
  // "###" makes the ID depend only on what follows, so relabelling (even to an empty
  // label) keeps the box the same widget and keeps it clickable.
  imgui_label_ = name;
  imgui_label_ += "###cb";
}

float GLUI_Checkbox::layout_height() const { return frame_height(); }

void GLUI_Checkbox::draw(float) {
  // `name` is public: catch a direct assignment too (allocates only on change).
  if (imgui_label_.size() != name.size() + 5 || imgui_label_.compare(0, name.size(), name) != 0) update_imgui_label();
  bool b = get_int_val() != 0;
  ImGui::PushID(this);
  if (ImGui::Checkbox(imgui_label_.c_str(), &b)) {
    int_val_ = b ? 1 : 0;
    if (live_) *live_ = int_val_;
    user_changed();
  }
  ImVec2 mn = ImGui::GetItemRectMin();
  x_abs = static_cast<int>(mn.x);
  y_abs = static_cast<int>(mn.y);
  w = h = static_cast<int>(ImGui::GetFrameHeight());
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// GLUI_Rotation

GLUI_Rotation::GLUI_Rotation(GLUI* parent, const char* n, float* live_var, int control_id, GLUI_CB cb)
    : GLUI_Control(parent, n, control_id, cb), live_(live_var) {
  for (int i = 0; i < 16; ++i) own_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  std::memcpy(at_press_, own_, sizeof own_);
  parent->add_control(this);
}

const float* GLUI_Rotation::get_float_array() const { return live_ ? live_ : own_; }

void GLUI_Rotation::set_float_array(const float* m) {
  float* dst = live_ ? live_ : own_;
  std::memcpy(dst, m, sizeof own_);
  glui_->post_redraw();
  glui_->post_main_redisplay();
}

float GLUI_Rotation::layout_height() const {
  return kBallSize + ImGui::GetStyle().ItemSpacing.y + font_size();
}

void GLUI_Rotation::draw(float) {
  float* m = live_ ? live_ : own_;
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::PushID(this);
  ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##ball", ImVec2(kBallSize, kBallSize));
  remember_rect();
  const float r = kBallSize * 0.5f - 1.0f;
  const ImVec2 c(p0.x + kBallSize * 0.5f, p0.y + kBallSize * 0.5f);
  if (ImGui::IsItemActivated()) {
    // Anchor at the press position itself: this frame's mouse delta still holds the
    // motion that came before the press.
    std::memcpy(at_press_, m, sizeof at_press_);
    press_x_ = io.MousePos.x;
    press_y_ = io.MousePos.y;
  } else if (ImGui::IsItemActive()) {
    float a[3], b[3], rot[3][3];
    ball_point(press_x_, press_y_, c.x, c.y, r, a);
    ball_point(io.MousePos.x, io.MousePos.y, c.x, c.y, r, b);
    float next[16];
    std::memcpy(next, at_press_, sizeof next);
    if (rotation_between(a, b, rot)) {
      // Left-multiplied: the ball turns the matrix in view space, the way the drag goes.
      for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 3; ++row)
          next[col * 4 + row] = rot[row][0] * at_press_[col * 4 + 0] + rot[row][1] * at_press_[col * 4 + 1] +
                                rot[row][2] * at_press_[col * 4 + 2];
      orthonormalize(next);
    }
    if (std::memcmp(next, m, sizeof next) != 0) {
      std::memcpy(m, next, sizeof next);
      user_changed();
    }
  }

  // The ball: a shaded disc with the three great circles perpendicular to the
  // matrix's axes (x red, y green, z blue), the far halves dimmed.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool hot = ImGui::IsItemActive() || ImGui::IsItemHovered();
  dl->AddCircleFilled(c, r, ImGui::GetColorU32(hot ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg), 40);
  dl->AddCircle(c, r, ImGui::GetColorU32(ImGuiCol_Border), 40);
  static const ImU32 kFront[3] = {IM_COL32(230, 80, 80, 255), IM_COL32(80, 210, 80, 255), IM_COL32(90, 140, 255, 255)};
  static const ImU32 kBack[3] = {IM_COL32(110, 50, 50, 255), IM_COL32(45, 100, 45, 255), IM_COL32(50, 70, 125, 255)};
  constexpr int kSegments = 48;
  for (int axis = 0; axis < 3; ++axis) {
    const float* u = m + ((axis + 1) % 3) * 4;
    const float* v = m + ((axis + 2) % 3) * 4;
    float px = 0, py = 0, pz = 0;
    for (int i = 0; i <= kSegments; ++i) {
      float t = 6.2831853f * i / kSegments;
      float ct = std::cos(t), st = std::sin(t);
      float x = ct * u[0] + st * v[0], y = ct * u[1] + st * v[1], z = ct * u[2] + st * v[2];
      if (i > 0) {
        ImU32 col = (z + pz) >= 0.0f ? kFront[axis] : kBack[axis];
        dl->AddLine(ImVec2(c.x + r * px, c.y - r * py), ImVec2(c.x + r * x, c.y - r * y), col, 1.5f);
      }
      px = x, py = y, pz = z;
    }
  }

  float tw = ImGui::CalcTextSize(name.c_str()).x;
  if (tw < kBallSize) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (kBallSize - tw) * 0.5f);
  ImGui::TextUnformatted(name.c_str());
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// GLUI_Spinner

GLUI_Spinner::GLUI_Spinner(GLUI* parent, const char* n, float* live_var, int control_id, GLUI_CB cb)
    : GLUI_Control(parent, n, control_id, cb), live_(live_var) {
  if (live_) float_val_ = *live_;
  parent->add_control(this);
}

float GLUI_Spinner::get_float_val() const { return live_ ? *live_ : float_val_; }

float GLUI_Spinner::clamp(float v) const {
  if (!limited_) return v;
  return std::min(std::max(v, low_), high_);
}

void GLUI_Spinner::set_float_limits(float low, float high, int limit_type) {
  limited_ = limit_type != 0;
  low_ = std::min(low, high);
  high_ = std::max(low, high);
  // ImGui's AlwaysClamp only clamps what the user drags or types; a value that is
  // already out of range would stay so until touched.
  set_float_val(get_float_val());
}

void GLUI_Spinner::set_float_val(float v) {
  if (std::isnan(v)) return;  // keeps the last number
  v = clamp(v);
  bool changed = get_float_val() != v;
  float_val_ = v;
  if (live_) *live_ = v;
  if (!changed) return;
  glui_->post_redraw();
  glui_->post_main_redisplay();
}

float GLUI_Spinner::layout_height() const { return frame_height(); }

float GLUI_Spinner::label_column_width() const { return ImGui::CalcTextSize(name.c_str()).x; }

void GLUI_Spinner::draw(float label_width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushID(this);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name.c_str());
  ImGui::SameLine(label_width + style.ItemInnerSpacing.x);
  ImGui::SetNextItemWidth(ImGui::CalcTextSize("-0000.000").x + 2.0f * style.FramePadding.x);
  float v = get_float_val();
  float speed = limited_ ? (high_ - low_) / 400.0f : 0.01f;
  ImGuiSliderFlags flags = limited_ ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None;
  if (ImGui::DragFloat("##spin", &v, speed, limited_ ? low_ : 0.0f, limited_ ? high_ : 0.0f, "%.3f", flags)) {
    v = clamp(v);
    if (!std::isnan(v) && v != get_float_val()) {  // "nan" parses, but is no setting
      float_val_ = v;
      if (live_) *live_ = v;
      user_changed();
    }
  }
  remember_rect();
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// GLUI_Column

GLUI_Column::GLUI_Column(GLUI* parent, int draw_bar) : GLUI_Control(parent, "", -1, GLUI_CB()), bar_(draw_bar != 0) {
  parent->add_control(this);
}

// ---------------------------------------------------------------------------
// GLUI

GLUI::GLUI(int parent_window, long flags) : parent_(parent_window), flags_(flags) {
  events_.reserve(256);
  glutSetWindow(parent_window);
  const GLUI_Master_Object::Parent* p = GLUI_Master.find_parent(parent_window);
  int pw = p && p->w >= 0 ? p->w : glutGet(GLUT_WINDOW_WIDTH);
  int ph = p && p->w >= 0 ? p->h : glutGet(GLUT_WINDOW_HEIGHT);
  width_ = std::max(pw, 1);

  ctx_ = ImGui::CreateContext();
  {
    ContextGuard guard(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the program keeps no state between runs
    io.LogFilename = nullptr;
    io.ConfigDragClickToInputText = true;  // click a spinner to type, drag it to spin
    // No double clicks: a click already opens a spinner for typing, and two quick
    // drags in a row must stay two drags instead of opening the text field.
    io.MouseDoubleClickTime = 0.0f;
    // The panel draws only when something changes; a blinking caret would either
    // freeze half-way or keep the panel redrawing forever.
    io.ConfigInputTextCursorBlink = false;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();  // CPU side only: fixes the font size for sizing the panel
    ImGui::StyleColorsDark();
  }
  relayout();

  // The panel's own visual: it needs neither depth nor stencil.
  unsigned int mode = static_cast<unsigned int>(glutGet(GLUT_INIT_DISPLAY_MODE));
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  window_ = glutCreateSubWindow(parent_window, 0, ph - height_, width_, height_);
  glutInitDisplayMode(mode);

  glutDisplayFunc(cb_display);
  glutReshapeFunc(cb_reshape);
  glutMouseFunc(cb_mouse);
  glutMotionFunc(cb_motion);
  glutPassiveMotionFunc(cb_motion);
  glutEntryFunc(cb_entry);
  glutKeyboardFunc(cb_keyboard);
  glutKeyboardUpFunc(cb_keyboard_up);
  glutSpecialFunc(cb_special);
  glutSpecialUpFunc(cb_special_up);

  {
    // Both back ends belong to the subwindow's GL context (current now): a font
    // texture made in the main window's context would draw every glyph as a block.
    ContextGuard guard(ctx_);
    ImGui_ImplGLUT_Init();
    ImGui_ImplOpenGL2_Init();
    // Key indices as the GLUT back end lays them out: ASCII below 256, GLUT special
    // keys at 256 + code. Set here so the queue below can rely on them.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = '\t';
    io.KeyMap[ImGuiKey_LeftArrow] = 256 + GLUT_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = 256 + GLUT_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = 256 + GLUT_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = 256 + GLUT_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = 256 + GLUT_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = 256 + GLUT_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = 256 + GLUT_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = 256 + GLUT_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = 256 + GLUT_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = 127;
    io.KeyMap[ImGuiKey_Backspace] = 8;
    io.KeyMap[ImGuiKey_Space] = ' ';
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeyMap[ImGuiKey_Escape] = 27;
    io.KeyMap[ImGuiKey_KeyPadEnter] = 13;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
  }
  last_time_ms_ = glutGet(GLUT_ELAPSED_TIME);
  glutSetWindow(parent_window);
}

void GLUI::set_main_gfx_window(int window_id) { main_gfx_ = window_id; }

void GLUI::add_control(GLUI_Control* c) {
  c->column_ = columns_ - 1;
  if (dynamic_cast<GLUI_Column*>(c)) ++columns_;
  controls_.push_back(c);
  column_label_w_.resize(columns_, 0.0f);
  relayout();
  post_redraw();
}

void GLUI::relayout() {
  int new_height;
  {
    ContextGuard guard(ctx_);
    const ImGuiStyle& s = ImGui::GetStyle();
    float tallest = 0.0f, column = 0.0f, popup = 0.0f;
    int rows = 0;
    for (GLUI_Control* c : controls_) {
      if (dynamic_cast<GLUI_Column*>(c)) {
        tallest = std::max(tallest, column);
        column = 0.0f;
        rows = 0;
        continue;
      }
      column += (rows++ ? s.ItemSpacing.y : 0.0f) + c->layout_height();
      if (auto* lb = dynamic_cast<GLUI_Listbox*>(c)) {
        // The open list must fit in the panel so that every entry can be reached.
        int n = std::min(lb->item_count(), kPopupRows);
        float list = n * (font_size() + s.ItemSpacing.y) - s.ItemSpacing.y + 2.0f * s.WindowPadding.y;
        popup = std::max(popup, list + 2.0f * s.DisplaySafeAreaPadding.y);
      }
    }
    tallest = std::max(tallest, column);
    new_height = static_cast<int>(std::ceil(std::max(tallest + 2.0f * s.WindowPadding.y, popup)));
  }
  if (new_height == height_) return;
  height_ = new_height;
  if (!window_) return;
  GLUI_Master_Object::Parent* p = GLUI_Master.find_parent(parent_);
  if (p && p->w >= 0) {
    // The main window was laid out already: dock again and let the program's
    // reshape see the new free area.
    int cur = glutGetWindow();
    glutSetWindow(parent_);
    GLUI_Master_Object::reshape_trampoline(p->w, p->h);
    if (cur) glutSetWindow(cur);
  } else {
    int cur = glutGetWindow();
    glutSetWindow(parent_);
    int pw = glutGet(GLUT_WINDOW_WIDTH), ph = glutGet(GLUT_WINDOW_HEIGHT);
    dock(pw, ph);
    if (cur) glutSetWindow(cur);
  }
}

void GLUI::dock(int parent_w, int parent_h) {
  int cur = glutGetWindow();
  glutSetWindow(window_);
  glutPositionWindow(0, parent_h - height_);
  glutReshapeWindow(std::max(parent_w, 1), height_);
  width_ = std::max(parent_w, 1);
  if (cur) glutSetWindow(cur);
  post_redraw();
}

void GLUI::post_redraw() {
  if (!window_) return;
  ++redraw_count_;
  redraw_pending_ = true;
  glutPostWindowRedisplay(window_);
}

void GLUI::post_main_redisplay() {
  if (main_gfx_) glutPostWindowRedisplay(main_gfx_);
}

void GLUI::queue_event(const Event& e) {
  if (event_head_ == events_.size()) {
    events_.clear();
    event_head_ = 0;
  }
  events_.push_back(e);
  post_redraw();
}

void GLUI::inject_mouse(int button, int state, int x, int y, int modifiers) {
  queue_event(Event{EventKind::Button, button, state, x, y, modifiers});
}

void GLUI::inject_motion(int x, int y) { queue_event(Event{EventKind::Motion, 0, 0, x, y, 0}); }

void GLUI::inject_entry(int state) { queue_event(Event{EventKind::Entry, state, 0, 0, 0, 0}); }

void GLUI::inject_key(unsigned char key, int modifiers) {
  queue_event(Event{EventKind::Key, key, 0, -1, -1, modifiers});
  queue_event(Event{EventKind::KeyUp, key, 0, -1, -1, modifiers});
}

void GLUI::inject_special(int key, int modifiers) {
  queue_event(Event{EventKind::Special, key, 0, -1, -1, modifiers});
  queue_event(Event{EventKind::SpecialUp, key, 0, -1, -1, modifiers});
}

namespace {

void set_modifiers(ImGuiIO& io, int mods) {
  io.KeyCtrl = (mods & GLUT_ACTIVE_CTRL) != 0;
  io.KeyShift = (mods & GLUT_ACTIVE_SHIFT) != 0;
  io.KeyAlt = (mods & GLUT_ACTIVE_ALT) != 0;
}

// GLUT reports Ctrl+letter as 1..26 and letters in either case; ImGui's shortcuts
// look at the upper-case slots.
int key_index(int c) {
  if (c >= 1 && c <= 26 && c != 8 && c != 9 && c != 13) return 'A' + c - 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  return c;
}

}  // namespace

// A transition changes a button or key; ImGui sees only the state at the start of a
// frame, so each transition gets a frame of its own, and motion before it another.
bool GLUI::is_transition(const Event& e) {
  switch (e.kind) {
    case EventKind::Motion:
    case EventKind::Entry:
      return false;
    case EventKind::Button:
      if (e.a == 3 || e.a == 4) return e.b == GLUT_DOWN;  // freeglut's wheel steps
      return e.a == GLUT_LEFT_BUTTON || e.a == GLUT_RIGHT_BUTTON || e.a == GLUT_MIDDLE_BUTTON;
    default:
      return true;
  }
}

void GLUI::apply_events() {
  ImGuiIO& io = ImGui::GetIO();
  bool applied = false;
  while (event_head_ < events_.size()) {
    const Event& e = events_[event_head_];
    const bool transition = is_transition(e);
    if (transition && applied) break;
    ++event_head_;
    applied = true;
    // Positions may be negative: a drag goes on outside the panel.
    if (e.kind == EventKind::Motion || e.kind == EventKind::Button)
      io.MousePos = ImVec2(static_cast<float>(e.x), static_cast<float>(e.y));
    switch (e.kind) {
      case EventKind::Motion:
        break;
      case EventKind::Entry:
        // Leaving the panel must drop the hover highlight.
        if (e.a == GLUT_LEFT) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case EventKind::Button:
        set_modifiers(io, e.mods);
        if (e.a == 3 || e.a == 4) {
          if (e.b == GLUT_DOWN) io.MouseWheel += e.a == 3 ? 1.0f : -1.0f;
        } else if (transition) {
          const int b = e.a == GLUT_LEFT_BUTTON ? 0 : e.a == GLUT_RIGHT_BUTTON ? 1 : 2;
          io.MouseDown[b] = e.b == GLUT_DOWN;
        }
        break;
      case EventKind::Key:
        set_modifiers(io, e.mods);
        if (e.a >= 32 && e.a != 127) io.AddInputCharacter(static_cast<unsigned int>(e.a));
        io.KeysDown[key_index(e.a)] = true;
        break;
      case EventKind::KeyUp:
        set_modifiers(io, e.mods);
        io.KeysDown[key_index(e.a)] = false;
        break;
      case EventKind::Special:
      case EventKind::SpecialUp:
        set_modifiers(io, e.mods);
        if (e.a >= 0 && e.a < 256) io.KeysDown[256 + e.a] = e.kind == EventKind::Special;
        break;
    }
    if (transition) break;
  }
  if (event_head_ == events_.size()) {
    events_.clear();
    event_head_ = 0;
  }
}

void GLUI::build_ui() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##glui", nullptr, flags);
  ImGui::PopStyleVar(2);

  std::fill(column_label_w_.begin(), column_label_w_.end(), 0.0f);
  for (GLUI_Control* c : controls_)
    column_label_w_[c->column_] = std::max(column_label_w_[c->column_], c->label_column_width());

  const float gap = style.ItemSpacing.x * 1.5f;
  const ImVec2 win_pos = ImGui::GetWindowPos();
  float bottom = win_pos.y;
  ImGui::BeginGroup();
  for (GLUI_Control* c : controls_) {
    auto* col = dynamic_cast<GLUI_Column*>(c);
    if (!col) {
      c->draw(column_label_w_[c->column_]);
      continue;
    }
    ImGui::EndGroup();
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    ImGui::SameLine(0.0f, 0.0f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    if (col->draws_bar()) {
      float x = std::floor(p.x + gap) + 0.5f;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(x, win_pos.y + style.WindowPadding.y),
                                          ImVec2(x, win_pos.y + io.DisplaySize.y - style.WindowPadding.y),
                                          ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    }
    ImGui::Dummy(ImVec2(2.0f * gap, 1.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::BeginGroup();
  }
  ImGui::EndGroup();
  bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  content_height_ = static_cast<int>(std::ceil(bottom - win_pos.y + style.WindowPadding.y));
  ImGui::End();
}

void GLUI::render_frame() {
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  apply_events();
  width_ = std::max(glutGet(GLUT_WINDOW_WIDTH), 1);
  int h = std::max(glutGet(GLUT_WINDOW_HEIGHT), 1);
  io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(h));
  int now = glutGet(GLUT_ELAPSED_TIME);
  io.DeltaTime = now > last_time_ms_ ? (now - last_time_ms_) / 1000.0f : 1.0f / 1000.0f;
  last_time_ms_ = now;

  ImGui_ImplOpenGL2_NewFrame();
  ImGui::NewFrame();
  build_ui();
  ImGui::Render();

  glViewport(0, 0, width_, h);
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

unsigned long long GLUI::hash_draw_data() const {
  // FNV-1a over what the back end drew: equal hashes mean an equal picture.
  unsigned long long hsh = 1469598103934665603ull;
  auto mix = [&hsh](const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) hsh = (hsh ^ p[i]) * 1099511628211ull;
  };
  const ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return 0;
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    const ImDrawList* dl = dd->CmdLists[i];
    mix(dl->VtxBuffer.Data, dl->VtxBuffer.Size * sizeof(ImDrawVert));
    mix(dl->IdxBuffer.Data, dl->IdxBuffer.Size * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.ElemCount, sizeof cmd.ElemCount);
    }
  }
  mix(&dd->DisplaySize, sizeof dd->DisplaySize);
  return hsh;
}

bool GLUI::popup_measuring() const {
  // ImGui hides a new popup for its first frame while it measures itself.
  for (const ImGuiPopupData& p : ctx_->OpenPopupStack) {
    const ImGuiWindow* w = p.Window;
    if (!w || w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 || !w->WasActive) return true;
  }
  return false;
}

void GLUI::after_frame() {
  unsigned long long hsh = hash_draw_data();
  bool changed = hsh != last_hash_;
  last_hash_ = hsh;
  if (event_head_ < events_.size() || changed || popup_measuring()) post_redraw();
}

void GLUI::display() {
  redraw_pending_ = false;
  render_frame();
  glutSwapBuffers();
  after_frame();
}

bool GLUI::read_pixels(std::vector<unsigned char>& rgba, int& w, int& h) {
  int cur = glutGetWindow();
  glutSetWindow(window_);
  while (glGetError() != GL_NO_ERROR) {
  }
  render_frame();
  w = width_;
  h = std::max(glutGet(GLUT_WINDOW_HEIGHT), 1);
  rgba.resize(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  bool ok = glGetError() == GL_NO_ERROR;
  // Show what was read, so the window and the read-back never disagree.
  glutSwapBuffers();
  after_frame();
  if (cur) glutSetWindow(cur);
  return ok;
}

GLUI* GLUI::current() {
  int win = glutGetWindow();
  for (GLUI* g : GLUI_Master.guis_)
    if (g->window_ == win) return g;
  return nullptr;
}

void GLUI::cb_display() {
  if (GLUI* g = current()) g->display();
}

void GLUI::cb_reshape(int w, int) {
  if (GLUI* g = current()) {
    g->width_ = std::max(w, 1);
    g->post_redraw();
  }
}

// The input callbacks only queue; modifiers must be read here, since GLUT answers
// glutGetModifiers only inside an input callback.
void GLUI::cb_mouse(int button, int state, int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::Button, button, state, x, y, glutGetModifiers()});
}

void GLUI::cb_motion(int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::Motion, 0, 0, x, y, 0});
}

void GLUI::cb_entry(int state) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::Entry, state, 0, 0, 0, 0});
}

void GLUI::cb_keyboard(unsigned char c, int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::Key, c, 0, x, y, glutGetModifiers()});
}

void GLUI::cb_keyboard_up(unsigned char c, int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::KeyUp, c, 0, x, y, glutGetModifiers()});
}

void GLUI::cb_special(int key, int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::Special, key, 0, x, y, glutGetModifiers()});
}

void GLUI::cb_special_up(int key, int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::SpecialUp, key, 0, x, y, glutGetModifiers()});
}

// ---------------------------------------------------------------------------
// GLUI_Master_Object

GLUI* GLUI_Master_Object::create_glui_subwindow(int parent_window, long flags) {
  GLUI* g = new GLUI(parent_window, flags);
  guis_.push_back(g);
  g->post_redraw();
  glutSetWindow(parent_window);
  return g;
}

GLUI_Master_Object::Parent* GLUI_Master_Object::find_parent(int window) {
  for (Parent& p : parents_)
    if (p.window == window) return &p;
  return nullptr;
}

GLUI_Master_Object::Parent& GLUI_Master_Object::parent(int window) {
  if (Parent* p = find_parent(window)) return *p;
  parents_.push_back(Parent{window, nullptr, -1, -1});
  return parents_.back();
}

void GLUI_Master_Object::set_glutReshapeFunc(void (*f)(int w, int h)) {
  parent(glutGetWindow()).reshape = f;
  glutReshapeFunc(reshape_trampoline);
}

void GLUI_Master_Object::reshape_trampoline(int w, int h) {
  int win = glutGetWindow();
  Parent& p = GLUI_Master.parent(win);
  p.w = w;
  p.h = h;
  for (GLUI* g : GLUI_Master.guis_)
    if (g->parent_ == win) g->dock(w, h);
  glutSetWindow(win);
  if (p.reshape) p.reshape(w, h);
}

void GLUI_Master_Object::get_viewport_area(int* x, int* y, int* w, int* h) {
  int win = glutGetWindow();
  const Parent* p = find_parent(win);
  int ww = p && p->w >= 0 ? p->w : glutGet(GLUT_WINDOW_WIDTH);
  int wh = p && p->w >= 0 ? p->h : glutGet(GLUT_WINDOW_HEIGHT);
  int panels = 0;
  for (const GLUI* g : guis_)
    if (g->parent_ == win) panels += g->height_;
  if (x) *x = 0;
  if (y) *y = std::max(panels, 0);
  if (w) *w = std::max(ww, 0);
  if (h) *h = std::max(wh - panels, 0);
}
