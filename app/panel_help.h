// The panel's tooltips: what each technique does and its typical artefact, and what
// each detail check box shows.
#pragma once

// For entry i of shadow_mode_names; empty past the end.
const char* techniqueTooltip(int i);

// For a detail check box with this label; empty for a label it does not know.
const char* detailTooltip(const char* label);
