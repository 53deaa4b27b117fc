// Unarmed unit with four effects (entity class 6): moves on the first control pipeline with
// seven animations, carries four effects on its attach nodes and one on its reference node from
// its set-up to its destruction, stands on a ground shape of its own, swallows deploy requests
// and dies in two states (the dying timer damages it once; it stays until destroyed). Everything
// it does is the shared bodies over its row.
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"

SINGLE_COMMON_ENTRIES(6)
