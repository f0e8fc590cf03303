// Window settings kept in the project: a test window with one control of
// each kind written into its settings node and element, and restored from
// them; the walk over all settings windows; the document's round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>

#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/SettingsForm.h"
#include "tests/LogCapture.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QuantumSpin.h"
#include "wutils/gui/Split.h"
#include "wutils/gui/WCompat.h"

namespace {

// A window with named controls of many kinds serves as the subject, and the tests follow its
// values in both directions: from the controls into a settings node and on into an XML element,
// and back again. The constructor ends by taking a design snapshot, and a later save writes an
// element only for what differs from it, so a test that wants an element has to change something
// first. Stored reads the node as text, and TSaved provides the document that receives the
// elements. In the calls that save and load, the first flag concerns position and the second the
// control values. The last tests go beyond one window, to the walk over the open ones and to whole
// project files.
class TTestForm : public TSettingsForm {
public:
  // The ratio is passed as text so that a test can give one that is not a number. Whether the
  // window is shown while being built decides if its design counts as visible.
  explicit TTestForm(const std::string& name = "TestWindow", bool shownWhenBuilt = false,
                     const char* ratio = "0.5")
      : m_name(name) {
    Quantum = new TQuantumSpin(this);
    Quantum->setObjectName("QuantumBox");
    Quantum->MinValue = 0;
    Quantum->MaxValue = 40;
    // Shows the minimum as "all" and leaves the text of other values alone. The reader below is
    // its inverse, and both are needed for the minimum to survive being stored and restored.
    Quantum->OnSetIntegerValue = [](TSpinBox* s, int32_t v, std::string& text) {
      if (v == s->MinValue) text = "all";
    };
    // Touches value and result only for "all", so another text such as "x7" still fails to
    // convert.
    Quantum->OnGetIntegerValue = [](TSpinBox* s, int32_t& v, const std::string& text, bool& ok) {
      if (text == "all") {
        v = s->MinValue;
        ok = true;
      }
    };
    // Set once the range and both callbacks are in place, so that they apply to this value
    // already.
    Quantum->SetValue(4);
    Spin = new TSpinBox(this);
    Spin->setObjectName("SpinBox");
    Spin->SetValue(3);
    Line = new QLineEdit(QStringLiteral("text"), this);
    Line->setObjectName("LineEdit");
    Ratio = new QLineEdit(QString::fromUtf8(ratio), this);
    Ratio->setObjectName("Ratio");
    Memo = new QPlainTextEdit(QStringLiteral("memo"), this);
    Memo->setObjectName("Memo");
    Check = new QCheckBox(this);
    Check->setObjectName("CheckBox");
    Combo = new QComboBox(this);
    Combo->setObjectName("Combo");
    // Editable, so that a test can enter a text while no entry is selected.
    Combo->setEditable(true);
    Combo->addItems({"first", "second", "third"});
    Combo->setCurrentIndex(0);
    auto* left = new QWidget(this);
    auto* right = new QWidget(this);
    Splitter = new TSplit(this, left, right);
    // The split and the splitter inside it both get names, so their absence from the settings
    // cannot come from a missing name.
    Splitter->setObjectName("Split");
    Splitter->Splitter()->setObjectName("Splitter");
    Group = new QButtonGroup(this);
    // Exclusive: checking the second button unchecks the first, which the "the other button" case
    // relies on.
    Group->setExclusive(true);
    for (int i = 0; i < 2; ++i) {
      Grouped[i] = new QToolButton(this);
      Grouped[i]->setObjectName(QStringLiteral("GroupButton%1").arg(i + 1));
      Grouped[i]->setCheckable(true);
      Group->addButton(Grouped[i]);
    }
    Grouped[0]->setChecked(true);
    // Named and checkable like the grouped buttons, so that the missing group is the only
    // difference.
    Loose = new QToolButton(this);
    Loose->setObjectName("LooseButton");
    Loose->setCheckable(true);
    Radio = new QRadioButton(this);
    Radio->setObjectName("Radio");
    CheckAction = new QAction(this);
    CheckAction->setObjectName("CheckAction");
    CheckAction->setCheckable(true);
    PlainAction = new QAction(this);
    PlainAction->setObjectName("PlainAction");
    resize(400, 300);
    // Must come before the snapshot, so that visibility and rectangle become part of the design.
    if (shownWhenBuilt) show();
    // Last, because what is set after it counts as a change from the design. In this class's own
    // constructor the overrides of FormSettingsName and HandleComponent are already in force.
    TakeDesignSnapshot();
  }
  std::string FormSettingsName() const override { return m_name; }
  void HandleComponent(QObject* c, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override {
    // The type is set before the base class handles the control, so that Ratio is stored as a
    // number and not as text. Other controls pass through unchanged.
    if (c == Ratio) type = TSettingType::stDouble;
    TSettingsForm::HandleComponent(c, name, value, hint, handled, type, load);
  }

  TQuantumSpin* Quantum;
  TSpinBox* Spin;
  QLineEdit *Line, *Ratio;
  QPlainTextEdit* Memo;
  QCheckBox* Check;
  QComboBox* Combo;
  TSplit* Splitter;
  QButtonGroup* Group;
  QToolButton* Grouped[2];
  QToolButton* Loose;
  QRadioButton* Radio;
  QAction *CheckAction, *PlainAction;

private:
  std::string m_name;
};

// Numeric parameters are looked up first, then text settings. A number is reported only as
// "number" or "NaN", which avoids depending on its formatting, and "<absent>" keeps a missing name
// apart from a setting that holds empty text.
std::string Stored(TFormSettings* node, const std::string& name) {
  const int32_t p = node->IndexOfParameter(name);
  if (p >= 0) return std::isnan(node->GetParameter(p)) ? "NaN" : "number";
  const int32_t s = node->IndexOfSetting(name);
  return s < 0 ? "<absent>" : node->SettingToStr(s);
}

// The element a window writes, in a container of a document of its own.
struct TSaved {
  // The document is a member next to the pointer into it, so the container and the elements found
  // in it can be used only as long as this object lives.
  TXMLDocument doc;
  TDOMElement* container = nullptr;
  TSaved() {
    container = doc.CreateElement("FormSettings");
    doc.AppendChild(container);
  }
  // Looks at direct children only and returns null if none has the name. The node type is tested
  // before the cast, since a child need not be an element.
  TDOMElement* Element(const std::string& name) const {
    for (TDOMNode* c = container->GetFirstChild(); c; c = c->NextSibling())
      if (c->NodeType() == ELEMENT_NODE &&
          static_cast<TDOMElement*>(c)->GetAttribute("Name") == name)
        return static_cast<TDOMElement*>(c);
    return nullptr;
  }
};

} // namespace

TEST(SettingsForm, TheElementNameComesFromTheClassOrTheWindow) {
  // The three results fit dropping the first letter and the last four and then adding "Window":
  // TLogForm leaves "Log", and TAbcd leaves nothing.
  EXPECT_EQ(TSettingsForm::FormSettingsName("TLogForm"), "LogWindow");
  EXPECT_EQ(TSettingsForm::FormSettingsName("TConstantsForm"), "ConstantsWindow");
  EXPECT_EQ(TSettingsForm::FormSettingsName("TAbcd"), "Window");
  // A window's own name is used as it is.
  TTestForm lines("LineWindow");
  // A window still at its design would write no element to look for.
  lines.Line->setText("changed");
  TSaved saved;
  lines.SaveSettings(saved.container, false, true);
  EXPECT_NE(saved.Element("LineWindow"), nullptr);
}

TEST(SettingsForm, ControlValuesAreReadAndAppliedByKind) {
  TTestForm form;
  // The node holds the design values already, without a call to WriteSettings. The same node is
  // written to and read from for the rest of the test.
  TFormSettings* node = form.GetFormSettings();
  // Entry 0 is the empty text; the quantum box at its minimum reads "all".
  EXPECT_EQ(Stored(node, "Combo"), "");
  EXPECT_EQ(Stored(node, "QuantumBox"), "4");
  EXPECT_EQ(Stored(node, "SpinBox"), "3");
  EXPECT_EQ(Stored(node, "LineEdit"), "text");
  EXPECT_EQ(Stored(node, "Memo"), "memo");
  EXPECT_EQ(Stored(node, "CheckBox"), "False");
  EXPECT_EQ(Stored(node, "GroupButton1"), "True");
  EXPECT_EQ(Stored(node, "Radio"), "False");
  EXPECT_EQ(Stored(node, "CheckAction"), "False");
  // False, because this form was never shown.
  EXPECT_EQ(Stored(node, "Visible"), "False");
  // Never kept: the splitter, a tool button outside a group, a plain action.
  for (const char* absent : {"Split", "Splitter", "LooseButton", "PlainAction"})
    EXPECT_EQ(Stored(node, absent), "<absent>") << absent;

  struct TCase {
    const char* what;
    std::function<void()> set;
    // The setting that is read back, which need not be the control that was changed: the last case
    // checks GroupButton2 and reads GroupButton1.
    const char* control;
    const char* stored;
  };
  const TCase cases[] = {
      {"entry 2", [&] { form.Combo->setCurrentIndex(2); }, "Combo", "third"},
      {"nothing selected",
       [&] {
         // The index goes first, because changing it also replaces the edit text.
         form.Combo->setCurrentIndex(-1);
         form.Combo->setEditText("typed");
       },
       "Combo", "typed"},
      {"the minimum", [&] { form.Quantum->SetValue(0); }, "QuantumBox", "all"},
      {"a checked box", [&] { form.Check->setChecked(true); }, "CheckBox", "True"},
      {"the other button", [&] { form.Grouped[1]->setChecked(true); }, "GroupButton1", "False"},
  };
  // The changes add up over the cases. After the loop the node holds "all" for the quantum box and
  // "True" for the check box, and the loading checks below use both.
  for (const TCase& c : cases) {
    c.set();
    form.WriteSettings(node, false, true);
    EXPECT_EQ(Stored(node, c.control), c.stored) << c.what;
  }

  // Applied back: a combo's empty text selects entry 0, its text that entry,
  // a text that matches none leaves the selection; "all" is the minimum.
  form.Combo->setCurrentIndex(1);
  node->SetSettingFromStr(node->IndexOfSetting("Combo"), "");
  form.LoadSettings(node, false, true);
  EXPECT_EQ(form.Combo->currentIndex(), 0);
  node->SetSettingFromStr(node->IndexOfSetting("Combo"), "second");
  form.LoadSettings(node, false, true);
  EXPECT_EQ(form.Combo->currentIndex(), 1);
  node->SetSettingFromStr(node->IndexOfSetting("Combo"), "none such");
  form.LoadSettings(node, false, true);
  EXPECT_EQ(form.Combo->currentIndex(), 1);
  // Moved away from the minimum, so that the stored "all" has something to undo.
  form.Quantum->SetValue(10);
  form.LoadSettings(node, false, true);
  EXPECT_EQ(form.Quantum->Value(), 0);
  EXPECT_TRUE(form.Check->isChecked());

  // A number that does not read is kept as NaN.
  TTestForm unread("TestWindow", false, "abc");
  EXPECT_EQ(Stored(unread.GetFormSettings(), "Ratio"), "NaN");
  EXPECT_EQ(Stored(node, "Ratio"), "number");
}

TEST(SettingsForm, AValueThatDoesNotConvertIsLoggedAndSkipped) {
  TTestForm form;
  TFormSettings* node = form.GetFormSettings();
  // Two settings get texts that their controls cannot convert and a third gets a good one, so that
  // one load shows both the skipping and the carrying on.
  node->SetSettingFromStr(node->IndexOfSetting("CheckBox"), "perhaps");
  node->SetSettingFromStr(node->IndexOfSetting("QuantumBox"), "x7");
  node->SetSettingFromStr(node->IndexOfSetting("LineEdit"), "restored");
  // Created just before the load, so that the captured text holds only what the load reports.
  LogCapture log;
  form.LoadSettings(node, false, true);
  EXPECT_FALSE(form.Check->isChecked());
  // Still the value from the constructor, as the bad text changed nothing.
  EXPECT_EQ(form.Quantum->Value(), 4);
  // The others are applied all the same.
  EXPECT_EQ(form.Line->text().toStdString(), "restored");
  const std::string text = log.Text();
  EXPECT_NE(text.find("TestWindow"), std::string::npos) << text;
  EXPECT_NE(text.find("CheckBox"), std::string::npos) << text;
  EXPECT_NE(text.find("\"perhaps\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"x7\""), std::string::npos) << text;

  // A control made after the window was built is added, so that it is saved.
  auto* late = new QLineEdit(QStringLiteral("late"), &form);
  late->setObjectName("LateEdit");
  form.WriteSettings(node, false, true);
  EXPECT_EQ(Stored(node, "LateEdit"), "late");
}

TEST(SettingsForm, ElementsCarryOnlyWhatDiffersFromTheDesign) {
  TTestForm form;
  {
    // All values as designed: only the "Name" attribute, so no element.
    TSaved saved;
    form.SaveSettings(saved.container, false, true);
    EXPECT_EQ(saved.container->GetFirstChild(), nullptr);
  }
  {
    // The blocks share one form, so the later two clear its settings before they save again.
    form.ClearSettings();
    form.Line->setText("changed");
    TSaved saved;
    form.SaveSettings(saved.container, false, true);
    TDOMElement* e = saved.Element("TestWindow");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetAttribute("LineEdit"), "changed");
  }
  {
    // Shown with positions kept: the rectangle; hidden: zeros and not visible.
    form.ClearSettings();
    form.show();
    TSaved saved;
    form.SaveSettings(saved.container, true, true);
    TDOMElement* e = saved.Element("TestWindow");
    ASSERT_NE(e, nullptr);
    // The expected rectangle comes from the window itself, because the platform may place or size
    // it differently from what was asked.
    const QRect r = WCompat::ScreenBounds(&form);
    EXPECT_EQ(e->GetAttribute("Width"), std::to_string(r.width()));
    EXPECT_EQ(e->GetAttribute("Height"), std::to_string(r.height()));
    EXPECT_EQ(e->GetAttribute("Left"), std::to_string(r.left()));
    EXPECT_EQ(e->GetAttribute("Top"), std::to_string(r.top()));
    EXPECT_EQ(e->GetAttribute("Visible"), "True");
    form.hide();
    form.SaveSettings(saved.container, true, true);
    // The container was already given the element of the shown window, so the hidden state is read
    // from the node.
    TFormSettings* node = form.CurrentSettings();
    // Relies on the four rectangle settings having consecutive indices from sLeft to sHeight.
    for (int32_t i = TFormSettings::sLeft; i <= TFormSettings::sHeight; ++i)
      EXPECT_EQ(node->GetSetting(i), 0);
    EXPECT_EQ(Stored(node, "Visible"), "False");
  }
}

