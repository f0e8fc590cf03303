// The calibration fit of an overlay: its rows, the recalibrated axis, the
// "Calibration" element in the project file and a save and load without a
// window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "lutils/DataFitter.h"
#include "orvante/app/Main.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PlotDataSource.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/OverlayFixture.h"
#include "utils/Expr.h"
#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

// Stands for a missing value in the peak rows below.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Drops the writer's line breaks so that results can be compared with one-line literals.
std::string XmlText(TDOMNode* node) {
  TMemoryStream ms;
  ovXMLWrite::WriteXML(node, ms);
  // The writer puts each element on a line of its own.
  std::string text;
  for (char c : ms.DataString())
    if (c != '\n') text += c;
  return text;
}

// The "Calibration" element the source writes under a fresh element.
std::string Written(TPlotDataSource& s) {
  // The document and its host element live only for this call, so the text is taken before
  // returning; a pointer to the element would dangle.
  TXMLDocument doc;
  TDOMElement* host = doc.CreateElement("Host");
  doc.AppendChild(host);
  s.WriteXML(host);
  return XmlText(host->GetFirstChild());
}

// An element parsed from text, owned by its document.
struct TParsed {
  // The parsed tree belongs to Doc, so elements obtained through Root() are valid only while this
  // object lives.
  explicit TParsed(const std::string& text) {
    TMemoryStream ms(text);
    ovXMLRead::ReadXMLFile(Doc, ms);
  }
  TDOMElement* Root() const { return Doc->GetDocumentElement(); }
  ovXMLRead::TDocumentPtr Doc;
};

// Looks at direct children only and returns the first match, or null. The node type is tested
// before the cast because a child may also be text or a comment.
TDOMElement* Child(TDOMNode* n, const std::string& name) {
  for (TDOMNode* c = n->GetFirstChild(); c; c = c->NextSibling())
    if (c->NodeType() == ELEMENT_NODE && c->NodeName() == name) return static_cast<TDOMElement*>(c);
  return nullptr;
}

// The hooks a window would install, recording what reached them; headless
// tests leave them empty.
struct TRecordedHooks {
  // The hooks are shared by the whole program and capture this object, so the destructor must
  // reset them before the counters go away.
  TRecordedHooks() {
    CalFrm::WindowHooks().Evaluated = [this](TPlotDataSource& s) {
      ++Evaluated;
      // Copies the error as it stands during the call, which lets a test check that it was already
      // up to date when the hook ran.
      LastError = s.AverageError;
    };
    CalFrm::WindowHooks().UpdateStatus = [this] { ++Status; };
    CalFrm::WindowHooks().InstallResidualPlotter = [this](TExperimentalPlot&) { ++Installed; };
  }
  ~TRecordedHooks() { CalFrm::WindowHooks() = {}; }
  int Evaluated = 0, Status = 0, Installed = 0;
  double LastError = 0;
};

struct PlotDataSourceTest : TOverlayFixture {
  // Each call makes a new plot, so a test can ask for a second one whose source has not been
  // touched.
  TExperimentalPlot* FivePoints() { return Plot({100, 110, 120, 130, 140}, {1, 2, 3, 2, 1}); }
  static TInteractiveDataSourceFitter& FitterOf(TPlotDataSource& s) {
    return *dynamic_cast<TInteractiveDataSourceFitter*>(s.GetDataSourceFitter());
  }
};

