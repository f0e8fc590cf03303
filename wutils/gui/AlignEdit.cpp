/*
 * Lays out a row of caption label, edit and attached control by hand, without a Qt layout. Changes
 * to caption, spacing, attached width, font or row size all end in PositionExtraControl, which
 * derives the geometry from EditLeft and the attached control's hidden state; the size hints use
 * the same two inputs, so an enclosing layout reserves matching room. The button and check box
 * variants only create their control and hand it to SetExtraControl. The edit itself caches its
 * digit count until the next resize.
 */
#include "wutils/gui/AlignEdit.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include "utils/UCompat.h"

// ---- TAlignedEdit

TAlignedEdit::TAlignedEdit(QWidget* parent) : QLineEdit(parent) {}

// Scales the text area by the width of ten digits: with 80 pixels for the ten and 200 available,
// 200 * 10 / 80 = 25. A font that measures 0 gives 0, which is cached like any other count; only
// -1 means not measured.
int32_t TAlignedEdit::GetNVisibleDigits() {
  if (m_digits >= 0) return m_digits;
  const int32_t measured = QFontMetrics(font()).horizontalAdvance(QStringLiteral("0123456789"));
  const QMargins margins = textMargins();
  const int32_t client = std::max(0, contentsRect().width() - margins.left() - margins.right());
  m_digits = measured > 0 ? UCompat::MulDiv(client, 10, measured) : 0;
  return m_digits;
}

void TAlignedEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A click puts the caret where it clicked; any other way in selects the
  // whole text, ready to be typed over.
  if (event->reason() != Qt::MouseFocusReason) selectAll();
}

void TAlignedEdit::keyPressEvent(QKeyEvent* event) {
  // Return belongs to the dialog (its default button), never to the edit.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // An ignored key event travels on to the parent widget. As the base handler is skipped, these
    // keys do not raise returnPressed either.
    event->ignore();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TAlignedEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  m_digits = -1;
}

// ---- TCustomEditExtra

TCustomEditExtra::TCustomEditExtra(QWidget* parent)
    : QWidget(parent), m_edit(new TAlignedEdit(this)) {
  // Focus given to the row goes to the edit, so callers can treat the row as one input.
  setFocusProxy(m_edit);
  setSizePolicy(m_edit->sizePolicy());
  SetCaption(m_caption);
}

void TCustomEditExtra::SetExtraControl(QWidget* control, int32_t width) {
  m_extra = control;
  control->setParent(this);
  control->setFocusPolicy(Qt::NoFocus);
  m_extraWidth = width;
  // Must follow setParent, which hides a widget it moves to a new parent, and precede the
  // positioning, which reads the hidden state.
  control->setVisible(width > 0);
  PositionExtraControl();
}

void TCustomEditExtra::SetCaption(const QString& value) {
  m_caption = value;
  if (m_caption.isEmpty()) {
    // Deleting the label clears the QPointer, and from then on EditLeft returns 0 and the edit
    // starts at the row's left edge.
    if (m_label) delete m_label.data();
  } else {
    if (!m_label) {
      m_label = new QLabel(this);
      m_label->setBuddy(m_edit);
      // A child created after its parent is already on screen stays hidden until shown explicitly.
      m_label->show();
    }
    m_label->setText(m_caption);
    // The label's width feeds EditLeft, so it has to be current before the row is positioned.
    m_label->adjustSize();
  }
  PositionExtraControl();
  // Tells an enclosing layout that the size hint has changed; positioning alone would only
  // redistribute the present width.
  updateGeometry();
}

void TCustomEditExtra::SetLabelSpacing(int32_t value) {
  if (value == m_labelSpacing) return;
  m_labelSpacing = value;
  PositionExtraControl();
  updateGeometry();
}

void TCustomEditExtra::SetExtraWidth(int32_t value) {
  if (!m_extra) return;
  if (value < 1) {
    m_extra->hide();
  } else {
    m_extraWidth = value;
    m_extra->show();
  }
  PositionExtraControl();
  updateGeometry();
}

int32_t TCustomEditExtra::GetExtraWidth() const {
  // isHidden reports explicit hiding only, whereas isVisible would also be false while the window
  // has not been shown yet.
  if (m_extra && !m_extra->isHidden()) return m_extra->width();
  return 0;
}

