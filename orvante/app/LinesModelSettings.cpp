// The lines window's values in the project's stored "LineWindow" element,
// for a model without a window: the batch commands load a model from the
// element, run the window's command and write the lines back.
#include <algorithm>
#include <memory>

#include "orvante/app/LinesModel.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "utils/xml/ovDOM.h"

// Reads the flags before the lines, because ShowIntensity() combines SetI, FitStyle and Advanced
// to choose the column layout for the copied lines. ClearLines resets the selection and current
// row, so the stored selection is put back only after it.
void TLinesModel::LoadFrom(TLineNoForm& Stored) {
  using F = TLineNoForm;
  Auto = Stored.GetFlag(F::sAuto);
  SetI = Stored.GetFlag(F::sSetI);
  Advanced = Stored.GetFlag(F::sAdvancedItem);
  FitStyle = Stored.GetFitStyle();
  BumpKa = Stored.GetFlag(F::sBumpKa);
  BumpKc = Stored.GetFlag(F::sBumpKc);
  IncrementText = IntToStr(Stored.GetSetting(F::sIncrement));
  CheckDerivatives = Stored.GetFlag(F::sCheckDerivativesItem);
  // A positive sShowLines wins; otherwise snLinesToShow is used, raised to at least 1. So 25 and
  // 10 give 25, 0 and 10 give 10, and 0 and 0 give 1.
  const int32_t shown = Stored.GetSetting(F::sShowLines);
  nLinesToShow = shown > 0 ? shown : std::max(Stored.GetSetting(F::snLinesToShow), 1);
  KeepZeroIntensity = !Stored.GetFlag(F::sDiscardZeroIntensity);
  DiscardDuplicates = Stored.GetFlag(F::sDiscardDuplicates);
  MinIntensity = Stored.GetParameter(F::pMinIntensity);
  MinAssignedIntensity = Stored.GetParameter(F::pMinAssignedIntensity);
  AcceptText = Stored.SettingToStr(F::sAcceptEdit);
  DefaultSortOrder = Stored.SettingToStr(F::sDefaultSortOrder);
  ClearLines();
  Lines = Stored.Lines;
  Lines.IntensityColumns = ShowIntensity();
  ListChanged();
  RedrawAll();
  const int32_t first = Stored.GetSetting(F::sFirstLine), last = Stored.GetSetting(F::sLastLine);
  // A negative last row means no stored selection, and the one ClearLines left stays. Rows count
  // from 1, so a stored 0 to 4 becomes rows 1 to 4, over the full width, as the columns are not
  // stored.
  if (last >= 0) {
    Selection = {1, first < 0 ? 1 : std::max(first, 1), ColCount() - 1, last};
    CurrentRow = Selection.Top;
  }
  m_modified = false;
}

void TLinesModel::SaveTo(TLineNoForm& Stored) {
  using F = TLineNoForm;
  Stored.SetFlag(F::sAuto, Auto);
  Stored.SetFlag(F::sSetI, SetI);
  Stored.SetFlag(F::sAdvancedItem, Advanced);
  Stored.SetFitStyle(FitStyle);
  Stored.SetFlag(F::sBumpKa, BumpKa);
  Stored.SetFlag(F::sBumpKc, BumpKc);
  int32_t inc = 1;
  if (TryStrToInt(IncrementText, inc)) Stored.SetSetting(F::sIncrement, inc);
  Stored.SetFlag(F::sCheckDerivativesItem, CheckDerivatives);
  Stored.SetSetting(F::sShowLines, nLinesToShow);
  Stored.SetFlag(F::sDiscardZeroIntensity, !KeepZeroIntensity);
  Stored.SetFlag(F::sDiscardDuplicates, DiscardDuplicates);
  Stored.SetParameter(F::pMinIntensity, MinIntensity);
  Stored.SetParameter(F::pMinAssignedIntensity, MinAssignedIntensity);
  Stored.SetSettingFromStr(F::sAcceptEdit, AcceptText);
  Stored.SetSettingFromStr(F::sDefaultSortOrder, DefaultSortOrder);
  const bool oneCell = Selection.OneCell();
  // A selection of one cell is written as -1, -1, which LoadFrom reads as no selection.
  Stored.SetSetting(F::sFirstLine, oneCell ? -1 : Selection.Top);
  Stored.SetSetting(F::sLastLine, oneCell ? -1 : Selection.Bottom);
  Stored.Lines = Lines;
  m_modified = false;
}

std::vector<std::string> TLinesModel::SortOrderChoices() {
  std::vector<std::string> r;
  for (int32_t k = 0; k < NSortFunctions; ++k)
    r.push_back(SortName(k));
  return r;
}