TEST_F(PlotDataSourceTest, AFreshSourceIsTheIdentityAndWritesOnlyItsFunction) {
  TExperimentalPlot* p = FivePoints();
  // Copied before the source exists, since binding one evaluates the calibration and writes to X.
  const TDoubleArray x = p->X;
  TPlotDataSource& s = p->GetDataSource();
  EXPECT_EQ(&s, p->DataSource());
  EXPECT_EQ(&p->GetDataSource(), &s); // made once
  TDataSourceFitter& f = FitterOf(s);
  EXPECT_EQ(f.FunctionText(), "m*x+c");
  EXPECT_EQ(f.GetVariable("m"), 1);
  EXPECT_EQ(f.GetVariable("c"), 0);
  EXPECT_EQ(p->UncalibratedX, x);
  EXPECT_EQ(p->X, x);
  EXPECT_FALSE(p->CalibrationUpdating);
  // Values at their default are left out: m = 1 is written, whereas c = 0 appears by name only,
  // and no option shows as an attribute.
  EXPECT_EQ(Written(s), "<Calibration><Expression Function=\"m*x+c\"/>"
                        "<Variable Name=\"m\" Value=\"1\"/><Variable Name=\"c\"/></Calibration>");

  // Each option away from its default shows as one attribute.
  struct Case {
    const char* what;
    std::function<void()> change, back;
    const char* attribute;
  };
  // A pointer, so that the lambdas capturing by value act on this very fitter.
  auto* fit = &f;
  // Each entry pairs a change with the step back to the default. Without the step back, later
  // entries would find more than one attribute.
  const std::vector<Case> cases = {
      {"UseStdDev off", [=] { fit->SetUseStdDev(false); }, [=] { fit->SetUseStdDev(true); },
       "UseStdDev=\"False\""},
      {"Increment", [=] { fit->SetIncrement(1e-4); }, [=] { fit->SetIncrement(1e-5); },
       "Increment=\"0.0001\""},
      {"LinearFit on", [=] { fit->SetLinearFit(true); }, [=] { fit->SetLinearFit(false); },
       "LinearFit=\"True\""},
      {"UseSVD off", [=] { fit->SetUseSVD(false); }, [=] { fit->SetUseSVD(true); },
       "UseSVD=\"False\""},
      {"ScaleChanges", [=] { fit->SetScaleChanges(0.5); }, [=] { fit->SetScaleChanges(1); },
       "ScaleChanges=\"0.5\""},
      {"SVDThresh", [=] { fit->SetSVDThresh(1e-6); }, [=] { fit->SetSVDThresh(1e-15); },
       "SVDThresh=\"1E-6\""},
  };
  for (const Case& c : cases) {
    c.change();
    // The closing bracket in the searched text matters: it proves that the changed option is the
    // only attribute of the element.
    EXPECT_NE(Written(s).find(std::string("<Calibration ") + c.attribute + ">"), std::string::npos)
        << c.what << ": " << Written(s);
    c.back();
  }
  // Float is indexed by the variable's position in the function, so the position is looked up by
  // name.
  const int32_t at = f.IndexOfVariable("c");
  f.Float[size_t(at)] = 0;
  // c is still 0, so its Value stays out while the cleared Float flag is written.
  EXPECT_NE(Written(s).find("<Variable Name=\"c\" Float=\"false\"/>"), std::string::npos)
      << Written(s);
}

