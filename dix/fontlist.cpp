// Font listing: ListFonts and ListFontsWithInfo, which walk every element
// of the path (resolving aliases) and may sleep while an element waits for
// its font server; each runs from a closure that holds its own referenced
// copy of the path and resumes where it stopped.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixfont.h"
#include "dixfontint.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "os.h"
#include "swaprep.h"
#include "xace.h"

namespace {

constexpr int kMaxPattern = 256;
constexpr int kAliasBudget = 20;
// More calls than a listing can hold names (at most one per name that
// max-names lets in, and the end).
constexpr int kListingCalls = 65536 + 2;

// One search: its pattern and how far it got.
struct LFWIstate {
    char pattern[kMaxPattern];
    int patlen;
    int current_fpe;
    int max_names;
    Bool list_started;
    void *privateData;
};

struct LFclosure {
    ClientPtr client;
    int num_fpes;
    FontPathElementPtr *fpe_list;
    FontNamesPtr names;
    LFWIstate current;
    LFWIstate saved;
    Bool haveSaved;
    char *savedName;
    int savedNameLen;
};

struct LFWIclosure {
    ClientPtr client;
    int num_fpes;
    FontPathElementPtr *fpe_list;
    xListFontsWithInfoReply *reply;
    int length;
    LFWIstate current;
    LFWIstate saved;
    int savedNumFonts;
    Bool haveSaved;
    char *savedName;
};

// Puts the client to sleep with the walk unless it sleeps already; FALSE
// when no sleep record could be made.
bool SleepOn(ClientPtr client, ClientSleepProcPtr walk, void *closure)
{
    return ClientIsAsleep(client) || ClientSleep(client, walk, closure);
}

// The font library frees an element's listing only when it is read to its
// end, and keeps it open past a name it fails on (a font file it cannot
// read answers an error for that name only). A listing the walk leaves
// early (for a nested alias, an alias it cannot follow, an error or a
// client gone) is read out here, to the end, so that none of its names
// stay behind.
void FinishNamesListing(ClientPtr client, LFclosure &c, LFWIstate &st)
{
    if (!st.list_started || st.current_fpe < 0 || st.current_fpe >= c.num_fpes)
        return;
    FontPathElementPtr fpe = c.fpe_list[st.current_fpe];
    const xfont2_fpe_funcs_rec &type = FontTypeOf(fpe);
    st.list_started = FALSE;
    if (!type.start_list_fonts_and_aliases)
        return;
    for (int calls = 0; calls < kListingCalls; calls++) {
        char *name = nullptr, *resolved = nullptr;
        int namelen = 0, resolvedlen = 0;
        int err = type.list_next_font_or_alias(client, fpe, &name, &namelen, &resolved,
                                               &resolvedlen, st.privateData);
        if (err == BadFontName || err == Suspended)
            break;
    }
    st.privateData = nullptr;
}

void FinishInfoListing(ClientPtr client, LFWIclosure &c, LFWIstate &st)
{
    if (!st.list_started || st.current_fpe < 0 || st.current_fpe >= c.num_fpes)
        return;
    FontPathElementPtr fpe = c.fpe_list[st.current_fpe];
    const xfont2_fpe_funcs_rec &type = FontTypeOf(fpe);
    st.list_started = FALSE;
    for (int calls = 0; calls < kListingCalls; calls++) {
        FontInfoRec fontInfo;
        FontInfoPtr pFontInfo = &fontInfo;
        char *name = nullptr;
        int namelen = 0, numFonts = 0;
        int err = type.list_next_font_with_info(client, fpe, &name, &namelen, &pFontInfo, &numFonts,
                                                st.privateData);
        if (err == Successful && pFontInfo == &fontInfo) {
            free(fontInfo.props);
            free(fontInfo.isStringProp);
        }
        if (err == BadFontName || err == Suspended)
            break;
    }
    st.privateData = nullptr;
}

// The ListFonts reply: names longer than a length byte can say are left
// out, and the count leaves them out too.
void SendListFontsReply(ClientPtr client, FontNamesPtr names)
{
    int nnames = 0;
    size_t stringLens = 0;
    for (int i = 0; i < names->nnames; i++) {
        if (names->length[i] <= 255) {
            stringLens += (size_t)names->length[i];
            nnames++;
        }
    }
    xListFontsReply reply = {};
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)bytes_to_int32(stringLens + (size_t)nnames);
    reply.nFonts = (CARD16)nnames;
    auto *bufferStart = static_cast<unsigned char *>(malloc((size_t)reply.length << 2));
    if (!bufferStart && reply.length) {
        SendErrorToClient(client, X_ListFonts, 0, 0, BadAlloc);
        return;
    }
    unsigned char *bufptr = bufferStart;
    for (int i = 0; i < names->nnames; i++) {
        if (names->length[i] > 255)
            continue;
        *bufptr++ = (unsigned char)names->length[i];
        memcpy(bufptr, names->names[i], (size_t)names->length[i]);
        bufptr += names->length[i];
    }
    client->pSwapReplyFunc = SListFontsReply;
    WriteSwappedDataToClient(client, sizeof(xListFontsReply), &reply);
    if (stringLens + (size_t)nnames)
        WriteToClient(client, (int)(stringLens + (size_t)nnames), bufferStart);
    free(bufferStart);
}

