// Rules files: logical-line reader, group, header and data lines, and the
// three matching passes that turn model, layout, variant and options into
// component names with their %-variables substituted.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os.h"
#include "xkbrules.h"

namespace {

constexpr int kMaxPath = 4096;
constexpr int kNumLayouts = 5;

enum Column {
    MODEL,
    LAYOUT,
    VARIANT,
    OPTION,
    KEYCODES,
    SYMBOLS,
    TYPES,
    COMPAT,
    GEOMETRY,
    NUM_COLUMNS
};
constexpr const char *kColumnNames[NUM_COLUMNS] = {
    "model", "layout", "variant", "option", "keycodes", "symbols", "types", "compat", "geometry"};

struct Header {
    int number = 0;
    bool valid = false;
    int num = 0;
    int kind[NUM_COLUMNS];
    int index[NUM_COLUMNS];
};

// Reads one logical line into line; false at the end of the file with
// nothing collected.
bool readLine(FILE *file, std::string &line)
{
    for (;;) {
        line.clear();
        bool any = false;
        int ch;
        bool pendingSpace = false;
        while ((ch = getc(file)) != EOF) {
            any = true;
            if (ch == '\n')
                break;
            if (ch == '\\') {
                int next = getc(file);
                if (next == EOF)
                    break;
                if (next == '\n') {
                    pendingSpace = !line.empty();
                    continue;
                }
                ch = next;
            } else if (ch == '/') {
                int next = getc(file);
                if (next == '/') {
                    // A comment to the end of the physical line; an escaped
                    // newline inside it joins the next line and ends it.
                    int c;
                    bool joined = false;
                    while ((c = getc(file)) != EOF && c != '\n') {
                        if (c == '\\') {
                            int n2 = getc(file);
                            if (n2 == '\n') {
                                joined = true;
                                break;
                            }
                        }
                    }
                    if (joined) {
                        pendingSpace = !line.empty();
                        continue;
                    }
                    break;
                }
                if (next != EOF)
                    ungetc(next, file);
            } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
                pendingSpace = !line.empty();
                continue;
            } else if (ch == '!' && !line.empty()) {
                line.clear();
                pendingSpace = false;
                continue;
            }
            if (pendingSpace)
                line.push_back(' ');
            pendingSpace = false;
            line.push_back(static_cast<char>(ch));
        }
        if (!line.empty())
            return true;
        if (!any || ch == EOF)
            return false;
    }
}

std::vector<std::string> splitWords(const std::string &text)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(pos, end - pos);
        if (!word.empty() && word != "=")
            words.push_back(word);
        pos = end + 1;
    }
    return words;
}

template <typename T>
T *appendEntry(T **array, unsigned short *num, unsigned short *sz)
{
    if (*num >= *sz) {
        int want = *sz ? *sz * 2 : 16;
        T *grown = static_cast<T *>(realloc(*array, want * sizeof(T)));
        if (!grown) {
            free(*array);
            *array = nullptr;
            *num = *sz = 0;
            return nullptr;
        }
        *array = grown;
        *sz = want;
    }
    T *entry = &(*array)[(*num)++];
    memset(entry, 0, sizeof(T));
    return entry;
}

void readGroup(const std::string &line, XkbRF_RulesPtr rules)
{
    size_t dollar = line.find('$');
    size_t space = line.find(' ', dollar);
    if (space == std::string::npos)
        return;
    std::string name = line.substr(dollar, space - dollar);
    size_t pos = space;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '='))
        pos++;
    if (pos >= line.size())
        return;
    std::string list = line.substr(pos);
    std::vector<std::string> words;
    size_t p = 0;
    while (p <= list.size()) {
        size_t e = list.find(' ', p);
        if (e == std::string::npos)
            e = list.size();
        words.push_back(list.substr(p, e - p));
        p = e + 1;
    }
    size_t total = 0;
    for (auto &w : words)
        total += w.size() + 1;
    char *buf = static_cast<char *>(malloc(total));
    char *copy = strdup(name.c_str());
    if (!buf || !copy) {
        free(buf);
        free(copy);
        return;
    }
    char *out = buf;
    for (auto &w : words) {
        memcpy(out, w.c_str(), w.size() + 1);
        out += w.size() + 1;
    }
    XkbRF_GroupPtr group = appendEntry(&rules->groups, &rules->num_groups, &rules->sz_groups);
    if (!group) {
        free(buf);
        free(copy);
        return;
    }
    group->number = static_cast<int>(words.size());
    group->name = copy;
    group->words = buf;
}

