// Zero-width lines: clipping a Bresenham line to a box in closed form so
// that each piece lights exactly the pixels of the whole line, and stepping
// a position through a dash list.
#include <cstdint>
#include <utility>

#include "miline.h"

namespace {

// Steps along the minor axis after dist steps along the clip edge's axis.
// The four columns: measured from the near or the far end, and whether the
// point being clipped is the line's end rather than its start.
uint64_t minorSteps(bool xEdge, bool yMajor, bool far, bool swapped, uint64_t dist, uint64_t adx,
                    uint64_t ady, uint64_t B)
{
    // Along the major axis "near, swapped" and "far, not swapped" share one
    // rounding and the other two columns the other; across it each column
    // has its own.
    bool alt = far != swapped;
    if (xEdge && !yMajor) {
        uint64_t num = 2 * dist * ady + adx;
        return (alt ? num + B - 1 : num - B) / (2 * adx);
    }
    if (!xEdge && yMajor) {
        uint64_t num = 2 * dist * adx + ady;
        return (alt ? num + B - 1 : num - B) / (2 * ady);
    }
    if (xEdge) {  // x edge of a y-major line
        if (!far)
            return (swapped ? 2 * dist * ady - ady - B : 2 * dist * ady - ady + B - 1) / (2 * adx) +
                   1;
        return (swapped ? 2 * dist * ady + ady + B - 1 : 2 * dist * ady + ady - B) / (2 * adx);
    }
    // y edge of an x-major line
    if (!far)
        return (swapped ? 2 * dist * adx - adx - B : 2 * dist * adx - adx + B - 1) / (2 * ady) + 1;
    return (swapped ? 2 * dist * adx + adx + B - 1 : 2 * dist * adx + adx - B) / (2 * ady);
}

}  // namespace

int miZeroClipLine(int xmin, int ymin, int xmax, int ymax, int *new_x1, int *new_y1, int *new_x2,
                   int *new_y2, unsigned int adx, unsigned int ady, int *pt1_clipped,
                   int *pt2_clipped, int octant, unsigned int bias, int oc1, int oc2)
{
    int x1 = *new_x1, y1 = *new_y1, x2 = *new_x2, y2 = *new_y2;
    int x1init = x1, y1init = y1, x2init = x2, y2init = y2;
    int clip1 = 0, clip2 = 0;
    bool swapped = false;
    bool yMajor = octant & YMAJOR;
    uint64_t B = (bias >> octant) & 1;

    for (;;) {
        if (oc1 & oc2) {
            *new_x1 = x1;
            *new_y1 = y1;
            *new_x2 = x2;
            *new_y2 = y2;
            *pt1_clipped = oc1;
            *pt2_clipped = oc2;
            return -1;
        }
        if (!(oc1 | oc2)) {
            if (swapped) {
                std::swap(x1, x2);
                std::swap(y1, y2);
                std::swap(clip1, clip2);
            }
            *new_x1 = x1;
            *new_y1 = y1;
            *new_x2 = x2;
            *new_y2 = y2;
            *pt1_clipped = clip1;
            *pt2_clipped = clip2;
            return 1;
        }
        if (!oc1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            std::swap(x1init, x2init);
            std::swap(y1init, y2init);
            std::swap(oc1, oc2);
            std::swap(clip1, clip2);
            swapped = !swapped;
        }
        clip1 |= oc1;

        int edge = (oc1 & OUT_LEFT)    ? OUT_LEFT
                   : (oc1 & OUT_ABOVE) ? OUT_ABOVE
                   : (oc1 & OUT_RIGHT) ? OUT_RIGHT
                                       : OUT_BELOW;
        bool xEdge = edge == OUT_LEFT || edge == OUT_RIGHT;
        int64_t nearDist, farDist;
        switch (edge) {
        case OUT_LEFT:
            nearDist = (int64_t)xmin - x1init;
            farDist = (int64_t)x2init - xmin;
            break;
        case OUT_RIGHT:
            nearDist = (int64_t)x1init - xmax;
            farDist = (int64_t)xmax - x2init;
            break;
        case OUT_ABOVE:
            nearDist = (int64_t)ymin - y1init;
            farDist = (int64_t)y2init - ymin;
            break;
        default:
            nearDist = (int64_t)y1init - ymax;
            farDist = (int64_t)ymax - y2init;
            break;
        }
        bool far = nearDist > 32767;
        uint64_t dist = (uint64_t)(far ? farDist : nearDist);
        int anchor = xEdge ? (far ? y2init : y1init) : (far ? x2init : x1init);
        int64_t K = (int64_t)minorSteps(xEdge, yMajor, far, swapped, dist, adx, ady, B);
        bool negative = xEdge ? (octant & YDECREASING) : (octant & XDECREASING);
        if (far)
            negative = !negative;
        if (swapped)
            negative = !negative;
        int other = (int)(negative ? anchor - K : anchor + K);
        switch (edge) {
        case OUT_LEFT:
            x1 = xmin;
            y1 = other;
            break;
        case OUT_RIGHT:
            x1 = xmax;
            y1 = other;
            break;
        case OUT_ABOVE:
            y1 = ymin;
            x1 = other;
            break;
        default:
            y1 = ymax;
            x1 = other;
            break;
        }
        oc1 = miOutcode(x1, y1, xmin, ymin, xmax, ymax);
    }
}

void miStepDash(int dist, int *pDashIndex, unsigned char *pDash, int numInDashList,
                int *pDashOffset)
{
    int dashIndex = *pDashIndex;
    int dashOffset = *pDashOffset;
    if (dist < pDash[dashIndex] - dashOffset) {
        *pDashOffset = dashOffset + dist;
        return;
    }
    dist -= pDash[dashIndex] - dashOffset;
    if (++dashIndex == numInDashList)
        dashIndex = 0;
    int totallen = 0;
    for (int i = 0; i < numInDashList; i++)
        totallen += pDash[i];
    if (totallen <= dist)
        dist %= totallen;
    while (dist >= pDash[dashIndex]) {
        dist -= pDash[dashIndex];
        if (++dashIndex == numInDashList)
            dashIndex = 0;
    }
    *pDashIndex = dashIndex;
    *pDashOffset = dist;
}
