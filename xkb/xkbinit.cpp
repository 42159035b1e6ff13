// Keyboard set-up: the rules names used when none are given (the defaults)
// and the last names used.
#include <cstdlib>
#include <cstring>

#include "xkbsrv.h"

namespace {

char *XkbRulesDflt = nullptr;
char *XkbModelDflt = nullptr;
char *XkbLayoutDflt = nullptr;
char *XkbVariantDflt = nullptr;
char *XkbOptionsDflt = nullptr;

char *copyOf(const char *s) { return s ? strdup(s) : nullptr; }

void replace(char **slot, const char *value)
{
    if (!value)
        return;
    char *copy = strdup(value);
    if (!copy)
        return;
    free(*slot);
    *slot = copy;
}

}  // namespace

void XkbGetRulesDflts(XkbRMLVOSet *rmlvo)
{
    rmlvo->rules = copyOf(XkbRulesDflt ? XkbRulesDflt : "evdev");
    rmlvo->model = copyOf(XkbModelDflt ? XkbModelDflt : "pc105");
    rmlvo->layout = copyOf(XkbLayoutDflt ? XkbLayoutDflt : "us");
    rmlvo->variant = copyOf(XkbVariantDflt ? XkbVariantDflt : "");
    rmlvo->options = copyOf(XkbOptionsDflt ? XkbOptionsDflt : "");
}

void XkbSetRulesDflts(XkbRMLVOSet *rmlvo)
{
    replace(&XkbRulesDflt, rmlvo->rules);
    replace(&XkbModelDflt, rmlvo->model);
    replace(&XkbLayoutDflt, rmlvo->layout);
    replace(&XkbVariantDflt, rmlvo->variant);
    replace(&XkbOptionsDflt, rmlvo->options);
}

void XkbFreeRMLVOSet(XkbRMLVOSet *rmlvo, Bool freeRMLVO)
{
    if (!rmlvo)
        return;
    free(rmlvo->rules);
    free(rmlvo->model);
    free(rmlvo->layout);
    free(rmlvo->variant);
    free(rmlvo->options);
    if (freeRMLVO)
        free(rmlvo);
    else
        memset(rmlvo, 0, sizeof(*rmlvo));
}

void XkbDeleteRulesDflts(void)
{
    for (char **slot :
         {&XkbRulesDflt, &XkbModelDflt, &XkbLayoutDflt, &XkbVariantDflt, &XkbOptionsDflt}) {
        free(*slot);
        *slot = nullptr;
    }
}
