// CRTC transforms: the transform records, the complete matrix of a CRTC
// (client transform, rotation, reflection and position), the scan-out size,
// and the requests SetCrtcTransform and GetCrtcTransform.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "randrint.h"
#include "render/picturestr.h"

void RRTransformInit(RRTransformPtr transform)
{
    pixman_transform_init_identity(&transform->transform);
    pixman_f_transform_init_identity(&transform->f_transform);
    pixman_f_transform_init_identity(&transform->f_inverse);
    transform->filter = nullptr;
    transform->params = nullptr;
    transform->nparams = 0;
    transform->width = 0;
    transform->height = 0;
}

void RRTransformFini(RRTransformPtr transform)
{
    free(transform->params);
    transform->params = nullptr;
    transform->nparams = 0;
}

Bool RRTransformSetFilter(RRTransformPtr dst, PictFilterPtr filter, xFixed *params, int nparams,
                          int width, int height)
{
    xFixed *copy = nullptr;
    if (nparams > 0) {
        copy = static_cast<xFixed *>(malloc((size_t)nparams * sizeof(xFixed)));
        if (!copy)
            return FALSE;
        memcpy(copy, params, (size_t)nparams * sizeof(xFixed));
    }
    free(dst->params);
    dst->filter = filter;
    dst->params = copy;
    dst->nparams = nparams > 0 ? nparams : 0;
    dst->width = width;
    dst->height = height;
    return TRUE;
}

Bool RRTransformCopy(RRTransformPtr dst, RRTransformPtr src)
{
    if (!src || pixman_transform_is_identity(&src->transform)) {
        RRTransformFini(dst);
        RRTransformInit(dst);
        return TRUE;
    }
    if (!RRTransformSetFilter(dst, src->filter, src->params, src->nparams, src->width, src->height))
        return FALSE;
    dst->transform = src->transform;
    dst->f_transform = src->f_transform;
    dst->f_inverse = src->f_inverse;
    return TRUE;
}

Bool RRTransformEqual(RRTransformPtr a, RRTransformPtr b)
{
    if (a && pixman_transform_is_identity(&a->transform))
        a = nullptr;
    if (b && pixman_transform_is_identity(&b->transform))
        b = nullptr;
    if (!a && !b)
        return TRUE;
    if (!a || !b)
        return FALSE;
    if (memcmp(&a->transform, &b->transform, sizeof(a->transform)) != 0)
        return FALSE;
    if (a->filter != b->filter || a->nparams != b->nparams)
        return FALSE;
    return a->nparams == 0 || memcmp(a->params, b->params, a->nparams * sizeof(xFixed)) == 0;
}

Bool RRTransformCompute(int x, int y, int width, int height, Rotation rotation,
                        RRTransformPtr rr_transform, PictTransformPtr transform,
                        struct pixman_f_transform *fTransform, struct pixman_f_transform *fInverse)
{
    PictTransform t, inverse;
    struct pixman_f_transform ft, fi;
    pixman_transform_init_identity(&t);
    pixman_transform_init_identity(&inverse);
    pixman_f_transform_init_identity(&ft);
    pixman_f_transform_init_identity(&fi);
    bool overflow = false;

    if (rotation != RR_Rotate_0) {
        double f_rot_cos, f_rot_sin, f_rot_dx, f_rot_dy;
        switch (rotation & 0xf) {
        case RR_Rotate_90:
            f_rot_cos = 0, f_rot_sin = 1, f_rot_dx = height, f_rot_dy = 0;
            break;
        case RR_Rotate_180:
            f_rot_cos = -1, f_rot_sin = 0, f_rot_dx = width, f_rot_dy = height;
            break;
        case RR_Rotate_270:
            f_rot_cos = 0, f_rot_sin = -1, f_rot_dx = 0, f_rot_dy = width;
            break;
        default:
            f_rot_cos = 1, f_rot_sin = 0, f_rot_dx = 0, f_rot_dy = 0;
            break;
        }
        pixman_transform_rotate(&t, &inverse, pixman_double_to_fixed(f_rot_cos),
                                pixman_double_to_fixed(f_rot_sin));
        pixman_transform_translate(&t, &inverse, pixman_int_to_fixed((int)f_rot_dx),
                                   pixman_int_to_fixed((int)f_rot_dy));
        pixman_f_transform_rotate(&ft, &fi, f_rot_cos, f_rot_sin);
        pixman_f_transform_translate(&ft, &fi, f_rot_dx, f_rot_dy);

        double f_scale_x = 1, f_scale_y = 1, f_scale_dx = 0, f_scale_dy = 0;
        const bool upright = rotation & (RR_Rotate_0 | RR_Rotate_180);
        if (rotation & RR_Reflect_X) {
            f_scale_x = -1;
            f_scale_dx = upright ? width : height;
        }
        if (rotation & RR_Reflect_Y) {
            f_scale_y = -1;
            f_scale_dy = upright ? height : width;
        }
        pixman_transform_scale(&t, &inverse, pixman_double_to_fixed(f_scale_x),
                               pixman_double_to_fixed(f_scale_y));
        pixman_transform_translate(&t, &inverse, pixman_int_to_fixed((int)f_scale_dx),
                                   pixman_int_to_fixed((int)f_scale_dy));
        pixman_f_transform_scale(&ft, &fi, f_scale_x, f_scale_y);
        pixman_f_transform_translate(&ft, &fi, f_scale_dx, f_scale_dy);
    }

