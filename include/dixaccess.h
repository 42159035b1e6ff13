// Access modes: what a client wants to do with an object, one bit each,
// combined with |. Lookups pass them to the access-control hooks.
#pragma once

#include "misc.h"

#define ACCESS_READ         ((Mask)1 << 0)
#define ACCESS_WRITE        ((Mask)1 << 1)
#define ACCESS_DESTROY      ((Mask)1 << 2)
#define ACCESS_CREATE       ((Mask)1 << 3)
#define ACCESS_GET_ATTR     ((Mask)1 << 4)
#define ACCESS_SET_ATTR     ((Mask)1 << 5)
#define ACCESS_LIST_PROP    ((Mask)1 << 6)
#define ACCESS_GET_PROP     ((Mask)1 << 7)
#define ACCESS_SET_PROP     ((Mask)1 << 8)
#define ACCESS_GET_FOCUS    ((Mask)1 << 9)
#define ACCESS_SET_FOCUS    ((Mask)1 << 10)
#define ACCESS_LIST         ((Mask)1 << 11)
#define ACCESS_ADD          ((Mask)1 << 12)
#define ACCESS_REMOVE       ((Mask)1 << 13)
#define ACCESS_HIDE         ((Mask)1 << 14)
#define ACCESS_SHOW         ((Mask)1 << 15)
#define ACCESS_BLEND        ((Mask)1 << 16)
#define ACCESS_GRAB         ((Mask)1 << 17)
#define ACCESS_FREEZE       ((Mask)1 << 18)
#define ACCESS_FORCE_CURSOR ((Mask)1 << 19)
#define ACCESS_INSTALL      ((Mask)1 << 20)
#define ACCESS_UNINSTALL    ((Mask)1 << 21)
#define ACCESS_SEND         ((Mask)1 << 22)
#define ACCESS_RECEIVE      ((Mask)1 << 23)
#define ACCESS_USE          ((Mask)1 << 24)
#define ACCESS_MANAGE       ((Mask)1 << 25)
#define ACCESS_DEBUG        ((Mask)1 << 26)
#define ACCESS_BELL         ((Mask)1 << 27)
// The second property check, made once a property's new value is in place;
// a refusal then restores the old value.
#define ACCESS_POST ((Mask)1 << 28)