void readHeader(const std::string &line, Header &header)
{
    Header h;
    h.number = header.number;
    bool present[NUM_COLUMNS] = {};
    bool layoutIndex[kNumLayouts] = {};
    bool variantIndex[kNumLayouts] = {};
    for (const std::string &word : splitWords(line.substr(1))) {
        int kind = -1, index = 0;
        for (int c = 0; c < NUM_COLUMNS; c++) {
            size_t len = strlen(kColumnNames[c]);
            if (word.compare(0, len, kColumnNames[c]) != 0)
                continue;
            if (word.size() == len) {
                kind = c;
            } else if ((c == LAYOUT || c == VARIANT) && word.size() == len + 3 &&
                       word[len] == '[' && word[len + 1] >= '1' && word[len + 1] <= '4' &&
                       word[len + 2] == ']') {
                kind = c;
                index = word[len + 1] - '0';
            }
            break;
        }
        if (kind < 0) {
            fprintf(stderr, "Unknown component \"%s\" ignored\n", word.c_str());
            continue;
        }
        if (kind == LAYOUT || kind == VARIANT) {
            bool *seen = kind == LAYOUT ? layoutIndex : variantIndex;
            if (seen[index])
                continue;
            seen[index] = true;
        }
        if (h.num >= NUM_COLUMNS)
            continue;
        h.kind[h.num] = kind;
        h.index[h.num] = index;
        h.num++;
        present[kind] = true;
    }
    bool lhs = present[MODEL] || present[LAYOUT] || present[VARIANT] || present[OPTION];
    bool rhs = false;
    for (int c = KEYCODES; c < NUM_COLUMNS; c++)
        rhs = rhs || present[c];
    if (!lhs) {
        LogMessage(X_WARNING, "Mapping needs at least one of \n");
        header.valid = false;
        return;
    }
    if (!rhs) {
        header.valid = false;
        return;
    }
    h.number = header.number + 1;
    h.valid = true;
    header = h;
}

void readData(const std::string &line, const Header &header, XkbRF_RulesPtr rules)
{
    if (!header.valid)
        return;
    std::vector<std::string> words = splitWords(line);
    if (static_cast<int>(words.size()) < header.num)
        return;
    XkbRF_RuleRec rule;
    memset(&rule, 0, sizeof(rule));
    rule.number = header.number;
    bool append = false;
    for (int i = 0; i < header.num; i++) {
        char *value = strdup(words[i].c_str());
        if (!value)
            continue;
        if (value[0] == '+' || value[0] == '|')
            append = true;
        char **slot = nullptr;
        switch (header.kind[i]) {
        case MODEL:
            slot = &rule.model;
            break;
        case LAYOUT:
            slot = &rule.layout;
            rule.layout_num = header.index[i];
            break;
        case VARIANT:
            slot = &rule.variant;
            rule.variant_num = header.index[i];
            break;
        case OPTION:
            slot = &rule.option;
            break;
        case KEYCODES:
            slot = &rule.keycodes;
            break;
        case SYMBOLS:
            slot = &rule.symbols;
            break;
        case TYPES:
            slot = &rule.types;
            break;
        case COMPAT:
            slot = &rule.compat;
            break;
        case GEOMETRY:
            slot = &rule.geometry;
            break;
        }
        free(*slot);
        *slot = value;
    }
    rule.flags = rule.option ? XkbRF_Option : append ? XkbRF_Append : XkbRF_Normal;
    XkbRF_RulePtr entry = appendEntry(&rules->rules, &rules->num_rules, &rules->sz_rules);
    if (!entry) {
        for (char *s : {rule.model, rule.layout, rule.variant, rule.option, rule.keycodes,
                        rule.symbols, rule.types, rule.compat, rule.geometry})
            free(s);
        return;
    }
    *entry = rule;
}

// The variable definitions in the form the matching uses.
struct MultiDefs {
    const char *model = nullptr;
    std::string layout[kNumLayouts];
    std::string variant[kNumLayouts];
    bool hasOptions = false;
    std::string options;
};

std::string withoutSpaces(const char *s)
{
    std::string out;
    for (; *s; s++)
        if (*s != ' ')
            out.push_back(*s);
    return out;
}

void splitList(const char *value, std::string list[kNumLayouts])
{
    if (!value)
        return;
    if (!strchr(value, ',')) {
        list[0] = value;
        return;
    }
    std::string copy = withoutSpaces(value);
    size_t pos = 0;
    for (int i = 1; i < kNumLayouts && pos <= copy.size(); i++) {
        size_t end = copy.find(',', pos);
        if (end == std::string::npos)
            end = copy.size();
        list[i] = copy.substr(pos, end - pos);
        pos = end + 1;
    }
}

