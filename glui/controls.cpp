// The controls: list box, check box, rotation ball, spinner and column.
#include "glui/glui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glui/arcball.h"
#include "glui/imgui_support.h"

using glui_internal::font_size;
using glui_internal::frame_height;
using glui_internal::spinner_field_width;
using glui_internal::text_width;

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

void GLUI_Control::set_tooltip(const char* text) { tooltip_ = text ? text : ""; }

void GLUI_Control::set_disabled_tooltip(const char* text) { disabled_tooltip_ = text ? text : ""; }

void GLUI_Control::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (glui_) glui_->post_redraw();
}

void GLUI_Control::remember_label() {
  ImVec2 mn = ImGui::GetItemRectMin();
  ImVec2 mx = ImGui::GetItemRectMax();
  label_x = static_cast<int>(mn.x);
  label_y = static_cast<int>(mn.y);
  label_w = name.empty() ? 0 : static_cast<int>(mx.x - mn.x);
  label_h = static_cast<int>(mx.y - mn.y);
}

void GLUI_Control::draw_label_left_of_field(float label_width) {
  // From the line's own start: SameLine's offset would count a scrolled panel's
  // scrolling twice inside the column's group.
  const float x0 = ImGui::GetCursorScreenPos().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name.c_str());
  remember_label();
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorScreenPos(
      ImVec2(x0 + label_width + ImGui::GetStyle().ItemInnerSpacing.x, ImGui::GetCursorScreenPos().y));
}

namespace {

// A rectangle in panel pixels.
struct Box {
  float x0, y0, x1, y1;
  float w() const { return x1 - x0; }
  float h() const { return y1 - y0; }
};

bool is_blank(char c) { return c == ' ' || c == '\n'; }

// The widest word of text: the narrowest width that breaks no word.
float widest_word(const char* text) {
  float widest = 0.0f;
  for (const char* p = text; *p;) {
    while (is_blank(*p)) ++p;
    const char* b = p;
    while (*p && !is_blank(*p)) ++p;
    if (p > b) widest = std::max(widest, ImGui::CalcTextSize(b, p).x);
  }
  return widest;
}

// text wrapped into out at blanks only, no line wider than width (a word wider than
// that stays whole on its own line); the wrapped text's size.
ImVec2 wrap_words(const char* text, float width, char* out, size_t size) {
  size_t n = 0;
  float line = 0.0f;
  const float space = ImGui::CalcTextSize(" ").x;
  for (const char* p = text; *p && n + 1 < size;) {
    if (*p == '\n') {  // a break of the text's own
      out[n++] = '\n';
      line = 0.0f;
      ++p;
      continue;
    }
    if (*p == ' ') {
      ++p;
      continue;
    }
    const char* b = p;
    while (*p && !is_blank(*p)) ++p;
    const float word = ImGui::CalcTextSize(b, p).x;
    if (line > 0.0f && line + space + word > width) {
      out[n++] = '\n';
      line = 0.0f;
    } else if (line > 0.0f && n + 1 < size) {
      out[n++] = ' ';
      line += space;
    }
    for (const char* c = b; c < p && n + 1 < size; ++c) out[n++] = *c;
    line += word;
  }
  out[n] = '\0';
  return ImGui::CalcTextSize(out);
}

}  // namespace

