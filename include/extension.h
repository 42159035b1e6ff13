// The extension registry: how an extension registers itself each server
// generation (major opcode, event and error ranges, request dispatchers),
// how the server finds it again, and the QueryExtension and ListExtensions
// requests.
#pragma once

#include "dixstruct.h"
#include "extnsionst.h"

// Registers an extension with NumEvents event codes and NumErrors error
// codes and enters its two dispatchers in the request vectors. Null when a
// procedure is missing, the event, error or opcode ranges are used up
// (logged), or memory runs out.
ExtensionEntry *AddExtension(const char *name, int NumEvents, int NumErrors,
                             ProcFunctionPtr MainProc, ProcFunctionPtr SwappedMainProc,
                             ExtensionCloseDownProcPtr CloseDownProc,
                             ExtensionMinorOpcodeProcPtr MinorOpcodeProc);
// A further name the extension is found and listed under; FALSE for a null
// entry or when memory runs out.
Bool AddExtensionAlias(const char *alias, ExtensionEntry *ext);
// The extension named extname (a name or an alias), or null.
ExtensionEntry *CheckExtension(const char *extname);
// The second byte of the client's current request.
unsigned short StandardMinorOpcode(ClientPtr client);

// Registry state, read-only outside the registry: the number of entries and
// the next free event and error codes.
extern int NumExtensions;
extern int lastEvent;
extern int lastError;

int ProcQueryExtension(ClientPtr client);
int ProcListExtensions(ClientPtr client);
