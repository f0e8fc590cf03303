// The fixed-pitch font that text panes draw in: a size text (points, or
// "width x height" in pixels), a face name ("default" is the desktop's
// fixed face) and bold; the dialog component that edits it, shared by all
// logs so that the last font chosen in any of them is the program's; and
// the application-wide font itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QObject>

class QWidget;

class TFixedFont {
public:
  TFixedFont();
  TFixedFont(const TFixedFont& other);
  TFixedFont& operator=(const TFixedFont& other);

  const std::string& Size() const { return m_size; }
  // Parses before it stores: a text that is neither an integer nor
  // "width x height" raises EConvertError and changes nothing.
  void SetSize(const std::string& s);
  const std::string& Name() const { return m_name; }
  void SetName(const std::string& s);
  bool Bold() const { return m_bold; }
  void SetBold(bool b);
  // Points, or pixels when a width is given.
  int32_t HeightValue() const { return m_heightValue; }
  // Pixels of one character, 0 unless the size is "width x height".
  int32_t WidthValue() const { return m_widthValue; }
  // What a design file keeps: the size and name only when not the defaults.
  bool SizeStored() const;
  bool NameStored() const;

  // Copies size, name and bold through the setters (one change each).
  void Assign(const TFixedFont& source);
  // From a platform font: its size (absolute, in points, or pixels when it
  // has no point size), its family and its boldness.
  void Assign(const QFont& source);
  // Applies the description to a platform font: size, face ("default" the
  // desktop's fixed face), bold, fixed pitch.
  void CopyTo(QFont& font) const;
  QFont ToQFont() const;
  // The font at a resolution: with a width the height is in pixels; else a
  // pixel height of HeightValue x ApplicationScale x ppi / 7200.
  QFont GetHandle(int32_t pixelsPerInch) const;

  std::function<void(TFixedFont&)> OnChange;
  void Changed();

private:
  std::string m_size, m_name;
  int32_t m_heightValue = 9, m_widthValue = 0;
  bool m_bold = false;
};

namespace FixFnt {
inline constexpr const char* DefaultFixedName = "default";
inline constexpr int32_t DefaultFixedSize = 9;
// The desktop's fixed-pitch family (what "default" stands for).
QString DefaultFixedFamily();
// The application-wide font, made with the defaults on first use.
TFixedFont& FixedFont();
bool FixedFontExists();
// Frees the application-wide font and the list of shared dialogs (tests).
void Reset();
} // namespace FixFnt

// The dialog component. Unless Local it edits the application-wide font,
// and a change of that font reaches the OnChange of every shared component
// once.
class TFixedFontDialog : public QObject {
public:
  explicit TFixedFontDialog(QObject* owner = nullptr);
  ~TFixedFontDialog() override;

  TFixedFont& FixedFont();
  void SetFixedFont(const TFixedFont& font);
  std::string Title;
  bool Local() const { return m_local; }
  void SetLocal(bool local);
  std::function<void(TFixedFontDialog&)> OnChange;

  // Shows the font form modally over parent, starting from start (else the
  // edited font); true when the user confirmed, and then the edited font
  // takes the result.
  bool Execute(QWidget* parent = nullptr, const TFixedFont* start = nullptr);
  void Changed();

private:
  bool m_local = true;
  std::unique_ptr<TFixedFont> m_privateFont;
};

namespace FxFntDlg {
// The components that edit the application-wide font, in registration order.
const std::vector<TFixedFontDialog*>& CommonFixedFontDialogs();
} // namespace FxFntDlg
