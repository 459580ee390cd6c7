// The tooltips of the detail check boxes: what each one shows. (The techniques' own
// tooltips are in their table, app/settings/technique_table.h.)
#pragma once

// For a detail check box with this label; empty for a label it does not know.
const char* detailTooltip(const char* label);
