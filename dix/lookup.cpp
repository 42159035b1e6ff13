// Lookups with access checks (drawables, windows, GCs, fonts, clients),
// client time stamps against server time, ISO Latin-1 name comparison, and
// the per-client save sets.
#include <cstdlib>

#include "dix.h"
#include "dixstruct.h"
#include "resource.h"
#include "xace.h"
#include "pixmapstr.h"
#include "gcstruct.h"

#include <X11/X.h>

int dixLookupDrawable(DrawablePtr *pDraw, XID id, ClientPtr client, Mask type_mask,
                      Mask access_mode)
{
    DrawablePtr pTmp;
    *pDraw = nullptr;
    int rc = dixLookupResourceByClass((void **)&pTmp, id, RESCLASS_DRAWABLE, client, access_mode);
    if (rc != Success) {
        if (client)
            client->errorValue = id;
        return rc == BadValue ? BadDrawable : rc;
    }
    if (!type_mask)
        type_mask = M_DRAWABLE;
    if (pTmp->type >= 32 || !(((Mask)1 << pTmp->type) & type_mask))
        return BadMatch;
    *pDraw = pTmp;
    return Success;
}

int dixLookupWindow(WindowPtr *pWin, XID id, ClientPtr client, Mask access_mode)
{
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, id, client, M_WINDOW, access_mode);
    *pWin = (WindowPtr)pDraw;
    return (rc == BadDrawable || rc == BadMatch) ? BadWindow : rc;
}

int dixLookupGC(GCPtr *pGC, XID id, ClientPtr client, Mask access_mode)
{
    return dixLookupResourceByType((void **)pGC, id, RESTYPE_GC, client, access_mode);
}

int dixLookupFontable(FontPtr *pFont, XID id, ClientPtr client, Mask access_mode)
{
    if (client)
        client->errorValue = id;
    int rc = dixLookupResourceByType((void **)pFont, id, RESTYPE_FONT, client, access_mode);
    if (rc != BadFont)
        return rc;
    GCPtr pGC;
    rc = dixLookupResourceByType((void **)&pGC, id, RESTYPE_GC, client, access_mode);
    if (rc == BadGC)
        return BadFont;
    if (rc == Success)
        *pFont = pGC->font;
    return rc;
}

int dixLookupClient(ClientPtr *pClient, XID rid, ClientPtr client, Mask access_mode)
{
    void *pRes;
    int rc = BadValue;
    int clientIndex = CLIENT_ID(rid);

    // Only the ids of live clients' own resources name a client.
    if (clientIndex && clients[clientIndex] && !(rid & SERVER_BIT)) {
        rc = dixLookupResourceByClass(&pRes, rid, RESCLASS_ANY, client, ACCESS_GET_ATTR);
        if (rc == Success)
            rc = XaceHook(XACE_HOOK_CLIENT_ACCESS, client, clients[clientIndex], access_mode);
        if (rc == Success) {
            *pClient = clients[clientIndex];
            return Success;
        }
    }
    if (client)
        client->errorValue = rid;
    *pClient = nullptr;
    return rc;
}

// ---- time stamps ---------------------------------------------------------------

int CompareTimeStamps(TimeStamp a, TimeStamp b)
{
    if (a.months < b.months)
        return EARLIER;
    if (a.months > b.months)
        return LATER;
    if (a.milliseconds < b.milliseconds)
        return EARLIER;
    if (a.milliseconds > b.milliseconds)
        return LATER;
    return SAMETIME;
}

// A client's 32-bit time is taken as the server time nearest to now: a value
// more than half the 32-bit range away from now lies in the neighbouring
// month.
TimeStamp ClientTimeToServerTime(CARD32 c)
{
    constexpr CARD32 HALFMONTH = 1u << 31;
    if (c == CurrentTime)
        return currentTime;
    TimeStamp ts = {currentTime.months, c};
    if (c > currentTime.milliseconds) {
        if (c - currentTime.milliseconds > HALFMONTH)
            ts.months -= 1;
    } else if (c < currentTime.milliseconds) {
        if (currentTime.milliseconds - c > HALFMONTH)
            ts.months += 1;
    }
    return ts;
}

// ---- ISO Latin-1 names -----------------------------------------------------------

unsigned char ISOLatin1ToLower(unsigned char source)
{
    // A-Z, Agrave-Odiaeresis and Ooblique-Thorn; 215 (multiply) has no case.
    if ((source >= 'A' && source <= 'Z') || (source >= 192 && source <= 214) ||
        (source >= 216 && source <= 222))
        return source + 32;
    return source;
}

int CompareISOLatin1Lowered(const unsigned char *s1, int s1len, const unsigned char *s2, int s2len)
{
    unsigned char c1, c2;
    for (;;) {
        // A length of -1 never reaches 0: the string ends at its zero byte.
        c1 = s1len-- ? *s1++ : '\0';
        c2 = s2len-- ? *s2++ : '\0';
        if (!c1 || (c1 != c2 && (c1 = ISOLatin1ToLower(c1)) != (c2 = ISOLatin1ToLower(c2))))
            break;
    }
    return (int)c1 - (int)c2;
}

// ---- save sets -----------------------------------------------------------------------

int AlterSaveSetForClient(ClientPtr client, WindowPtr pWin, unsigned mode, Bool toRoot, Bool map)
{
    int numnow = client->numSaved;
    int j = 0;
    while (j < numnow && client->saveSet[j].windowPtr != (struct _Window *)pWin)
        j++;

    if (mode == SetModeInsert) {
        if (j < numnow)
            return Success;  // already in the set
        auto *pTmp = (SaveSetElt *)realloc(client->saveSet, sizeof(SaveSetElt) * (numnow + 1));
        if (!pTmp)
            return BadAlloc;
        client->saveSet = pTmp;
        pTmp[numnow].windowPtr = (struct _Window *)pWin;
        pTmp[numnow].toRoot = toRoot;
        pTmp[numnow].map = map;
        client->numSaved = numnow + 1;
        return Success;
    }
    if (mode == SetModeDelete && j < numnow) {
        for (j++; j < numnow; j++)
            client->saveSet[j - 1] = client->saveSet[j];
        numnow--;
        if (numnow) {
            auto *pTmp = (SaveSetElt *)realloc(client->saveSet, sizeof(SaveSetElt) * numnow);
            if (pTmp)
                client->saveSet = pTmp;
        } else {
            free(client->saveSet);
            client->saveSet = nullptr;
        }
        client->numSaved = numnow;
    }
    return Success;
}

void DeleteWindowFromAnySaveSet(WindowPtr pWin)
{
    for (int i = 0; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (client && client->numSaved)
            AlterSaveSetForClient(client, pWin, SetModeDelete, FALSE, TRUE);
    }
}
