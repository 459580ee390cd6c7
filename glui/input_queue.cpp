// The panel's input queue: events in, one ImGui frame's share out.
#include "glui/input_queue.h"

#include <GL/freeglut.h>
#include <imgui.h>

#include <cfloat>

void GLUI_InputQueue::push(const Event& e) {
  if (empty()) {
    events_.clear();
    head_ = 0;
  }
  events_.push_back(e);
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
bool GLUI_InputQueue::is_transition(const Event& e) {
  switch (e.kind) {
    case Kind::Motion:
    case Kind::Entry: return false;
    case Kind::Button:
      if (e.a >= 3 && e.a <= 6) return e.b == GLUT_DOWN;  // freeglut's wheel steps
      return e.a == GLUT_LEFT_BUTTON || e.a == GLUT_RIGHT_BUTTON || e.a == GLUT_MIDDLE_BUTTON;
    default: return true;
  }
}

void GLUI_InputQueue::apply_one_frame(ImGuiIO& io) {
  bool applied = false;
  tab_ = false;
  while (head_ < events_.size()) {
    const Event& e = events_[head_];
    const bool transition = is_transition(e);
    if (transition && applied) break;
    ++head_;
    applied = true;
    // Positions may be negative: a drag goes on outside the panel.
    if (e.kind == Kind::Motion || e.kind == Kind::Button)
      io.MousePos = ImVec2(static_cast<float>(e.x), static_cast<float>(e.y));
    switch (e.kind) {
      case Kind::Motion: break;
      case Kind::Entry:
        // Leaving the panel must drop the hover highlight.
        if (e.a == GLUT_LEFT) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case Kind::Button:
        set_modifiers(io, e.mods);
        if (e.a == 3 || e.a == 4) {
          if (e.b == GLUT_DOWN) io.MouseWheel += e.a == 3 ? 1.0f : -1.0f;
        } else if (e.a == 5 || e.a == 6) {  // the sideways wheel
          if (e.b == GLUT_DOWN) io.MouseWheelH += e.a == 5 ? 1.0f : -1.0f;
        } else if (transition) {
          const int b = e.a == GLUT_LEFT_BUTTON ? 0 : e.a == GLUT_RIGHT_BUTTON ? 1 : 2;
          io.MouseDown[b] = e.b == GLUT_DOWN;
        }
        break;
      case Kind::Key:
        set_modifiers(io, e.mods);
        if (e.a == '\t') {
          tab_ = true;
          break;
        }
        if (e.a >= 32 && e.a != 127) io.AddInputCharacter(static_cast<unsigned int>(e.a));
        io.KeysDown[key_index(e.a)] = true;
        break;
      case Kind::KeyUp:
        set_modifiers(io, e.mods);
        if (e.a == '\t') break;
        io.KeysDown[key_index(e.a)] = false;
        break;
      case Kind::Special:
      case Kind::SpecialUp:
        set_modifiers(io, e.mods);
        if (e.a >= 0 && e.a < 256) io.KeysDown[256 + e.a] = e.kind == Kind::Special;
        break;
    }
    if (transition) break;
  }
  if (head_ == events_.size()) {
    events_.clear();
    head_ = 0;
  }
}

void GLUI_InputQueue::set_key_map(ImGuiIO& io) {
  // Tab stays the panel's own (it moves between spinners, see tab()): ImGui's focus
  // keys would move its keyboard focus to a control that takes no typing.
  io.KeyMap[ImGuiKey_Tab] = -1;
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
}
