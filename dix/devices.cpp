// Input core: per-generation set-up and tear-down of the input devices.
// No device records exist yet (the core pointer and keyboard pair, the
// XTEST pair and the device layer's virtual devices come with the input
// core proper), so these walk empty device lists.
#include "dixstruct.h"
#include "input.h"

void InitCoreDevices(void) {}

int InitAndStartDevices(void) { return Success; }

void UndisplayDevices(void) {}

void DisableAllDevices(void) {}

void CloseDownDevices(void) {}

void AbortDevices(void) {}

int NumMotionEvents(void) { return 0; }

// Leaves both unchanged while there is no core keyboard.
void QueryMinMaxKeyCodes(KeyCode *, KeyCode *) {}
