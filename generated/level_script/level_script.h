// Level script, props and large objects: the routines of this subsystem that other code calls.
// Built here so far: the switches that show or hide, and make collidable or not, the placed-
// instance children (world class 7) of a world object. The script object, the group-5 and prop
// classes and the large objects are not built yet (their callers' pending lines say so).
#pragma once
#include <cstdint>

// The placed-instance children of world object `handle`: drawn (on non-zero) or kept out of
// drawing (on 0) through their scene instance's flag 0x4; the _b form does the same with flag
// 0x10, taking part in collision queries. Other children are passed over; an object that does
// not resolve changes nothing.
void world_set_child_visibility(uint32_t handle, uint32_t on);
void world_set_child_visibility_b(uint32_t handle, uint32_t on);
