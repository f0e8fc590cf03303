/*
 * Keeps a font description that reports its changes through OnChange, turns it into platform
 * fonts, and shares one such font between dialogs. The application font has a single listener
 * slot, bound to one registered dialog, and that dialog's Changed passes the news to the others in
 * g_common. SetLocal moves a dialog in and out of that list and rebinds the slot, so the binding
 * follows the registered dialogs. A local dialog has a private font and reports for itself alone.
 */
#include "wutils/gui/FixFnt.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontInfo>

#include "utils/RunTime.h"
#include "wutils/gui/FixDlg.h"
#include "wutils/gui/FixForm.h"

// ---------------------------------------------------------------------------
// TFixedFont

TFixedFont::TFixedFont()
    : m_size(IntToStr(FixFnt::DefaultFixedSize)), m_name(FixFnt::DefaultFixedName),
      m_heightValue(FixFnt::DefaultFixedSize) {}

// A copy is a description, not a listener.
TFixedFont::TFixedFont(const TFixedFont& other)
    : m_size(other.m_size), m_name(other.m_name), m_heightValue(other.m_heightValue),
      m_widthValue(other.m_widthValue), m_bold(other.m_bold) {}

// OnChange is not copied: the target keeps its own listener, which hears of the new values through
// Assign.
TFixedFont& TFixedFont::operator=(const TFixedFont& other) {
  if (this != &other) Assign(other);
  return *this;
}

void TFixedFont::SetSize(const std::string& s) {
  if (s == m_size) return;
  int32_t width = 0, height = 0;
  const size_t x = s.find('x');
  // "8 x 16" gives width 8 and height 16, while "9" gives height 9 and width 0. Spaces around the
  // numbers are trimmed. With the x in last place, x + 1 equals the length, which substr accepts
  // and answers with an empty string.
  if (x != std::string::npos) {
    width = StrToInt(Trim(s.substr(0, x)));
    height = StrToInt(Trim(s.substr(x + 1, 11)));
  } else {
    height = StrToInt(Trim(s));
  }
  // Stored after both numbers have parsed, so an exception leaves text and values in agreement.
  m_size = s;
  m_widthValue = width;
  m_heightValue = height;
  Changed();
}

void TFixedFont::SetName(const std::string& s) {
  if (s == m_name) return;
  m_name = s;
  Changed();
}

void TFixedFont::SetBold(bool b) {
  if (b == m_bold) return;
  m_bold = b;
  Changed();
}

// The text is compared, not the value, so " 9" counts as different from the default.
bool TFixedFont::SizeStored() const {
  return m_size != IntToStr(FixFnt::DefaultFixedSize);
}

bool TFixedFont::NameStored() const {
  return m_name != FixFnt::DefaultFixedName;
}

void TFixedFont::Changed() {
  if (OnChange) OnChange(*this);
}

// One change for the whole description, so a listener hears a new font once.
void TFixedFont::Assign(const TFixedFont& source) {
  // Height and width need no comparison, as they are derived from the size text.
  if (m_size == source.m_size && m_name == source.m_name && m_bold == source.m_bold) return;
  m_size = source.m_size;
  m_heightValue = source.m_heightValue;
  m_widthValue = source.m_widthValue;
  m_name = source.m_name;
  m_bold = source.m_bold;
  Changed();
}

// Goes through the setters, so a listener may hear up to three changes. A font set in pixels
// reports a point size of -1, hence the fallback to its pixel size.
void TFixedFont::Assign(const QFont& source) {
  const int size = source.pointSize() > 0 ? source.pointSize() : source.pixelSize();
  SetSize(IntToStr(std::abs(size)));
  SetName(source.family().toStdString());
  SetBold(source.bold());
}

void TFixedFont::CopyTo(QFont& font) const {
  if (m_name == FixFnt::DefaultFixedName)
    font.setFamily(FixFnt::DefaultFixedFamily());
  else
    font.setFamily(QString::fromStdString(m_name));
  // A width marks a pixel size: "8 x 16" becomes 16 pixels, "9" becomes 9 points. The floor of 1
  // is there because Qt refuses sizes of zero or less.
  if (m_widthValue > 0)
    font.setPixelSize(std::max(m_heightValue, 1));
  else
    font.setPointSize(std::max(m_heightValue, 1));
  font.setBold(m_bold);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
}

QFont TFixedFont::ToQFont() const {
  QFont f;
  CopyTo(f);
  return f;
}

