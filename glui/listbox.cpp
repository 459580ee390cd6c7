// The list box: its items, their tooltips and enabling, and its drop-down.
#include "glui/glui.h"

#include <imgui.h>

#include <algorithm>

#include "glui/imgui_support.h"

using glui_internal::frame_height;
using glui_internal::text_width;

// Holds a list of id and text entries and shows them as an ImGui combo box tied to an optional int
// owned by the caller. curr_ is an index into items_ and int_val_ the id at that index; they
// change together, while the caller's variable may hold an id that has no item. Each draw() first
// adopts a changed variable, then draws the box and, while the list is open, handles keys and rows
// and records the rectangles that item_rect() and list_rect() report. Only a pick made in draw()
// calls user_changed(); do_selection() does not.
GLUI_Listbox::GLUI_Listbox(GLUI* parent, const char* n, int* live_var, int control_id, GLUI_CB cb)
    : GLUI_Control(parent, n, control_id, cb), live_(live_var) {
  parent->add_control(this);
}

int GLUI_Listbox::add_item(int item_id, const char* text) {
  // Ids are not checked for duplicates: do_selection() takes the first match, while
  // set_item_tooltip() and set_item_enabled() change every match.
  items_.push_back(Item{item_id, text ? text : "", 0, 0, 0, 0, std::string(), true});
  // The first item becomes current without touching the variable. With *live_ at 7 and items 3 and
  // 7 added, curr_ is 0 until draw() finds 7 and makes it 1.
  if (items_.size() == 1) {
    curr_ = 0;
    int_val_ = item_id;
  }
  // A longer text widens the box, and another row can raise the height the panel reserves for the
  // open list.
  glui_->relayout();
  glui_->post_redraw();
  return 1;
}

int GLUI_Listbox::do_selection(int item_id) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id != item_id) continue;
    // Compared before the variable is overwritten below; without a variable the main window is not
    // redrawn.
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

// The pointer leads into an item's own string, so don't keep it across add_item(), which may move
// the items.
const char* GLUI_Listbox::curr_text() const {
  // The box shows its variable. Between panel frames (or while the panel is hidden and
  // not redrawn) the program may have changed it since draw() last followed it.
  if (live_ && *live_ != int_val_)
    for (const Item& it : items_)
      if (it.id == *live_) return it.text.c_str();
  return curr_ >= 0 ? items_[curr_].text.c_str() : "";
}

// Reports what the last draw() recorded; a row scrolled out of view can lie outside list_rect().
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

// Must add up to the box_w of draw() plus label and spacing, or columns are packed wrongly. The
// last frame_height() is the square arrow button.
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
  // Saved before the reset, which makes the rectangle queries fail once the list has closed.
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
    // Only on the opening frame; doing it each frame would undo the arrow keys' moves.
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
      // A click overrides a Return taken in the same frame.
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
    // The new value is stored before user_changed(), so whatever that runs already sees it.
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