TEST(SettingsForm, RestoringAppliesOnlyRectanglesThatFitTheWorkArea) {
  TTestForm form("TestWindow", true);
  const QRect area = WCompat::ScreenAreaFor(nullptr);
  const QRect before = WCompat::ScreenBounds(&form);
  TFormSettings* node = form.GetFormSettings();
  // Puts a rectangle into the node, loads position only and returns the bounds the window has
  // afterwards. A refused rectangle shows as an unchanged size.
  auto restore = [&](int left, int top, int width, int height) {
    node->SetSetting(TFormSettings::sLeft, left);
    node->SetSetting(TFormSettings::sTop, top);
    node->SetSetting(TFormSettings::sWidth, width);
    node->SetSetting(TFormSettings::sHeight, height);
    node->SetSettingFromStr(node->IndexOfSetting("Visible"), "True");
    form.LoadSettings(node, true, false);
    return WCompat::ScreenBounds(&form);
  };
  // This one lies inside the work area and is refused for its width of 40 alone.
  EXPECT_EQ(restore(area.left() + 10, area.top() + 10, 40, 200).size(), before.size());
  // Wide enough, but it starts 40 pixels before the right edge and is 300 wide, so it reaches 259
  // pixels beyond the edge.
  EXPECT_EQ(restore(area.right() - 40, area.top() + 10, 300, 200).size(), before.size());
  // One that fits is applied.
  EXPECT_EQ(restore(area.left() + 20, area.top() + 20, 300, 220).size(), QSize(300, 220));
  form.hide();
}

