#include "wutils/ExportG.h"

#include "utils/UCompat.h"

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

} // namespace

const TStreamCanvasClass SVGCanvasClass{"TSVGCanvas", kSvg, &NotYet<kSvg>};
const TStreamCanvasClass XFigCanvasClass{"TXFigCanvas", kXFig, &NotYet<kXFig>};
const TStreamCanvasClass EMFCanvasClass{"TEMFCanvas", kEmf, &NotYet<kEmf>};
const TStreamCanvasClass WMFCanvasClass{"TWMFCanvas", kWmf, &NotYet<kWmf>};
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
