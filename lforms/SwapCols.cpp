/*
 * Lays out the modal form that asks for two columns, placing the widgets by arithmetic instead of
 * a layout. The constructor derives the positions from the font and the size hints, and
 * resizeEvent then fits the frame around the two lists. The lists start empty, and the caller
 * reads the choice after OK.
 */
#include "lforms/SwapCols.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

TSwapColsDlg::TSwapColsDlg(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("SwapColsDlg"));
  setWindowTitle(QStringLiteral("Swap Columns"));
  setModal(true);
  // Placed by hand: the frame's height follows the lists on every resize.
  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::StyledPanel);
  Label1 = new QLabel(QStringLiteral("Column &1"), this);
  Column1 = new QComboBox(this);
  Column1->setObjectName(QStringLiteral("Column1"));
  Label1->setBuddy(Column1);
  Label2 = new QLabel(QStringLiteral("Column &2"), this);
  Column2 = new QComboBox(this);
  Column2->setObjectName(QStringLiteral("Column2"));
  Label2->setBuddy(Column2);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // The unit of all the spacing below: a font height of 16 gives 16 / 2 + 2 = 10 pixels.
  const int m = fontMetrics().height() / 2 + 2;
  const int lw = std::max(Label1->sizeHint().width(), Label2->sizeHint().width());
  const int cw = fontMetrics().horizontalAdvance(QLatin1Char('x')) * 18;
  const int ch = Column1->sizeHint().height();
  Bevel1->move(m, m);
  Label1->setGeometry(2 * m, 2 * m, lw, ch);
  Column1->setGeometry(3 * m + lw, 2 * m, cw, ch);
  Label2->setGeometry(2 * m, 3 * m + ch, lw, ch);
  Column2->setGeometry(3 * m + lw, 3 * m + ch, cw, ch);
  // Counted from the left: 2m before the label, m between label and list, and 2m after the list,
  // of which one m lies inside the frame and one outside.
  const int width = 5 * m + lw + cw;
  // The height of 1 is provisional; resizeEvent works out the real one from the positions of the
  // lists.
  Bevel1->resize(width - 2 * m, 1);
  const int bh = CancelBtn->sizeHint().height();
  const int bw = CancelBtn->sizeHint().width();
  const int buttonsTop = 5 * m + 2 * ch + m;
  CancelBtn->setGeometry(width - m - bw, buttonsTop, bw, bh);
  // One margin is left between the buttons: the right edge of OK is at width - 2m - bw and Cancel
  // starts at width - m - bw.
  OKBtn->setGeometry(width - 2 * m - 2 * bw, buttonsTop, bw, bh);
  resize(width, buttonsTop + bh + m);
}

void TSwapColsDlg::resizeEvent(QResizeEvent* event) {
  THelpForm::resizeEvent(event);
  OKBtn->resize(CancelBtn->width(), OKBtn->height());
  const int top = Bevel1->y();
  const int bottom = Column2->y() + Column2->height();
  // With m = 10 and lists 24 high, top is 10, Column1 starts at 20 and Column2 ends at 78, so the
  // height is 68 + 10 = 78. The frame then ends at 88, 20 above the buttons at 108.
  Bevel1->resize(width() - 2 * Bevel1->x(), (bottom - top) + (Column1->y() - top));
}