TEST(SettingsForm, AProjectWithoutAnElementShowsTheDesign) {
  // Hidden when built: its design holds "False" and a zero rectangle.
  TTestForm form;
  // Shown after the snapshot, so the window now differs from its design and there is something to
  // restore.
  form.show();
  const QRect shown = WCompat::ScreenBounds(&form);
  form.ClearSettings();
  // The null container stands for the project without an element. The design's "False" hides the
  // window, but its zero rectangle must not be applied, so the size stays.
  form.FinishLoading(nullptr, true, true);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(WCompat::ScreenBounds(&form).size(), shown.size());

  // Combo choices stored are authoritative once restored.
  TSaved saved;
  form.show();
  form.Combo->setCurrentIndex(2);
  form.SaveSettings(saved.container, false, true);
  form.hide();
  form.ClearSettings();
  // The new list has "third" at index 1 and not 2, so the choice can only be found again by its
  // text. Qt selects the first item put into an empty combo box, here "x", and the stored choice
  // has to win over it.
  form.Combo->clear();
  form.Combo->addItems({"x", "third", "y"});
  TSaveSettingsInfo info{saved.container, false, true};
  form.FinishLoadingCB(&info);
  form.UpdateComboBox(form.Combo, nullptr);
  EXPECT_EQ(form.Combo->currentText().toStdString(), "third");
}