// The thresholds travel as text, and UnloadOptionsDialog quotes an entry it cannot read. An empty
// DefaultSortOrder is offered as the first name, the same order DefaultSortIndex falls back to.
TLineOptions TLinesModel::LoadOptionsDialog() const {
  TLineOptions o;
  o.ShowLines = nLinesToShow;
  o.MinIntensity = FloatToStr(MinIntensity);
  o.DiscardZeroIntensity = !KeepZeroIntensity;
  o.MinAssignedIntensity = FloatToStr(MinAssignedIntensity);
  o.DiscardDuplicates = DiscardDuplicates;
  o.DefaultSortOrder = DefaultSortOrder.empty() ? SortName(0) : DefaultSortOrder;
  return o;
}

// With FromSettings the sort order in Options is ignored and the present one stays. A line count
// below 1 is raised to 1; the sort name is not checked here, since DefaultSortIndex takes an
// unknown one as the first order.
void TLinesModel::UnloadOptionsDialog(const TLineOptions& Options, bool FromSettings) {
  // All or nothing: a bad second threshold must not leave the first changed.
  double minIntensity = 0, minAssigned = 0;
  if (!MathSup::TryStrToFloatEx(Options.MinIntensity, minIntensity))
    throw EReportException("Bad number:" + Options.MinIntensity);
  if (!MathSup::TryStrToFloatEx(Options.MinAssignedIntensity, minAssigned))
    throw EReportException("Bad number:" + Options.MinAssignedIntensity);
  MinIntensity = minIntensity;
  MinAssignedIntensity = minAssigned;
  nLinesToShow = std::max(Options.ShowLines, 1);
  KeepZeroIntensity = !Options.DiscardZeroIntensity;
  DiscardDuplicates = Options.DiscardDuplicates;
  if (!FromSettings) DefaultSortOrder = Options.DefaultSortOrder;
}

namespace LineWindow {

std::function<TLinesModel*()> WindowModelHook;

// Returns the window's own model when the hook supplies one, and then Owned is left alone.
// Otherwise a model is built from the stored element and Owned keeps it, so the pointer is good
// only as long as Owned is; its changes reach the project through WriteBack.
TLinesModel* CurrentModel(TMixture* Mixture, std::unique_ptr<TLinesModel>& Owned) {
  if (WindowModelHook)
    if (TLinesModel* m = WindowModelHook()) return m;
  std::unique_ptr<TLineNoForm> stored(LineNoForm::LoadLineNoForm(Mixture));
  Owned = std::make_unique<TLinesModel>();
  Owned->SetMixture(Mixture);
  Owned->LoadFrom(*stored);
  return Owned.get();
}

void Init() {
  // The hook is looked up at each call, not now, so it may be set or cleared after Init; without a
  // window model the five hooks do nothing.
  auto model = []() -> TLinesModel* { return WindowModelHook ? WindowModelHook() : nullptr; };
  LineForm::UnassignLineHook = [model](int32_t lineNo, bool deferred) {
    if (TLinesModel* m = model()) m->UnassignLine(lineNo, deferred);
  };
  LineForm::FinishDiscardHook = [model] {
    if (TLinesModel* m = model()) m->FinishDiscard();
  };
  LineForm::ApplyPendingUpdatesHook = [model] {
    if (TLinesModel* m = model()) m->ApplyPendingUpdates();
  };
  LineForm::HighlightRowHook = [model](int32_t row) {
    if (TLinesModel* m = model()) m->HighlightRow(row);
  };
  LineForm::TestFitButtonHook = [model] {
    if (TLinesModel* m = model()) m->TestFitButtonClick();
  };
}

// Starts from the stored values, so a setting that SaveTo leaves out, such as an increment that
// does not parse, keeps its old value. The form stays owned here; SaveLineNoForm only gets a
// pointer.
void WriteBack(TMixture* Mixture, TLinesModel& Model) {
  std::unique_ptr<TLineNoForm> stored(LineNoForm::LoadLineNoForm(Mixture));
  Model.SaveTo(*stored);
  LineNoForm::SaveLineNoForm(Mixture, stored.get());
  // The lines are written in the project's format now: the element says which.
  if (auto* e = dynamic_cast<TDOMElement*>(
          LineNoForm::FindLineWindowNode(LineNoForm::StoredSettings(Mixture))))
    e->SetAttribute(
        "QuantumNumberFormat",
        QuantumNumber::QuantumNumberFormatNames[size_t(Mixture->GetQuantumNumberFormat())]);
}

} // namespace LineWindow
