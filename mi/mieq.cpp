// The input event queue. Its head and tail are the dispatcher's
// input-pending test: input is pending while they differ. No device
// enqueues events yet, so processing only catches the head up with the
// tail.
#include "dix.h"
#include "input.h"

static int queueHead = 0;
static int queueTail = 0;

Bool mieqInit(void)
{
    queueHead = queueTail = 0;
    SetInputCheck(&queueHead, &queueTail);
    return TRUE;
}

void mieqFini(void) { queueHead = queueTail = 0; }

void mieqProcessInputEvents(void) { queueHead = queueTail; }