// The reply that ends a ListFontsWithInfo series.
void SendFinalInfoReply(ClientPtr client)
{
    xListFontsWithInfoReply finalReply = {};
    finalReply.type = X_Reply;
    finalReply.sequenceNumber = (CARD16)client->sequence;
    finalReply.length =
        (CARD32)bytes_to_int32(sizeof(xListFontsWithInfoReply) - sizeof(xGenericReply));
    WriteSwappedDataToClient(client, sizeof(finalReply), &finalReply);
}

// A client gone while its listing sleeps: the path element it waits on
// drops what it holds for it (types without font-server work have no
// client_died).
template <class Closure>
void ClientDiedInListing(ClientPtr client, const Closure &c)
{
    if (c.current.current_fpe >= 0 && c.current.current_fpe < c.num_fpes) {
        FontPathElementPtr fpe = c.fpe_list[c.current.current_fpe];
        if (FontTypeOf(fpe).client_died)
            FontTypeOf(fpe).client_died(client, fpe);
    }
}

Bool doListFontsAndAliases(ClientPtr client, void *data)
{
    auto *c = static_cast<LFclosure *>(data);
    int err = Successful;
    int aliascount = 0;

    if (client->clientGone) {
        ClientDiedInListing(client, *c);
        goto bail;
    }
    if (!c->current.patlen)
        goto finish;

    while (c->current.current_fpe < c->num_fpes) {
        FontPathElementPtr fpe = c->fpe_list[c->current.current_fpe];
        const xfont2_fpe_funcs_rec &type = FontTypeOf(fpe);
        err = Successful;
        if (!type.start_list_fonts_and_aliases) {
            // While an alias is resolved, a match counts for the alias:
            // its own name is listed, not what the element found.
            FontNamesPtr into = c->names;
            if (c->haveSaved && !(into = xfont2_make_font_names_record(1))) {
                err = AllocError;
                break;
            }
            err = type.list_fonts(client, fpe, c->current.pattern, c->current.patlen,
                                  c->current.max_names - c->names->nnames, into);
            if (into != c->names) {
                if (into->nnames > 0 && c->savedName)
                    xfont2_add_font_names_name(c->names, c->savedName, c->savedNameLen);
                xfont2_free_font_names(into);
            }
            if (err == Suspended) {
                if (SleepOn(client, doListFontsAndAliases, c))
                    return TRUE;
                err = AllocError;
                break;
            }
            err = BadFontName;
        } else {
            char *name = nullptr, *resolved = nullptr;
            int namelen = 0, resolvedlen = 0;
            if (!c->current.list_started) {
                err = type.start_list_fonts_and_aliases(
                    client, fpe, c->current.pattern, c->current.patlen,
                    c->current.max_names - c->names->nnames, &c->current.privateData);
                if (err == Suspended) {
                    if (SleepOn(client, doListFontsAndAliases, c))
                        return TRUE;
                    err = AllocError;
                    break;
                }
                if (err == Successful)
                    c->current.list_started = TRUE;
            }
            if (err == Successful) {
                err = type.list_next_font_or_alias(client, fpe, &name, &namelen, &resolved,
                                                   &resolvedlen, c->current.privateData);
                if (err == Suspended) {
                    if (SleepOn(client, doListFontsAndAliases, c))
                        return TRUE;
                    err = AllocError;
                    break;
                }
            }
            if (err == Successful) {
                // While an alias is resolved, its own name is what is listed.
                if (c->haveSaved) {
                    if (c->savedName)
                        xfont2_add_font_names_name(c->names, c->savedName, c->savedNameLen);
                } else {
                    xfont2_add_font_names_name(c->names, name, namelen);
                }
            } else if (err == FontNameAlias) {
                // The target becomes the pattern of a search from the first
                // element; a target longer than a pattern can hold is not
                // searched.
                if (resolvedlen < 0 || resolvedlen > kMaxPattern) {
                    FinishNamesListing(client, *c, c->current);
                    err = BadFontName;
                } else {
                    char target[kMaxPattern];
                    memcpy(target, resolved, (size_t)resolvedlen);
                    bool budgetLeft = true;
                    if (c->haveSaved) {
                        // The nested search is left for good: its element's
                        // listing is read out.
                        FinishNamesListing(client, *c, c->current);
                        budgetLeft = --aliascount > 0;
                    } else {
                        c->saved = c->current;
                        c->haveSaved = TRUE;
                        free(c->savedName);
                        c->savedName = static_cast<char *>(malloc((size_t)namelen + 1));
                        if (c->savedName) {
                            memcpy(c->savedName, name, (size_t)namelen);
                            c->savedName[namelen] = '\0';
                        }
                        c->savedNameLen = namelen;
                        aliascount = kAliasBudget;
                    }
                    if (budgetLeft) {
                        memcpy(c->current.pattern, target, (size_t)resolvedlen);
                        c->current.patlen = resolvedlen;
                        c->current.max_names = c->names->nnames + 1;
                        c->current.current_fpe = -1;
                        c->current.privateData = nullptr;
                    }
                    err = BadFontName;
                }
            }
        }
        if (err == BadFontName) {
            // The end of an element: the next one, the saved search once an
            // alias is resolved, or the end once enough names were found.
            c->current.list_started = FALSE;
            c->current.current_fpe++;
            err = Successful;
            if (c->haveSaved && (c->names->nnames == c->current.max_names ||
                                 c->current.current_fpe == c->num_fpes)) {
                c->haveSaved = FALSE;
                c->current = c->saved;
                continue;
            }
            if (c->names->nnames == c->current.max_names)
                break;
        } else if (err != Successful) {
            // An element that fails ends the walk rather than being asked
            // forever; what is left of its listing is read out at the end.
            break;
        }
    }
    if (err != Successful) {
        SendErrorToClient(client, X_ListFonts, 0, 0, FontToXError(err));
        goto bail;
    }

finish:
    SendListFontsReply(client, c->names);

bail:
    FinishNamesListing(client, *c, c->current);
    if (c->haveSaved)
        FinishNamesListing(client, *c, c->saved);
    ClientWakeup(client);
    ReleaseFontPathCopy(c->fpe_list, c->num_fpes);
    free(c->savedName);
    xfont2_free_font_names(c->names);
    free(c);
    return TRUE;
}

