// Loading experimental spectra into overlays through the registered loaders.
#include "orvante/spectrum/ExpPlotLoad.h"

#include <algorithm>
#include <cassert>

#include "orvante/spectrum/ExpPlot.h"
#include "utils/Worker.h"

namespace {

// Loads a spectrum file into an overlay and makes further overlays for extra traces.
// WeightedLoadFromStream hands the connector class to TryPlotLoader, which can build connectors
// through this function. A connector collects arrays, units, names and scale while the loader
// reports them, and its destructor either passes them to the overlay, if the try was committed, or
// deletes the overlays it made. The points must have arrived before the load function filters and
// sorts them.
std::unique_ptr<TExperimentalPlotLoaderConnector> MakeConnector(void* owner,
                                                                const std::string& fileName) {
  return std::make_unique<TORVANTEPlotLoaderConnector>(owner, fileName);
}

} // namespace

const TPlotLoaderConnectorClass TORVANTEPlotLoaderConnector::Class{"TORVANTEPlotLoaderConnector",
                                                                   &MakeConnector};

// The owner travels as void*, so it must have been a TExperimentalPlot* when it was converted; a
// pointer to a base class could give a wrong address here.
TORVANTEPlotLoaderConnector::TORVANTEPlotLoaderConnector(void* owner, const std::string& fileName)
    : TInteractivePlotLoaderConnector(owner, fileName),
      Plot(static_cast<TExperimentalPlot*>(owner)) {
  assert(Plot);
  Destinations = {Plot->XName, Plot->YName, Plot->XName + " Std Dev", Plot->YName + " Std Dev"};
  m_comment = Plot->GetComment();
  // Copies, so the overlay is untouched during the try. HandOver moves the arrays back by the same
  // indexes, and one the loader leaves alone returns as it was.
  Data[0] = Plot->X;
  Data[1] = Plot->Y;
  Data[2] = Plot->W;
  Data[3] = Plot->WY;
}

TORVANTEPlotLoaderConnector::~TORVANTEPlotLoaderConnector() {
  if (Committed()) {
    HandOver();
    return;
  }
  // A failed try leaves nothing of its own in the collection.
  for (TExperimentalPlot* p : m_made)
    delete p;
}

void TORVANTEPlotLoaderConnector::HandOver() {
  TExperimentalPlot& p = *Plot;
  if (m_switchCollection)
    if (auto* o = dynamic_cast<TOverlays*>(p.Owner()))
      o->SetUnits(TOverlays::sUnits, m_collectionUnits);
  if (HasUnits) p.SetUnits(TPlot::sUnits, Units);
  // One file has one kind of intensity: every trace takes it.
  if (HasIntensityUnits)
    for (int i = 0; i < NPlots(); ++i)
      if (auto* t = dynamic_cast<TORVANTEPlotLoaderConnector*>(&Trace(i)))
        t->Plot->SetIntensityUnits(TPlot::sIntensityUnits, IntensityUnits);
  // The flag tells a reported factor from none, so a file without a scale leaves the overlay's own
  // in place.
  if (m_scaleSet) p.SetParameter(TExperimentalPlot::pScale, Scale);
  if (Colour != 0x1FFFFFFF) p.SetSetting(TPlot::sColour, Colour);
  if (!Name.empty()) p.SetName(Name);
  p.SetComment(m_comment);
  p.X = std::move(Data[0]);
  p.Y = std::move(Data[1]);
  p.W = std::move(Data[2]);
  p.WY = std::move(Data[3]);
  // Tests W after the move above: position weights make the overlay a line list even if the loader
  // did not say so.
  if (LineList || !p.W.empty()) p.SetLineList(TExperimentalPlot::sIsLineList, true);
  // Comes after the arrays, because the selection it sets ends at the new last point.
  p.ClearSelection();
}

void TORVANTEPlotLoaderConnector::SetUnits(int index, TResonanceUnits units) {
  // The collection follows the file's units when this is its only overlay,
  // or when the file says so for all its traces.
  if (auto* o = dynamic_cast<TOverlays*>(Plot->Owner()))
    if (o->GetUnits(TOverlays::sUnits) != units && (o->NPlots() == 1 || index < 0)) {
      // The switch is just noted here and made in HandOver, so a failed try leaves the
      // collection's units alone.
      m_switchCollection = true;
      m_collectionUnits = units;
    }
  TInteractivePlotLoaderConnector::SetUnits(index, units);
}