TEST_F(PlotDataSourceTest, ReadingTakesTheSetUpAndLeavesOnlyWhatItDidNotRead) {
  // All six options differ from their defaults, so each one checked below must have come from the
  // text. The variable zz does not occur in the function; it carries a Value and a Float, yet adds
  // only one to the count of unread properties.
  TParsed e("<Calibration Increment=\"0.0001\" ScaleChanges=\"0.5\" SVDThresh=\"1E-8\" "
            "UseStdDev=\"False\" LinearFit=\"True\" UseSVD=\"False\">"
            "<Expression Function=\"poly(x,c,m,a2)\"/>"
            "<Variable Name=\"c\" Value=\"0.37\" Float=\"false\"/>"
            "<Variable Name=\"m\" Value=\"1.0002\"/>"
            "<Variable Name=\"a2\" Value=\"1E-7\"/>"
            "<Variable Name=\"zz\" Value=\"5\" Float=\"false\"/>"
            "<Other/></Calibration>");
  TExperimentalPlot* p = FivePoints();
  TPlotDataSource& s = p->GetDataSource();
  // The unknown variable's value is the one unread property.
  EXPECT_EQ(s.ReadXML(e.Root(), true), 1);
  TDataSourceFitter& f = FitterOf(s);
  EXPECT_EQ(f.FunctionText(), "poly(x,c,m,a2)");
  EXPECT_EQ(f.GetVariable("c"), 0.37);
  EXPECT_EQ(f.GetVariable("m"), 1.0002);
  EXPECT_EQ(f.GetVariable("a2"), 1e-7);
  EXPECT_FALSE(f.Float[size_t(f.IndexOfVariable("c"))]);
  EXPECT_TRUE(f.Float[size_t(f.IndexOfVariable("m"))]); // Float absent: floated
  EXPECT_EQ(f.GetIncrement(), 1e-4);
  EXPECT_EQ(f.GetScaleChanges(), 0.5);
  EXPECT_EQ(f.GetSVDThresh(), 1e-8);
  EXPECT_FALSE(f.GetUseStdDev());
  EXPECT_TRUE(f.GetLinearFit());
  EXPECT_FALSE(f.GetUseSVD());
  // The function is evaluated at once: the axis is recalibrated.
  for (size_t i = 0; i < p->X.size(); ++i) {
    const double raw = p->UncalibratedX[i];
    EXPECT_NEAR(p->X[i], 0.37 + 1.0002 * raw + 1e-7 * raw * raw, 1e-9);
  }
  // What was read is gone: a second read finds no "Expression" or "Variable"
  // and no attribute, only the child nobody reads.
  EXPECT_EQ(Child(e.Root(), "Expression"), nullptr);
  EXPECT_EQ(Child(e.Root(), "Variable"), nullptr);
  EXPECT_EQ(e.Root()->NAttributes(), 0);
  EXPECT_NE(Child(e.Root(), "Other"), nullptr);
  // Reading the emptied element reports nothing unread, since the leftover child is not counted,
  // and it keeps the set-up from the first read instead of going back to defaults.
  EXPECT_EQ(s.ReadXML(e.Root(), true), 0);
  EXPECT_EQ(f.GetVariable("m"), 1.0002);

  // Bad texts raise.
  TParsed badFunction("<Calibration><Expression Function=\"m*(x+\"/></Calibration>");
  EXPECT_ANY_THROW(FivePoints()->GetDataSource().ReadXML(badFunction.Root(), false));
  TParsed badValue("<Calibration><Expression Function=\"m*x+c\"/>"
                   "<Variable Name=\"m\" Value=\"abc\"/></Calibration>");
  EXPECT_ANY_THROW(FivePoints()->GetDataSource().ReadXML(badValue.Root(), false));
}

TEST_F(PlotDataSourceTest, WrittenAndReadBackTheSetUpIsTheSame) {
  TExperimentalPlot* p = FivePoints();
  TPlotDataSource& s = p->GetDataSource();
  TInteractiveDataSourceFitter& f = FitterOf(s);
  // The text has to be taken over by the check before the variables are set: the default m*x+c has
  // no a2.
  s.GetNLFitDlg()->SetFunctionText("poly(x,c,m,a2)");
  s.GetNLFitDlg()->CheckFunctionClick();
  f.SetVariable("a2", -3.5e-6);
  f.SetVariable("c", 0.37);
  // Everything set from here on differs from its default; a setting left at its default would be
  // missing from the text and the comparison would not cover it.
  f.Float[size_t(f.IndexOfVariable("m"))] = 0;
  f.SetUseStdDev(false);
  f.SetIncrement(1e-4);
  f.SetScaleChanges(0.25);
  f.SetSVDThresh(1e-9);
  f.SetLinearFit(true);
  f.SetUseSVD(false);
  const std::string text = Written(s);

  TParsed e(text);
  // A new plot starts from the defaults, so equal texts at the end mean that every setting
  // travelled through the XML.
  TExperimentalPlot* q = FivePoints();
  EXPECT_EQ(q->GetDataSource().ReadXML(e.Root(), true), 0);
  EXPECT_EQ(Written(q->GetDataSource()), text);
}

