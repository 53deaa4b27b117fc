// The services of other folders that the player camera calls and that are not written yet: none
// at present (a new seam gets its pending line here).
#include "game/player_camera/player_camera.h"
#include "runtime/routine_table.h"
