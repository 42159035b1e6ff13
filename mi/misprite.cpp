// The sprite back end of the pointer layer. The cursor image is not drawn
// into the framebuffer yet: the back end accepts every cursor and keeps no
// saved area, so pointer position, screen crossing and cursor choice work
// without a visible cursor.
#include "mipointer.h"

static Bool miSpriteRealizeCursor(DeviceIntPtr, ScreenPtr, CursorPtr) { return TRUE; }
static Bool miSpriteUnrealizeCursor(DeviceIntPtr, ScreenPtr, CursorPtr) { return TRUE; }
static void miSpriteSetCursor(DeviceIntPtr, ScreenPtr, CursorPtr, int, int) {}
static void miSpriteMoveCursor(DeviceIntPtr, ScreenPtr, int, int) {}
static Bool miSpriteDeviceCursorInitialize(DeviceIntPtr, ScreenPtr) { return TRUE; }
static void miSpriteDeviceCursorCleanup(DeviceIntPtr, ScreenPtr) {}

miPointerSpriteFuncRec miSpritePointerFuncs = {
    miSpriteRealizeCursor,          miSpriteUnrealizeCursor,    miSpriteSetCursor,
    miSpriteMoveCursor,             miSpriteDeviceCursorInitialize, miSpriteDeviceCursorCleanup};

Bool miSpriteInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs)
{
    return miPointerInitialize(pScreen, &miSpritePointerFuncs, screenFuncs, TRUE);
}
