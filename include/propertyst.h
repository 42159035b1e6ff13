// The property record: one named, typed array of 8-, 16- or 32-bit items
// on a window.
//
// A property is made by dixChangeWindowProperty, sits in its window's
// optional record (userProps, newest first) and is freed, with its data,
// by DeleteProperty, by GetProperty with delete, or when its window goes
// (DeleteAllWindowProperties). The record and its private area are one
// allocation; the data buffer belongs to the property and is replaced on
// every change that alters the value.
#pragma once

#include <cstdint>

#include "misc.h"
#include "privates.h"

typedef struct _Property {
    struct _Property *next;  // next property of the same window
    Atom propertyName;
    Atom type;        // any atom, chosen by the writer
    uint32_t format;  // 8, 16 or 32
    uint32_t size;    // in items, not bytes
    void *data;       // size * format / 8 bytes in the server's byte order
    PrivateRec *devPrivates;
} PropertyRec, *PropertyPtr;
