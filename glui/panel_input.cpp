// The panel's input: GLUT callbacks and test hooks queue events in the panel's
// GLUI_InputQueue, and each ImGui frame is handed its share.
#include "glui/glui.h"
#include "glui/imgui_support.h"

#include <GL/freeglut.h>
#include <imgui.h>

using glui_internal::ContextGuard;

void GLUI::queue_event(const Event& e) {
  input_.push(e);
  post_redraw();
}

void GLUI::inject_mouse(int button, int state, int x, int y, int modifiers) {
  queue_event(Event{EventKind::Button, button, state, x, y, modifiers});
}

void GLUI::inject_motion(int x, int y) { queue_event(Event{EventKind::Motion, 0, 0, x, y, 0}); }

void GLUI::inject_entry(int state) { queue_event(Event{EventKind::Entry, state, 0, 0, 0, 0}); }

void GLUI::inject_key(unsigned char key, int modifiers) {
  key_event(key, true, modifiers);
  key_event(key, false, modifiers);
}

void GLUI::key_event(unsigned char key, bool down, int modifiers) {
  queue_event(Event{down ? EventKind::Key : EventKind::KeyUp, key, 0, -1, -1, modifiers});
}

void GLUI::special_event(int key, bool down, int modifiers) {
  queue_event(Event{down ? EventKind::Special : EventKind::SpecialUp, key, 0, -1, -1, modifiers});
}

void GLUI::inject_special(int key, int modifiers) {
  special_event(key, true, modifiers);
  special_event(key, false, modifiers);
}

// The input callbacks only queue; modifiers must be read here, since GLUT answers
// glutGetModifiers only inside an input callback.
void GLUI::cb_mouse(int button, int state, int x, int y) {
  GLUI* g = current();
  if (!g) return;
  const bool wheel = button >= 3 && button <= 6 && state == GLUT_DOWN;  // freeglut's wheel steps
  if (wheel && g->wheel_at(x, y)) return;
  g->queue_event(Event{EventKind::Button, button, state, x, y, glutGetModifiers()});
}

void GLUI::cb_motion(int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::Motion, 0, 0, x, y, 0});
}

void GLUI::cb_entry(int state) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::Entry, state, 0, 0, 0, 0});
}

bool GLUI::pass_key_on() {
  if (!main_gfx_) return false;
  return !wants_keys();
}

bool GLUI::list_open() {
  ContextGuard guard(ctx_);
  return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
}

bool GLUI::wants_keys() {
  handle_pending_input();  // a click on a field or a list may still be queued
  return text_editing() || list_open();
}

void GLUI::click_far() {
  // A press and a release far from every window of the panel, as ImGui takes a click
  // beside its windows.
  constexpr int kFar = -10000;
  queue_event(Event{EventKind::Button, GLUT_LEFT_BUTTON, GLUT_DOWN, kFar, kFar, 0});
  queue_event(Event{EventKind::Button, GLUT_LEFT_BUTTON, GLUT_UP, kFar, kFar, 0});
  handle_pending_input();
  // The popup closes in the frame after the click: one more frame settles it.
  if (list_open()) {
    queue_event(Event{EventKind::Motion, 0, 0, kFar, kFar, 0});
    handle_pending_input();
  }
}

bool GLUI::click_outside() {
  handle_pending_input();
  const bool list = list_open();
  if (!list && !text_editing()) return false;
  click_far();
  return list;
}

bool GLUI::wheel_at(int x, int y) {
  handle_pending_input();
  const auto inside = [x, y](int l, int t, int w, int h) { return x >= l && x < l + w && y >= t && y < t + h; };
  if (list_open()) {
    int l, t, w, h;
    for (GLUI_Control* c : controls_)
      if (auto* lb = dynamic_cast<GLUI_Listbox*>(c))
        if (lb->list_rect(l, t, w, h) && inside(l, t, w, h)) return false;  // it scrolls the list
    click_far();
    return true;
  }
  if (!text_editing()) return false;
  for (GLUI_Control* c : controls_)
    if (auto* sp = dynamic_cast<GLUI_Spinner*>(c))
      if (sp->editing() && inside(sp->x_abs, sp->y_abs, sp->w, sp->h)) return false;
  click_far();
  return false;
}

template <typename K>
bool GLUI::pass_key(void (*f)(K, int, int), K key, int x, int y) {
  if (!f || !pass_key_on()) return false;
  const int win = glutGetWindow();
  glutSetWindow(main_gfx_);
  f(key, x, y);
  if (glutGetWindow() == main_gfx_) glutSetWindow(win);
  return true;
}

void GLUI::cb_keyboard(unsigned char c, int x, int y) {
  GLUI* g = current();
  if (g && !g->pass_key(g->key_func_, c, x, y)) g->queue_event(Event{EventKind::Key, c, 0, x, y, glutGetModifiers()});
}

void GLUI::cb_keyboard_up(unsigned char c, int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::KeyUp, c, 0, x, y, glutGetModifiers()});
}

void GLUI::cb_special(int key, int x, int y) {
  GLUI* g = current();
  if (g && !g->pass_key(g->special_func_, key, x, y))
    g->queue_event(Event{EventKind::Special, key, 0, x, y, glutGetModifiers()});
}

void GLUI::cb_special_up(int key, int x, int y) {
  if (GLUI* g = current()) g->queue_event(Event{EventKind::SpecialUp, key, 0, x, y, glutGetModifiers()});
}
