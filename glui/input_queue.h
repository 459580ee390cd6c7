// The input of one panel. GLUT callbacks (and test hooks) queue events here, and
// each ImGui frame is handed its share. Dear ImGui 1.86 samples buttons and keys
// once per frame, so a press and its release in one frame would vanish: a frame
// takes any motion and at most one button or key transition.
#pragma once

#include <cstddef>
#include <vector>

struct ImGuiIO;

class GLUI_InputQueue {
 public:
  enum class Kind { Button, Motion, Entry, Key, KeyUp, Special, SpecialUp };
  struct Event {
    Kind kind;
    int a, b;  // button/state, key, entry state
    int x, y;
    int mods;
  };

  GLUI_InputQueue() { events_.reserve(256); }
  void push(const Event& e);
  bool empty() const { return head_ == events_.size(); }
  // Hands io one frame's worth: motion and entries up to and including the first
  // button or key transition.
  void apply_one_frame(ImGuiIO& io);
  // Tab never reaches ImGui: whether the frame just applied took a press of Tab.
  // (X reports Shift+Tab as a key of its own, which GLUT does not pass on.)
  bool tab() const { return tab_; }
  void clear_tab() { tab_ = false; }
  // The key indices this queue writes: ASCII below 256, GLUT special keys at
  // 256 + code, as ImGui's GLUT back end lays them out.
  static void set_key_map(ImGuiIO& io);

 private:
  static bool is_transition(const Event& e);
  std::vector<Event> events_;
  size_t head_ = 0;
  bool tab_ = false;
};