TEST(SettingsForm, TheWalkOverAllWindowsStopsAtTheFirstNo) {
  // The main form is global, so the former one is kept and put back at the end, before the local
  // window it points to is destroyed.
  QWidget* previous = WCompat::MainForm();
  TTestForm main("MainWindow"), other("OtherWindow");
  WCompat::SetMainForm(&main);
  std::vector<std::string> called;
  const bool result = SettingsForm::ForAllSettingsForms(
      [&](TSettingsForm* f, void*) {
        called.push_back(f->FormSettingsName());
        return false;
      },
      nullptr);
  EXPECT_FALSE(result);
  // One entry shows two things: the main window comes first, and the false it returned ended the
  // walk before the other window.
  EXPECT_EQ(called, std::vector<std::string>{"MainWindow"});
  called.clear();
  EXPECT_TRUE(SettingsForm::ForAllSettingsForms(
      [&](TSettingsForm* f, void*) {
        called.push_back(f->FormSettingsName());
        return true;
      },
      nullptr));
  // At least two and not exactly two, because other settings windows may be alive in the same
  // process.
  ASSERT_GE(called.size(), 2u);
  EXPECT_EQ(called.front(), "MainWindow");
  WCompat::SetMainForm(previous);
}

TEST(SettingsForm, AProjectSavedAndOpenedAgainKeepsTheWindowsElements) {
  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  const std::string dir = home.Folder("projects").string();
  {
    // The inner block closes the stream, so that the file is complete on disk before it is loaded.
    // LineWindow has no window in this test and carries a child element, while TestWindow belongs
    // to the form below.
    std::ofstream out(dir + "/w.ovt");
    out << "<?xml version=\"1.0\"?>\n<Mixture Name=\"w\">\n<FormSettings>"
           "<FormSettings Name=\"LineWindow\" Width=\"5\"><Column N=\"1\"/></FormSettings>"
           "<FormSettings Name=\"TestWindow\" LineEdit=\"from the file\"/></FormSettings>\n"
           "</Mixture>\n";
  }
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Has to exist before the document is loaded, since the load is what hands the element to the
  // window.
  TTestForm form;
  std::string first, second;
  {
    TMainDocument doc;
    doc.LoadFile(dir + "/w.ovt", false);
    EXPECT_EQ(form.Line->text().toStdString(), "from the file");
    doc.SaveMixtureTo(dir + "/one.ovt");
    first = read(dir + "/one.ovt");
  }
  {
    // The second round starts from the saved file, so a change that builds up with each save would
    // make the two texts differ.
    TMainDocument doc;
    doc.LoadFile(dir + "/one.ovt", false);
    doc.SaveMixtureTo(dir + "/two.ovt");
    second = read(dir + "/two.ovt");
  }
  EXPECT_NE(first.find("LineEdit=\"from the file\""), std::string::npos) << first;
  // The element no window took passes through unchanged.
  EXPECT_NE(first.find("<FormSettings Name=\"LineWindow\" Width=\"5\">"), std::string::npos)
      << first;
  EXPECT_NE(first.find("<Column N=\"1\"/>"), std::string::npos) << first;
  // Cuts out the container. Only its opening tag has no attributes, so the first exact
  // "<FormSettings>" is the container's, and searching from the end finds its closing tag and not
  // that of a window's element.
  auto settings = [](const std::string& text) {
    const size_t a = text.find("<FormSettings>");
    const size_t b = text.rfind("</FormSettings>");
    return a == std::string::npos ? std::string() : text.substr(a, b - a);
  };
  EXPECT_EQ(settings(first), settings(second));
  // Without a container both texts would be empty and equal, so the comparison above needs this
  // check.
  EXPECT_FALSE(settings(first).empty());
}
