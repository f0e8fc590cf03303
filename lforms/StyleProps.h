// Published views of the graph styles and of a font, so that a property
// file stores them under dotted names ("LineStyle.Colour", "PlotFont.Name").
// Each view reads and writes the style or font it is given; it owns nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "utils/ClassInfo.h"
#include "wutils/ExCanvas.h"
#include "wutils/GStyles.h"

class TLineStyleProps : public TPersistentObject {
  ORV_CLASS(TLineStyleProps, TPersistentObject)
public:
  explicit TLineStyleProps(TLineStyle* style = nullptr) : Style(style) {}
  int32_t GetColour() const { return Style->Colour(); }
  void SetColour(int32_t c) { Style->SetColour(c); }
  double GetWidth() const { return Style->Width(); }
  void SetWidth(double w) { Style->SetWidth(w); }
  int32_t GetPattern() const { return Style->Pattern(); }
  // A pattern outside 0..8 is refused (the style's range error).
  void SetPattern(int32_t p) { Style->SetPattern(p); }
  TLineStyle* Style;
};

class TMarkStyleProps : public TPersistentObject {
  ORV_CLASS(TMarkStyleProps, TPersistentObject)
public:
  explicit TMarkStyleProps(TMarkStyle* style = nullptr) : Style(style) {}
  int32_t GetColour() const { return Style->Colour(); }
  void SetColour(int32_t c) { Style->SetColour(c); }
  int32_t GetMark() const { return int32_t(Style->MarkType()); }
  void SetMark(int32_t m);
  double GetSize() const { return Style->Size(); }
  void SetSize(double s) { Style->SetSize(float(s)); }
  bool GetDotAtCentre() const { return Style->DotAtCentre(); }
  void SetDotAtCentre(bool d) { Style->SetDotAtCentre(d); }
  TMarkStyle* Style;
};

// A graph font; OnChange runs after every write.
class TFontProps : public TPersistentObject {
  ORV_CLASS(TFontProps, TPersistentObject)
public:
  explicit TFontProps(TGraphFont* font = nullptr) : Font(font) {}
  std::string GetName() const { return Font->Name; }
  void SetName(const std::string& n);
  double GetSize() const { return Font->Size; }
  // A size of 0 or below is refused.
  void SetSize(double s);
  bool GetBold() const { return Font->Bold; }
  void SetBold(bool b);
  bool GetItalic() const { return Font->Italic; }
  void SetItalic(bool b);
  TGraphFont* Font;
  std::function<void()> OnChange;

private:
  void Changed() {
    if (OnChange) OnChange();
  }
};
