// The DAMAGE extension's interface to the rest of the server: its entry in
// the built-in extension table and the critical-client switch that manual
// redirection uses.
#pragma once

#include "misc.h"
#include "resource.h"

// XFIXES's region resource type: DAMAGE's Subtract and Add take their
// regions through it.
#include "xfixes.h"

void DamageExtensionInit(void);

// Counts TRUE up and FALSE down; while the count is above 0 the client's
// DamageNotify events are flushed before its next request is read.
void DamageExtSetCritical(ClientPtr client, Bool critical);
