// Front-end flow: the headers of the other subsystems whose routines the front end calls (the
// players' entity family and the second player-controlled family). A routine of theirs that is
// not written yet is a pending routine of this folder (pending.cpp); none is left.
#pragma once
#include <cstdint>

#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/family_a/entity_family_a.h"
#include "runtime/routine_table.h"
