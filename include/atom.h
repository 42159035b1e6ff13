// Atoms: the server's table of numbered names.
//
// The table belongs to one server generation: InitAtoms builds it with the
// 68 predefined atoms of the core protocol, atoms made afterwards get the
// next numbers in turn and live until FreeAllAtoms at the end of the
// generation. Nothing ever deletes a single atom.
#pragma once

#include "misc.h"
#include "resource.h"

typedef struct _Client *ClientPtr;

// MakeAtom's answer when memory runs out; never a valid atom.
#define BAD_ATOM ((Atom)BAD_RESOURCE)

// The atom for the first len bytes of string (which may hold any byte,
// zero included); when there is none, a new one if makeit, else None.
Atom MakeAtom(const char *string, unsigned int len, Bool makeit);
// atom names something made in this generation.
Bool ValidAtom(Atom atom);
// The atom's name, NUL-terminated; null for None and unknown atoms. The
// table owns it.
const char *NameForAtom(Atom atom);
// Ends the server: the atom table could not be built.
[[noreturn]] void AtomError(void);

void InitAtoms(void);
void FreeAllAtoms(void);

// Table state (read-only outside the atom code): the highest atom made and
// the capacity of the table indexed by atom number.
extern Atom lastAtom;
extern Atom tableLength;

int ProcInternAtom(ClientPtr client);
int ProcGetAtomName(ClientPtr client);