Bool doListFontsWithInfo(ClientPtr client, void *data)
{
    auto *c = static_cast<LFWIclosure *>(data);
    int err = Successful;
    int aliascount = 0;

    if (client->clientGone) {
        ClientDiedInListing(client, *c);
        goto bail;
    }
    client->pSwapReplyFunc = SListFontsWithInfoReply;
    if (!c->current.patlen)
        goto finish;

    while (c->current.current_fpe < c->num_fpes) {
        FontPathElementPtr fpe = c->fpe_list[c->current.current_fpe];
        const xfont2_fpe_funcs_rec &type = FontTypeOf(fpe);
        FontInfoRec fontInfo;
        FontInfoPtr pFontInfo = &fontInfo;
        char *name = nullptr;
        int namelen = 0, numFonts = 0;
        err = Successful;
        if (!c->current.list_started) {
            err =
                type.start_list_fonts_with_info(client, fpe, c->current.pattern, c->current.patlen,
                                                c->current.max_names, &c->current.privateData);
            if (err == Suspended) {
                if (SleepOn(client, doListFontsWithInfo, c))
                    return TRUE;
                break;
            }
            if (err == Successful)
                c->current.list_started = TRUE;
        }
        if (err == Successful) {
            err = type.list_next_font_with_info(client, fpe, &name, &namelen, &pFontInfo, &numFonts,
                                                c->current.privateData);
            if (err == Suspended) {
                if (SleepOn(client, doListFontsWithInfo, c))
                    return TRUE;
                break;
            }
        }
        if (err == FontNameAlias) {
            bool budgetLeft = true;
            if (namelen < 0 || namelen > kMaxPattern) {
                // A target longer than a pattern can hold is not searched.
                FinishInfoListing(client, *c, c->current);
                budgetLeft = false;
            } else if (c->haveSaved) {
                // The nested search is left for good: its element's listing
                // is read out.
                FinishInfoListing(client, *c, c->current);
                budgetLeft = --aliascount > 0;
            } else {
                c->saved = c->current;
                c->haveSaved = TRUE;
                c->savedNumFonts = numFonts;
                free(c->savedName);
                c->savedName = static_cast<char *>(malloc((size_t)namelen + 1));
                if (c->savedName) {
                    memcpy(c->savedName, name, (size_t)namelen);
                    c->savedName[namelen] = '\0';
                }
                aliascount = kAliasBudget;
            }
            if (budgetLeft) {
                memcpy(c->current.pattern, name, (size_t)namelen);
                c->current.patlen = namelen;
                c->current.max_names = 1;
                c->current.current_fpe = 0;
                c->current.privateData = nullptr;
                c->current.list_started = FALSE;
                continue;
            }
            err = BadFontName;
        }
        if (err == BadFontName) {
            c->current.list_started = FALSE;
            c->current.current_fpe++;
            err = Successful;
            if (c->haveSaved) {
                if (c->current.max_names == 0 || c->current.current_fpe == c->num_fpes) {
                    c->haveSaved = FALSE;
                    c->saved.max_names -= (1 - c->current.max_names);
                    c->current = c->saved;
                }
            } else if (c->current.max_names == 0) {
                break;
            }
        } else if (err == Successful) {
            int length = (int)(sizeof(xListFontsWithInfoReply) +
                               (size_t)pFontInfo->nprops * sizeof(xFontProp));
            xListFontsWithInfoReply *reply = c->reply;
            if (c->length < length) {
                reply = static_cast<xListFontsWithInfoReply *>(realloc(c->reply, (size_t)length));
                if (!reply) {
                    if (pFontInfo == &fontInfo) {
                        free(fontInfo.props);
                        free(fontInfo.isStringProp);
                    }
                    break;
                }
                memset(reinterpret_cast<char *>(reply) + c->length, 0,
                       (size_t)(length - c->length));
                c->reply = reply;
                c->length = length;
            }
            if (c->haveSaved && c->savedName) {
                numFonts = c->savedNumFonts;
                name = c->savedName;
                namelen = (int)strlen(name);
            }
            reply->type = X_Reply;
            reply->length = (CARD32)bytes_to_int32(
                sizeof(xListFontsWithInfoReply) - sizeof(xGenericReply) +
                (size_t)pFontInfo->nprops * sizeof(xFontProp) + (size_t)namelen);
            reply->sequenceNumber = (CARD16)client->sequence;
            reply->nameLength = (CARD8)namelen;
            reply->minBounds = pFontInfo->ink_minbounds;
            reply->maxBounds = pFontInfo->ink_maxbounds;
            reply->minCharOrByte2 = pFontInfo->firstCol;
            reply->maxCharOrByte2 = pFontInfo->lastCol;
            reply->defaultChar = pFontInfo->defaultCh;
            reply->nFontProps = (CARD16)pFontInfo->nprops;
            reply->drawDirection = (CARD8)pFontInfo->drawDirection;
            reply->minByte1 = (CARD8)pFontInfo->firstRow;
            reply->maxByte1 = (CARD8)pFontInfo->lastRow;
            reply->allCharsExist = pFontInfo->allExist;
            reply->fontAscent = pFontInfo->fontAscent;
            reply->fontDescent = pFontInfo->fontDescent;
            reply->nReplies = (CARD32)numFonts;
            auto *pFP = reinterpret_cast<xFontProp *>(reply + 1);
            for (int i = 0; i < pFontInfo->nprops; i++, pFP++) {
                pFP->name = (CARD32)pFontInfo->props[i].name;
                pFP->value = (CARD32)pFontInfo->props[i].value;
            }
            WriteSwappedDataToClient(client, length, reply);
            WriteToClient(client, namelen, name);
            if (pFontInfo == &fontInfo) {
                free(fontInfo.props);
                free(fontInfo.isStringProp);
            }
            --c->current.max_names;
        } else {
            // An element that fails ends the series; what is left of its
            // listing is read out at the end.
            break;
        }
    }

finish:
    SendFinalInfoReply(client);

bail:
    FinishInfoListing(client, *c, c->current);
    if (c->haveSaved)
        FinishInfoListing(client, *c, c->saved);
    ClientWakeup(client);
    ReleaseFontPathCopy(c->fpe_list, c->num_fpes);
    free(c->reply);
    free(c->savedName);
    free(c);
    return TRUE;
}

}  // namespace

