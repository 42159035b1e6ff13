// Primitive modes of indirect rendering (glxprim.h).
#include "glxprim.h"

#include <cstring>

#include "glxguard.h"

bool glxGuardBeginMode(const GLbyte *pc)
{
    GLenum mode;
    memcpy(&mode, pc, sizeof mode);
    if (!glxPrimitiveModeOffered(mode)) {
        glxGuardSetError(GL_INVALID_ENUM);
        return false;
    }
    return glxGuardBegin(pc);
}
