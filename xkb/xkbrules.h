// Rules files: parsing into a rules record and resolving model, layout,
// variant and options into the five keymap component names.
#pragma once

#include <cstdio>

#include "xkbsrv.h"

// Variable definitions handed to the rules engine (borrowed strings).
typedef struct _XkbRF_VarDefs {
    const char *model;
    const char *layout;
    const char *variant;
    const char *options;
} XkbRF_VarDefsRec, *XkbRF_VarDefsPtr;

#define XkbRF_PendingMatch (1L << 1)
#define XkbRF_Option       (1L << 2)
#define XkbRF_Append       (1L << 3)
#define XkbRF_Normal       (1L << 4)

typedef struct _XkbRF_Rule {
    int number;
    int layout_num;
    int variant_num;
    char *model;
    char *layout;
    char *variant;
    char *option;
    char *keycodes;
    char *symbols;
    char *types;
    char *compat;
    char *geometry;
    unsigned flags;
} XkbRF_RuleRec, *XkbRF_RulePtr;

typedef struct _XkbRF_Group {
    int number;
    char *name;
    char *words;
} XkbRF_GroupRec, *XkbRF_GroupPtr;

// Created zeroed by XkbRF_Create, filled by XkbRF_LoadRules, freed (with
// every string it owns) by XkbRF_Free.
typedef struct _XkbRF_Rules {
    unsigned short sz_rules;
    unsigned short num_rules;
    XkbRF_RulePtr rules;
    unsigned short sz_groups;
    unsigned short num_groups;
    XkbRF_GroupPtr groups;
} XkbRF_RulesRec, *XkbRF_RulesPtr;

XkbRF_RulesPtr XkbRF_Create(void);
Bool XkbRF_LoadRules(FILE *file, XkbRF_RulesPtr rules);
Bool XkbRF_LoadRulesByName(const char *base, const char *locale, XkbRF_RulesPtr rules);
Bool XkbRF_GetComponents(XkbRF_RulesPtr rules, XkbRF_VarDefsPtr defs, XkbComponentNamesPtr names);
void XkbRF_Free(XkbRF_RulesPtr rules, Bool freeRules);
