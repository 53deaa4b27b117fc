// The family's routine that is not written yet: the message handler (messages to a family instance
// reach the unresolved-call report until it lands).
#include "generated/entity_family_a/entity_family_a.h"

PENDING_ROUTINE(guest_addr::family_a_handle_message, cdecl, uint32_t, family_a_handle_message,
                (uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data, uint32_t time),
                header, body, state, message, data, time)
