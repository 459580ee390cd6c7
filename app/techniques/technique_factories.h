// How to make each technique of the table (app/settings/technique_table.h): the one
// list that knows every technique's class.
#pragma once

class shadowMethod;

// A new technique of the table's entry `index`; null for an index outside the table.
shadowMethod* makeTechnique(int index);
