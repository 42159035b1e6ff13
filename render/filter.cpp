// Filters: the server-wide filter name table, each screen's filters and
// aliases, setting a picture's filter with its parameters, and the
// conversions of transforms between the wire form and the picture's own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picturestr.h"

namespace {

// The name table: a filter id is the index of its name. Filled on first use,
// emptied when screen 0 resets its filters.
char **filterNames;
int nfilterNames;

unsigned char Lower(unsigned char c)
{
    // ISO Latin-1 upper case: A-Z, and 0xc0-0xde except the multiplication sign.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7))
        return (unsigned char)(c + 0x20);
    return c;
}

bool NamesEqual(const char *a, const char *b, int len)
{
    for (int i = 0; i < len; i++)
        if (Lower((unsigned char)a[i]) != Lower((unsigned char)b[i]) || !a[i])
            return false;
    return a[len] == '\0';
}

Bool ConvolutionValidateParams(ScreenPtr, int, xFixed *params, int nparams, int *width, int *height)
{
    if (nparams < 3)
        return FALSE;
    if ((params[0] & 0xffff) || (params[1] & 0xffff))
        return FALSE;
    int w = params[0] >> 16;
    int h = params[1] >> 16;
    // A size outside the bound is refused here too, for callers (CRTC
    // transforms) that do not ask CheckConvolutionSize first.
    if (w < 1 || h < 1 || (long long)w * h > kMaxConvolutionTaps)
        return FALSE;
    if ((long long)(nparams - 2) < (long long)w * h)
        return FALSE;
    *width = w;
    *height = h;
    return TRUE;
}

ScreenPtr FilterScreen(PicturePtr pPicture)
{
    return pPicture->pDrawable ? pPicture->pDrawable->pScreen : screenInfo.screens[0];
}

}  // namespace

int PictureGetFilterId(const char *filter, int len, Bool makeit)
{
    if (len < 0)
        len = (int)strlen(filter);
    for (int i = 0; i < nfilterNames; i++)
        if (NamesEqual(filterNames[i], filter, len))
            return i;
    if (!makeit)
        return -1;
    char *name = static_cast<char *>(malloc((size_t)len + 1));
    if (!name)
        return -1;
    memcpy(name, filter, (size_t)len);
    name[len] = '\0';
    auto *names =
        static_cast<char **>(realloc(filterNames, (size_t)(nfilterNames + 1) * sizeof(char *)));
    if (!names) {
        free(name);
        return -1;
    }
    filterNames = names;
    filterNames[nfilterNames] = name;
    return nfilterNames++;
}

char *PictureGetFilterName(int id)
{
    if (id >= 0 && id < nfilterNames)
        return filterNames[id];
    return nullptr;
}

int PictureAddFilter(ScreenPtr pScreen, const char *filter,
                     PictFilterValidateParamsProcPtr ValidateParams, int width, int height)
{
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    int id = PictureGetFilterId(filter, -1, TRUE);
    if (id < 0)
        return -1;
    for (int i = 0; i < ps->nfilters; i++)
        if (ps->filters[i].id == id)
            return -1;
    auto *filters = static_cast<PictFilterPtr>(
        realloc(ps->filters, (size_t)(ps->nfilters + 1) * sizeof(PictFilterRec)));
    if (!filters)
        return -1;
    ps->filters = filters;
    PictFilterRec &f = filters[ps->nfilters++];
    f.name = PictureGetFilterName(id);
    f.id = id;
    f.ValidateParams = ValidateParams;
    f.width = width;
    f.height = height;
    return id;
}