void GLUI_Control::show_tooltip(const std::string& given, const void* item, const float* beside,
                                bool item_disabled) const {
  const bool why = !enabled_ && !disabled_tooltip_.empty();
  const std::string& text = why ? disabled_tooltip_ : given;
  const ImGuiHoveredFlags flags = why || item_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None;
  if (text.empty() || !ImGui::IsItemHovered(flags) || !glui_->tooltip_due(item)) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiIO& io = ImGui::GetIO();
  // The part of the panel that the window shows, a pixel or two inside its edges: the
  // panel's window clips whatever lies outside it.
  constexpr float kMargin = 2.0f;
  const float shown_top = io.DisplaySize.y - static_cast<float>(std::min(glui_->visible_height(), glui_->get_height()));
  const Box shown{kMargin, std::max(shown_top, 0.0f) + kMargin, io.DisplaySize.x - kMargin, io.DisplaySize.y - kMargin};
  // What the tooltip keeps clear of: the open list's entries, else the item itself.
  const ImVec2 item_min = ImGui::GetItemRectMin(), item_max = ImGui::GetItemRectMax();
  const Box avoid =
      beside ? Box{beside[0], beside[1], beside[2], beside[3]} : Box{item_min.x, item_min.y, item_max.x, item_max.y};
  const float gap_x = beside ? style.ItemSpacing.x : 0.0f, gap_y = style.ItemSpacing.y;
  const Box right{avoid.x1 + gap_x, shown.y0, shown.x1, shown.y1}, left{shown.x0, shown.y0, avoid.x0 - gap_x, shown.y1};
  const Box below{shown.x0, avoid.y1 + gap_y, shown.x1, shown.y1},
      above{shown.x0, shown.y0, shown.x1, avoid.y0 - gap_y};
  // Beside an open list, the side with more room first; a control's tooltip below or
  // above it, starting at the pointer. Over the entries, or the control, only when
  // nothing else holds the text in whole words.
  const Box* const wide_side = right.w() >= left.w() ? &right : &left;
  const Box* const narrow_side = wide_side == &right ? &left : &right;
  const Box* const tall_end = below.h() >= above.h() ? &below : &above;
  const Box* const short_end = tall_end == &below ? &above : &below;
  const Box* const order_list[5] = {wide_side, narrow_side, tall_end, short_end, &shown};
  const Box* const order_item[5] = {&below, &above, &right, &left, &shown};
  const Box* const* order = beside ? order_list : order_item;

  const ImVec2 pad = style.WindowPadding;
  const float narrowest = widest_word(text.c_str()), natural = ImGui::CalcTextSize(text.c_str()).x;
  static char wrapped[1024];
  for (int i = 0; i < 5; ++i) {
    const Box& room = *order[i];
    const float width = std::min(room.w() - 2.0f * pad.x, natural);
    if (width < narrowest) continue;  // a word would break
    const ImVec2 t = wrap_words(text.c_str(), width, wrapped, sizeof wrapped);
    const ImVec2 size(std::ceil(t.x) + 2.0f * pad.x, std::ceil(t.y) + 2.0f * pad.y);
    if (size.y > room.h() || size.x > room.w()) continue;
    // Against the list (or the control) where it stands beside, above or below it.
    const float anchor_x = beside ? avoid.x0 : io.MousePos.x;
    float x = std::clamp(anchor_x, room.x0, room.x1 - size.x);
    float y = std::clamp(avoid.y0, room.y0, room.y1 - size.y);
    if (&room == &left) x = room.x1 - size.x;
    if (&room == &right) x = room.x0;
    if (&room == &below) y = room.y0;
    if (&room == &above) y = room.y1 - size.y;
    if (&room == &shown) {
      // Over the list, but below or above the entry under the pointer, where it fits.
      if (item_max.y + gap_y + size.y <= room.y1)
        y = item_max.y + gap_y;
      else if (item_min.y - gap_y - size.y >= room.y0)
        y = item_min.y - gap_y - size.y;
    }
    x = std::floor(x);
    y = std::floor(y);
    // Opaque, as the open lists are, and never dimmed with a disabled control.
    ImVec4 bg = style.Colors[ImGuiCol_PopupBg];
    bg.w = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_PopupBg, bg);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(size);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(wrapped);
    const ImVec2 pos = ImGui::GetWindowPos(), shown_size = ImGui::GetWindowSize();
    ImGui::EndTooltip();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    glui_->note_tooltip(text, wrapped, pos.x, pos.y, shown_size.x, shown_size.y);
    return;
  }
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
  items_.push_back(Item{item_id, text ? text : "", 0, 0, 0, 0, std::string(), true});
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

bool GLUI_Listbox::item_rect(int index, int& left, int& top, int& width, int& height) const {
  if (!open_ || index < 0 || index >= item_count()) return false;
  const Item& it = items_[index];
  left = static_cast<int>(it.x);
  top = static_cast<int>(it.y);
  width = static_cast<int>(it.w);
  height = static_cast<int>(it.h);
  return true;
}

