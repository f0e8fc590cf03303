#include "orvante/app/CheckOverlay.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/CheckImport.h"
#include "orvante/app/CommandLine.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace CheckOverlay {

namespace {

class TOverlayCheck {
public:
  TOverlayCheck(TOverlays* a, int32_t& tried, double tol, int32_t& fail)
      : A(a), NTried(tried), Tol(tol), NFail(fail) {}

  double Run(TTextStream& stream, bool sort, bool interpolate, const std::string& ext) {
    if (!A) throw EReportException("No overlay");
    std::unique_ptr<TOverlays> B(TMNode::New<TOverlays>(nullptr));
    if (ext == ".ovr") {
      B->LoadFromStream(stream, "<Stream>", true);
    } else {
      auto* plot = TMNode::New<TExperimentalPlot>(B.get());
      plot->WeightedLoadFromStream(stream, TResonanceUnits::cm1, false, false, ext,
                                   A->GetIntensityUnits(TOverlays::sIntensityUnits));
      B->SetUnits(TOverlays::sUnits, A->GetUnits(TOverlays::sUnits));
    }
    const int32_t n = std::min(A->NPlots(), B->NPlots());
    std::vector<std::pair<TExperimentalPlot*, TExperimentalPlot*>> pairs;
    for (int32_t i = 0; i < n; ++i)
      pairs.emplace_back(Experimental(A->GetPlot(i)), Experimental(B->GetPlot(i)));
    // Only side B is changed to match: the reference overlays belong to the
    // command line and stay as they were loaded.
    for (auto [a, b] : pairs) {
      const TResonanceUnits au = a->GetUnits(TPlot::sUnits), bu = b->GetUnits(TPlot::sUnits);
      if (au != bu) {
        b->ScaleParameters(bu, au);
        b->SetUnits(TPlot::sUnits, au);
      }
      // An empty reference has no order to follow; the numbers of points
      // tell the difference.
      if ((sort || interpolate) && !a->X.empty()) b->Sort(a->X.front() < a->X.back());
      b->SetName(a->GetName());
      b->SetSetting(TPlot::sColour, a->GetSetting(TPlot::sColour));
      // With interpolation the points of B are only a curve to read: its
      // own selection of all its points is none of the comparison.
      const int32_t last = b->GetSetting(TExperimentalPlot::sLastPoint);
      if (last < 0 || (interpolate && last == int32_t(b->X.size()) - 1))
        b->SetSetting(TExperimentalPlot::sLastPoint,
                      interpolate ? a->GetSetting(TExperimentalPlot::sLastPoint)
                                  : int32_t(b->X.size()) - 1);
      if (b->GetComment() == ext) b->SetComment(a->GetComment());
    }
    B->SetName(A->GetName());
    // The trees compare by the size of the tolerance: the node comparison
    // knows no relative mode, and a negative tolerance would fail every
    // value there, equal ones included.
    CheckImport::CompareNode(A, B.get(), NFail, Largest, std::fabs(Tol));
    for (size_t i = 0; i < pairs.size(); ++i) {
      Name = A->GetPlot(int32_t(i))->GetName();
      if (interpolate)
        Interpolated(*pairs[i].first, *pairs[i].second);
      else
        PointByPoint(*pairs[i].first, *pairs[i].second);
    }
    return Largest;
  }

private:
  TOverlays* A;
  int32_t& NTried;
  double Tol;
  int32_t& NFail;
  double Largest = 0;
  std::string Name;
  int32_t Point = -1;

  static TExperimentalPlot* Experimental(TPlot* p) {
    auto* e = dynamic_cast<TExperimentalPlot*>(p);
    if (!e)
      throw EReportException("Overlay " + (p ? p->GetName() : std::string()) +
                             " is not an experimental spectrum");
    return e;
  }

  void Fail(const std::string& msg) {
    if (++NFail <= 0) return;
    Worker::Log().WriteLn(Name + " Point Number " + IntToStr(Point) + ":" + msg);
  }

