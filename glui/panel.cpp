// The panel window: its ImGui context, layout and drawing, docked as a GLUT
// subwindow along the bottom of its main window (GLUI_Master).
#include "glui/glui.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glut.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "glui/imgui_support.h"

using glui_internal::ContextGuard;
using glui_internal::font_size;
using glui_internal::kPopupRows;

GLUI_Master_Object GLUI_Master;

// ---------------------------------------------------------------------------
// GLUI

GLUI::GLUI(int parent_window, long flags) : parent_(parent_window), flags_(flags) {
  glutSetWindow(parent_window);
  const GLUI_Master_Object::Parent* p = GLUI_Master.find_parent(parent_window);
  int pw = p && p->w >= 0 ? p->w : glutGet(GLUT_WINDOW_WIDTH);
  int ph = p && p->w >= 0 ? p->h : glutGet(GLUT_WINDOW_HEIGHT);
  width_ = dock_w_ = std::max(pw, 1);
  parent_h_ = ph;

  ctx_ = ImGui::CreateContext();
  {
    ContextGuard guard(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the program keeps no state between runs
    io.LogFilename = nullptr;
    io.ConfigDragClickToInputText = true;  // click a spinner to type, drag it to spin
    // No double clicks: a click already opens a spinner for typing, and two quick
    // drags in a row must stay two drags instead of opening the text field.
    io.MouseDoubleClickTime = 0.0f;
    // The panel draws only when something changes; a blinking caret would either
    // freeze half-way or keep the panel redrawing forever.
    io.ConfigInputTextCursorBlink = false;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();  // CPU side only: fixes the font size for sizing the panel
    ImGui::StyleColorsDark();
  }
  relayout();

  // The panel's own visual: it needs neither depth nor stencil.
  unsigned int mode = static_cast<unsigned int>(glutGet(GLUT_INIT_DISPLAY_MODE));
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  window_ = glutCreateSubWindow(parent_window, 0, ph - height_, width_, height_);
  glutInitDisplayMode(mode);

  glutDisplayFunc(cb_display);
  glutReshapeFunc(cb_reshape);
  glutMouseFunc(cb_mouse);
  glutMotionFunc(cb_motion);
  glutPassiveMotionFunc(cb_motion);
  glutEntryFunc(cb_entry);
  glutKeyboardFunc(cb_keyboard);
  glutKeyboardUpFunc(cb_keyboard_up);
  glutSpecialFunc(cb_special);
  glutSpecialUpFunc(cb_special_up);

  {
    // Both back ends belong to the subwindow's GL context (current now): a font
    // texture made in the main window's context would draw every glyph as a block.
    ContextGuard guard(ctx_);
    ImGui_ImplGLUT_Init();
    ImGui_ImplOpenGL2_Init();
    // Over the GLUT back end's own key map, so the queue can rely on its indices.
    ImGuiIO& io = ImGui::GetIO();
    GLUI_InputQueue::set_key_map(io);
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
  }
  last_time_ms_ = glutGet(GLUT_ELAPSED_TIME);
  glutSetWindow(parent_window);
}

void GLUI::set_main_gfx_window(int window_id) { main_gfx_ = window_id; }

float GLUI::text_width(const char* text) const {
  ContextGuard guard(ctx_);
  return glui_internal::text_width(text);
}

void GLUI::add_control(GLUI_Control* c) {
  c->column_ = columns_ - 1;
  if (dynamic_cast<GLUI_Column*>(c)) ++columns_;
  controls_.push_back(c);
  column_label_w_.resize(columns_, 0.0f);
  relayout();
  post_redraw();
}

void GLUI::pack_columns(float panel_w) {
  const ImGuiStyle& s = ImGui::GetStyle();
  column_label_w_.assign(columns_, 0.0f);
  column_pack_w_.assign(columns_, 0.0f);
  column_h_.assign(columns_, 0.0f);
  column_row_.assign(columns_, 0);
  column_items_.assign(columns_, 0);
  for (GLUI_Control* c : controls_)
    column_label_w_[c->column_] = std::max(column_label_w_[c->column_], c->label_column_width());
  for (GLUI_Control* c : controls_) {
    if (dynamic_cast<GLUI_Column*>(c)) continue;
    const int i = c->column_;
    column_pack_w_[i] = std::max(column_pack_w_[i], c->layout_width(column_label_w_[i]));
    if (c->takes_no_room()) continue;
    column_h_[i] += (column_items_[i]++ ? s.ItemSpacing.y : 0.0f) + c->layout_height();
  }
  // Left to right while the columns fit; a column that would cross the right edge
  // starts a new row below.
  const float gap = s.ItemSpacing.x * 1.5f;
  const float right = panel_w - s.WindowPadding.x;
  float x = s.WindowPadding.x;
  int row = 0;
  rows_height_ = 0.0f;
  float row_h = 0.0f;
  for (int i = 0; i < columns_; ++i) {
    const float w = column_pack_w_[i];
    if (i > 0 && x + 2.0f * gap + w > right) {
      ++row;
      rows_height_ += row_h + s.ItemSpacing.y;
      row_h = 0.0f;
      x = s.WindowPadding.x + w;
    } else {
      x += (i > 0 ? 2.0f * gap : 0.0f) + w;
    }
    column_row_[i] = row;
    row_h = std::max(row_h, column_h_[i]);
  }
  rows_height_ += row_h;
  rows_ = row + 1;
  // The right edge of each row, padding included.
  widest_row_ = 0.0f;
  float edge = s.WindowPadding.x;
  for (int i = 0; i < columns_; ++i) {
    edge = (i == 0 || column_row_[i] != column_row_[i - 1]) ? s.WindowPadding.x + column_pack_w_[i]
                                                            : edge + 2.0f * gap + column_pack_w_[i];
    widest_row_ = std::max(widest_row_, edge + s.WindowPadding.x);
  }
}

int GLUI::layout_height_for(int panel_w, int window_h) {
  ContextGuard guard(ctx_);
  const ImGuiStyle& s = ImGui::GetStyle();
  scroll_x_ = scroll_y_ = false;
  scroll_bar_w_ = static_cast<int>(std::ceil(s.ScrollbarSize));
  float popup = 0.0f;
  for (GLUI_Control* c : controls_)
    if (auto* lb = dynamic_cast<GLUI_Listbox*>(c)) {
      // The open list must fit in the panel so that every entry can be reached.
      int n = std::min(lb->item_count(), kPopupRows);
      float list = n * (font_size() + s.ItemSpacing.y) - s.ItemSpacing.y + 2.0f * s.WindowPadding.y;
      popup = std::max(popup, list + 2.0f * s.DisplaySafeAreaPadding.y);
    }
  auto height = [&] { return static_cast<int>(std::ceil(std::max(rows_height_ + 2.0f * s.WindowPadding.y, popup))); };
  wrap_width_ = static_cast<float>(panel_w);
  pack_columns(wrap_width_);
  int h = height();
  visible_h_ = h;
  if (h > window_h || widest_row_ > panel_w) {
    // Too low or too narrow a window for the rows. The panel keeps the height of one
    // row of every column, so the 3-D area keeps what it had; its rows, wrapped beside
    // a scroll bar, scroll within the part of it that the window shows.
    pack_columns(FLT_MAX);
    const int one_row = height();
    wrap_width_ = std::max(static_cast<float>(panel_w) - s.ScrollbarSize, 1.0f);
    pack_columns(wrap_width_);
    const int wrapped = height();
    const int shown = rows_ > 1 ? one_row : wrapped;
    visible_h_ = std::max(std::min(shown, window_h), 1);
    scroll_y_ = wrapped > visible_h_;
    scroll_x_ = widest_row_ > wrap_width_;
    if (!scroll_y_) {
      // Nothing to scroll downwards: the whole width is the rows' again.
      wrap_width_ = static_cast<float>(panel_w);
      pack_columns(wrap_width_);
      scroll_x_ = widest_row_ > panel_w;
    }
    h = shown;
  }
  return h;
}

void GLUI::relayout() {
  const int new_height = layout_height_for(dock_w_, parent_h_);
  if (new_height == height_) return;
  height_ = new_height;
  if (!window_) return;
  GLUI_Master_Object::Parent* p = GLUI_Master.find_parent(parent_);
  if (p && p->w >= 0) {
    // The main window was laid out already: dock again and let the program's
    // reshape see the new free area.
    int cur = glutGetWindow();
    glutSetWindow(parent_);
    GLUI_Master_Object::reshape_trampoline(p->w, p->h);
    if (cur) glutSetWindow(cur);
  } else {
    int cur = glutGetWindow();
    glutSetWindow(parent_);
    int pw = glutGet(GLUT_WINDOW_WIDTH), ph = glutGet(GLUT_WINDOW_HEIGHT);
    dock(pw, ph);
    if (cur) glutSetWindow(cur);
  }
}

void GLUI::dock(int parent_w, int parent_h) {
  // A narrower window may wrap the columns onto more rows, a wider one onto fewer.
  width_ = dock_w_ = std::max(parent_w, 1);
  parent_h_ = parent_h;
  height_ = layout_height_for(dock_w_, parent_h_);
  int cur = glutGetWindow();
  glutSetWindow(window_);
  glutPositionWindow(0, parent_h - height_);
  glutReshapeWindow(width_, height_);
  if (cur) glutSetWindow(cur);
  post_redraw();
}

void GLUI::post_redraw() {
  if (!window_) return;
  ++redraw_count_;
  redraw_pending_ = true;
  glutPostWindowRedisplay(window_);
}

void GLUI::post_main_redisplay() {
  if (main_gfx_) glutPostWindowRedisplay(main_gfx_);
}

void GLUI::note_tooltip(const std::string& text, const char* lines, float x, float y, float w, float h) {
  tooltip_now_ = text;
  tooltip_lines_now_ = lines;
  tooltip_now_rect_[0] = x;
  tooltip_now_rect_[1] = y;
  tooltip_now_rect_[2] = w;
  tooltip_now_rect_[3] = h;
}

bool GLUI::tooltip_rect(int& x, int& y, int& w, int& h) const {
  if (tooltip_shown_.empty()) return false;
  x = tooltip_rect_[0];
  y = tooltip_rect_[1];
  w = tooltip_rect_[2];
  h = tooltip_rect_[3];
  return true;
}

bool GLUI::tooltip_due(const void* item) {
  hover_seen_ = true;
  if (item != hover_item_) {
    hover_item_ = item;
    hover_since_ms_ = now_ms_;
  }
  if (now_ms_ - hover_since_ms_ >= kTooltipDelayMs) return true;
  keep_drawing();  // the wait goes by time, not by events
  return false;
}

void GLUI::edit_next_spinner(const GLUI_Spinner* from) {
  std::vector<GLUI_Spinner*> spinners;
  for (GLUI_Control* c : controls_)
    if (auto* sp = dynamic_cast<GLUI_Spinner*>(c))
      if (sp->enabled() || sp == from) spinners.push_back(sp);
  const int n = static_cast<int>(spinners.size());
  for (int i = 0; i < n; ++i)
    if (spinners[i] == from) {
      spinners[(i + 1) % n]->start_editing();
      return;
    }
}

void GLUI::build_ui() {
  keep_drawing_ = false;
  tooltip_now_.clear();
  tooltip_lines_now_.clear();
  text_editing_now_ = false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiIO& io = ImGui::GetIO();
  if (scroll_y_ && visible_h_ < io.DisplaySize.y) {
    // A panel taller than its window: the part the window shows holds the contents.
    const float shown = static_cast<float>(visible_h_);
    ImGui::SetNextWindowPos(ImVec2(0, io.DisplaySize.y - shown));
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, shown));
  } else {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
  }
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
  // Contents that fit never scroll, not even by a pixel of rounding.
  if (!scroll_y_) flags |= ImGuiWindowFlags_NoScrollbar;
  if (scroll_x_) flags |= ImGuiWindowFlags_HorizontalScrollbar;
  if (!scroll_x_ && !scroll_y_) flags |= ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##glui", nullptr, flags);
  ImGui::PopStyleVar(2);

  pack_columns(wrap_width_);

  const float gap = style.ItemSpacing.x * 1.5f;
  const ImVec2 win_pos = ImGui::GetWindowPos();
  // The contents' top left: the window's, less the scrolling.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float bottom = origin.y - style.WindowPadding.y, row_bottom = bottom, row_top = origin.y;
  int column = 0;
  ImGui::BeginGroup();
  for (GLUI_Control* c : controls_) {
    auto* col = dynamic_cast<GLUI_Column*>(c);
    if (!col) {
      if (c->takes_no_room()) continue;
      if (!c->enabled_) ImGui::BeginDisabled();
      c->draw(column_label_w_[c->column_]);
      if (!c->enabled_) ImGui::EndDisabled();
      continue;
    }
    ImGui::EndGroup();
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    row_bottom = std::max(row_bottom, ImGui::GetItemRectMax().y);
    ++column;
    if (column_row_[column] != column_row_[column - 1]) {
      // Wrapped: the next column starts a row of its own, at the left.
      row_top = row_bottom + style.ItemSpacing.y;
      ImGui::SetCursorScreenPos(ImVec2(origin.x, row_top));
      ImGui::BeginGroup();
      continue;
    }
    ImGui::SameLine(0.0f, 0.0f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    if (col->draws_bar()) {
      float x = std::floor(p.x + gap) + 0.5f;
      // One row: the bar spans the panel; with more, its own row.
      const float top = rows_ == 1 ? origin.y : row_top;
      float end = win_pos.y + io.DisplaySize.y - style.WindowPadding.y;
      if (rows_ > 1) {
        float row_h = 0.0f;
        for (int i = 0; i < columns_; ++i)
          if (column_row_[i] == column_row_[column]) row_h = std::max(row_h, column_h_[i]);
        end = row_top + row_h;
      }
      ImGui::GetWindowDrawList()->AddLine(ImVec2(x, top), ImVec2(x, end), ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    }
    ImGui::Dummy(ImVec2(2.0f * gap, 1.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::BeginGroup();
  }
  ImGui::EndGroup();
  bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  content_height_ = static_cast<int>(std::ceil(bottom - (origin.y - style.WindowPadding.y) + style.WindowPadding.y));
  ImGui::End();
  if (!hover_seen_) hover_item_ = nullptr;  // the pointer left the item: a new wait
  hover_seen_ = false;
}

void GLUI::run_frames(bool draw) {
  ImGuiIO& io = ImGui::GetIO();
  width_ = std::max(glutGet(GLUT_WINDOW_WIDTH), 1);
  int h = std::max(glutGet(GLUT_WINDOW_HEIGHT), 1);
  io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(h));
  int now = glutGet(GLUT_ELAPSED_TIME);
  now_ms_ = now;
  float dt = now > last_time_ms_ ? (now - last_time_ms_) / 1000.0f : 1.0f / 1000.0f;
  last_time_ms_ = now;

  // Every queued event is handled before the picture, however many there are: ImGui
  // takes one transition a frame, so the frames before the last run without being
  // drawn. A control that needs frames of its own to settle (a field taking the
  // keyboard) holds the queue meanwhile, so no key is lost to it.
  for (;;) {
    input_.clear_tab();
    if (hold_frames_ > 0)
      --hold_frames_;
    else
      input_.apply_one_frame(io);
    if (io.MouseWheel != 0.0f && scroll_x_ && !scroll_y_) {
      // Contents too wide but not too high: the wheel scrolls them sideways.
      io.MouseWheelH += io.MouseWheel;
      io.MouseWheel = 0.0f;
    }
    io.DeltaTime = dt;
    dt = 1e-6f;  // the real time went to the first frame
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    build_ui();
    text_editing_ = text_editing_now_;
    const bool more = !input_.empty() || hold_frames_ > 0;
    if (draw && !more) break;
    ImGui::EndFrame();
    if (!more) return;
  }
  if (tooltip_now_ != tooltip_shown_) keep_drawing_ = true;  // a new tooltip shows a frame late
  tooltip_shown_ = tooltip_now_;
  tooltip_lines_ = tooltip_lines_now_;
  for (int i = 0; i < 4; ++i) tooltip_rect_[i] = static_cast<int>(tooltip_now_rect_[i]);
  ImGui::Render();
}

void GLUI::handle_pending_input() {
  if (input_.empty() || !window_) return;
  int cur = glutGetWindow();
  glutSetWindow(window_);
  ImGui::SetCurrentContext(ctx_);
  run_frames(false);
  post_redraw();
  if (cur) glutSetWindow(cur);
}

void GLUI::render_frame() {
  ImGui::SetCurrentContext(ctx_);
  run_frames(true);
  const int h = std::max(glutGet(GLUT_WINDOW_HEIGHT), 1);
  glViewport(0, 0, width_, h);
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

unsigned long long GLUI::hash_draw_data() const {
  // FNV-1a over what the back end drew: equal hashes mean an equal picture.
  unsigned long long hsh = 1469598103934665603ull;
  auto mix = [&hsh](const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) hsh = (hsh ^ p[i]) * 1099511628211ull;
  };
  const ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return 0;
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    const ImDrawList* dl = dd->CmdLists[i];
    mix(dl->VtxBuffer.Data, dl->VtxBuffer.Size * sizeof(ImDrawVert));
    mix(dl->IdxBuffer.Data, dl->IdxBuffer.Size * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.ElemCount, sizeof cmd.ElemCount);
    }
  }
  mix(&dd->DisplaySize, sizeof dd->DisplaySize);
  return hsh;
}