TEST_F(PlotDataSourceTest, RowsResidualsAverageErrorAndTheAxis) {
  TExperimentalPlot* p = FivePoints();
  // Measured, Actual, Residual, StdDev: three usable rows, then rows the fit
  // must leave alone with their old residuals.
  p->Peaks().AddPeak({100, 101, NaN, 1});
  p->Peaks().AddPeak({110, 110.5, NaN, 0.5});
  p->Peaks().AddPeak({120, 122, NaN, 2});
  p->Peaks().AddPeak({130, NaN, 7, 1});
  p->Peaks().AddPeak({130, 131, 8, NaN});
  p->Peaks().AddPeak({130, 131, 9, 0});
  p->Peaks().AddPeak({130, 131, 10, -1});
  TPlotDataSource& s = p->GetDataSource();
  EXPECT_EQ(s.NRows(), 7);
  EXPECT_TRUE(s.Weighted());
  EXPECT_EQ(s.Caption(), "scan");
  double x, obs, w;
  // The last four rows each fail for one reason: no Actual value, no StdDev, a StdDev of zero and
  // a negative one. GetData counts rows from 1, hence the r - 1 below.
  const bool usable[] = {true, true, true, false, false, false, false};
  for (int32_t r = 1; r <= 7; ++r)
    EXPECT_EQ(s.GetData(r, x, obs, w, false, -1), usable[r - 1]) << r;

  TInteractiveDataSourceFitter& f = FitterOf(s);
  f.SetVariable("m", 1.01);
  f.SetVariable("c", -0.5);
  // Evaluates the curve with the values just set, without fitting, so m and c stay as they are
  // while the residuals, the average error and the axis are updated.
  s.GetNLFitDlg()->PlotFunctionClick();
  auto curve = [](double v) { return 1.01 * v - 0.5; };
  // A residual is Actual minus curve: 101 - 100.5 = 0.5, 110.5 - 110.6 = -0.1 and 122 - 120.7 =
  // 1.3.
  const double r0 = 101 - curve(100), r1 = 110.5 - curve(110), r2 = 122 - curve(120);
  EXPECT_NEAR(p->Peaks().Peaks[0].Residual, r0, 1e-12);
  EXPECT_NEAR(p->Peaks().Peaks[1].Residual, r1, 1e-12);
  EXPECT_NEAR(p->Peaks().Peaks[2].Residual, r2, 1e-12);
  // The unusable rows were given the residuals 7, 8, 9 and 10, which is i + 4 for i = 3 to 6.
  for (size_t i = 3; i < 7; ++i)
    EXPECT_EQ(p->Peaks().Peaks[i].Residual, double(i + 4)) << i;
  // Plotting floats nothing: n = 3 rows, no parameter taken off.
  EXPECT_NEAR(s.AverageError, std::sqrt((r0 * r0 + r1 * r1 + r2 * r2) / 3), 1e-12);
  for (size_t i = 0; i < p->X.size(); ++i)
    EXPECT_NEAR(p->X[i], curve(p->UncalibratedX[i]), 1e-12);
  // With as many floated parameters as rows the error is undetermined.
  s.SetFitExpr(f.Expr(), 3);
  EXPECT_TRUE(std::isnan(s.AverageError));
}

