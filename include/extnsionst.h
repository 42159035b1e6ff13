// The extension registry's record of one registered extension.
//
// An entry is made by AddExtension when an extension initialises, lives for
// one server generation and is freed by CloseDownExtensions at its end. The
// registry owns the entry, its name and alias copies and its private area;
// extPrivate belongs to the extension.
#pragma once

#include "dix.h"
#include "privates.h"

typedef struct _ExtensionEntry ExtensionEntry;
typedef void (*ExtensionCloseDownProcPtr)(ExtensionEntry *extension);
typedef unsigned short (*ExtensionMinorOpcodeProcPtr)(ClientPtr client);

struct _ExtensionEntry {
    int index;                            // position in the registry, from 0
    ExtensionCloseDownProcPtr CloseDown;  // at close-down, or null
    char *name;                           // the name clients query (case matters)
    int base;                             // major opcode: EXTENSION_BASE + index
    int eventBase;                        // first event code, 0 without events
    int eventLast;                        // one past the last event code
    int errorBase;                        // first error code, 0 without errors
    int errorLast;                        // one past the last error code
    int num_aliases;
    char **aliases;                           // further names, in the order added
    void *extPrivate;                         // the extension's own; null when made
    ExtensionMinorOpcodeProcPtr MinorOpcode;  // minor opcode of the current request
    PrivateRec *devPrivates;                  // PRIVATE_EXTENSION area, allocated apart
};

#define EXTENSION_BASE       128  // major opcodes from here on belong to extensions
#define EXTENSION_EVENT_BASE 64   // event codes from here on belong to extensions
#define LAST_EVENT           128  // one past the last event code
#define LAST_ERROR           255  // the last error code

// The entry whose major opcode is major; null when none.
ExtensionEntry *GetExtensionEntry(int major);
// Extensions' close-down functions, last registered first.
void CloseDownExtensions(void);
