// Temporary: the hand-written X font command (xfont.cpp) replaces this
// file.
#include "glxserver.h"

int __glXDisp_UseXFont(__GLXclientState *, GLbyte *)
{
    return BadImplementation;
}
int __glXDispSwap_UseXFont(__GLXclientState *, GLbyte *)
{
    return BadImplementation;
}
