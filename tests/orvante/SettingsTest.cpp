// Window settings as model nodes: the restore rule on a work area, typed
// values with their notifications, and the trip through the project file.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

using MixPtr = std::unique_ptr<TMixture>;

// A window that records what is done to it.
struct TFakeWindow : Settings::TWindowGeometry {
  bool Shown = true;
  // These start values are what LoadFromForm is expected to store, and L = 10 also marks a window
  // that RestoreForm left alone.
  int32_t L = 10, T = 30, W = 400, H = 300;
  bool Positioned = false;
  // Counting the calls tells a refused restore from one that happens to set the same rectangle.
  int32_t BoundsCalls = 0;
  bool Visible() const override { return Shown; }
  int32_t Left() const override { return L; }
  int32_t Top() const override { return T; }
  int32_t Width() const override { return W; }
  int32_t Height() const override { return H; }
  void SetBounds(int32_t l, int32_t t, int32_t w, int32_t h) override {
    L = l, T = t, W = w, H = h;
    ++BoundsCalls;
  }
  void SetPositioned() override { Positioned = true; }
  // The four numbers are left, top, right and bottom, not a width and height: the cases below turn
  // at left 1390 = 1440 - 50 and at top 850 = 900 - 50. The top of 20 moves the upper limit too,
  // so a mix-up of the two axes shows.
  Settings::TArea WorkArea() const override { return {0, 20, 1440, 900}; }
};

// Counts the setting notifications of one node.
struct TCounter {
  TMNode* Node = nullptr;
  int32_t Settings = 0, Parameters = 0;
  // The handler is registered with MNode and not with one node, so changes of other nodes are
  // dropped by comparing the sender.
  void Changed(TMNode* sender, TMNodeChange change, int32_t) {
    if (sender != Node) return;
    if (change == TMNodeChange::mnSettingChange) ++Settings;
    if (change == TMNodeChange::mnParameterChange) ++Parameters;
  }
  explicit TCounter(TMNode* node) : Node(node) {
    MNode::AddMNodeNotification(OnMNodeChange::Of<&TCounter::Changed>(this));
  }
  // The registration holds a pointer to this counter, so it has to be taken back with the same
  // method and object before the counter goes.
  ~TCounter() { MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TCounter::Changed>(this)); }
};

// Each test starts from a fresh mixture with one settings node below it. The mixture is owned
// here; settings is a plain pointer into its tree and must not be used after mixture is reset.
class SettingsTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    mixture.reset(TMNode::New<TMixture>(nullptr));
    mixture->SetThisModified(false);
    settings = TMNode::New<TFormSettings>(mixture.get());
    settings->SetName("LogWindow");
    // Cleared again after the node is added and named, so that a later Modified() tells only of
    // the steps of the test itself.
    mixture->SetThisModified(false);
  }
  MixPtr mixture;
  TFormSettings* settings = nullptr;
};

} // namespace

TEST_F(SettingsTest, RestoreOnlyWhatFitsTheWorkArea) {
  struct Case {
    const char* what;
    int32_t l, t, w, h;
    bool accepted;
  };
  // A rectangle passes when width and height are at least 50 and more than 50 units of it reach
  // into the work area from each side tested. With left -249 and width 300 the right edge is at 51
  // and passes; with -250 it is at 50 and fails. The bottom edge at -230 + 300 = 70 fails in the
  // same way, since the area starts at 20. The cases stand in pairs around a limit, so a change
  // from < to <= breaks one of them.
  const Case cases[] = {
      {"width 49", 100, 100, 49, 300, false},
      {"width 50", 100, 100, 50, 300, true},
      {"height 49", 100, 100, 300, 49, false},
      {"height 50", 100, 100, 300, 50, true},
      {"left 1389", 1389, 100, 300, 300, true},
      {"left 1390", 1390, 100, 300, 300, false},
      {"right edge at 50", -250, 100, 300, 300, false},
      {"right edge at 51", -249, 100, 300, 300, true},
      {"bottom edge at 70", 100, -230, 300, 300, false},
      {"top at 850", 100, 850, 300, 300, false},
      {"top at 849", 100, 849, 300, 300, true},
  };
  for (const Case& c : cases) {
    // All four values are set in each round, since the node is shared by the cases and would
    // otherwise keep numbers of the one before.
    settings->SetSetting(TFormSettings::sLeft, c.l);
    settings->SetSetting(TFormSettings::sTop, c.t);
    settings->SetSetting(TFormSettings::sWidth, c.w);
    settings->SetSetting(TFormSettings::sHeight, c.h);
    TFakeWindow window;
    EXPECT_EQ(settings->RestoreForm(window), c.accepted) << c.what;
    EXPECT_EQ(window.Positioned, c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(window.BoundsCalls, 1);
      EXPECT_EQ(window.L, c.l);
      EXPECT_EQ(window.W, c.w);
    } else {
      // A refusal must leave the window wholly untouched, not moved to a corrected place.
      EXPECT_EQ(window.BoundsCalls, 0) << c.what;
      EXPECT_EQ(window.L, 10);
    }
  }
  EXPECT_FALSE(mixture->Modified());
}