Bool PictureSetFilterAlias(ScreenPtr pScreen, const char *filter, const char *alias)
{
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    int filter_id = PictureGetFilterId(filter, -1, FALSE);
    int alias_id = PictureGetFilterId(alias, -1, TRUE);
    if (filter_id < 0 || alias_id < 0)
        return FALSE;
    for (int i = 0; i < ps->nfilterAliases; i++)
        if (ps->filterAliases[i].alias_id == alias_id) {
            ps->filterAliases[i].filter_id = filter_id;
            return TRUE;
        }
    auto *aliases = static_cast<PictFilterAliasPtr>(
        realloc(ps->filterAliases, (size_t)(ps->nfilterAliases + 1) * sizeof(PictFilterAliasRec)));
    if (!aliases)
        return FALSE;
    ps->filterAliases = aliases;
    aliases[ps->nfilterAliases++] = {PictureGetFilterName(alias_id), alias_id, filter_id};
    return TRUE;
}

PictFilterPtr PictureFindFilter(ScreenPtr pScreen, const char *name, int len)
{
    PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
    if (!ps)
        return nullptr;
    int id = PictureGetFilterId(name, len, FALSE);
    if (id < 0)
        return nullptr;
    // After a match the walk restarts at the second entry; a chain of
    // aliases resolves in at most one step per alias, so more steps than that
    // mean a cycle and end the walk.
    int steps = 0;
    for (int i = 0; i < ps->nfilterAliases && steps <= ps->nfilterAliases; i++)
        if (ps->filterAliases[i].alias_id == id) {
            id = ps->filterAliases[i].filter_id;
            i = 0;
            steps++;
        }
    for (int i = 0; i < ps->nfilters; i++)
        if (ps->filters[i].id == id)
            return &ps->filters[i];
    return nullptr;
}

Bool PictureSetDefaultFilters(ScreenPtr pScreen)
{
    if (!nfilterNames) {
        static constexpr const char *names[] = {FilterNearest, FilterBilinear, FilterFast,
                                                FilterGood,    FilterBest,     FilterConvolution};
        for (int i = 0; i < 6; i++)
            if (PictureGetFilterId(names[i], -1, TRUE) != i)
                return FALSE;
    }
    if (PictureAddFilter(pScreen, FilterNearest, nullptr, 1, 1) < 0)
        return FALSE;
    if (PictureAddFilter(pScreen, FilterBilinear, nullptr, 2, 2) < 0)
        return FALSE;
    if (!PictureSetFilterAlias(pScreen, FilterNearest, FilterFast))
        return FALSE;
    if (!PictureSetFilterAlias(pScreen, FilterBilinear, FilterGood))
        return FALSE;
    if (!PictureSetFilterAlias(pScreen, FilterBilinear, FilterBest))
        return FALSE;
    if (PictureAddFilter(pScreen, FilterConvolution, ConvolutionValidateParams, 0, 0) < 0)
        return FALSE;
    return TRUE;
}

void PictureResetFilters(ScreenPtr pScreen)
{
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    free(ps->filters);
    free(ps->filterAliases);
    ps->filters = nullptr;
    ps->nfilters = 0;
    ps->filterAliases = nullptr;
    ps->nfilterAliases = 0;
    if (pScreen->myNum == 0) {
        for (int i = 0; i < nfilterNames; i++)
            free(filterNames[i]);
        free(filterNames);
        filterNames = nullptr;
        nfilterNames = 0;
    }
}

int SetPictureFilter(PicturePtr pPicture, const char *name, int len, xFixed *params, int nparams)
{
    PictFilterPtr pFilter = PictureFindFilter(FilterScreen(pPicture), name, len);
    if (!pFilter)
        return BadName;
    if (!pPicture->pDrawable) {
        for (int s = 1; s < screenInfo.numScreens; s++) {
            PictFilterPtr other = PictureFindFilter(screenInfo.screens[s], name, len);
            if (!other || other->id != pFilter->id)
                return BadMatch;
        }
    }
    return SetPicturePictFilter(pPicture, pFilter, params, nparams);
}

