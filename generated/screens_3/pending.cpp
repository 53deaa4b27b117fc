// The label and two-player pause screens' accessors (screen classes 23 and 24) that the catalogue
// chooser calls, not written yet.
// They have no documented guest address.
#include "generated/screens_3/save_screen.h"
#include "generated/screens_3/screens_3.h"
#include "runtime/routine_table.h"

// owner: screens_3 (screen classes 23 and 24, the label screen and the two-player pause screen)
PENDING_ROUTINE(0, cdecl, void, screen23_set_label, (uint32_t screen, uint32_t text, uint32_t flag), screen, text, flag)
PENDING_ROUTINE(0, cdecl, void, screen23_set_pair, (uint32_t screen, uint32_t a, uint32_t b), screen, a, b)
PENDING_ROUTINE(0, cdecl, void, screen23_set_word_308, (uint32_t screen, uint32_t value), screen, value)
