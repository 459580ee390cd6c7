// A window with the demonstration's panel and nothing else, for looking at the panel.
// With an output file name it writes one picture of the panel as PNG and exits:
//   glui_example [panel.png [open-list-index]]
// An open-list index opens that list box (0 = "Shadows:") before the picture.
#include "glui/glui.h"

#include <GL/freeglut.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The controls keep pointers to these variables and write user changes straight into them, so they
// must live as long as the panel.
int shadow_mode = 4, shadow_detail1 = 0, shadow_detail2 = 1, shadow_detail3 = 0, shadowmap_res = 0;
int model_mode = 0, model_anim = 0;
float model_mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Column-major like the other matrices: a turn of 30 degrees about y (cos 0.866, sin 0.5).
// light2_mat is 45 degrees about x.
float view_mat[16] = {0.8660254f, 0, -0.5f, 0, 0, 1, 0, 0, 0.5f, 0, 0.8660254f, 0, 0, 0, 0, 1};
float light1_mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float light2_mat[16] = {1, 0, 0, 0, 0, 0.7071068f, 0.7071068f, 0, 0, -0.7071068f, 0.7071068f, 0, 0, 0, 0, 1};
float camera_dist = 3.0f, camera_zoom = 0.5f;
const char* shadow_mode_names[] = {"None",           "Decal",       "Projected (no stencil)", "Projected (stencil)",
                                   "Shadow Volumes", "Shadow Maps", "Penumbra Limit Maps",    nullptr};
const char* shadowmap_res_names[] = {"High", "Med", "Low", nullptr};
const char* model_mode_names[] = {"Sphere", "Teapot", "Torus", "Plane", nullptr};
const char* model_anim_names[] = {"Off", "Fast", "Slow", nullptr};
int view_x, view_y, view_w, view_h;

// Item ids are the array indices, and the nullptr at the end of names stops the loop. The
// selection comes last because do_selection finds only items already added: shadow_mode 4 picks
// "Shadow Volumes".
GLUI_Listbox* make_list(GLUI* glui, const char* title, int* mode_ptr, const char** names) {
  auto* lb = new GLUI_Listbox(glui, title, mode_ptr, -1, GLUI_CB());
  for (int i = 0; names[i]; ++i) lb->add_item(i, names[i]);
  lb->do_selection(*mode_ptr);
  return lb;
}

void display() {
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glutSwapBuffers();
}

// The arguments give the whole window, so the free area is asked for instead: with a panel 200
// high, a 900x750 window leaves 900x550 starting at y = 200.
void reshape(int, int) {
  GLUI_Master.get_viewport_area(&view_x, &view_y, &view_w, &view_h);
  glViewport(view_x, view_y, view_w, view_h);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before glutInit so that a -geometry option can override it. glutInit also strips the
  // options it knows, leaving argv to the file name and index.
  glutInitWindowSize(900, 750);
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
  int main_window = glutCreateWindow("glui example");
  GLUI* glui = GLUI_Master.create_glui_subwindow(main_window, GLUI_SUBWINDOW_BOTTOM);
  glui->set_main_gfx_window(main_window);
  glutDisplayFunc(display);
  // Registering with glutReshapeFunc directly would replace the trampoline that docks the panel
  // before calling reshape.
  GLUI_Master.set_glutReshapeFunc(reshape);

  GLUI_Listbox* lists[4];
  lists[0] = make_list(glui, "Shadows:", &shadow_mode, shadow_mode_names);
  new GLUI_Checkbox(glui, "Show shadow volumes", &shadow_detail1, -1, GLUI_CB());
  new GLUI_Checkbox(glui, "Use Carmack depth-flip", &shadow_detail2, -1, GLUI_CB());
  new GLUI_Checkbox(glui, "", &shadow_detail3, -1, GLUI_CB());
  lists[1] = make_list(glui, "Resolution:", &shadowmap_res, shadowmap_res_names);
  // Controls join the panel in construction order, and those made after a column go to its right;
  // 1 draws a separator bar.
  new GLUI_Column(glui, 1);
  new GLUI_Rotation(glui, "Model:", model_mat, -1, GLUI_CB());
  lists[2] = make_list(glui, "Type:", &model_mode, model_mode_names);
  lists[3] = make_list(glui, "Animate:", &model_anim, model_anim_names);
  new GLUI_Column(glui, 0);
  new GLUI_Rotation(glui, "View:", view_mat, -1, GLUI_CB());
  (new GLUI_Spinner(glui, "Distance:", &camera_dist, -1, GLUI_CB()))->set_float_limits(0.1f, 10.0f, GLUI_LIMIT_CLAMP);
  (new GLUI_Spinner(glui, "Zoom:", &camera_zoom, -1, GLUI_CB()))->set_float_limits(0.1f, 10.0f, GLUI_LIMIT_CLAMP);
  new GLUI_Column(glui, 0);
  new GLUI_Rotation(glui, "Light1:", light1_mat, -1, GLUI_CB());
  new GLUI_Rotation(glui, "Light2:", light2_mat, -1, GLUI_CB());

  if (argc < 2) {
    glutMainLoop();
    return 0;
  }
  // Lets the windows get their size and the panel draw, since drawing is what fills x_abs and
  // y_abs used below.
  for (int i = 0; i < 30; ++i) glutMainLoopEvent();
  if (argc > 2) {
    // The mask keeps the index in 0..3: 5 opens list 1, and text that is no number opens list 0.
    GLUI_Listbox* lb = lists[std::atoi(argv[2]) & 3];
    int cx = lb->x_abs + lb->w / 2, cy = lb->y_abs + lb->h / 2;
    glui->inject_motion(cx, cy);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, cx, cy);
    glui->inject_mouse(GLUT_LEFT_BUTTON, GLUT_UP, cx, cy);
    // Press and release each take a frame of their own, and a new popup stays hidden for its first
    // frame.
    for (int i = 0; i < 30; ++i) glutMainLoopEvent();
  }
  std::vector<unsigned char> rgba;
  int w = 0, h = 0;
  if (!glui->read_pixels(rgba, w, h)) return 1;
  std::printf("panel %dx%d, content %d, viewport %d %d %d %d\n", w, h, glui->content_height(), view_x, view_y, view_w,
              view_h);
  // OpenGL returns the bottom row first, PNG stores the top row first.
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(argv[1], w, h, 4, rgba.data(), w * 4) ? 0 : 1;
}