bool GLUI_Listbox::list_rect(int& left, int& top, int& width, int& height) const {
  if (!open_) return false;
  left = static_cast<int>(list_[0]);
  top = static_cast<int>(list_[1]);
  width = static_cast<int>(list_[2] - list_[0]);
  height = static_cast<int>(list_[3] - list_[1]);
  return true;
}

void GLUI_Listbox::set_item_tooltip(int item_id, const char* text) {
  for (Item& it : items_)
    if (it.id == item_id) it.tooltip = text ? text : "";
}

void GLUI_Listbox::set_item_enabled(int item_id, bool on) {
  for (Item& it : items_)
    if (it.id == item_id && it.enabled != on) {
      it.enabled = on;
      glui_->post_redraw();
    }
}

float GLUI_Listbox::layout_height() const { return frame_height(); }

float GLUI_Listbox::label_column_width() const { return text_width(name.c_str()); }

float GLUI_Listbox::layout_width(float label_width) const {
  const ImGuiStyle& style = ImGui::GetStyle();
  float text_w = 0.0f;
  for (const Item& it : items_) text_w = std::max(text_w, text_width(it.text.c_str()));
  return label_width + style.ItemInnerSpacing.x + text_w + 2.0f * style.FramePadding.x + frame_height();
}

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
  draw_label_left_of_field(label_width);
  float text_w = 0.0f;
  for (const Item& it : items_) text_w = std::max(text_w, ImGui::CalcTextSize(it.text.c_str()).x);
  float box_w = text_w + 2.0f * style.FramePadding.x + ImGui::GetFrameHeight();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  x_abs = static_cast<int>(pos.x);
  y_abs = static_cast<int>(pos.y);
  w = static_cast<int>(box_w);
  h = static_cast<int>(ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(box_w);
  const bool was_open = open_;
  open_ = false;
  // The open list hides what lies under it.
  ImVec4 list_bg = style.Colors[ImGuiCol_PopupBg];
  list_bg.w = 1.0f;
  ImGui::PushStyleColor(ImGuiCol_PopupBg, list_bg);
  const bool open = ImGui::BeginCombo("##list", curr_text());
  ImGui::PopStyleColor();
  if (open) {
    open_ = true;
    if (!was_open) choice_ = curr_;
    // The keys of an open list: Up and Down move the choice, Return takes it, Esc
    // closes the list without a change.
    const int n = static_cast<int>(items_.size());
    int moved = 0;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) moved = -1;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) moved = 1;
    if (moved) {
      // Over disabled entries to the next enabled one, if there is one that way.
      for (int next = choice_ + moved; next >= 0 && next < n; next += moved)
        if (items_[next].enabled) {
          choice_ = next;
          break;
        }
    }
    int take = -1;
    bool close = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (!close && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
      if (choice_ >= 0 && choice_ < n && items_[choice_].enabled) take = choice_;
      close = true;
    }
    const ImVec2 list_pos = ImGui::GetWindowPos(), list_size = ImGui::GetWindowSize();
    list_[0] = list_pos.x;
    list_[1] = list_pos.y;
    list_[2] = list_pos.x + list_size.x;
    list_[3] = list_pos.y + list_size.y;
    for (int i = 0; i < n; ++i) {
      Item& it = items_[i];
      ImGui::PushID(i);
      const bool selected = i == choice_;
      const ImGuiSelectableFlags flags = it.enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled;
      if (ImGui::Selectable(it.text.c_str(), selected, flags) && i != curr_) take = i;
      if (moved && selected) ImGui::SetScrollHereY();
      show_tooltip(it.tooltip, &it, list_, !it.enabled);
      ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
      it.x = mn.x;
      it.y = mn.y;
      it.w = mx.x - mn.x;
      it.h = mx.y - mn.y;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    if (take >= 0 && take != curr_) {
      curr_ = take;
      int_val_ = items_[take].id;
      if (live_) *live_ = int_val_;
      user_changed();
    }
    if (close) ImGui::CloseCurrentPopup();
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

float GLUI_Checkbox::layout_width(float) const {
  if (name.empty()) return frame_height();
  return frame_height() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(name.c_str());
}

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
  show_tooltip(tooltip_, this);
  ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
  x_abs = static_cast<int>(mn.x);
  y_abs = static_cast<int>(mn.y);
  w = h = static_cast<int>(ImGui::GetFrameHeight());
  // The label is the rest of the item, right of the box.
  label_x = x_abs + w + static_cast<int>(ImGui::GetStyle().ItemInnerSpacing.x);
  label_y = y_abs;
  label_w = name.empty() ? 0 : std::max(static_cast<int>(mx.x) - label_x, 0);
  label_h = h;
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// GLUI_Rotation

GLUI_Rotation::GLUI_Rotation(GLUI* parent, const char* n, float* live_var, int control_id, GLUI_CB cb)
    : GLUI_Control(parent, n, control_id, cb), live_(live_var) {
  for (int i = 0; i < 16; ++i) own_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  std::memcpy(start_, live_ ? live_ : own_, sizeof start_);
  std::memcpy(at_press_, own_, sizeof own_);
  parent->add_control(this);
}

void GLUI_Rotation::reset() { set_float_array(start_); }

const float* GLUI_Rotation::get_float_array() const { return live_ ? live_ : own_; }

void GLUI_Rotation::set_float_array(const float* m) {
  float* dst = live_ ? live_ : own_;
  std::memcpy(dst, m, sizeof own_);
  glui_->post_redraw();
  glui_->post_main_redisplay();
}

float GLUI_Rotation::layout_width(float) const { return std::max(kBallSize, text_width(name.c_str())); }

float GLUI_Rotation::layout_height() const { return kBallSize + ImGui::GetStyle().ItemSpacing.y + font_size(); }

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
    // A press soon after a click, where it was: back to the start, and a drag from
    // here on turns the start.
    const float dx = io.MousePos.x - click_x_, dy = io.MousePos.y - click_y_;
    if (ImGui::GetTime() - last_click_time_ <= kDoubleClickTime && dx * dx + dy * dy <= 25.0f) {
      reset_press_ = true;  // its release starts no new double click
      if (std::memcmp(m, start_, sizeof start_) != 0) {
        std::memcpy(m, start_, sizeof start_);
        user_changed();
      }
    }
    // Anchor at the press position itself: this frame's mouse delta still holds the
    // motion that came before the press.
    std::memcpy(at_press_, m, sizeof at_press_);
    press_x_ = io.MousePos.x;
    press_y_ = io.MousePos.y;
  } else if (ImGui::IsItemActive()) {
    double a[3], b[3];
    arcball::ball_point(press_x_, press_y_, c.x, c.y, r, a);
    arcball::ball_point(io.MousePos.x, io.MousePos.y, c.x, c.y, r, b);
    // Left-multiplied: the ball turns the matrix in view space, the way the drag goes.
    float next[16];
    arcball::turn_by_drag(at_press_, a, b, next);
    if (std::memcmp(next, m, sizeof next) != 0) {
      std::memcpy(m, next, sizeof next);
      user_changed();
    }
  }
  if (ImGui::IsItemDeactivated()) {
    // A release where the press was ends a click: the first half of a double click.
    const float dx = io.MousePos.x - press_x_, dy = io.MousePos.y - press_y_;
    const bool still = dx * dx + dy * dy <= 4.0f;
    last_click_time_ = still && !reset_press_ ? ImGui::GetTime() : -1e9;
    reset_press_ = false;
    click_x_ = press_x_;
    click_y_ = press_y_;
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
  remember_label();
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

float GLUI_Spinner::label_column_width() const { return text_width(name.c_str()); }

float GLUI_Spinner::layout_width(float label_width) const {
  return label_width + ImGui::GetStyle().ItemInnerSpacing.x + spinner_field_width();
}

float GLUI_Spinner::step() const {
  // A round step near a hundredth of the range: 0.01 for [0.1, 10].
  if (!limited_ || high_ <= low_) return 0.01f;
  return static_cast<float>(std::pow(10.0, std::floor(std::log10((high_ - low_) / 100.0))));
}

void GLUI_Spinner::arrow_rect(int dir, int& x, int& y, int& w_out, int& h_out) const {
  const int i = dir > 0 ? 0 : 1;
  x = arrow_x_[i];
  y = arrow_y_[i];
  w_out = arrow_w_;
  h_out = arrow_h_;
}

bool GLUI_Spinner::parse_number(const char* text, float& out) {
  // Decimal only: an optional sign, digits with at most one point or comma among them
  // (at least one digit), blanks around. strtod alone would also take "0x2", "1e3",
  // "inf" and "nan".
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  char buf[64];
  size_t n = 0;
  if (*p == '+' || *p == '-') buf[n++] = *p++;
  int digits = 0;
  bool point = false;
  for (; n + 1 < sizeof buf; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
      buf[n++] = *p;
    } else if ((*p == '.' || *p == ',') && !point) {
      point = true;
      buf[n++] = '.';
    } else {
      break;
    }
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0' || digits == 0) return false;
  buf[n] = '\0';
  const double v = std::strtod(buf, nullptr);
  if (!std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return true;
}

void GLUI_Spinner::change_to(float v) {
  v = clamp(v);
  if (std::isnan(v) || v == get_float_val()) return;  // "nan" parses, but is no setting
  float_val_ = v;
  if (live_) *live_ = v;
  user_changed();
}

void GLUI_Spinner::draw(float label_width) {
  ImGui::PushID(this);
  draw_label_left_of_field(label_width);
  // The arrows take the right end of the field's width, so the panel keeps its size.
  const float field_w = spinner_field_width();
  const float fh = ImGui::GetFrameHeight();
  const float arrow_w = std::floor(fh * 0.7f);
  draw_field(field_w - arrow_w);
  remember_rect();
  ImGui::SameLine(0.0f, 0.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float up_h = std::floor(fh * 0.5f);
  draw_arrow(1, arrow_w, up_h);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + up_h));
  draw_arrow(-1, arrow_w, fh - up_h);
  ImGui::PopID();
}

void GLUI_Spinner::draw_field(float width) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextItemWidth(width);
  if (editing_) {
    const bool just_opened = take_focus_;  // by a Tab of this frame, perhaps
    if (take_focus_) {
      ImGui::SetKeyboardFocusHere();
      take_focus_ = false;
    }
    const bool enter = ImGui::InputText("##text", text_, sizeof text_,
                                        ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    const bool left = !enter && ImGui::IsItemDeactivated();
    // Tab is the panel's, not ImGui's: it takes the text and moves to the next spinner.
    const bool tab = !enter && !left && !just_opened && glui_->tab_pressed();
    if (enter || left || tab) {
      editing_ = false;
      float v;
      const bool escaped = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
      if (!escaped && parse_number(text_, v)) change_to(v);
      if (tab) glui_->edit_next_spinner(this);
    } else {
      glui_->note_text_editing();
    }
    return;
  }
  float v = get_float_val();
  const float speed = limited_ ? (high_ - low_) / 400.0f : 0.01f;
  ImGuiSliderFlags flags = ImGuiSliderFlags_NoInput | (limited_ ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None);
  if (ImGui::DragFloat("##spin", &v, speed, limited_ ? low_ : 0.0f, limited_ ? high_ : 0.0f, "%.3f", flags))
    change_to(v);
  // A click that did not drag opens the field for typing.
  const float still = io.MouseDragThreshold * 0.5f;
  if (ImGui::IsItemDeactivated() && io.MouseDragMaxDistanceSqr[0] < still * still) start_editing();
}

void GLUI_Spinner::start_editing() {
  editing_ = true;
  take_focus_ = true;
  std::snprintf(text_, sizeof text_, "%.3f", get_float_val());
  // The field takes the keyboard a frame later: keys queued behind the click wait.
  glui_->hold_input(2);
  glui_->note_text_editing();
}

void GLUI_Spinner::draw_arrow(int dir, float width, float height) {
  // The first repeat comes after this long, then at this rate, each step this much
  // larger than the one before, up to a twentieth of the range.
  constexpr float kRepeatDelay = 0.4f, kRepeatEvery = 1.0f / 30.0f, kGrowth = 1.05f;
  constexpr float kDragStart = 3.0f;  // pixels up or down before a hold becomes a drag
  const ImGuiIO& io = ImGui::GetIO();
  const int i = dir > 0 ? 0 : 1;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton(dir > 0 ? "##up" : "##down", ImVec2(width, height));
  arrow_x_[i] = static_cast<int>(p.x);
  arrow_y_[i] = static_cast<int>(p.y);
  arrow_w_ = static_cast<int>(width);
  arrow_h_ = static_cast<int>(height);
  const bool active = ImGui::IsItemActive();
  if (ImGui::IsItemActivated()) {
    held_ = dir;
    held_for_ = 0.0f;
    repeat_due_ = kRepeatDelay;
    repeat_step_ = step();
    press_y_ = io.MousePos.y;
    dragging_ = false;
    change_to(get_float_val() + dir * step());
  } else if (active && held_ == dir) {
    held_for_ += io.DeltaTime;
    const float up = press_y_ - io.MousePos.y;
    if (!dragging_ && std::fabs(up) >= kDragStart) dragging_ = true;
    if (dragging_) {
      // One step for each pixel of drag since the press, up increasing.
      if (up != 0.0f) change_to(get_float_val() + up * step());
      press_y_ = io.MousePos.y;
    } else {
      const float range = limited_ ? high_ - low_ : 100.0f;
      for (; held_for_ >= repeat_due_; repeat_due_ += kRepeatEvery) {
        change_to(get_float_val() + dir * repeat_step_);
        repeat_step_ = std::min(repeat_step_ * kGrowth, range / 20.0f);
      }
    }
    glui_->keep_drawing();  // the repeat goes by time, not by events
  }
  if (!active && held_ == dir) held_ = 0;

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiCol bg = active                   ? ImGuiCol_FrameBgActive
                      : ImGui::IsItemHovered() ? ImGuiCol_FrameBgHovered
                                               : ImGuiCol_FrameBg;
  dl->AddRectFilled(p, ImVec2(p.x + width, p.y + height), ImGui::GetColorU32(bg));
  const float cx = p.x + width * 0.5f, cy = p.y + height * 0.5f;
  const float hw = std::max(std::floor(width * 0.3f), 2.0f), hh = std::max(std::floor(height * 0.3f), 1.5f);
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  if (dir > 0)
    dl->AddTriangleFilled(ImVec2(cx - hw, cy + hh), ImVec2(cx + hw, cy + hh), ImVec2(cx, cy - hh), ink);
  else
    dl->AddTriangleFilled(ImVec2(cx - hw, cy - hh), ImVec2(cx, cy + hh), ImVec2(cx + hw, cy - hh), ink);
}

// ---------------------------------------------------------------------------
// GLUI_StaticText

GLUI_StaticText::GLUI_StaticText(GLUI* parent, const char* text)
    : GLUI_Control(parent, text, -1, GLUI_CB()), room_(name) {
  name.reserve(64);
  parent->add_control(this);
}

float GLUI_StaticText::layout_height() const { return font_size(); }

void GLUI_StaticText::set_text(const char* text) {
  const bool hidden = takes_no_room();
  set_name(text);
  if (takes_no_room() != hidden) glui_->relayout();
}

void GLUI_StaticText::collapse_when_empty(bool on) {
  if (collapse_ == on) return;
  collapse_ = on;
  glui_->relayout();
}

bool GLUI_StaticText::fits(const char* text) const {
  return glui_->text_width(text) <= glui_->text_width(room_.c_str());
}

void GLUI_StaticText::set_room(const char* sample) {
  room_ = sample ? sample : "";
  glui_->relayout();
}

float GLUI_StaticText::layout_width(float) const { return text_width(room_.c_str()); }

void GLUI_StaticText::draw(float) {
  ImGui::TextUnformatted(name.c_str());
  remember_rect();
  remember_label();  // the text is its own label
}

// ---------------------------------------------------------------------------
// GLUI_Column

GLUI_Column::GLUI_Column(GLUI* parent, int draw_bar) : GLUI_Control(parent, "", -1, GLUI_CB()), bar_(draw_bar != 0) {
  parent->add_control(this);
}
