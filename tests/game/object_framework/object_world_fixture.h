// A small object world for the object framework's tests: a guest window, registries made on
// demand, a recording message handler and tick callback whose behaviour each test can set.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "tests/support/guest_fixture.h"

struct Delivery {
  uint32_t id;
  uint32_t handle;  // the record's handle when the handler ran
  int32_t state;
  uint32_t sender;
  uint32_t data;
  uint32_t now;
  uint16_t length = 0;         // of the message's data block
  int16_t state_filter = -1;  // the message's state filter
};
struct TickCall {
  uint32_t handle;
  uint32_t now;
  uint32_t elapsed;
  float step;
};

// Behaviour of the recording handler; empty: store the creation record in the body on
// MSG_CONSTRUCT / MSG_INIT and report every message handled.
using HandlerBehaviour = std::function<uint32_t(uint32_t record, int32_t state, const MessageRecord& m, uint32_t data)>;
using TickBehaviour = std::function<void(uint32_t record)>;
extern std::vector<Delivery> g_deliveries;
extern std::vector<TickCall> g_ticks;
extern HandlerBehaviour g_handler_behaviour;
extern TickBehaviour g_tick_behaviour;

uint32_t recording_handler_routine_word();
uint32_t recording_tick_routine_word();
// Routines that count their calls into g_routine_calls (class load/unload, group hooks, pool reset).
uint32_t count_routine_word(int which);
extern std::vector<int> g_routine_calls;

class ObjectWorldTest : public GuestTest {
 protected:
  static constexpr uint8_t GUARD_BYTE = 0xA5;
  void SetUp() override;
  void TearDown() override;

  // An empty registry for a group, installed in the group table.
  uint32_t add_registry(uint32_t group, int32_t slot_count = 8, int32_t accepted_version = 0);
  // A class with the recording handler (unless traits.handler is set) in an installed registry.
  uint32_t add_class(uint32_t group, uint32_t slot, uint32_t body_size, ClassTraits traits = {});
  ClassDescriptor& desc(uint32_t group, uint32_t slot) {
    return guest_ref<ClassDescriptor>(class_descriptor_of(group, slot));
  }
  // Creates an object whose 4-byte creation record holds `value`.
  uint32_t create(uint32_t group, uint32_t cls, uint32_t value = 0);
  // Advances game time and runs the per-tick update.
  void tick(int32_t ms) {
    game_clock_ms() += ms;
    update_all_objects();
  }
  std::vector<uint32_t> ids_for(uint32_t handle) const;
  // Fills the free slots of the pool of `handle`'s class (every slot past the last one used) with
  // a byte pattern that TearDown reads back, so that a write past the end of a body of that class
  // fails the test. A new object of the class would start from the pattern: lay the guard once
  // the test's objects of the class are made (TearDown fails a test that makes more).
  void guard_slots_after(uint32_t handle);

  uint32_t scratch_ = 0;  // 256 bytes of guest memory for creation records and messages

 private:
  struct SlotGuard {
    uint32_t handle;     // the object whose class the guard covers
    uint32_t instances;  // the pool's array when the guard was laid
    int32_t from;        // its first free slot then
    int32_t capacity;
  };
  void check_slot_guards();
  std::vector<SlotGuard> guards_;
};
