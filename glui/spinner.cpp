// The spinner: its limits, typing, arrows, drag and repeat.
#include "glui/glui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "glui/imgui_support.h"

using glui_internal::frame_height;
using glui_internal::spinner_field_width;
using glui_internal::text_width;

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

float GLUI_Spinner::label_column_width() const { return label_takes_field_room_ ? 0.0f : text_width(name.c_str()); }

float GLUI_Spinner::own_label_width(float label_width) const {
  return label_takes_field_room_ ? std::max(label_width, text_width(name.c_str())) : label_width;
}

float GLUI_Spinner::field_width(float label_width) const {
  return spinner_field_width() - (own_label_width(label_width) - label_width);
}

float GLUI_Spinner::layout_width(float label_width) const {
  return own_label_width(label_width) + ImGui::GetStyle().ItemInnerSpacing.x + field_width(label_width);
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
  draw_label_left_of_field(own_label_width(label_width));
  // The arrows take the right end of the field's width, so the panel keeps its size.
  const float field_w = field_width(label_width);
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
