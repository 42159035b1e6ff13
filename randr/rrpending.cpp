// Temporary: the output and provider property, provider and single-screen XINERAMA-answer code replaces this file.
#include "randrint.h"

int ProcRRListOutputProperties(ClientPtr) { return BadImplementation; }
int SProcRRListOutputProperties(ClientPtr) { return BadImplementation; }
int ProcRRQueryOutputProperty(ClientPtr) { return BadImplementation; }
int SProcRRQueryOutputProperty(ClientPtr) { return BadImplementation; }
int ProcRRConfigureOutputProperty(ClientPtr) { return BadImplementation; }
int SProcRRConfigureOutputProperty(ClientPtr) { return BadImplementation; }
int ProcRRChangeOutputProperty(ClientPtr) { return BadImplementation; }
int SProcRRChangeOutputProperty(ClientPtr) { return BadImplementation; }
int ProcRRDeleteOutputProperty(ClientPtr) { return BadImplementation; }
int SProcRRDeleteOutputProperty(ClientPtr) { return BadImplementation; }
int ProcRRGetOutputProperty(ClientPtr) { return BadImplementation; }
int SProcRRGetOutputProperty(ClientPtr) { return BadImplementation; }

int ProcRRGetProviders(ClientPtr) { return BadImplementation; }
int ProcRRGetProviderInfo(ClientPtr) { return BadImplementation; }
int ProcRRSetProviderOffloadSink(ClientPtr) { return BadImplementation; }
int ProcRRSetProviderOutputSource(ClientPtr) { return BadImplementation; }
int ProcRRListProviderProperties(ClientPtr) { return BadImplementation; }
int ProcRRQueryProviderProperty(ClientPtr) { return BadImplementation; }
int ProcRRConfigureProviderProperty(ClientPtr) { return BadImplementation; }
int ProcRRChangeProviderProperty(ClientPtr) { return BadImplementation; }
int ProcRRDeleteProviderProperty(ClientPtr) { return BadImplementation; }
int ProcRRGetProviderProperty(ClientPtr) { return BadImplementation; }

RRPropertyPtr RRCreateOutputProperty(Atom) { return nullptr; }
void RRDestroyOutputProperty(RRPropertyPtr) {}
RRPropertyPtr RRQueryOutputProperty(RROutputPtr, Atom) { return nullptr; }
int RRConfigureOutputProperty(RROutputPtr, Atom, Bool, Bool, Bool, int, INT32 *)
{
    return BadImplementation;
}
int RRChangeOutputProperty(RROutputPtr, Atom, Atom, int, int, unsigned long, const void *, Bool,
                           Bool)
{
    return BadImplementation;
}
RRPropertyValuePtr RRGetOutputProperty(RROutputPtr, Atom, Bool) { return nullptr; }
void RRDeleteOutputProperty(RROutputPtr, Atom) {}
void RRDeleteAllOutputProperties(RROutputPtr) {}
Bool RRPostPendingProperties(RROutputPtr) { return TRUE; }

RRPropertyPtr RRQueryProviderProperty(RRProviderPtr, Atom) { return nullptr; }
int RRConfigureProviderProperty(RRProviderPtr, Atom, Bool, Bool, Bool, int, INT32 *)
{
    return BadImplementation;
}
int RRChangeProviderProperty(RRProviderPtr, Atom, Atom, int, int, unsigned long, const void *, Bool,
                             Bool)
{
    return BadImplementation;
}
RRPropertyValuePtr RRGetProviderProperty(RRProviderPtr, Atom, Bool) { return nullptr; }
void RRDeleteProviderProperty(RRProviderPtr, Atom) {}
void RRDeleteAllProviderProperties(RRProviderPtr) {}
Bool RRPostProviderPendingProperties(RRProviderPtr) { return TRUE; }

RRProviderPtr RRProviderCreate(ScreenPtr, const char *, int) { return nullptr; }
void RRProviderSetCapabilities(RRProviderPtr, uint32_t) {}
void RRProviderDestroy(RRProviderPtr) {}
Bool RRProviderLookup(XID, RRProviderPtr *) { return FALSE; }
Bool RRProviderInit(void) { return TRUE; }
void RRProviderInitErrorValue(void) {}

void RRXineramaExtensionInit(void) {}