QFont TFixedFont::GetHandle(int32_t pixelsPerInch) const {
  QFont f = ToQFont();
  int64_t pixels = m_heightValue;
  if (m_widthValue <= 0) {
    // Multiply, then divide with rounding, as the height of a point size is.
    const int64_t n = int64_t(m_heightValue) * FixForm::ApplicationScale() * pixelsPerInch;
    // 7200 is 72 points per inch times 100 percent, and adding half of it rounds to nearest. 11
    // points at scale 100 and 96 ppi give 105600, or 14.67, and so 15 pixels. The product is
    // formed in 64 bits to keep it from overflowing.
    pixels = (n + 3600) / 7200;
  }
  f.setPixelSize(int(std::max<int64_t>(pixels, 1)));
  f.setWeight(m_bold ? QFont::Bold : QFont::Normal);
  return f;
}

// ---------------------------------------------------------------------------
// The application-wide font and the shared dialogs

namespace {
std::unique_ptr<TFixedFont> g_fixedFont;
// Plain pointers that own nothing; a dialog takes itself out when it is destroyed.
std::vector<TFixedFontDialog*> g_common;
int32_t g_changedLockout = 0;

// Does nothing while there is no application font; FixFnt::FixedFont binds the font when it makes
// it.
void BindApplicationFont(TFixedFontDialog* to) {
  if (!g_fixedFont) return;
  if (to)
    g_fixedFont->OnChange = [to](TFixedFont&) { to->Changed(); };
  else
    g_fixedFont->OnChange = nullptr;
}
} // namespace

namespace FixFnt {

QString DefaultFixedFamily() {
  return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

TFixedFont& FixedFont() {
  if (!g_fixedFont) {
    g_fixedFont = std::make_unique<TFixedFont>();
    BindApplicationFont(g_common.empty() ? nullptr : g_common.back());
  }
  return *g_fixedFont;
}

bool FixedFontExists() {
  return g_fixedFont != nullptr;
}

// References obtained from FixedFont dangle after this. Registered dialogs stay in g_common, and
// the next font made is bound to the last of them.
void Reset() {
  g_fixedFont.reset();
}

} // namespace FixFnt

namespace FxFntDlg {
const std::vector<TFixedFontDialog*>& CommonFixedFontDialogs() {
  return g_common;
}
} // namespace FxFntDlg

// ---------------------------------------------------------------------------
// TFixedFontDialog

TFixedFontDialog::TFixedFontDialog(QObject* owner) : QObject(owner) {
  // m_local starts as true, so this call is a real change and registers the dialog.
  SetLocal(false);
}

TFixedFontDialog::~TFixedFontDialog() {
  // Unregisters a shared dialog and rebinds the application font, whose callback would otherwise
  // keep a pointer to the destroyed object.
  SetLocal(true);
}

TFixedFont& TFixedFontDialog::FixedFont() {
  if (m_local) {
    if (!m_privateFont) {
      m_privateFont = std::make_unique<TFixedFont>();
      m_privateFont->OnChange = [this](TFixedFont&) { Changed(); };
    }
    return *m_privateFont;
  }
  return FixFnt::FixedFont();
}

void TFixedFontDialog::SetFixedFont(const TFixedFont& font) {
  FixedFont().Assign(font);
}

void TFixedFontDialog::SetLocal(bool local) {
  if (local == m_local) return;
  m_local = local;
  if (local) {
    // Erased before rebinding, so that front() cannot be this dialog.
    std::erase(g_common, this);
    BindApplicationFont(g_common.empty() ? nullptr : g_common.front());
  } else {
    // The private font and its settings are dropped; a later return to local starts from the
    // defaults.
    m_privateFont.reset();
    g_common.push_back(this);
    BindApplicationFont(this);
  }
}

// The first call on a shared dialog raises the lockout and calls Changed on the registered
// dialogs, itself included. Those inner calls find the lockout set and go straight to their own
// OnChange, which keeps the relay from recursing.
void TFixedFontDialog::Changed() {
  if (!m_local && !g_common.empty() && g_changedLockout == 0) {
    g_changedLockout = 1;
    try {
      // A listener may free a dialog: walk a copy, skip the ones gone.
      const std::vector<TFixedFontDialog*> list = g_common;
      for (TFixedFontDialog* d : list)
        if (std::find(g_common.begin(), g_common.end(), d) != g_common.end()) d->Changed();
    } catch (...) {
      // Left at 1, the lockout would stop later changes from being relayed.
      g_changedLockout = 0;
      throw;
    }
    g_changedLockout = 0;
    // No member is touched after the walk, since a listener may have freed this very dialog.
    return;
  }
  if (OnChange) OnChange(*this);
}

// The form edits a copy, so cancelling leaves the edited font as it was. On OK the result is
// assigned in one step, and listeners hear of it once if it differs.
bool TFixedFontDialog::Execute(QWidget* parent, const TFixedFont* start) {
  TFixedFontForm form(parent);
  if (!Title.empty()) form.setWindowTitle(QString::fromStdString(Title));
  form.SetFixedFont(start ? *start : FixedFont());
  const bool ok = form.exec() == QDialog::Accepted;
  if (ok) SetFixedFont(form.FixedFont());
  return ok;
}
