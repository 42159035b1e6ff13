// Cursor drawing set-up of a screen: hands the screen to the sprite back
// end, which sets up the pointer layer.
#include "mipointer.h"

Bool miDCInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs)
{
    return miSpriteInitialize(pScreen, screenFuncs);
}