TEST_F(SettingsTest, AHiddenWindowStoresAnEmptyRectangle) {
  TFakeWindow window;
  settings->LoadFromForm(window, true);
  EXPECT_EQ(settings->GetSetting(TFormSettings::sWidth), 400);
  EXPECT_EQ(settings->GetSetting(TFormSettings::sTop), 30);
  window.Shown = false;
  settings->LoadFromForm(window, true);
  // The loop relies on the four position settings having consecutive indices from sLeft to
  // sHeight.
  for (int32_t i = TFormSettings::sLeft; i <= TFormSettings::sHeight; ++i)
    EXPECT_EQ(settings->GetSetting(i), 0) << i;
  TFakeWindow other;
  // The stored width and height of 0 are below the minimum of 50, so an empty rectangle is refused
  // by the same rule as a bad one.
  EXPECT_FALSE(settings->RestoreForm(other));
  window.Shown = true;
  settings->LoadFromForm(window, false); // positions not kept
  // The window is visible again with width 400, so the 0 left from the hidden state shows that
  // nothing was stored.
  EXPECT_EQ(settings->GetSetting(TFormSettings::sWidth), 0);
}

TEST_F(SettingsTest, TypedValuesNotifyButNeverMarkTheProject) {
  TCounter counter(settings);
  const int32_t visible = settings->AddSetting("Visible", TSettingType::stString, "True", false);
  EXPECT_EQ(settings->SettingsType(visible), TSettingType::stString);
  EXPECT_EQ(settings->SettingToStr(visible), "True");
  // Adding the setting may itself notify, so the count starts here.
  counter.Settings = 0;
  const int32_t flip = settings->GetSetting(visible);
  settings->SetSettingFromStr(visible, "False");
  EXPECT_EQ(counter.Settings, 1);
  // A True/False text is held as a number, 0 or 1. The test does not fix which is which, only that
  // the other text gives the other number.
  EXPECT_EQ(settings->GetSetting(visible), 1 - flip);
  EXPECT_EQ(settings->SettingToStr(visible), "False");
  settings->SetSettingFromStr(visible, "False");
  // Storing the value already held sends no second notification.
  EXPECT_EQ(counter.Settings, 1);

  const int32_t lines = settings->AddSetting("Lines", TSettingType::stInteger, "25", false);
  EXPECT_EQ(settings->SettingsType(lines), TSettingType::stInteger);
  EXPECT_EQ(settings->GetSetting(lines), 25);
  // The whole text must be a number: the trailing x makes the conversion throw before anything is
  // stored, and 25 stays.
  EXPECT_THROW(settings->SetSettingFromStr(lines, "12x"), EConvertError);
  EXPECT_EQ(settings->GetSetting(lines), 25);
  EXPECT_EQ(settings->SettingToStr(lines), "25");

  // For stDouble the returned index counts parameters, not settings, so it goes to GetParameter
  // and SetParametersHints. A default that is no number gives NaN instead of an exception.
  const int32_t ratio = settings->AddSetting("Ratio", TSettingType::stDouble, "abc", false);
  EXPECT_TRUE(std::isnan(settings->GetParameter(ratio)));
  // The exponent letter d, as Fortran writes it, is accepted: 1d-3 is 0.001.
  const int32_t scale = settings->AddSetting("Scale", TSettingType::stDouble, "1d-3", false);
  EXPECT_DOUBLE_EQ(settings->GetParameter(scale), 1e-3);
  counter.Parameters = 0;
  settings->SetParameter(scale, 2.5);
  EXPECT_EQ(counter.Parameters, 1);

  const int32_t nSettings = settings->NSettings();
  // Names are compared without regard to case. With true as the last argument an existing setting
  // is returned as it is, its type and value kept; with false the same clash throws.
  EXPECT_EQ(settings->AddSetting("visible", TSettingType::stInteger, "7", true), visible);
  EXPECT_EQ(settings->NSettings(), nSettings);
  EXPECT_EQ(settings->SettingToStr(visible), "False");
  EXPECT_THROW(settings->AddSetting("Visible", TSettingType::stString, "", false), Exception);

  settings->SetSettingsHints(lines, "Lines kept in the log");
  EXPECT_EQ(settings->HelpOnSetting(lines), "Lines kept in the log");
  settings->SetParametersHints(scale, "Plot scale");
  EXPECT_EQ(settings->HelpOnParameter(scale), "Plot scale");
  EXPECT_THROW(settings->SetSettingsHints(99, "x"), ERangeError);
  EXPECT_FALSE(settings->IsSettingEnum(lines));
  EXPECT_FALSE(mixture->Modified());
}

