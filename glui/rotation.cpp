// The rotation ball: the arcball drag and its drawing.
#include "glui/glui.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "glui/arcball.h"
#include "glui/imgui_support.h"

using glui_internal::font_size;
using glui_internal::text_width;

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
