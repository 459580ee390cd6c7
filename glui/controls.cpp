// The controls' common base, and the check box, static text and column.
#include "glui/glui.h"

#include <imgui.h>

#include <algorithm>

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

void GLUI_Control::show_tooltip(const std::string& given, const void* item, const float* beside,
                                bool item_disabled) const {
  const bool why = !enabled_ && !disabled_tooltip_.empty();
  const std::string& text = why ? disabled_tooltip_ : given;
  const ImGuiHoveredFlags flags = why || item_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None;
  if (text.empty() || !ImGui::IsItemHovered(flags) || !glui_->tooltip_due(item)) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float display_w = ImGui::GetIO().DisplaySize.x;
  // Wrapped to the panel, which clips everything outside it.
  float width = std::max(display_w - 4.0f * style.WindowPadding.x, 80.0f);
  if (beside) {
    // On the side of the list with more room, as wide as that room.
    const float gap = style.ItemSpacing.x;
    const float left = beside[0] - gap, right = display_w - beside[2] - gap;
    constexpr float kNarrowest = 60.0f;  // less room than this on both sides: no tooltip
    if (std::max(left, right) < kNarrowest) return;
    width = std::max(left, right);
    if (right >= left)
      ImGui::SetNextWindowPos(ImVec2(beside[2] + gap, beside[1]));
    else
      ImGui::SetNextWindowPos(ImVec2(beside[0] - gap, beside[1]), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  }
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(std::max(width - style.WindowPadding.x, 1.0f));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  ImGui::EndTooltip();
  glui_->note_tooltip(text, pos.x, pos.y, size.x, size.y);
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

float GLUI_StaticText::layout_height() const { return font_size(); }

void GLUI_StaticText::set_text(const char* text) {
  const bool hidden = takes_no_room();
  set_name(text);
  if (takes_no_room() != hidden) glui_->relayout();
}

void GLUI_StaticText::collapse_when_empty(bool on) {
  collapse_ = on;
  glui_->relayout();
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
