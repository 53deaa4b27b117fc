// The dispatch rows of the USB stack's routine table.
#include "game/usb_stack/usb_stack_routines.h"

#include "game/usb_stack/usb_stack.h"

GUEST_ROUTINE_ROWS(USB_STACK_ROUTINES)
