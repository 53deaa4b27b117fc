// The entity families' class registration, as the entity group's registry routine runs it.
#pragma once
#include <cstdint>

// The family-A shared resource tables are cleared and the thirteen family-A classes register
// (slot 0 first, slot 63 last), then the single classes, family B, families C to E and G, and
// family F; family B's counter limits are set last.
void register_entity_classes(uint32_t registry);
