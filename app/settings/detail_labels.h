// The labels of the panel's "Detail 1:" to "Detail 3:" boxes, which each technique's
// draw sets as it starts: the techniques write them here, and the panel shows them.
#pragma once

// Sets the three labels ("" for a box the technique does not read; texts that last as
// long as the program, as the technique table's do) and has the panel show them.
// Nothing while detail_names_held is set.
void set_shadow_detail_names(const char* n1, const char* n2, const char* n3);
// While set, set_shadow_detail_names leaves the labels alone: the compared side of the
// split view draws without relabelling the panel.
extern bool detail_names_held;

// The label of box `i` (0 to 2) last set; null before any.
const char* shadowDetailName(int i);
// Called by each set_shadow_detail_names that sets the labels: the panel sets it as it
// is built, and relabels its boxes from shadowDetailName where they differ.
extern void (*detail_names_shown)();