    if (rr_transform) {
        if (!pixman_transform_multiply(&t, &rr_transform->transform, &t))
            overflow = true;
        pixman_f_transform_multiply(&ft, &rr_transform->f_transform, &ft);
        pixman_f_transform_multiply(&fi, &fi, &rr_transform->f_inverse);
    }

    Bool result;
    if (!overflow && pixman_transform_is_identity(&t)) {
        pixman_transform_init_translate(&t, pixman_int_to_fixed(x), pixman_int_to_fixed(y));
        pixman_f_transform_init_translate(&ft, x, y);
        pixman_f_transform_init_translate(&fi, -x, -y);
        result = FALSE;
    } else {
        pixman_f_transform_translate(&ft, &fi, x, y);
        if (!pixman_transform_translate(&t, &inverse, pixman_int_to_fixed(x),
                                        pixman_int_to_fixed(y)) ||
            overflow) {
            // The fixed-point matrix cannot hold it: rebuild it from the
            // double one, scaled down to fit.
            double max = 0;
            for (int j = 0; j < 3; j++) {
                for (int i = 0; i < 3; i++) {
                    double v = std::fabs(std::trunc(ft.m[j][i]));
                    if (v > max)
                        max = v;
                }
            }
            const double scale = max > 0 ? 16384.0 / max : 1.0;
            for (int j = 0; j < 3; j++) {
                for (int i = 0; i < 3; i++)
                    t.matrix[j][i] = pixman_double_to_fixed(ft.m[j][i] * scale);
            }
        }
        result = TRUE;
    }
    if (transform)
        *transform = t;
    if (fTransform)
        *fTransform = ft;
    if (fInverse)
        *fInverse = fi;
    return result;
}

RRTransformPtr RRCrtcGetTransform(RRCrtcPtr crtc)
{
    RRTransformPtr transform = &crtc->client_pending_transform;
    if (pixman_transform_is_identity(&transform->transform))
        return nullptr;
    return transform;
}

Bool RRCrtcPendingTransform(RRCrtcPtr crtc)
{
    return memcmp(&crtc->client_current_transform.transform,
                  &crtc->client_pending_transform.transform, sizeof(PictTransform)) != 0;
}

int RRCrtcTransformSet(RRCrtcPtr crtc, PictTransformPtr transform,
                       struct pixman_f_transform *f_transform, struct pixman_f_transform *f_inverse,
                       char *filter_name, int filter_len, xFixed *params, int nparams)
{
    if (!crtc->transforms)
        return BadValue;
    PictFilterPtr filter = nullptr;
    int width = 0, height = 0;
    if (filter_len) {
        filter = PictureFindFilter(crtc->pScreen, filter_name, filter_len);
        if (!filter)
            return BadName;
        if (filter->ValidateParams) {
            if (!filter->ValidateParams(crtc->pScreen, filter->id, params, nparams, &width,
                                        &height))
                return BadMatch;
        } else {
            width = filter->width;
            height = filter->height;
        }
    } else if (nparams) {
        return BadMatch;
    }
    if (!RRTransformSetFilter(&crtc->client_pending_transform, filter, params, nparams, width,
                              height))
        return BadAlloc;
    crtc->client_pending_transform.transform = *transform;
    crtc->client_pending_transform.f_transform = *f_transform;
    crtc->client_pending_transform.f_inverse = *f_inverse;
    return Success;
}

void RRModeGetScanoutSize(RRModePtr mode, PictTransformPtr transform, int *width, int *height)
{
    if (!mode) {
        *width = 0;
        *height = 0;
        return;
    }
    pixman_box16 box;
    box.x1 = 0;
    box.y1 = 0;
    box.x2 = (int16_t)mode->mode.width;
    box.y2 = (int16_t)mode->mode.height;
    pixman_transform_bounds(transform, &box);
    *width = box.x2 - box.x1;
    *height = box.y2 - box.y1;
}

void RRCrtcGetScanoutSize(RRCrtcPtr crtc, int *width, int *height)
{
    RRModeGetScanoutSize(crtc->mode, &crtc->transform, width, height);
}

// ---- requests -------------------------------------------------------------------

