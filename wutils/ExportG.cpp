/*
 * Ties each export format to a class record and picks the record for a file name. A caller gets a
 * record from the name or from the dialog list, then calls its Create to build the canvas on a
 * stream. The name lookup walks the same list, so a vector format added there is found by its
 * extension too.
 */
#include "wutils/ExportG.h"

#include "utils/UCompat.h"
#include "wutils/FigCanvas.h"
#include "wutils/MetaCanvas.h"
#include "wutils/PptxCanvas.h"
#include "wutils/SvgCanvas.h"

namespace ExportG {

namespace {

// Gives the constructors one plain function signature, which the Create pointer of a class record
// can hold.
template <class T> std::unique_ptr<TCustomStreamCanvas> Make(TStream* s, double w, double h) {
  return std::make_unique<T>(s, w, h);
}

// The result keeps its dot and points into name. A dot before the last slash belongs to a folder:
// "a/plot.svg" gives ".svg", "out.v2/plot" gives nothing.
std::string_view Extension(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot);
}

} // namespace

const TStreamCanvasClass SVGCanvasClass{"TSvgCanvas", ".svg", &Make<TSvgCanvas>,
                                        "Scalable vector graphics", "*.svg"};
const TStreamCanvasClass XFigCanvasClass{"TFigCanvas", ".xfig", &Make<TFigCanvas>, "XFig drawing",
                                         "*.xfig"};
const TStreamCanvasClass EMFCanvasClass{"TEmfCanvas", ".emf", &Make<TEmfCanvas>,
                                        "Enhanced metafile", "*.emf"};
const TStreamCanvasClass WMFCanvasClass{"TWmfCanvas", ".wmf", &Make<TWmfCanvas>,
                                        "Windows metafile (placeable)", "*.wmf"};
const TStreamCanvasClass PPTXCanvasClass{"TPptxCanvas", ".pptx", &Make<TPptxCanvas>,
                                         "Presentation slide", "*.pptx"};

std::span<const TStreamCanvasClass* const> StreamCanvasClasses() {
  // Static, since the returned span refers to this array after the call.
  static const TStreamCanvasClass* const kClasses[] = {&SVGCanvasClass,  &XFigCanvasClass,
                                                       &EMFCanvasClass,  &WMFCanvasClass,
                                                       &PPTXCanvasClass, &TTextCanvas::Class};
  return kClasses;
}

const TStreamCanvasClass& GetStreamCanvasClassFromFileName(std::string_view FileName) {
  const std::string_view ext = Extension(FileName);
  // The text class is passed over because it is the fallback below: "plot.SVG" finds the SVG
  // record, while "plot.txt" and "plot" both end at text.
  for (const TStreamCanvasClass* c : StreamCanvasClasses())
    if (c != &TTextCanvas::Class && SameText(ext, c->Extension)) return *c;
  return TTextCanvas::Class;
}

} // namespace ExportG
