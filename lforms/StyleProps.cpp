/*
 * Ties each published property name to a getter and a setter, so that a value set by name ends up
 * in the style or font the view points to. That pointer is null by default and must be set before
 * a property is read or written. The font setters end with Changed, which runs OnChange if there
 * is one.
 */
#include "lforms/StyleProps.h"

#include "utils/RunTime.h"

ORV_CLASS_INFO(
    TLineStyleProps, "",
    (Props::Integer<&TLineStyleProps::GetColour, &TLineStyleProps::SetColour>("Colour")),
    (Props::Float<&TLineStyleProps::GetWidth, &TLineStyleProps::SetWidth>("Width")),
    (Props::Integer<&TLineStyleProps::GetPattern, &TLineStyleProps::SetPattern>("Pattern")))

ORV_CLASS_INFO(TMarkStyleProps, "",
               (Props::Integer<&TMarkStyleProps::GetColour, &TMarkStyleProps::SetColour>("Colour")),
               (Props::Integer<&TMarkStyleProps::GetMark, &TMarkStyleProps::SetMark>("Mark")),
               (Props::Float<&TMarkStyleProps::GetSize, &TMarkStyleProps::SetSize>("Size")),
               (Props::Boolean<&TMarkStyleProps::GetDotAtCentre, &TMarkStyleProps::SetDotAtCentre>(
                   "DotAtCentre")))

ORV_CLASS_INFO(TFontProps, "", (Props::Text<&TFontProps::GetName, &TFontProps::SetName>("Name")),
               (Props::Float<&TFontProps::GetSize, &TFontProps::SetSize>("Size")),
               (Props::Boolean<&TFontProps::GetBold, &TFontProps::SetBold>("Bold")),
               (Props::Boolean<&TFontProps::GetItalic, &TFontProps::SetItalic>("Italic")))

void TMarkStyleProps::SetMark(int32_t m) {
  // Checked before the cast, so an invalid number never becomes a TMarkType. NMarkTypes - 1 is the
  // highest accepted value; -1 and NMarkTypes itself throw and leave the style as it was.
  if (m < 0 || m >= Gmarks::NMarkTypes) throw ERangeError("Range check error");
  Style->SetMarkType(TMarkType(m));
}

void TFontProps::SetName(const std::string& n) {
  Font->Name = n;
  Changed();
}

void TFontProps::SetSize(double s) {
  // Written as a negation so that NaN is refused too: NaN > 0 is false, while a test for s <= 0
  // would let it through. The throw comes before the write, so the font keeps its size and
  // OnChange does not run.
  if (!(s > 0)) throw ERangeError("Range check error");
  Font->Size = s;
  Changed();
}

void TFontProps::SetBold(bool b) {
  Font->Bold = b;
  Changed();
}

void TFontProps::SetItalic(bool b) {
  Font->Italic = b;
  Changed();
}