int ListFonts(ClientPtr client, unsigned char *pattern, unsigned length, unsigned max_names)
{
    if (length > kMaxPattern)
        return BadAlloc;
    int rc = XaceHook(XACE_HOOK_SERVER_ACCESS, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    auto *c = static_cast<LFclosure *>(calloc(1, sizeof(LFclosure)));
    if (!c)
        return BadAlloc;
    c->fpe_list = CopyFontPath(&c->num_fpes);
    c->names = xfont2_make_font_names_record(max_names < 100 ? max_names : 100);
    if (!c->fpe_list || !c->names) {
        if (c->fpe_list)
            ReleaseFontPathCopy(c->fpe_list, c->num_fpes);
        if (c->names)
            xfont2_free_font_names(c->names);
        free(c);
        return BadAlloc;
    }
    memcpy(c->current.pattern, pattern, length);
    c->current.patlen = (int)length;
    c->current.max_names = (int)max_names;
    c->client = client;
    doListFontsAndAliases(client, c);
    return Success;
}

int StartListFontsWithInfo(ClientPtr client, int length, unsigned char *pattern, int max_names)
{
    if (length < 0 || length > kMaxPattern)
        return BadAlloc;
    int rc = XaceHook(XACE_HOOK_SERVER_ACCESS, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    auto *c = static_cast<LFWIclosure *>(calloc(1, sizeof(LFWIclosure)));
    if (!c)
        return BadAlloc;
    c->fpe_list = CopyFontPath(&c->num_fpes);
    if (!c->fpe_list) {
        free(c);
        return BadAlloc;
    }
    memcpy(c->current.pattern, pattern, (size_t)length);
    c->current.patlen = length;
    // Each font listed at a scale the pattern asks for is built at that
    // scale: the listing stops at the budget, and lists nothing beyond the
    // largest scale.
    const double scale =
        RequestedFontScale(reinterpret_cast<const char *>(pattern), (size_t)length);
    if (scale > kMaxFontScale)
        c->current.patlen = 0;
    else if (scale > 0)
        max_names = std::min(max_names, std::max(1, (int)(kFontScaleBudget / (scale * scale))));
    c->current.max_names = max_names;
    c->client = client;
    doListFontsWithInfo(client, c);
    return Success;
}

int ProcListFonts(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xListFontsReq>(client);
    if (!stuff || !RequestFixedSize<xListFontsReq>(client, stuff->nbytes))
        return BadLength;
    return ListFonts(client, reinterpret_cast<unsigned char *>(stuff + 1), stuff->nbytes,
                     stuff->maxNames);
}

int ProcListFontsWithInfo(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xListFontsWithInfoReq>(client);
    if (!stuff || !RequestFixedSize<xListFontsWithInfoReq>(client, stuff->nbytes))
        return BadLength;
    return StartListFontsWithInfo(client, stuff->nbytes,
                                  reinterpret_cast<unsigned char *>(stuff + 1), stuff->maxNames);
}
