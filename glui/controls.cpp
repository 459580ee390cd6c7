// The controls' common base, and the check box, static text and column.
#include "glui/glui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "glui/imgui_support.h"

using glui_internal::font_size;
using glui_internal::frame_height;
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
// GLUI_StaticText

GLUI_StaticText::GLUI_StaticText(GLUI* parent, const char* text)
    : GLUI_Control(parent, text, -1, GLUI_CB()), room_(name) {
  name.reserve(64);
  parent->add_control(this);
}

int GLUI_StaticText::line_count() const { return 1 + static_cast<int>(std::count(name.begin(), name.end(), '\n')); }

float GLUI_StaticText::layout_height() const { return font_size() * static_cast<float>(line_count()); }

void GLUI_StaticText::set_text(const char* text) {
  const bool hidden = takes_no_room();
  const int lines = line_count();
  set_name(text);
  if (takes_no_room() != hidden || line_count() != lines) glui_->relayout();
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
