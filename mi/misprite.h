// The software cursor: the sprite layer (misprite.cpp) over the drawing
// layer (midispcur.cpp).
#pragma once

#include "mipointer.h"

Bool miDCRealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor);
Bool miDCUnrealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor);
Bool miDCPutUpCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor, int x, int y,
                     unsigned long source, unsigned long mask);
Bool miDCSaveUnderCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y, int w, int h);
Bool miDCRestoreUnderCursor(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y, int w, int h);
Bool miDCDeviceInitialize(DeviceIntPtr pDev, ScreenPtr pScreen);
void miDCDeviceCleanup(DeviceIntPtr pDev, ScreenPtr pScreen);
