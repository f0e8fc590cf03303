/*
 * Shows the add-on libraries as rows of a grid and lets the user load another, refresh the list or
 * copy a description. The constructor builds the grid and wires the buttons. Showing the window, a
 * finished load and a copy all go through RefreshStatus, which takes its rows from AddOnStatus.
 * The global AddOnStatusDlg is set on construction and cleared on destruction; closing deletes the
 * window, so a pointer to it must not be kept.
 */
#include "lforms/AddStat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "lutils/AddOnStatus.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/StringGridEx.h"

TAddOnStatusDlg* AddOnStatusDlg = nullptr;

TAddOnStatusDlg::TAddOnStatusDlg(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("AddOnStatusDlg"));
  setWindowTitle(QStringLiteral("Addon Function Status"));
  setWindowFlag(Qt::Window);
  setAttribute(Qt::WA_DeleteOnClose);
  AddOnStatusDlg = this;
  S = new TStringGridEx(this);
  S->setObjectName(QStringLiteral("S"));
  S->SetFixedCols(0);
  S->SetFixedRows(1);
  S->SetColCount(6);
  S->SetRowCount(2);
  S->GoEditing = false;
  for (int32_t c = 0; c < 6; ++c)
    S->SetCells(c, 0, AddOnStatus::Titles[c]);
  const int widths[6] = {50, 168, 44, 132, 66, 66};
  // The widths are meant for a digit 7 pixels wide and are scaled to the current font: with a
  // 9-pixel digit, 168 becomes 168 * 9 / 7 = 216.
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int c = 0; c < 6; ++c)
    S->setColumnWidth(c, widths[c] * em / 7);
  DoneBtn = new QPushButton(QStringLiteral("&Done"), this);
  DoneBtn->setObjectName(QStringLiteral("DoneBtn"));
  DoneBtn->setDefault(true);
  BrowseBtn = new QPushButton(QStringLiteral("&Browse"), this);
  BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
  RefreshBtn = new QPushButton(QStringLiteral("&Refresh"), this);
  RefreshBtn->setObjectName(QStringLiteral("RefreshBtn"));
  CopyBtn = new QPushButton(QStringLiteral("&Copy"), this);
  CopyBtn->setObjectName(QStringLiteral("CopyBtn"));
  CopyBtn->setToolTip(QStringLiteral("Copy Function Description"));
  // In a dialog, an auto-default button becomes the default while it has the focus. Turning that
  // off leaves Enter with Done.
  for (QPushButton* b : {BrowseBtn, RefreshBtn, CopyBtn})
    b->setAutoDefault(false);
  auto* panel = new QHBoxLayout;
  panel->addWidget(DoneBtn);
  panel->addWidget(BrowseBtn);
  panel->addWidget(RefreshBtn);
  panel->addWidget(CopyBtn);
  panel->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(S, 1);
  layout->addLayout(panel);
  int width = 0;
  for (int c = 0; c < 6; ++c)
    width += S->columnWidth(c);
  resize(width + 40, fontMetrics().height() * 12);

  connect(DoneBtn, &QPushButton::clicked, this, &QWidget::close);
  connect(RefreshBtn, &QPushButton::clicked, this, [this] { RefreshStatus(); });
  connect(BrowseBtn, &QPushButton::clicked, this,
          [this] { GuiCommand::Run([this] { BrowseBtnClick(); }); });
  connect(CopyBtn, &QPushButton::clicked, this, [this] { CopyBtnClick(); });
}

TAddOnStatusDlg::~TAddOnStatusDlg() {
  if (AddOnStatusDlg == this) AddOnStatusDlg = nullptr;
}

void TAddOnStatusDlg::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  RefreshStatus();
}

void TAddOnStatusDlg::RefreshStatus() {
  const std::vector<AddOnStatus::TRow> rows = AddOnStatus::Rows();
  // With no rows the grid stays as it is: at first showing, the titles and one blank row.
  if (rows.empty()) return;
  S->SetRowCount(int32_t(rows.size()) + 1);
  for (size_t i = 0; i < rows.size(); ++i)
    for (int32_t c = 0; c < 6; ++c)
      S->SetCells(c, int32_t(i) + 1, rows[i].Cells[c]);
  for (int32_t c = 0; c < 6; ++c)
    S->AutoAdjustColumn(c, true, true);
  S->AutoDefaultRowHeight();
}

void TAddOnStatusDlg::BrowseBtnClick() {
  std::string file;
  if (!Prompts::Current().ChooseOpenFile("Load Addon", AddOnStatus::Filter, file)) return;
  AddOnStatus::Load(file);
  RefreshStatus();
}

void TAddOnStatusDlg::CopyBtnClick() {
  RefreshStatus();
  // The grid row counts the title row, so current row 0 becomes 1. The test below looks at the
  // unshifted value, because no selection, -1, would become 0.
  const int32_t row = S->currentRow() + S->FixedRows();
  std::string text;
  if (S->currentRow() < 0 || !AddOnStatus::CopyText(row, text)) return;
  Clipboard::Current().SetText(text);
}