TEST_F(PlotDataSourceTest, AFitRecoversAKnownLinearCalibration) {
  TExperimentalPlot* p = Plot(
      [] {
        TDoubleArray v;
        for (int i = 0; i < 100; ++i)
          v.push_back(100 + i);
        return v;
      }(),
      TDoubleArray(100, 1.0));
  // Ten rows lying exactly on the line, raw 100 to 190, the first being 100 to 100.39. With no
  // scatter the fit has to reach both parameters up to rounding.
  for (int k = 0; k < 10; ++k) {
    const double raw = 100 + 10 * k;
    p->Peaks().AddPeak({raw, 1.0002 * raw + 0.37, NaN, 1});
  }
  TPlotDataSource& s = p->GetDataSource();
  TDataSourceFitter& f = FitterOf(s);
  // As the calibration window fits: linear, by QR.
  f.SetLinearFit(true);
  f.SetUseSVD(false);
  // The function is linear in m and c, so a single step from the identity is enough.
  s.GetNLFitDlg()->FitOnceClick();
  EXPECT_NEAR(f.GetVariable("m"), 1.0002, 1e-9);
  EXPECT_NEAR(f.GetVariable("c"), 0.37, 1e-9);
  for (size_t i = 0; i < p->X.size(); ++i)
    EXPECT_NEAR(p->X[i], 1.0002 * p->UncalibratedX[i] + 0.37, 1e-9);
  EXPECT_LT(s.AverageError, 1e-9);
  // The curve as the overlay's edits see it.
  EXPECT_TRUE(s.HasFit());
  // The curve can be evaluated away from the plot's own 100 to 199: 1000.2 + 0.37 = 1000.57.
  EXPECT_NEAR(s.Value(1000), 1000.57, 1e-9);
  // Shifts c from 0.37 to 0.87 and recalibrates the axis at once, with no separate evaluation: the
  // first point moves to 100.89.
  s.AddToConstant(0.5);
  EXPECT_NEAR(f.GetVariable("c"), 0.87, 1e-9);
  EXPECT_NEAR(p->X[0], 1.0002 * 100 + 0.87, 1e-9);
}

TEST_F(PlotDataSourceTest, WindowHooksRunWhenInstalledAndTheFlagSurvivesAFailure) {
  TExperimentalPlot* p = FivePoints();
  {
    // Confined to this block, so the hooks are gone again before the headless part that follows.
    TRecordedHooks hooks;
    // The shifts 0.5, 0.5 and 0.7 do not lie on one line, and three rows for two parameters leave
    // one degree of freedom, so the average error is a real number and not NaN.
    p->Peaks().AddPeak({100, 100.5, NaN, 1});
    p->Peaks().AddPeak({120, 120.5, NaN, 1});
    p->Peaks().AddPeak({130, 130.7, NaN, 1});
    TPlotDataSource& s = p->GetDataSource();
    // Binding the source to its plot evaluates it, so the hook has run before any button is
    // pressed; each evaluation also installs the residual plotter once.
    EXPECT_GT(hooks.Evaluated, 0);
    EXPECT_EQ(hooks.Installed, hooks.Evaluated);
    s.GetNLFitDlg()->FitOnceClick();
    ASSERT_FALSE(std::isnan(s.AverageError));
    EXPECT_EQ(hooks.LastError, s.AverageError);
    // Earlier steps may have updated the status as well, so only the increase caused by Caption is
    // checked.
    const int before = hooks.Status;
    s.Caption();
    EXPECT_EQ(hooks.Status, before + 1);
  }
  // Headless: nothing is called and the source still evaluates.
  FivePoints()->GetDataSource();

  // A binding that fails part-way (no points to calibrate is fine; a curve
  // that raises is not needed: a failing fitter is) restores the flag.
  TExperimentalPlot* q = FivePoints();
  q->CalibrationUpdating = false;
  TPlotDataSource s;
  // Throwing from the hook interrupts SetPlot in the middle of its work, where the updating flag
  // may be changed.
  CalFrm::WindowHooks().Evaluated = [](TPlotDataSource&) { throw EReportException("hook failed"); };
  EXPECT_EQ(Message([&] { s.SetPlot(q); }), "hook failed");
  // Removed at once, because the hook would otherwise throw in any later evaluation, also in other
  // tests.
  CalFrm::WindowHooks() = {};
  EXPECT_FALSE(q->CalibrationUpdating);
  // The same failure with the flag set beforehand: it must return to its earlier value, not simply
  // to false.
  q->CalibrationUpdating = true;
  CalFrm::WindowHooks().Evaluated = [](TPlotDataSource&) { throw EReportException("hook failed"); };
  EXPECT_ANY_THROW(s.SetPlot(q));
  CalFrm::WindowHooks() = {};
  EXPECT_TRUE(q->CalibrationUpdating);
}

