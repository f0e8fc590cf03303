#include "wutils/ExportG.h"

#include "utils/UCompat.h"
#include "wutils/FigCanvas.h"
#include "wutils/MetaCanvas.h"
#include "wutils/SvgCanvas.h"

namespace ExportG {

namespace {

template <const char* Ext> std::unique_ptr<TCustomStreamCanvas> NotYet(TStream*, double, double) {
  throw EReportException(std::string(Ext) + " export is not available yet");
}

constexpr char kSvg[] = ".svg";
constexpr char kXFig[] = ".xfig";
constexpr char kEmf[] = ".emf";
constexpr char kWmf[] = ".wmf";
constexpr char kPptx[] = ".pptx";

std::string_view Extension(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot);
}

template <class T> std::unique_ptr<TCustomStreamCanvas> Make(TStream* s, double w, double h) {
  return std::make_unique<T>(s, w, h);
}

} // namespace

const TStreamCanvasClass SVGCanvasClass{"TSvgCanvas", kSvg, &Make<TSvgCanvas>,
                                        "Scalable vector graphics", "*.svg"};
const TStreamCanvasClass XFigCanvasClass{"TFigCanvas", kXFig, &Make<TFigCanvas>, "XFig drawing",
                                         "*.xfig"};
const TStreamCanvasClass EMFCanvasClass{"TEmfCanvas", kEmf, &Make<TEmfCanvas>, "Enhanced metafile",
                                        "*.emf"};
const TStreamCanvasClass WMFCanvasClass{"TWmfCanvas", kWmf, &Make<TWmfCanvas>,
                                        "Windows metafile (placeable)", "*.wmf"};
const TStreamCanvasClass PPTXCanvasClass{"TPPTXCanvas", kPptx, &NotYet<kPptx>};

const TStreamCanvasClass& GetStreamCanvasClassFromFileName(std::string_view FileName) {
  static const TStreamCanvasClass* const kClasses[] = {
      &XFigCanvasClass, &SVGCanvasClass, &EMFCanvasClass, &WMFCanvasClass, &PPTXCanvasClass};
  const std::string_view ext = Extension(FileName);
  for (const TStreamCanvasClass* c : kClasses)
    if (SameText(ext, c->Extension)) return *c;
  return TTextCanvas::Class;
}

} // namespace ExportG