bool groupHas(XkbRF_RulesPtr rules, const char *name, const char *value)
{
    for (int i = 0; i < rules->num_groups; i++) {
        XkbRF_GroupPtr g = &rules->groups[i];
        if (strcmp(g->name, name) != 0)
            continue;
        const char *w = g->words;
        for (int n = 0; n < g->number; n++, w += strlen(w) + 1)
            if (strcmp(w, value) == 0)
                return true;
        return false;
    }
    return false;
}

// Matches one left-hand name against a defined value; sets wildcard on "*".
bool matchName(XkbRF_RulesPtr rules, const char *pattern, const char *value, bool &wildcard)
{
    if (strcmp(pattern, "*") == 0) {
        wildcard = true;
        return true;
    }
    if (pattern[0] == '$')
        return groupHas(rules, pattern, value);
    return strcmp(pattern, value) == 0;
}

bool optionListHas(const std::string &options, const char *option)
{
    size_t pos = 0;
    while (pos <= options.size()) {
        size_t end = options.find(',', pos);
        if (end == std::string::npos)
            end = options.size();
        if (options.compare(pos, end - pos, option) == 0)
            return true;
        pos = end + 1;
    }
    return false;
}

struct Found {
    char *names[5] = {};
};

void applyValue(char **name, const char *value)
{
    if (!value)
        return;
    if (value[0] == '+' || value[0] == '|') {
        if (!*name)
            return;
        size_t len = strlen(*name) + strlen(value) + 1;
        char *joined = static_cast<char *>(malloc(len));
        if (!joined)
            return;
        snprintf(joined, len, "%s%s", *name, value);
        free(*name);
        *name = joined;
    } else if (!*name) {
        *name = strdup(value);
    }
}

void applyRule(XkbRF_RulePtr rule, XkbComponentNamesPtr names)
{
    rule->flags &= ~XkbRF_PendingMatch;
    applyValue(&names->keycodes, rule->keycodes);
    applyValue(&names->symbols, rule->symbols);
    applyValue(&names->types, rule->types);
    applyValue(&names->compat, rule->compat);
    applyValue(&names->geometry, rule->geometry);
}

// 1 applied or pending, 0 no match.
bool checkRule(XkbRF_RulesPtr rules, XkbRF_RulePtr rule, const MultiDefs &mdefs,
               XkbComponentNamesPtr names)
{
    bool wildcard = false;
    if (rule->model) {
        if (!mdefs.model || !matchName(rules, rule->model, mdefs.model, wildcard))
            return false;
    }
    if (rule->option) {
        if (!mdefs.hasOptions || !optionListHas(mdefs.options, rule->option))
            return false;
    }
    if (rule->layout) {
        const std::string &v = mdefs.layout[rule->layout_num];
        if (v.empty() || !matchName(rules, rule->layout, v.c_str(), wildcard))
            return false;
    }
    if (rule->variant) {
        const std::string &v = mdefs.variant[rule->variant_num];
        if (v.empty() || !matchName(rules, rule->variant, v.c_str(), wildcard))
            return false;
    }
    if (wildcard)
        rule->flags |= XkbRF_PendingMatch;
    else
        applyRule(rule, names);
    return true;
}

const std::string *varValue(const MultiDefs &mdefs, char letter, int index, std::string &model)
{
    switch (letter) {
    case 'm':
        model = mdefs.model ? mdefs.model : "";
        return &model;
    case 'l':
        return &mdefs.layout[index];
    case 'v':
        return &mdefs.variant[index];
    }
    return nullptr;
}

}  // namespace

// Expands the %-escapes of name; returns name itself when it has none (the
// input is freed when a new string comes back).
char *XkbRF_SubstituteVars(char *name, const MultiDefs &mdefs)
{
    if (!name || !strchr(name, '%'))
        return name;
    std::string out;
    const char *s = name;
    while (*s) {
        if (*s != '%') {
            out.push_back(*s++);
            continue;
        }
        const char *p = s + 1;
        char prefix = 0;
        if (*p == '+' || *p == '|' || *p == '_' || *p == '-' || *p == '(')
            prefix = *p++;
        if (!*p) {
            s = p;
            break;
        }
        char letter = *p++;
        int index = 0;
        if (*p == '[') {
            const char *close = strchr(p, ']');
            if (!close || close - p - 1 > 3) {
                // A malformed index drops the whole escape.
                s = close ? close + 1 : p + strlen(p);
                continue;
            }
            index = atoi(p + 1);
            p = close + 1;
        }
        if (prefix == '(' && *p == ')')
            p++;
        s = p;
        if (index < 0 || index >= kNumLayouts)
            continue;
        std::string model;
        const std::string *value = varValue(mdefs, letter, index, model);
        if (!value || value->empty())
            continue;
        if (prefix == '(') {
            out += '(';
            out += *value;
            out += ')';
        } else {
            if (prefix)
                out += prefix;
            out += *value;
        }
    }
    char *result = strdup(out.c_str());
    if (!result)
        return name;
    free(name);
    return result;
}