  // The value under test first, then the reference's.
  void CheckNo(double b, double a, const char* name) {
    if (!std::isfinite(a)) {
      Fail(Format("%s fails: %g Nan", name, b));
      return;
    }
    double d = std::fabs(b - a);
    if (Tol < 0 && d >= 1e-15) d = 2 * d / (std::fabs(b) + std::fabs(a));
    // A tested value that is not finite against a finite reference is a
    // difference, not a pass: the comparison below would be false for NaN.
    if (!std::isfinite(d)) d = std::numeric_limits<double>::infinity();
    if (d > std::fabs(Tol)) Fail(Format("%s out of tolerance: %g %g %g", name, b, a, d));
    if (d > Largest && NFail >= 0) Largest = d;
  }

  static double LastIndex(const TDoubleArray& v) { return double(v.size()) - 1; }

  void Lengths(TExperimentalPlot& a, TExperimentalPlot& b) {
    Point = -1;
    CheckNo(LastIndex(b.X), LastIndex(a.X), "x nPoints-1");
    CheckNo(LastIndex(b.Y), LastIndex(a.Y), "y nPoints-1");
    CheckNo(LastIndex(b.W), LastIndex(a.W), "weights");
    CheckNo(LastIndex(b.WY), LastIndex(a.WY), "y weights");
  }

  void PointByPoint(TExperimentalPlot& a, TExperimentalPlot& b) {
    Lengths(a, b);
    const size_t n = std::min(a.X.size(), b.X.size());
    const bool weights = a.W.size() >= 2 && b.W.size() >= 2;
    for (size_t j = 0; j < n; ++j) {
      Point = int32_t(j);
      CheckNo(b.X[j], a.X[j], "Frequency");
      if (j < a.Y.size() && j < b.Y.size()) CheckNo(b.Y[j], a.Y[j], "Intensity");
      if (weights) {
        if (j < a.W.size() && j < b.W.size()) CheckNo(b.W[j], a.W[j], "Weights");
        if (j < a.WY.size() && j < b.WY.size()) CheckNo(b.WY[j], a.WY[j], "y Weights");
      }
      ++NTried;
    }
  }

  // B was brought to A's units, so A's displayed positions are B's: B's
  // displayed intensity there against A's. The hint carries the last point
  // found, so that a walk along A stays near constant time per point.
  void Interpolated(TExperimentalPlot& a, TExperimentalPlot& b) {
    // Nothing to interpolate in, or no point to interpolate at: the
    // numbers of points tell the difference.
    if (a.X.empty() != b.X.empty()) Lengths(a, b);
    int32_t hint = 0;
    const size_t n = std::min(a.X.size(), a.Y.size());
    for (size_t j = 0; j < n; ++j) {
      Point = int32_t(j);
      const double y = b.IntensityAt(a.AdjustFrequency(a.X[j]), hint);
      CheckNo(y, a.AdjustIntensity(a.Y[j]), "Intensity");
      ++NTried;
    }
  }
};

} // namespace

double CheckOverlays(TOverlays* Overlays, TTextStream& Stream, int32_t& NTried, double Tol,
                     int32_t& NFail, bool Sort, bool Interpolate, const std::string& Ext) {
  return TOverlayCheck(Overlays, NTried, Tol, NFail).Run(Stream, Sort, Interpolate, Ext);
}

void RegisterChecks() {
  CommandLine::SetCheck("--testovr", [](CommandLine::TCheckContext& c) {
    const std::vector<std::string>& params = c.Options.Params;
    const std::string ext =
        params.size() > 2 ? std::filesystem::path(params[2]).extension().string() : std::string();
    return CheckOverlays(dynamic_cast<TOverlays*>(Global::GlobalOverlays()), c.Reference, c.Tried,
                         c.Options.Tolerance, c.Failures, c.Options.Sort, c.Options.Interpolate,
                         ext);
  });
}

} // namespace CheckOverlay
