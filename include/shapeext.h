// The SHAPE extension's entry points for other layers: a window's bounding,
// clip and input shapes live in its optional record (null: unshaped in that
// kind); whoever changes one calls ShapeWindowChanged afterwards.
#pragma once

#include "regionstr.h"
#include "windowstr.h"

// Recomputes clipping through the screen's SetShape and sends ShapeNotify
// about kind (ShapeBounding, ShapeClip or ShapeInput) to every client that
// selected SHAPE events on the window.
void ShapeWindowChanged(WindowPtr pWin, int kind);

// Sends ShapeNotify about kind to the window's selecting clients; other
// kinds send nothing.
void SendShapeNotify(WindowPtr pWin, int kind);

// New one-box regions of an unshaped window's default shapes, in window
// coordinates: the border box (also the default input shape) and the inside.
RegionPtr CreateBoundingShape(WindowPtr pWin);
RegionPtr CreateClipShape(WindowPtr pWin);
