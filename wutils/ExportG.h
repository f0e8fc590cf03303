// Graphics export: the stream canvas class for an export file name. The
// vector-file canvases are declared here with their names and extensions;
// until they are written, creating one raises "<ext> export is not
// available yet".
#pragma once

#include <string_view>

#include "wutils/ExCanvas.h"

namespace ExportG {

extern const TStreamCanvasClass SVGCanvasClass;
extern const TStreamCanvasClass XFigCanvasClass;
extern const TStreamCanvasClass EMFCanvasClass;
extern const TStreamCanvasClass WMFCanvasClass;
extern const TStreamCanvasClass PPTXCanvasClass;

// ".xfig" XFig, ".svg" SVG, ".emf" EMF, ".wmf" WMF, ".pptx" slides, anything
// else the tab-separated text canvas; the extension's case is ignored.
const TStreamCanvasClass& GetStreamCanvasClassFromFileName(std::string_view FileName);

} // namespace ExportG