TEST_F(SettingsTest, RoundTripThroughTheProjectFile) {
  TFakeWindow window;
  settings->LoadFromForm(window, true);
  const int32_t visible = settings->AddSetting("Visible", TSettingType::stString, "True", false);
  const int32_t ratio = settings->AddSetting("Ratio", TSettingType::stDouble, "0.75", false);
  settings->SetSettingFromStr(visible, "False");
  // 0.125 is exact in binary, so the value read back can be compared with plain equality.
  settings->SetParameter(ratio, 0.125);

  TXMLDocument doc;
  mixture->WriteProperties(&doc, true, true);
  auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
  const std::string text(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
  const size_t at = text.find("<FormSettings Name=\"LogWindow\"");
  ASSERT_NE(at, std::string::npos) << text;
  // Only the text up to the closing tag is searched, so a match elsewhere in the project cannot
  // satisfy the checks. Integer and string settings are attributes of the element, doubles are
  // Parameter children.
  const std::string element = text.substr(at, text.find("</FormSettings>", at) - at);
  EXPECT_NE(element.find("Width=\"400\""), std::string::npos) << element;
  EXPECT_NE(element.find("Visible=\"False\""), std::string::npos) << element;
  EXPECT_NE(element.find("<Parameter Name=\"Ratio\""), std::string::npos) << element;

  // A window reads its element back into settings made the same way.
  TMemoryStream in(text);
  ovXMLRead::TDocumentPtr read;
  ovXMLRead::ReadXMLFile(read, in, "t");
  TDOMElement* e = nullptr;
  for (TDOMNode* c = read->GetDocumentElement()->GetFirstChild(); c; c = c->NextSibling())
    if (c->NodeName() == "FormSettings") e = static_cast<TDOMElement*>(c);
  ASSERT_NE(e, nullptr);
  // One more double the new node does not have.
  TDOMElement* stray = read->CreateElement("Parameter");
  stray->SetAttribute("Name", "Zoom");
  stray->SetAttribute("Value", "2");
  e->AppendChild(stray);

  MixPtr other(TMNode::New<TMixture>(nullptr));
  auto* back = TMNode::New<TFormSettings>(other.get());
  // The defaults differ from the saved values, so False and 0.125 can only come from the file.
  const int32_t v = back->AddSetting("Visible", TSettingType::stString, "True", false);
  const int32_t r = back->AddSetting("Ratio", TSettingType::stDouble, "0.75", false);
  // Cloned before the first read, because reading takes the parameters it knows out of the
  // element.
  auto* copy = static_cast<TDOMElement*>(e->CloneNode(true, read.get()));
  // The clone hangs in no tree and needs an owner of its own. Declared after read, it is destroyed
  // before the document it was made for.
  std::unique_ptr<TDOMNode> keepCopy(copy);
  EXPECT_EQ(back->ReadProperties(e, true), 1); // the stray double, reported
  EXPECT_EQ(back->GetName(), "LogWindow");
  EXPECT_EQ(back->GetSetting(TFormSettings::sWidth), 400);
  EXPECT_EQ(back->GetSetting(TFormSettings::sTop), 30);
  EXPECT_EQ(back->SettingToStr(v), "False");
  EXPECT_EQ(back->GetParameter(r), 0.125);

  // Without the report the stray double stays in the element.
  auto* again = TMNode::New<TFormSettings>(other.get());
  again->SetName("Again");
  again->AddSetting("Ratio", TSettingType::stDouble, "0.75", false);
  EXPECT_EQ(again->ReadProperties(copy, false), 0);
  ASSERT_NE(copy->GetFirstChild(), nullptr);
  EXPECT_EQ(static_cast<TDOMElement*>(copy->GetFirstChild())->GetAttribute("Name"), "Zoom");
  // Ratio was taken out by the read, so Zoom is the only child left.
  EXPECT_EQ(copy->GetFirstChild()->NextSibling(), nullptr);
}
