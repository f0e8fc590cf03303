// Graphics export: the stream canvas classes of the vector formats, the
// class for an export file name, and the list an export dialog offers.
#pragma once

#include <span>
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

// The five vector classes and the text canvas, each with its description
// and file mask, in the order an export dialog lists them.
std::span<const TStreamCanvasClass* const> StreamCanvasClasses();

} // namespace ExportG