XkbRF_RulesPtr XkbRF_Create(void)
{
    return static_cast<XkbRF_RulesPtr>(calloc(1, sizeof(XkbRF_RulesRec)));
}

Bool XkbRF_LoadRules(FILE *file, XkbRF_RulesPtr rules)
{
    if (!file || !rules)
        return FALSE;
    Header header;
    std::string line;
    while (readLine(file, line)) {
        if (line[0] == '!') {
            if (line.size() > 1 &&
                (line[1] == '$' || (line[1] == ' ' && line.size() > 2 && line[2] == '$')))
                readGroup(line, rules);
            else
                readHeader(line, header);
        } else {
            readData(line, header, rules);
        }
    }
    return TRUE;
}

Bool XkbRF_LoadRulesByName(const char *base, const char *locale, XkbRF_RulesPtr rules)
{
    if (!base || !rules)
        return FALSE;
    char path[kMaxPath];
    FILE *file = nullptr;
    if (locale) {
        int n = snprintf(path, sizeof(path), "%s-%s", base, locale);
        if (n < 0 || n >= kMaxPath)
            return FALSE;
        file = fopen(path, "r");
    }
    if (!file) {
        if (strlen(base) >= static_cast<size_t>(kMaxPath))
            return FALSE;
        file = fopen(base, "r");
    }
    if (!file)
        return FALSE;
    Bool ok = XkbRF_LoadRules(file, rules);
    fclose(file);
    return ok;
}

Bool XkbRF_GetComponents(XkbRF_RulesPtr rules, XkbRF_VarDefsPtr defs, XkbComponentNamesPtr names)
{
    MultiDefs mdefs;
    mdefs.model = defs->model;
    if (defs->options) {
        mdefs.hasOptions = true;
        mdefs.options = withoutSpaces(defs->options);
    }
    splitList(defs->layout, mdefs.layout);
    splitList(defs->variant, mdefs.variant);

    memset(names, 0, sizeof(*names));
    for (int i = 0; i < rules->num_rules; i++)
        rules->rules[i].flags &= ~XkbRF_PendingMatch;

    for (unsigned kind : {XkbRF_Normal, XkbRF_Append, XkbRF_Option}) {
        int skipNumber = -1;
        for (int i = 0; i < rules->num_rules; i++) {
            XkbRF_RulePtr rule = &rules->rules[i];
            if (!(rule->flags & kind))
                continue;
            if (kind != XkbRF_Option && rule->number == skipNumber)
                continue;
            if (checkRule(rules, rule, mdefs, names) && kind != XkbRF_Option)
                skipNumber = rule->number;
        }
        for (int i = 0; i < rules->num_rules; i++)
            if (rules->rules[i].flags & XkbRF_PendingMatch)
                applyRule(&rules->rules[i], names);
    }

    names->keycodes = XkbRF_SubstituteVars(names->keycodes, mdefs);
    names->symbols = XkbRF_SubstituteVars(names->symbols, mdefs);
    names->types = XkbRF_SubstituteVars(names->types, mdefs);
    names->compat = XkbRF_SubstituteVars(names->compat, mdefs);
    names->geometry = XkbRF_SubstituteVars(names->geometry, mdefs);
    return names->keycodes && names->symbols && names->types && names->compat && names->geometry;
}

void XkbRF_Free(XkbRF_RulesPtr rules, Bool freeRules)
{
    if (!rules)
        return;
    for (int i = 0; i < rules->num_rules; i++) {
        XkbRF_RulePtr r = &rules->rules[i];
        for (char *s : {r->model, r->layout, r->variant, r->option, r->keycodes, r->symbols,
                        r->types, r->compat, r->geometry})
            free(s);
    }
    free(rules->rules);
    rules->rules = nullptr;
    rules->num_rules = rules->sz_rules = 0;
    for (int i = 0; i < rules->num_groups; i++) {
        free(rules->groups[i].name);
        free(rules->groups[i].words);
    }
    free(rules->groups);
    rules->groups = nullptr;
    rules->num_groups = rules->sz_groups = 0;
    if (freeRules)
        free(rules);
}
