// The single-line edits the windows place: an edit that selects its text
// when entered from the keyboard, leaves Return to the dialog and knows how
// many digits it shows; and a composite of a caption label, such an edit and
// a control attached to the edit's right edge (a button, a check box, the
// spin boxes' arrows), which layouts place like any one widget.
#pragma once

#include <cstdint>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

class TAlignedEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TAlignedEdit(QWidget* parent = nullptr);

  // Stored for the window's settings; the text is drawn as the edit's own
  // alignment says.
  TAlignment Alignment() const { return m_alignment; }
  void SetAlignment(TAlignment value) { m_alignment = value; }
  // How many average digits fit the text area, measured once per size.
  int32_t GetNVisibleDigits();
  // Whether the count is cached (measured since the last resize).
  bool DigitsCached() const { return m_digits >= 0; }

protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  TAlignment m_alignment = TAlignment::taLeftJustify;
  int32_t m_digits = -1;
};

class TCustomEditExtra : public QWidget {
  Q_OBJECT
public:
  explicit TCustomEditExtra(QWidget* parent = nullptr);

  TAlignedEdit* Edit() const { return m_edit; }
  QString Text() const { return m_edit->text(); }
  void SetText(const QString& text) { m_edit->setText(text); }

  QString Caption() const { return m_caption; }
  // An empty caption removes the label; a new caption makes one whose buddy
  // is the edit (its accelerator focuses the edit).
  void SetCaption(const QString& value);
  QLabel* CaptionLabel() const { return m_label; }

  // Gap between the label's right edge and the edit; a negative value puts
  // the label's left edge that many pixels left of the edit, whatever its
  // width.
  int32_t LabelSpacing() const { return m_labelSpacing; }
  void SetLabelSpacing(int32_t value);

  QWidget* ExtraControl() const { return m_extra; }
  // Below 1 hides the attached control; otherwise its width, shown.
  void SetExtraWidth(int32_t value);
  int32_t GetExtraWidth() const;
  // The width of the edit and its attached control together.
  int32_t FullWidth() const;

  // Places the label, the edit and the attached control in the row.
  virtual void PositionExtraControl();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  // Derived controls attach their control once, in their constructor.
  void SetExtraControl(QWidget* control, int32_t width);
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Left edge of the edit inside the row.
  int32_t EditLeft() const;

private:
  TAlignedEdit* m_edit;
  QPointer<QLabel> m_label;
  QPointer<QWidget> m_extra;
  QString m_caption;
  int32_t m_labelSpacing = 3;
  int32_t m_extraWidth = 0;
};

class TCustomEditButton : public TCustomEditExtra {
  Q_OBJECT
public:
  explicit TCustomEditButton(QWidget* parent = nullptr);
  QToolButton* Button() const { return m_button; }
  bool Flat() const;
  void SetFlat(bool value);

private:
  QPointer<QToolButton> m_button;
};

class TCustomEditCheck : public TCustomEditExtra {
  Q_OBJECT
public:
  explicit TCustomEditCheck(QWidget* parent = nullptr);
  QCheckBox* CheckBox() const { return m_box; }
  // Stored; the box shows it while it exists. Read without the box: false.
  bool Checked() const;
  void SetChecked(bool value);

private:
  QPointer<QCheckBox> m_box;
  bool m_checked = false;
};