int CheckConvolutionSize(PictFilterPtr pFilter, const xFixed *params, int nparams, CARD32 *bad)
{
    // Only whole sizes get here: a kernel refused for its form stays BadMatch.
    if (pFilter->ValidateParams != ConvolutionValidateParams || nparams < 3 ||
        (params[0] & 0xffff) || (params[1] & 0xffff))
        return Success;
    const int w = params[0] >> 16, h = params[1] >> 16;
    if (w < 1 || w > kMaxConvolutionTaps) {
        *bad = (CARD32)params[0];
        return BadValue;
    }
    if (h < 1 || (long long)w * h > kMaxConvolutionTaps) {
        *bad = (CARD32)params[1];
        return BadValue;
    }
    return Success;
}

uint64_t PictureSourceTaps(PicturePtr pPicture)
{
    if (!pPicture || pPicture->filter_nparams < 2)
        return 1;
    const int id = PictureGetFilterId(FilterConvolution, -1, FALSE);
    if (id < 0 || pPicture->filter != (unsigned)id)
        return 1;
    // A tap is read through the repeat and the transform, and costs about
    // four blended pixels.
    const xFixed *params = pPicture->filter_params;
    return 4 * (uint64_t)std::max(1, params[0] >> 16) * (uint64_t)std::max(1, params[1] >> 16);
}

int SetPicturePictFilter(PicturePtr pPicture, PictFilterPtr pFilter, xFixed *params, int nparams)
{
    ScreenPtr pScreen = FilterScreen(pPicture);
    CARD32 bad;
    if (int rc = CheckConvolutionSize(pFilter, params, nparams, &bad))
        return rc;
    if (pFilter->ValidateParams) {
        int width, height;
        if (!pFilter->ValidateParams(pScreen, pFilter->id, params, nparams, &width, &height))
            return BadMatch;
    } else if (nparams) {
        return BadMatch;
    }
    if (nparams != pPicture->filter_nparams) {
        xFixed *newParams = nullptr;
        if (nparams) {
            newParams = static_cast<xFixed *>(malloc((size_t)nparams * sizeof(xFixed)));
            if (!newParams)
                return BadAlloc;
        }
        free(pPicture->filter_params);
        pPicture->filter_params = newParams;
        pPicture->filter_nparams = nparams;
    }
    if (nparams)
        memcpy(pPicture->filter_params, params, (size_t)nparams * sizeof(xFixed));
    pPicture->filter = (unsigned)pFilter->id;
    if (pPicture->pDrawable)
        return GetPictureScreen(pScreen)->ChangePictureFilter(pPicture, pFilter->id, params,
                                                              nparams);
    return Success;
}

void PictTransform_from_xRenderTransform(PictTransformPtr pict, const xRenderTransform *render)
{
    pict->matrix[0][0] = render->matrix11;
    pict->matrix[0][1] = render->matrix12;
    pict->matrix[0][2] = render->matrix13;
    pict->matrix[1][0] = render->matrix21;
    pict->matrix[1][1] = render->matrix22;
    pict->matrix[1][2] = render->matrix23;
    pict->matrix[2][0] = render->matrix31;
    pict->matrix[2][1] = render->matrix32;
    pict->matrix[2][2] = render->matrix33;
}

void xRenderTransform_from_PictTransform(xRenderTransform *render, const PictTransform *pict)
{
    render->matrix11 = pict->matrix[0][0];
    render->matrix12 = pict->matrix[0][1];
    render->matrix13 = pict->matrix[0][2];
    render->matrix21 = pict->matrix[1][0];
    render->matrix22 = pict->matrix[1][1];
    render->matrix23 = pict->matrix[1][2];
    render->matrix31 = pict->matrix[2][0];
    render->matrix32 = pict->matrix[2][1];
    render->matrix33 = pict->matrix[2][2];
}

Bool PictureTransformPoint(PictTransformPtr transform, pixman_vector *vector)
{
    return pixman_transform_point(transform, vector);
}

Bool PictureTransformPoint3d(PictTransformPtr transform, pixman_vector *vector)
{
    return pixman_transform_point_3d(transform, vector);
}
