/*
 * Builds and runs a modal dialog for the limits, discard rules and sort order used when lines are
 * picked. The constructor only lays out the controls, and Execute drives the rest: it copies the
 * model's options into the controls, waits for the user, and hands the edited values back to the
 * model if OK was pressed. Values cross in a TLineOptions record, with both intensity thresholds
 * kept as text, so nothing here parses them. The sort order list stays empty until the first load,
 * which therefore has to come before the controls are read.
 */
#include "orvante/gui/LineFrmOptDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NewSpin.h"

namespace {

// The object name is set from Latin-1 text, and the width is capped at nine characters of the
// edit's own font, so the cap follows the font size.
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setAlignment(Qt::AlignRight);
  e->setMaximumWidth(QFontMetrics(e->font()).horizontalAdvance(QStringLiteral("0.0000000")));
  return e;
}

} // namespace

// Every control gets this dialog as its Qt parent, which deletes it, so the member pointers need
// no cleanup.
TLineFrmOptDlg::TLineFrmOptDlg(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("LineFrmOptDlg"));
  setWindowTitle(QStringLiteral("Line Selection Options"));
  setModal(true);

  auto* note = new QLabel(
      QStringLiteral("These options control how many lines are displayed when right clicking on a "
                     "peak"),
      this);
  note->setWordWrap(true);

  ShowLines = new TSpinBox(this);
  ShowLines->setObjectName(QStringLiteral("ShowLines"));
  ShowLines->MinValue = 1;
  ShowLines->MaxValue = 1000000;
  ShowLines->SetValue(10);
  ShowLines->setMaximumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("0000000000")));
  MinIntensity = NumberEdit(this, "MinIntensity");
  DiscardZeroIntensity = new QCheckBox(QStringLiteral("Discard zero intensity lines"), this);
  DiscardZeroIntensity->setObjectName(QStringLiteral("DiscardZeroIntensity"));
  DiscardDuplicates = new QCheckBox(QStringLiteral("Discard Duplicates"), this);
  DiscardDuplicates->setObjectName(QStringLiteral("DiscardDuplicates"));
  DiscardDuplicates->setChecked(true);
  DiscardDuplicates->setToolTip(QStringLiteral("Do not add lines already present"));
  DefaultSortOrder = new QComboBox(this);
  DefaultSortOrder->setObjectName(QStringLiteral("DefaultSortOrder"));
  DefaultSortOrder->setToolTip(QStringLiteral("Sort order when adding from transitions window"));
  MinAssignedIntensity = NumberEdit(this, "MinAssignedIntensity");
  MinAssignedIntensity->setToolTip(
      QStringLiteral("When assigning lines with the mouse, only assign lines stronger than the "
                     "given threshold"));

  auto* grid = new QGridLayout;
  // The buddy link makes a label's & shortcut move focus to its control: Alt+S in the first row
  // reaches ShowLines. Unit labels pass nullptr because they have nothing to focus.
  auto label = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label("&Show no more than ", ShowLines), 0, 0);
  grid->addWidget(ShowLines, 0, 1);
  grid->addWidget(label("lines", nullptr), 0, 2);
  grid->addWidget(label("&Discard lines less than", MinIntensity), 1, 0);
  grid->addWidget(MinIntensity, 1, 1);
  grid->addWidget(label("of strongest", nullptr), 1, 2);
  grid->addWidget(DiscardZeroIntensity, 2, 0, 1, 3);
  grid->addWidget(DiscardDuplicates, 3, 0, 1, 3);
  grid->addWidget(label("Default sort order:", DefaultSortOrder), 4, 0);
  grid->addWidget(DefaultSortOrder, 4, 1, 1, 2);
  grid->addWidget(label("&Assign lines more than", MinAssignedIntensity), 5, 0);
  grid->addWidget(MinAssignedIntensity, 5, 1);
  grid->addWidget(label("of strongest", nullptr), 5, 2);

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  OKButton->setDefault(true);
  // Either slot ends exec(), and its result code is what Execute tests.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  // A word-wrapped label can shrink to a narrow column, so this holds the note at 28 M widths. The
  // layout's minimum size constraint carries that on to the dialog.
  note->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("M")) * 28);
}

void TLineFrmOptDlg::LoadOptionsDialog(const TLinesModel& Model) {
  // Filled on the first load only, since the dialog can be shown repeatedly and a second pass
  // would duplicate the entries.
  if (DefaultSortOrder->count() == 0) {
    for (const std::string& s : TLinesModel::SortOrderChoices())
      DefaultSortOrder->addItem(QString::fromStdString(s));
    DefaultSortOrder->setCurrentIndex(0);
  }
  const TLineOptions o = Model.LoadOptionsDialog();
  ShowLines->SetValue(o.ShowLines);
  MinIntensity->setText(QString::fromStdString(o.MinIntensity));
  DiscardZeroIntensity->setChecked(o.DiscardZeroIntensity);
  MinAssignedIntensity->setText(QString::fromStdString(o.MinAssignedIntensity));
  DiscardDuplicates->setChecked(o.DiscardDuplicates);
  // An empty name in the model selects the first entry. The match is exact, and findText gives -1
  // for a name not in the list, in which case the box keeps its current selection.
  if (Model.DefaultSortOrder.empty()) {
    DefaultSortOrder->setCurrentIndex(0);
  } else {
    const int k = DefaultSortOrder->findText(QString::fromStdString(Model.DefaultSortOrder),
                                             Qt::MatchExactly);
    if (k >= 0) DefaultSortOrder->setCurrentIndex(k);
  }
}

// Thresholds lose surrounding blanks but stay text, so " 0.5 " becomes "0.5" and a blank edit
// gives an empty string.
TLineOptions TLineFrmOptDlg::Options() const {
  TLineOptions o;
  o.ShowLines = ShowLines->GetValue();
  o.MinIntensity = Trim(MinIntensity->text().toStdString());
  o.DiscardZeroIntensity = DiscardZeroIntensity->isChecked();
  o.DiscardDuplicates = DiscardDuplicates->isChecked();
  o.DefaultSortOrder = DefaultSortOrder->currentText().toStdString();
  o.MinAssignedIntensity = Trim(MinAssignedIntensity->text().toStdString());
  return o;
}

void TLineFrmOptDlg::UnloadOptionsDialog(TLinesModel& Model, bool FromSettings) const {
  Model.UnloadOptionsDialog(Options(), FromSettings);
}

// Returns true only if the user accepted and the model took the values without throwing. On Cancel
// the model is not written to. An exception is shown in an error box after the dialog has closed,
// so the caller sees false just as for Cancel.
bool TLineFrmOptDlg::Execute(TLinesModel& Model) {
  LoadOptionsDialog(Model);
  if (exec() != QDialog::Accepted) return false;
  try {
    UnloadOptionsDialog(Model, false);
  } catch (const std::exception& e) {
    Prompts::Current().ErrorBox("Orvante", e.what());
    return false;
  }
  return true;
}
