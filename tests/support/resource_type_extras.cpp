#include "tests/support/resource_type_extras.h"

#include <bit>
#include <cstring>

#include "game/game_shell/sound_layer.h"
#include "game/resources/byte_stream.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/stream_readers.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

namespace res_test {
namespace {

// Copies the terminating NUL too, so the guest buffer needs strlen + 1 bytes: "paths" takes 6.
void plant(uint32_t addr, const char* text) { std::memcpy(g2h(addr), text, std::strlen(text) + 1); }

// The box reader as the scene objects define it: minimum, then maximum, as raw vectors.
uint32_t read_bounds_stand_in(uint32_t stream, uint32_t box) {
  stream_read_vec3_array(stream, box, 1);
  // A vector is three 4-byte floats, so the maximum starts 12 bytes into the box.
  return stream_read_vec3_array(stream, box + 12, 1);
}

// Arguments a routine does not take are logged as 0, so a record cannot tell a missing argument
// from a real zero.
void note(uint32_t routine, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
  sound_layer_log().calls.push_back({routine, a, b, c, d});
}

// The 36 bytes must agree with part_size. They start zeroed, and part_load fills just the first 8,
// so the rest stays zero after a load.
uint32_t part_create(uint32_t) { return crt_calloc(1, 36); }
void part_destroy(uint32_t, uint32_t payload) { crt_free(payload); }
uint32_t part_load(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  stream_read_u32(stream, payload);
  return stream_read_u32(stream, payload + 4);
}
uint32_t part_keep(uint32_t, uint32_t, uint32_t) { return 1; }
uint32_t part_size(uint32_t, uint32_t, uint32_t) { return 36; }

// Fn is a template argument so that each callback gets an adapter of its own. The result is the
// guest-side value that a descriptor's callback field holds.
template <auto Fn>
uint32_t synthetic(const char* name) {
  return dispatch_register_synthetic(&guest_adapter<Fn, guest_conv_cdecl>, name);
}

void register_sound_type_stand_in() {
  note(guest_addr::register_sound_type);
  GuestStackFrame frame;
  // The descriptor lives in this guest stack frame, so its address is good only until the function
  // returns.
  const uint32_t d = frame.alloc<ResourceTypeDescriptor>();
  ResourceTypeDescriptor& desc = guest_ref<ResourceTypeDescriptor>(d);
  desc.type_index = 15;
  std::strcpy(desc.folder, P_FOLDER_SOUND_PART);
  std::strcpy(desc.tag, "snd");
  desc.record_version = 1;
  desc.data_version = 1;
  desc.type_flags = TYPE_UNIQUE_NAMES;
  desc.create = synthetic<&part_create>("sound part create (test)");
  desc.destroy = synthetic<&part_destroy>("sound part destroy (test)");
  desc.load = synthetic<&part_load>("sound part load (test)");
  desc.timed_update = synthetic<&part_keep>("sound part timed update (test)");
  desc.memory_size = synthetic<&part_size>("sound part memory size (test)");
  register_resource_type(d, 64);
}

void reset_listener_stand_in() { note(guest_addr::reset_listener_views_b); }
uint32_t play_stand_in_a(uint32_t set, uint32_t payload) {
  note(guest_addr::sound_play_resource, set, payload);
  return sound_layer_log().next_voice++;
}
uint32_t play_stand_in_b(uint32_t set, uint32_t payload) {
  note(guest_addr::sound_play_resource_b, set, payload);
  return sound_layer_log().next_voice++;
}
uint32_t play_stand_in_c(uint32_t set, uint32_t payload) {
  note(guest_addr::sound_play_resource_c, set, payload);
  return sound_layer_log().next_voice++;
}
void rewind_stop_stand_in(uint32_t payload) { note(guest_addr::sound_rewind_stop, payload); }
void play_positional_stand_in(uint32_t set, uint32_t payload, uint32_t position, uint32_t tracked) {
  note(guest_addr::sound_set_play_positional, set, payload, position, tracked);
}

// Unlike synthetic, this binds Fn to a guest address fixed beforehand, the one that calling code
// already uses.
template <auto Fn>
void stand_in(uint32_t address, const char* name) {
  dispatch_register(address, &guest_adapter<Fn, guest_conv_cdecl>, name);
}

}  // namespace

uint32_t SoundLayerLog::count(uint32_t routine) const {
  uint32_t n = 0;
  for (const Call& c : calls) n += c.routine == routine;
  return n;
}

SoundLayerLog& sound_layer_log() {
  static SoundLayerLog log;
  return log;
}

void install_resource_type_extras() {
  // Assigning a new log drops earlier calls and restarts the voice numbers, while references to
  // the log itself stay valid.
  sound_layer_log() = SoundLayerLog{};
  stand_in<&register_sound_type_stand_in>(guest_addr::register_sound_type, "register_sound_type (test)");
  stand_in<&reset_listener_stand_in>(guest_addr::reset_listener_views_b, "reset_listener_views_b (test)");
  stand_in<&play_stand_in_a>(guest_addr::sound_play_resource, "sound_play_resource (test)");
  stand_in<&play_stand_in_b>(guest_addr::sound_play_resource_b, "sound_play_resource_b (test)");
  stand_in<&play_stand_in_c>(guest_addr::sound_play_resource_c, "sound_play_resource_c (test)");
  stand_in<&rewind_stop_stand_in>(guest_addr::sound_rewind_stop, "sound_rewind_stop (test)");
  stand_in<&play_positional_stand_in>(guest_addr::sound_set_play_positional, "sound_set_play_positional (test)");
  dispatch_register(guest_addr::stream_read_bounds, &guest_adapter<&read_bounds_stand_in, guest_conv_cdecl>,
                    "stream_read_bounds (test)");
  plant(SPL_FOLDER_TEXT_ADDR, P_FOLDER_SPL);
  plant(DCM_FOLDER_TEXT_ADDR, P_FOLDER_DCM);
  plant(TABLE_FOLDER_TEXT_ADDR, P_FOLDER_TABLE);
  plant(TABLE_TAG_TEXT_ADDR, P_TAG_TABLE);
  // Copies the three key characters without a NUL, unlike plant, and leaves the byte behind them
  // untouched.
  std::memcpy(g2h(TABLE_DEFAULT_KEY_ADDR), P_TABLE_DEFAULT_KEY, 3);
  plant(TABLE_KEY_FORMAT_ADDR, P_TABLE_KEY_FORMAT);
  plant(SOUND_SET_FOLDER_TEXT_ADDR, P_FOLDER_SOUND_SET);
  plant(SFB_NAME_MARKER_ADDR, P_SFB_NAME_MARKER);
}

}  // namespace res_test
