// The frames that edit one line style (colour, width, pattern) or one mark
// style (colour, size, type), each with a sample drawn as the graph draws
// it. A frame edits the style it is bound to in place, so the style's owner
// hears of every change through the style's own notification; unbound it
// edits a style of its own.
#pragma once

#include <cstdint>
#include <functional>

#include <QComboBox>
#include <QGroupBox>

#include "utils/EnumInfo.h"
#include "wutils/GStyles.h"

class QLabel;
class TFixedSpin;
class TPainterCanvas;

enum class TPenChooseItem : uint8_t { pcColour, pcWidth, pcStyle, pcSize, pcType };
using TPenChooseItems = EnumSet<TPenChooseItem>;

namespace PenChoose {
// The colour chooser behind "Other..." (QColorDialog by default); tests
// answer it. True when a colour was chosen.
extern std::function<bool(TGraphicsColor& Colour, QWidget* Parent)> ColourHook;
} // namespace PenChoose

// The 16 default pen colours, the colour last chosen through the hook when
// it is none of them, and "Other...".
class TColourCombo : public QComboBox {
  Q_OBJECT
public:
  explicit TColourCombo(QWidget* parent = nullptr);
  TGraphicsColor Colour() const { return m_colour; }
  void SetColour(TGraphicsColor Colour);
  static constexpr int OtherIndex = 17;

signals:
  // The user chose a colour (from the list or through the hook).
  void ColourChosen(TGraphicsColor Colour);

private:
  void Activated(int Index);
  void ShowCustom(bool Shown);
  TGraphicsColor m_colour = GStyles::gcBlack;
};

// A small picture drawn by a callback on a painter canvas of its size.
class TStyleSample : public QWidget {
  Q_OBJECT
public:
  explicit TStyleSample(std::function<void(TPainterCanvas&)> Draw, QWidget* parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::function<void(TPainterCanvas&)> m_draw;
};

// What the two frames share: the items shown and those the user can change.
class TChooserFrame : public QGroupBox {
  Q_OBJECT
public:
  explicit TChooserFrame(QWidget* parent = nullptr);
  TPenChooseItems VisibleItems() const { return m_visible; }
  TPenChooseItems EnabledItems() const { return m_enabled; }
  void SetVisibleItems(TPenChooseItems Items);
  void SetEnabledItems(TPenChooseItems Items);
  TColourCombo* ColourBox() const { return m_colour; }
  TStyleSample* Sample() const { return m_sample; }

signals:
  // The style changed through the frame.
  void Changed();

protected:
  // The field of an item, nullptr for an item the frame does not have.
  virtual QWidget* ItemField(TPenChooseItem Item) const = 0;
  void UpdateItems();
  // Fills the fields from the style without notifying anyone.
  virtual void ShowStyle() = 0;
  // A field's row: its label and the field, in the frame's grid.
  void AddRow(const QString& Caption, QWidget* Field);
  void StyleEdited();

  TColourCombo* m_colour;
  TStyleSample* m_sample = nullptr;
  bool m_showing = false;

private:
  TPenChooseItems m_visible, m_enabled;
};

class TPenChoose : public TChooserFrame {
  Q_OBJECT
public:
  explicit TPenChoose(QWidget* parent = nullptr);
  // The style edited: the bound one, else the frame's own.
  TLineStyle& LineStyle() const { return *m_style; }
  // Binds the frame to a style that outlives the binding.
  void SetLineStyle(TLineStyle& Style);
  TFixedSpin* WidthField() const { return m_width; }
  QComboBox* PatternBox() const { return m_pattern; }

protected:
  QWidget* ItemField(TPenChooseItem Item) const override;
  void ShowStyle() override;

private:
  TLineStyle m_own;
  TLineStyle* m_style = &m_own;
  TFixedSpin* m_width;
  QComboBox* m_pattern;
};

class TMarkChoose : public TChooserFrame {
  Q_OBJECT
public:
  explicit TMarkChoose(QWidget* parent = nullptr);
  TMarkStyle& MarkStyle() const { return *m_style; }
  void SetMarkStyle(TMarkStyle& Style);
  TFixedSpin* SizeField() const { return m_size; }
  QComboBox* TypeBox() const { return m_type; }

protected:
  QWidget* ItemField(TPenChooseItem Item) const override;
  void ShowStyle() override;
  // The sample takes the size field's full width (edit and arrows), so the
  // frame is as wide as its widest field.
  void showEvent(QShowEvent* event) override;

private:
  TMarkStyle m_own;
  TMarkStyle* m_style = &m_own;
  TFixedSpin* m_size;
  QComboBox* m_type;
};