void TORVANTEPlotLoaderConnector::SetScale(double factor) {
  TInteractivePlotLoaderConnector::SetScale(factor);
  m_scaleSet = true;
}

std::string TORVANTEPlotLoaderConnector::GetBaseName() {
  if (BaseName.empty()) BaseName = Plot->GetName();
  return BaseName;
}

// Puts the base name in front: base "scan" and name "A" give "scan A".
void TORVANTEPlotLoaderConnector::SetName(const std::string& name) {
  const std::string base = GetBaseName();
  Name = base.empty() ? name : base + " " + name;
}

// Makes the overlay for trace i, counted from 0: i = 1 gives "2" beside a first overlay named "1",
// and "scan-2" beside one named "scan".
void* TORVANTEPlotLoaderConnector::NewObject(int i, bool replace) {
  TExperimentalPlot& first = *Plot;
  const std::string number = IntToStr(i + 1);
  // Further traces are overlays of the same collection; without one they
  // would belong to nobody.
  if (!first.Owner()) throw EReportException("No overlay collection for trace " + number);
  auto* p = TMNode::New<TExperimentalPlot>(first.Owner());
  m_made.push_back(p);
  if (first.GetName() == "1") {
    p->SetName(number);
    p->AutoName = true;
  } else {
    p->SetName(first.GetName() + "-" + number);
  }
  p->SetComment(GetComment() + " Channel " + number);
  p->SetUnits(TPlot::sUnits, first.GetUnits(TPlot::sUnits));
  p->SetIntensityUnits(TPlot::sIntensityUnits, first.GetIntensityUnits(TPlot::sIntensityUnits));
  // From here on HandOver fills the new overlay instead of the first.
  if (replace) Plot = p;
  return p;
}

std::unique_ptr<TExperimentalPlotLoaderConnector> TORVANTEPlotLoaderConnector::Another(int n) {
  auto* p = static_cast<TExperimentalPlot*>(NewObject(n, false));
  // The trace's connector owns the overlay from here: it frees it unless
  // the try is committed.
  m_made.pop_back();
  auto c = std::make_unique<TORVANTEPlotLoaderConnector>(p, m_fileName);
  c->m_made.push_back(p);
  // Without this, the new connector would take its base from the overlay's own name, such as
  // "scan-2".
  c->BaseName = GetBaseName();
  return c;
}

// ---------------------------------------------------------------------------

void TExperimentalPlot::WeightedLoadFromStream(TStream& stream, TResonanceUnits units, bool prompt,
                                               bool weighted, const std::string& fileName,
                                               TIntensityUnits intensityUnits) {
  assert(MNode::IsMainThread());
  Peaks().Clear();
  std::string file = fileName;
  // With both separators made alike, "data\run\a.dat" and "data/run/a.dat" both give the name
  // "a.dat".
  std::replace(file.begin(), file.end(), '\\', '/');
  const size_t slash = file.rfind('/');
  SetName(slash == std::string::npos ? file : file.substr(slash + 1));
  if (GetName().empty() && Owner()) {
    SetName(IntToStr(Owner()->Count()));
    AutoName = true;
  }
  if (!ExpPlotLoader::TryPlotLoader(Worker::Log(), TORVANTEPlotLoaderConnector::Class, this, units,
                                    intensityUnits, prompt, true, weighted, fileName, stream))
    throw EReportException("Failed to load " + fileName);
  if (NPoints() > 0) {
    RemoveNullPoints(true);
    // Keeps the direction of the file: 5, 4, 3 stays descending. The count is tested again because
    // the filter may have removed every point, and front and back need one.
    if (NPoints() > 0) Sort(X.back() > X.front());
  }
  if (GetComment().empty()) SetComment(fileName);
  if (GetIntensityUnits(sIntensityUnits) != TIntensityUnits::Arbitrary)
    if (auto* o = dynamic_cast<TOverlays*>(Owner()))
      o->SetIntensityUnits(TOverlays::sIntensityUnits, TIntensityUnits::Normalized);
}
