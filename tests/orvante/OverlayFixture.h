// A collection of overlays and a way to add a trace (or a line list) to it,
// fixed up and with nothing selected: what the experimental-spectrum tests
// start from.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"

struct TOverlayFixture : testing::Test {
  std::unique_ptr<TOverlays> o{TMNode::New<TOverlays>(nullptr)};
  TExperimentalPlot* Plot(const TDoubleArray& x, const TDoubleArray& y, bool lineList = false) {
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    p->SetName("scan");
    p->X = x;
    p->Y = y;
    p->SetLineList(TExperimentalPlot::sIsLineList, lineList);
    p->ClearSelection();
    EXPECT_EQ(p->FixupProperties(), nullptr);
    return p;
  }
};
