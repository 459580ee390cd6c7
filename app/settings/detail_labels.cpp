/*
 * Stores the three label pointers without copying the text, then notifies the panel.
 */
#include "app/settings/detail_labels.h"

bool detail_names_held = false;
void (*detail_names_shown)() = nullptr;

static const char* names[3] = {nullptr, nullptr, nullptr};

const char* shadowDetailName(int i) { return names[i]; }

void set_shadow_detail_names(const char* n1, const char* n2, const char* n3) {
  if (detail_names_held) return;
  names[0] = n1;
  names[1] = n2;
  names[2] = n3;
  // Comes after all three stores, because the callback reads them back through shadowDetailName.
  if (detail_names_shown) detail_names_shown();
}
