// The status of the loaded add-on function libraries as the rows of a
// table, the loading of one more on the user's choice, and the description
// a row copies.
#pragma once

#include <string>
#include <vector>

namespace AddOnStatus {

// Title row: "dll", "Description", "Calls", "Last Error", "Errors", "Extra".
extern const char* const Titles[6];
// The file filter of the Browse question.
extern const char* const Filter;

struct TRow {
  std::string Cells[6];
};

// One row per loaded library, in the list's order; a library without a
// status report shows its name only.
std::vector<TRow> Rows();
// Loads the library at Path (a full path, the user's explicit choice);
// raises "%s already loaded" when its name is taken, and the loader's own
// message (with the path) when it cannot be loaded.
void Load(const std::string& Path);
// The Description of table row Row (1 = the first library); empty for the
// title row and rows past the list.
bool CopyText(int Row, std::string& Text);

} // namespace AddOnStatus
