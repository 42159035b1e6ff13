// Callback lists: notification chains that any layer may hook into.
//
// A list is named by the address of a CallbackListPtr variable, which stays
// null until the first registration. Lists belong to one server generation:
// every list made during a generation is freed at its end. Entries run
// newest first and may be added or deleted from inside a running call.
#pragma once

#include "misc.h"

typedef struct _CallbackList *CallbackListPtr;

// proc(list variable address, registration data, call data)
typedef void (*CallbackProcPtr)(CallbackListPtr *pcbl, void *data, void *callData);

Bool AddCallback(CallbackListPtr *pcbl, CallbackProcPtr callback, void *data);
Bool DeleteCallback(CallbackListPtr *pcbl, CallbackProcPtr callback, void *data);
void DeleteCallbackList(CallbackListPtr *pcbl);
void _CallCallbacks(CallbackListPtr *pcbl, void *callData);
// Makes the list without registering anything; FALSE when memory runs out.
Bool CreateCallbackList(CallbackListPtr *pcbl);
void InitCallbackManager(void);
void DeleteCallbackManager(void);

inline void CallCallbacks(CallbackListPtr *pcbl, void *callData)
{
    if (pcbl && *pcbl)
        _CallCallbacks(pcbl, callData);
}