TEST(CalibrationFunctionText, DefaultsByOrderAndTheOrderOfAText) {
  // The order is the highest power of x. Order 0 is a plain shift with the slope fixed at 1, and
  // the negative orders tried here share one text, a straight line written as poly.
  const std::vector<std::pair<int32_t, std::string>> defaults = {
      {0, "x+c"},          {1, "m*x+c"},       {2, "poly(x,c,m,a2)"}, {3, "poly(x,c,m,a2,a3)"},
      {-1, "poly(x,c,m)"}, {-5, "poly(x,c,m)"}};
  for (const auto& [order, text] : defaults)
    EXPECT_EQ(CalFrm::DefaultFunctionText(order), text) << order;
  // Blanks and letter case do not matter when a text is recognised.
  EXPECT_EQ(CalFrm::OrderOfFunctionText(" M*X+C ", 0, 9), 1);
  EXPECT_EQ(CalFrm::OrderOfFunctionText("poly(x,c,m,a2,a3)", 0, 9), 3);
  // Quadratic in x, but not one of the default texts, so no order is found for it.
  EXPECT_EQ(CalFrm::OrderOfFunctionText("m*x+c+d*x*x", 0, 9), -1);
  // x+c has order 0, which lies below the lowest order allowed here, 1, and so counts as not
  // found.
  EXPECT_EQ(CalFrm::OrderOfFunctionText("x+c", 1, 9), -1);
}

// A calibrated overlay saved and opened again by the document, with no window.
TEST_F(PlotDataSourceTest, ACalibratedOverlayComesBackFromItsFile) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "h89_calibration";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "calibrated.ovr").string();
  TExperimentalPlot* p = FivePoints();
  TPlotDataSource& s = p->GetDataSource();
  TInteractiveDataSourceFitter& f = FitterOf(s);
  f.SetVariable("m", 1.0002);
  f.SetVariable("c", 0.37);
  s.GetNLFitDlg()->PlotFunctionClick();
  // Taken after the evaluation, so this is the calibrated axis; the check below makes sure of it,
  // as a raw axis would make the later comparison worthless.
  const TDoubleArray shown = p->X;
  EXPECT_NEAR(shown[0], 1.0002 * 100 + 0.37, 1e-12);
  const std::string element = Written(s);
  o->SaveToFile(file);

  // A separate document with its own collection, so whatever it shows can only have come from the
  // file.
  TMainDocument doc;
  doc.AddOverlay(file, false, TResonanceUnits::cm1);
  ASSERT_NE(doc.Overlays(), nullptr);
  auto* back = dynamic_cast<TExperimentalPlot*>(doc.Overlays()->GetPlot(0));
  ASSERT_NE(back, nullptr);
  // Asks for the existing source and does not use GetDataSource, which makes one on demand and
  // would hide that the load had created none.
  ASSERT_NE(back->DataSource(), nullptr);
  // Compared exactly, without a tolerance: a calibrated axis must not drift through saving and
  // loading.
  EXPECT_EQ(back->X, shown);
  // The raw axis must come back too; if the calibrated values were taken for raw ones, the
  // calibration would be applied twice.
  EXPECT_EQ(back->UncalibratedX, (TDoubleArray{100, 110, 120, 130, 140}));
  EXPECT_EQ(Written(*back->DataSource()), element);
  EXPECT_FALSE(back->CalibrationUpdating);
}

} // namespace
