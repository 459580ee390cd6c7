// Pieces of Dear ImGui shared by the panel's files; not part of the layer's interface.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <cmath>

namespace glui_internal {

// The single font is ImGui's built-in one; its size fixes every row height, so the
// panel can be sized while controls are added, before any frame exists.
inline float font_size() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0]->FontSize : 13.0f;
}

inline float frame_height() { return font_size() + 2.0f * ImGui::GetStyle().FramePadding.y; }

// Text width in pixels as ImGui::CalcTextSize gives it, also outside a frame.
inline float text_width(const char* text) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.Fonts->Fonts.Size == 0) return 0.0f;
  ImFont* f = io.Fonts->Fonts[0];
  return std::floor(f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text).x + 0.99999f);
}

// Width of a spinner's field with its arrows: room for "-0000.000".
inline float spinner_field_width() { return text_width("-0000.000") + 2.0f * ImGui::GetStyle().FramePadding.x; }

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

}  // namespace glui_internal
