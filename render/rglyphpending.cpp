// The extension's first error code, until the extension's registration sets it.
#include "rglyphpending.h"

int RenderErrBase = 0;
