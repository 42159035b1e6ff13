// The machine-independent arc code on an in-memory canvas: filled arcs,
// wide arcs and zero-width arcs drawn through recording span, rectangle and
// point operations.
#include <gtest/gtest.h>

#include <cmath>

#include "linefixture.h"
#include "mi/miarc.h"
#include "mi/miwidearc.h"

namespace {

using tarn::test::LineFixture;

class ArcFixture : public LineFixture {};

TEST_F(ArcFixture, Debug)
{
    xArc arc = {10, 10, 30, 30, 0, 90 * 64};
    draw.x = 0;
    draw.y = 0;
    gc.lineWidth = 3;
    miPolyArc(&draw, &gc, 1, &arc);
    printf("%s", picture(5, 5, 45, 45).c_str());
}

}  // namespace
