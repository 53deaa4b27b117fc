// The object world of the group bases' tests: the object framework's world fixture with the
// neighbouring subsystems' pending routines forgotten after each test, classes whose handlers
// run the group bases' set-up and tear-down routines, and host stand-ins for pending routines.
#pragma once
#include <bit>
#include <cstdint>

#include "runtime/routine_table.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/level_stream_writer.h"

// Registers `fn` as the stand-in of the pending routine `name` (cdecl).
#define STAND_IN(name, fn) pending_stand_in(name, &guest_adapter<&fn, guest_conv_cdecl>)

inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

class GroupBaseTest : public ObjectWorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A world-object class of group 11 whose handler runs group11_base_init on MSG_INIT and
  // group11_release_links on MSG_DESTROY (and records every message), loadable through
  // group11_base_load when `loadable`.
  void add_world_class(uint32_t slot, bool loadable = true);
  // A world object made through its MSG_INIT with the given name and position (no parent).
  uint32_t make_world_object(uint32_t slot, const char* name, float x = 0, float y = 0, float z = 0);
  // Body of a world object (resolved now).
  uint32_t body(uint32_t handle) { return resolve_handle(handle); }
};

// Writes the body of a world object's level record (the part group11_base_load reads), with
// `children` child records written by the caller afterwards.
void write_world_body(LevelStreamWriter& w, const char* name, uint32_t flags, uint32_t children);