namespace {

// Filter name, zero padding and parameters of one transform, as written
// after the reply; returns the bytes written.
size_t WriteTransformFilter(ClientPtr client, uint8_t *out, RRTransformPtr t)
{
    size_t n = 0;
    if (t->filter) {
        const size_t len = strlen(t->filter->name);
        memcpy(out, t->filter->name, len);
        n = pad_to_int32(len);
    }
    auto *params = reinterpret_cast<CARD32 *>(out + n);
    for (int i = 0; i < t->nparams; i++)
        params[i] = client->swapped ? ByteSwap32((CARD32)t->params[i]) : (CARD32)t->params[i];
    return n + (size_t)t->nparams * 4;
}

size_t TransformFilterBytes(RRTransformPtr t)
{
    return (t->filter ? pad_to_int32(strlen(t->filter->name)) : 0) + (size_t)t->nparams * 4;
}

void WireTransform(ClientPtr client, xRenderTransform *wire, const PictTransform *t)
{
    xRenderTransform_from_PictTransform(wire, t);
    if (client->swapped)
        SwapLongs(reinterpret_cast<CARD32 *>(wire), 9);
}

}  // namespace

int ProcRRSetCrtcTransform(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetCrtcTransformReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    PictTransform transform;
    struct pixman_f_transform f_transform, f_inverse;
    PictTransform_from_xRenderTransform(&transform, &stuff->transform);
    pixman_f_transform_from_pixman_transform(&f_transform, &transform);
    if (!pixman_f_transform_invert(&f_inverse, &f_transform))
        return BadMatch;

    const uint64_t total = (uint64_t)client->req_len << 2;
    const uint64_t nameBytes = pad_to_int32(stuff->nbytesFilter);
    if (sizeof(xRRSetCrtcTransformReq) + nameBytes > total)
        return BadLength;
    char *filter = reinterpret_cast<char *>(stuff + 1);
    auto *params = reinterpret_cast<xFixed *>(filter + nameBytes);
    const uint64_t nparams = (total - sizeof(xRRSetCrtcTransformReq) - nameBytes) / 4;
    return RRCrtcTransformSet(crtc, &transform, &f_transform, &f_inverse, filter,
                              stuff->nbytesFilter, params, (int)nparams);
}

int SProcRRSetCrtcTransform(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetCrtcTransformReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc);
    SwapLongs(reinterpret_cast<CARD32 *>(&stuff->transform), 9);
    SwapField(stuff->nbytesFilter);
    const uint64_t total = (uint64_t)client->req_len << 2;
    const uint64_t nameBytes = pad_to_int32(stuff->nbytesFilter);
    if (sizeof(xRRSetCrtcTransformReq) + nameBytes > total)
        return BadLength;
    auto *params = reinterpret_cast<CARD32 *>(reinterpret_cast<uint8_t *>(stuff + 1) + nameBytes);
    SwapLongs(params, (total - sizeof(xRRSetCrtcTransformReq) - nameBytes) / 4);
    return ProcRRSetCrtcTransform(client);
}

int ProcRRGetCrtcTransform(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcTransformReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    RRTransformPtr pending = &crtc->client_pending_transform;
    RRTransformPtr current = &crtc->client_current_transform;
    const size_t extra = TransformFilterBytes(pending) + TransformFilterBytes(current);
    auto *reply = static_cast<uint8_t *>(calloc(1, sizeof(xRRGetCrtcTransformReply) + extra));
    if (!reply)
        return BadAlloc;
    auto *rep = reinterpret_cast<xRRGetCrtcTransformReply *>(reply);
    rep->type = X_Reply;
    rep->sequenceNumber = (CARD16)client->sequence;
    rep->length = (CARD32)bytes_to_int32(sizeof(xRRGetCrtcTransformReply) - 32 + extra);
    rep->hasTransforms = crtc->transforms;
    WireTransform(client, &rep->pendingTransform, &pending->transform);
    WireTransform(client, &rep->currentTransform, &current->transform);
    rep->pendingNbytesFilter = pending->filter ? (CARD16)strlen(pending->filter->name) : 0;
    rep->pendingNparamsFilter = (CARD16)pending->nparams;
    rep->currentNbytesFilter = current->filter ? (CARD16)strlen(current->filter->name) : 0;
    rep->currentNparamsFilter = (CARD16)current->nparams;
    uint8_t *data = reply + sizeof(xRRGetCrtcTransformReply);
    data += WriteTransformFilter(client, data, pending);
    WriteTransformFilter(client, data, current);
    if (client->swapped)
        SwapFields(rep->sequenceNumber, rep->length, rep->pendingNbytesFilter,
                   rep->pendingNparamsFilter, rep->currentNbytesFilter, rep->currentNparamsFilter);
    WriteToClient(client, (int)(sizeof(xRRGetCrtcTransformReply) + extra), reply);
    free(reply);
    return Success;
}

int SProcRRGetCrtcTransform(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcTransformReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc);
    return ProcRRGetCrtcTransform(client);
}