int32_t TCustomEditExtra::FullWidth() const {
  if (!m_extra) return m_edit->width();
  return m_extra->x() + m_extra->width() - m_edit->x();
}

// With a label 40 wide, spacing 3 puts the edit at 43, while spacing -60 puts it at 60 whatever
// the label's width. Without a label the spacing has no effect.
int32_t TCustomEditExtra::EditLeft() const {
  if (!m_label) return 0;
  if (m_labelSpacing < 0) return -m_labelSpacing;
  return m_label->width() + m_labelSpacing;
}

// Example: a row 200 by 30, label 40 wide, spacing 3, attached width 20 and preferred edit height
// 22 give an edit at 43, 4 sized 137 by 22, the attached control at x = 180 and the label at x =
// 0. In a row too narrow for everything the edit shrinks to 0 first.
void TCustomEditExtra::PositionExtraControl() {
  const int32_t left = EditLeft();
  const bool extraShown = m_extra && !m_extra->isHidden();
  const int32_t extraWidth = extraShown ? m_extraWidth : 0;
  const int32_t editHeight = std::min(height(), std::max(m_edit->sizeHint().height(), 1));
  const int32_t top = (height() - editHeight) / 2;
  m_edit->setGeometry(left, top, std::max(0, width() - left - extraWidth), editHeight);
  if (extraShown) m_extra->setGeometry(m_edit->x() + m_edit->width(), top, extraWidth, editHeight);
  if (m_label) {
    const int32_t x = m_labelSpacing < 0 ? m_edit->x() + m_labelSpacing
                                         : m_edit->x() - m_label->width() - m_labelSpacing;
    const int32_t y = m_edit->y() + (m_edit->height() - m_label->height()) / 2;
    m_label->move(x, y);
  }
}

QSize TCustomEditExtra::sizeHint() const {
  const QSize edit = m_edit->sizeHint();
  const int32_t extra = m_extra && !m_extra->isHidden() ? m_extraWidth : 0;
  const int32_t labelHeight = m_label ? m_label->sizeHint().height() : 0;
  return QSize(EditLeft() + edit.width() + extra, std::max(edit.height(), labelHeight));
}

QSize TCustomEditExtra::minimumSizeHint() const {
  const QSize edit = m_edit->minimumSizeHint();
  const int32_t extra = m_extra && !m_extra->isHidden() ? m_extraWidth : 0;
  // The edit may get narrower than preferred but not lower; the label and the attached control
  // keep their full width.
  return QSize(EditLeft() + edit.width() + extra, m_edit->sizeHint().height());
}

void TCustomEditExtra::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PositionExtraControl();
}

void TCustomEditExtra::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The label and the attached control are children of the row: they are
  // hidden and disabled with it.
  if (event->type() == QEvent::FontChange) {
    // A label outside a layout does not resize itself for a new font, and EditLeft would go on
    // using the old width.
    if (m_label) m_label->adjustSize();
    PositionExtraControl();
    updateGeometry();
  }
}

// ---- TCustomEditButton

TCustomEditButton::TCustomEditButton(QWidget* parent) : TCustomEditExtra(parent) {
  m_button = new QToolButton(this);
  m_button->setText(QStringLiteral("..."));
  // The button's preferred height serves as its width, which keeps it narrow beside the edit.
  SetExtraControl(m_button, m_button->sizeHint().height());
}

bool TCustomEditButton::Flat() const {
  return m_button && m_button->autoRaise();
}

void TCustomEditButton::SetFlat(bool value) {
  if (m_button) m_button->setAutoRaise(value);
}

// ---- TCustomEditCheck

TCustomEditCheck::TCustomEditCheck(QWidget* parent) : TCustomEditExtra(parent) {
  m_box = new QCheckBox(this);
  m_box->setText(QString());
  m_box->setChecked(m_checked);
  // A square box as wide as its indicator.
  SetExtraControl(m_box, m_box->sizeHint().width());
}

bool TCustomEditCheck::Checked() const {
  // Asks the box and not m_checked, since a click by the user changes only the box.
  return m_box ? m_box->isChecked() : false;
}

void TCustomEditCheck::SetChecked(bool value) {
  m_checked = value;
  if (m_box) m_box->setChecked(value);
}
