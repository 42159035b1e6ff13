// The protocol-name registry: readable names of request opcodes, event and
// error codes (from the optional protocol names file) and resource types
// (from the code that creates them), for diagnostics and the security and
// resource-reporting extensions.
//
// The registry belongs to one server generation: dixResetRegistry builds it
// and reads the core names, RegisterExtensionNames adds each extension's,
// dixFreeRegistry drops it. Request, event and error names are owned by the
// registry; resource-type names are the callers' strings, kept as given.
#pragma once

#include "misc.h"
#include "resource.h"

typedef struct _ExtensionEntry ExtensionEntry;

// The file the names are read from; tests point it elsewhere.
extern const char *protocolNamesFile;

void dixResetRegistry(void);
void dixFreeRegistry(void);
// Reads the file's names for one extension (its numbers known).
void RegisterExtensionNames(ExtensionEntry *ext);
// Stores a request name, taking ownership of the malloc'd string.
void RegisterRequestName(unsigned major, unsigned minor, char *name);
void RegisterResourceName(RESTYPE type, const char *name);

// Each answers "<unknown>" when it has no name.
// "Extension:Request".
const char *LookupRequestName(int major, int minor);
// The request's name without the core prefix, or an extension's name.
const char *LookupMajorName(int major);
// The send-event bit is ignored.
const char *LookupEventName(int event);
const char *LookupErrorName(int error);
const char *LookupResourceName(RESTYPE rtype);