bool GLUI::popup_measuring() const {
  // ImGui hides a new popup for its first frame while it measures itself.
  for (const ImGuiPopupData& p : ctx_->OpenPopupStack) {
    const ImGuiWindow* w = p.Window;
    if (!w || w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 || !w->WasActive) return true;
  }
  return false;
}

void GLUI::after_frame() {
  unsigned long long hsh = hash_draw_data();
  bool changed = hsh != last_hash_;
  last_hash_ = hsh;
  // A relabelled control may have made its column wider or narrower.
  if (layout_height_for(dock_w_, parent_h_) != height_) relayout();
  if (!input_.empty() || hold_frames_ > 0 || keep_drawing_ || changed || popup_measuring()) post_redraw();
}

void GLUI::display() {
  redraw_pending_ = false;
  render_frame();
  glutSwapBuffers();
  after_frame();
}

bool GLUI::read_pixels(std::vector<unsigned char>& rgba, int& w, int& h) {
  int cur = glutGetWindow();
  glutSetWindow(window_);
  while (glGetError() != GL_NO_ERROR) {
  }
  render_frame();
  w = width_;
  h = std::max(glutGet(GLUT_WINDOW_HEIGHT), 1);
  rgba.resize(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  bool ok = glGetError() == GL_NO_ERROR;
  // Show what was read, so the window and the read-back never disagree.
  glutSwapBuffers();
  after_frame();
  if (cur) glutSetWindow(cur);
  return ok;
}

GLUI* GLUI::current() {
  int win = glutGetWindow();
  for (GLUI* g : GLUI_Master.guis_)
    if (g->window_ == win) return g;
  return nullptr;
}

void GLUI::cb_display() {
  if (GLUI* g = current()) g->display();
}

void GLUI::cb_reshape(int w, int) {
  if (GLUI* g = current()) {
    g->width_ = std::max(w, 1);
    g->post_redraw();
  }
}

// The input callbacks only queue; modifiers must be read here, since GLUT answers
// ---------------------------------------------------------------------------
// GLUI_Master_Object

GLUI* GLUI_Master_Object::create_glui_subwindow(int parent_window, long flags) {
  GLUI* g = new GLUI(parent_window, flags);
  guis_.push_back(g);
  g->post_redraw();
  glutSetWindow(parent_window);
  return g;
}

GLUI_Master_Object::Parent* GLUI_Master_Object::find_parent(int window) {
  for (Parent& p : parents_)
    if (p.window == window) return &p;
  return nullptr;
}

GLUI_Master_Object::Parent& GLUI_Master_Object::parent(int window) {
  if (Parent* p = find_parent(window)) return *p;
  parents_.push_back(Parent{window, nullptr, -1, -1});
  return parents_.back();
}

void GLUI_Master_Object::set_glutReshapeFunc(void (*f)(int w, int h)) {
  parent(glutGetWindow()).reshape = f;
  glutReshapeFunc(reshape_trampoline);
}

void GLUI_Master_Object::reshape_trampoline(int w, int h) {
  int win = glutGetWindow();
  Parent& p = GLUI_Master.parent(win);
  p.w = w;
  p.h = h;
  for (GLUI* g : GLUI_Master.guis_)
    if (g->parent_ == win) g->dock(w, h);
  glutSetWindow(win);
  if (p.reshape) p.reshape(w, h);
}

void GLUI_Master_Object::get_viewport_area(int* x, int* y, int* w, int* h) {
  int win = glutGetWindow();
  const Parent* p = find_parent(win);
  int ww = p && p->w >= 0 ? p->w : glutGet(GLUT_WINDOW_WIDTH);
  int wh = p && p->w >= 0 ? p->h : glutGet(GLUT_WINDOW_HEIGHT);
  int panels = 0;
  for (const GLUI* g : guis_)
    if (g->parent_ == win) panels += g->height_;
  if (x) *x = 0;
  if (y) *y = std::max(panels, 0);
  if (w) *w = std::max(ww, 0);
  if (h) *h = std::max(wh - panels, 0);
}
