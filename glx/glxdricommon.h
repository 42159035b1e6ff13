// What the DRI providers share: loading a DRI driver and finding its
// interfaces, turning the driver's configurations into GLX configurations,
// and the loader's clock.
#pragma once

#include <cstdint>

#include <GL/gl.h>
#include <GL/internal/dri_interface.h>

#include "glxserver.h"

// A GLX configuration made from one driver configuration. Owned by the
// screen's configuration list; the driver configuration belongs to the
// driver screen's array and outlives it.
struct __GLXDRIconfig {
    __GLXconfig config;
    const __DRIconfig *driConfig;
};

// The directory DRI drivers are loaded from ("%s/%s_dri.so"); when the
// environment has TARN_GLX_DRIVER_DIR, that directory instead.
extern const char *glxDriverDirectory;

// Loads the driver and finds its two required interfaces (name and least
// version each). Returns the library handle, or null with both outs null.
void *glxProbeDriver(const char *driverName, void **coreExt, const char *coreName, int coreVersion,
                     void **renderExt, const char *renderName, int renderVersion);

// The GLX configurations of the driver's null-terminated configuration
// array: each driver configuration once as TrueColor, then each once as
// DirectColor. Null when there are none (or the first allocation failed).
__GLXconfig *glxConvertConfigs(const __DRIcoreExtension *core, const __DRIconfig **configs,
                               unsigned drawableType);

// The loader's system time: microseconds since the epoch.
int getUST(int64_t *ust);
