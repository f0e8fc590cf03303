/*
 * Turns the list of loaded function libraries into table rows and copies one description out; the
 * rows are built anew on each call, so nothing here goes stale.
 */
#include "lutils/AddOnStatus.h"

#include "utils/Expr.h"
#include "utils/RunTime.h"

namespace AddOnStatus {

const char* const Titles[6] = {"dll", "Description", "Calls", "Last Error", "Errors", "Extra"};
const char* const Filter = "Addons (lib*.so)|lib*.so|All Files (*.*)|*";

std::vector<TRow> Rows() {
  std::vector<TRow> out;
  const TCaseStringList* list = Expr::LoadedFunctions;
  if (!list) return out;
  for (int i = 0; i < list->Count(); ++i) {
    TRow r;
    r.Cells[0] = list->Strings(i);
    auto* f = dynamic_cast<TLoadedFunction*>(list->Objects(i));
    // An entry of another type, or one without a status, leaves cells 1 to 5 empty but still gets
    // its row, so row numbers keep matching the list.
    if (f && f->HasStatus()) {
      const TLoadedFunction::TStatus s = f->Status();
      r.Cells[1] = s.Info;
      r.Cells[2] = IntToStr(s.Calls);
      r.Cells[3] = s.LastErr;
      r.Cells[4] = IntToStr(s.Errs);
      r.Cells[5] = FloatToStr(s.Extra);
    }
    out.push_back(std::move(r));
  }
  return out;
}

void Load(const std::string& Path) {
  Expr::LoadAddOn(Path);
}

bool CopyText(int Row, std::string& Text) {
  const std::vector<TRow> rows = Rows();
  if (Row < 1 || Row > int(rows.size())) return false;
  Text = rows[size_t(Row - 1)].Cells[1];
  return true;
}

} // namespace AddOnStatus
