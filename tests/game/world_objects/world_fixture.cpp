#include "tests/game/world_objects/world_fixture.h"

#include <bit>
#include <cstring>
#include <map>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_update.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/byte_stream.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/point_set_type.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_seams.h"
#include "game/world_objects/world_objects.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/nv2a_methods.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/math/math_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"
#include "tests/support/pushed_draws.h"
#include "tests/support/resource_type_extras.h"

namespace world_test {

namespace {

template <class T>
uint32_t word(T v) {
  // A float keeps its bit pattern, so 1.0f is recorded as 0x3F800000; a plain cast would give 1
  // and lose fractions. Compare recorded floats by their bits.
  if constexpr (std::is_same_v<T, float>)
    return std::bit_cast<uint32_t>(v);
  else
    return static_cast<uint32_t>(v);
}
// The braced list is filled from left to right, so the words stand in the order of the routine's
// parameters.
template <class... A>
void note(const char* name, A... a) {
  calls().push_back({name, {word(a)...}});
}

// ---------------------------------------------------------------- recorders
#define RECORDER(fn, params, ...) \
  void rec_##fn params { note(#fn __VA_OPT__(, ) __VA_ARGS__); }
RECORDER(triangle_list_rebuild_bounds, (uint32_t h), h)
#undef RECORDER

template <auto Fn>
void at_address(uint32_t address, const char* name) {
  // Guest code calls by address, so the host function is bound to the routine's own address
  // through an adapter that reads its arguments by the cdecl convention.
  dispatch_register(address, &guest_adapter<Fn, guest_conv_cdecl>, name);
}

void install_recorders() {
  at_address<&rec_triangle_list_rebuild_bounds>(guest_addr::triangle_list_rebuild_bounds, "triangle_list_rebuild_bounds (test)");
}

// ---------------------------------------------------------------- stand-in types
struct StandIn {
  uint32_t payload_bytes;
  bool scene_head;
};
std::map<uint32_t, StandIn>& stand_ins() {
  static std::map<uint32_t, StandIn> m;
  return m;
}
// The upper 16 bits of a handle are its type: 0x00070003 looks up entry 7. The lookup inserts a
// zeroed entry for a type that was not registered, so registration has to come first.
const StandIn& stand_in_of(uint32_t handle) { return stand_ins()[handle >> 16]; }

// The payload starts as zeroes, and a failed allocation is passed on as 0 without touching the
// scene.
uint32_t stand_in_create(uint32_t handle) {
  const StandIn& s = stand_in_of(handle);
  const uint32_t payload = crt_calloc(1, s.payload_bytes);
  // A new instance stands outside both trees until its owner places it.
  if (payload && s.scene_head) scene_instance_init(handle, payload, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  return payload;
}
void stand_in_destroy(uint32_t handle, uint32_t payload) {
  if (!payload) return;
  // The scene head lies inside the payload, so it has to be released before the memory is freed.
  if (stand_in_of(handle).scene_head) scene_instance_release(handle, payload);
  crt_free(payload);
}
void stand_in_instantiate(uint32_t fresh, uint32_t source) {
  const StandIn& s = stand_in_of(fresh);
  const uint32_t payload = resource_record(fresh);
  if (!payload || !source) return;
  // Only the words behind the scene head are copied raw. The head was set up for the new handle at
  // creation, and a byte copy would overwrite that with the source's state, so scene_instance_copy
  // deals with it. For the part type this leaves 8 bytes for the memcpy.
  const uint32_t head = s.scene_head ? sizeof(SceneInstance) : 0;
  std::memcpy(g2h(payload + head), g2h(source + head), s.payload_bytes - head);
  if (s.scene_head) scene_instance_copy(fresh, source);
}
uint32_t stand_in_size(uint32_t handle, uint32_t, uint32_t) { return stand_in_of(handle).payload_bytes; }
// The scene head is the first thing in the payload, so the record's address serves as the head's
// address.
uint32_t stand_in_head(uint32_t handle) { return resource_record(handle); }
// Consumes no bytes from the stream, which is why write_part_record writes a record with an empty
// body.
uint32_t load_nothing(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
template <auto Fn>
uint32_t synthetic(const char* name) {
  return dispatch_register_synthetic(&guest_adapter<Fn, guest_conv_cdecl>, name);
}

void register_stand_in(uint32_t type, const char* tag, StandIn s, uint32_t load) {
  // The shape is stored before the type is registered, because the create, destroy, copy and size
  // routines all look it up by type.
  stand_ins()[type] = s;
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<ResourceTypeDescriptor>();
  std::memset(g2h(d), 0, sizeof(ResourceTypeDescriptor));
  ResourceTypeDescriptor& desc = guest_ref<ResourceTypeDescriptor>(d);
  desc.type_index = type;
  std::strcpy(desc.folder, tag);
  std::strcpy(desc.tag, tag);
  desc.record_version = 1;
  desc.create = synthetic<&stand_in_create>("stand-in create (test)");
  desc.destroy = synthetic<&stand_in_destroy>("stand-in destroy (test)");
  desc.load = load;
  desc.instantiate = synthetic<&stand_in_instantiate>("stand-in instantiate (test)");
  desc.memory_size = synthetic<&stand_in_size>("stand-in size (test)");
  register_resource_type(d, 64);
  // Only a type whose payload begins with a scene head gets an instance interface; for another
  // type the resolver would hand out plain data as a head.
  if (s.scene_head) {
    InstanceInterface i{};
    i.resolver = synthetic<&stand_in_head>("stand-in head (test)");
    register_instance_interface(static_cast<int32_t>(type), i);
  }
}

void register_stand_in_types() {
  const uint32_t nothing = synthetic<&load_nothing>("stand-in load (test)");
  register_stand_in(PART_TYPE, "prt", {sizeof(SceneInstance) + 8, true}, nothing);
}

}  // namespace

std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}
std::vector<Call> calls_of(const std::string& name) {
  std::vector<Call> out;
  for (const Call& c : calls())
    if (c.name == name) out.push_back(c);
  return out;
}

void write_effect_record(LevelStreamWriter& w, const std::string& name, int32_t point_capacity) {
  EmitterData d;
  d.capacity = static_cast<uint32_t>(point_capacity);
  // The same version goes into the record header and to the tail writer, so the layout written
  // matches the version announced.
  const size_t r = w.begin_record(EFFECT_TYPE, name, EFFECT_RECORD_VERSION);
  write_emitter_head(w, d);
  w.absent();  // no material
  write_effect_tail(w, EFFECT_RECORD_VERSION, d);
  w.end_record(r);
}
void write_part_record(LevelStreamWriter& w, const std::string& name) {
  w.end_record(w.begin_record(PART_TYPE, name, 1));
}

MemoryLayoutConfig WorldTest::layout() const {
  MemoryLayoutConfig c = ResourceTest::layout();
  c.ram_size = 64u << 20;
  return c;
}

void WorldTest::SetUp() {
  ResourceTest::SetUp();
  res_test::install_resource_type_extras();
  pending_routines_reset();
  // The list is shared by all tests in the process, so calls left by an earlier test are dropped
  // before this one records its own.
  calls().clear();
  math_test::MathTest::plant_constants();
  guest_regs().fpu_cw = math_test::CW_SINGLE;
  table_class_routines_reset_for_tests();
  frame_loop_reset();
  level::start_object_world();
  install_recorders();
  register_stand_in_types();
  register_light_type();
  register_effect_type();
  level::install_world_types();
  scratch_ = crt_calloc(1024, 1);
}

void WorldTest::TearDown() {
  pending_routines_reset();
  table_class_routines_reset_for_tests();
  stand_ins().clear();
  ResourceTest::TearDown();
}

uint32_t WorldTest::make(uint32_t cls, const std::string& name, const Vec3& position, int32_t word0, uint32_t word1,
                         uint32_t word2, uint32_t parent) {
  // The position and the creation record live in this guest stack frame, so their addresses hold
  // only until make returns.
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(12);
  guest_write(at, position);
  const uint32_t record = world_creation_record(frame, name.c_str(), 0, parent, at, 0, word0, word1, word2);
  return create_object(WORLD_GROUP, cls, record, sizeof(WorldObjectInitRecord));
}

uint32_t load_object_entry(const level::Entry& entry) {
  LevelStreamWriter w;
  level::write_entry(w, entry);
  return load_object_bytes(w.data());
}

uint32_t load_object_bytes(const std::vector<uint8_t>& data) {
  res_test::put_file("D:/object_record", data);
  const char path[] = "D:/object_record";
  // The stream takes a guest address, so the path is copied to the guest heap; sizeof counts the
  // terminating zero, 17 bytes in all.
  const uint32_t name = crt_calloc(1, sizeof path);
  if (name) std::memcpy(g2h(name), path, sizeof path);
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  uint32_t handle = 0;
  // (A test that makes allocations fail may leave the loader without its name or stream.)
  if (name && stream && stream_open_read(stream, name) == 1) {
    handle = load_object_record(stream);
    // The stream is closed before its own memory is freed below. The handle stays 0 when an
    // allocation or the open fails.
    res_test::release_list_and_close(stream);
  }
  crt_free(stream);
  crt_free(name);
  return handle;
}

uint32_t WorldTest::load_object(const level::Entry& entry) { return load_object_entry(entry); }

uint32_t WorldTest::load_level(const level::Level& l) {
  // The package has to be in place before the lookup, since a first load reads it from there.
  res_test::put_file(level::package_path(l.name), level::package(l));
  return find_or_load_resource(LEVEL_TYPE, text(l.name));
}

// The update step runs for the whole object world, not just this handle, and each call moves the
// game clock on by 1 ms; tests that count time or updates must allow for both.
void WorldTest::destroy_now(uint32_t handle) {
  destroy_object(handle);
  game_clock_ms() += 1;  // the update step runs only when the game clock has moved
  update_all_objects();
}

std::vector<uint32_t> WorldTest::live_objects(uint32_t cls) const {
  // The handles are gathered first, so a caller can destroy objects while going through the result
  // without disturbing the walk over live instances.
  std::vector<uint32_t> out;
  for_each_live_instance(WORLD_GROUP, cls, [&](uint32_t h) { out.push_back(h); });
  return out;
}

void WorldDrawTest::SetUp() {
  WorldTest::SetUp();
  reset_subsystem_set({&title_subsystem()});
  render_globals_reset();
  ASSERT_NE(make_test_device(), 0u);
  vertex_streams_init();
  view_ = create_render_view();
  ASSERT_NE(view_, 0u);
  // Word 0 holds the view and the float at byte 16 the scale; bytes 4 to 15, the position, stay
  // zero from the allocation.
  context_ = crt_calloc(1, 20);
  guest_write<uint32_t>(context_, view_);
  guest_write<float>(context_ + 16, 1.0f);
  // Marking comes last, so whatever the setup itself pushed is not counted as a test's draws.
  mark();
}

void WorldDrawTest::TearDown() {
  vertex_streams_release();
  reset_subsystem_set({&title_subsystem()});
  render_globals_reset();
  WorldTest::TearDown();
}

namespace {
// The debug lines' vertex stream and its vertex: a position, a colour and two unused words.
constexpr uint32_t DEBUG_STREAM = 2, DEBUG_VERTEX_BYTES = 24;
}  // namespace

void WorldDrawTest::mark() {
  // Everything pushed from this put position on counts as drawn since the mark. The stream's
  // current buffer is kept too, so that lines() can tell whether the vertices still lie in it.
  from_ = d3d_device_record()->put;
  const VertexStream& s = render_globals().streams[DEBUG_STREAM];
  stream_buffer_ = s.buffers[s.current];
}
size_t WorldDrawTest::draws() const { return pushed_draws(from_, d3d_device_record()->put).size(); }

std::vector<std::vector<LinePoint>> WorldDrawTest::lines() const {
  std::vector<std::vector<LinePoint>> out;
  const D3dDevice& d = *d3d_device_record();
  // Elements 0, 5, 10 and 15 are the diagonal, so this checks that both matrices are the identity.
  // Otherwise the composite would hold more than world transform and viewport, and the points
  // below would not be in world space.
  for (const uint32_t kind : {0u, 1u})
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(d.transforms[kind][i], i % 5 == 0 ? 1.0f : 0.0f) << "a view is applied";
  const VertexStream& s = render_globals().streams[DEBUG_STREAM];
  // Vertex indices are resolved against the marked buffer alone. After a switch they could refer
  // to either buffer, so the test fails with an empty result instead of reading wrong vertices.
  if (s.buffers[s.current] != stream_buffer_) {
    ADD_FAILURE() << "the debug vertex stream moved to another buffer";
    return out;
  }
  const uint32_t data = d3d_lock_buffer(stream_buffer_, 0x20);
  const D3dViewportMap vp = d3d_viewport_map(d.viewport);
  uint32_t composite[16] = {};
  bool sent = false;
  for (const auto& [method, w] : pushed_methods(from_, d3d_device_record()->put)) {
    // The matrix is 16 words at consecutive method addresses 4 bytes apart: an offset of 20 is
    // word 5. The words persist between draws, so a draw that sends no new matrix is read with the
    // last one sent.
    if (method >= nv2a_methods::SET_COMPOSITE_MATRIX && method < nv2a_methods::SET_COMPOSITE_MATRIX + 64) {
      composite[(method - nv2a_methods::SET_COMPOSITE_MATRIX) / 4] = w;
      sent = true;
    }
    // A nonzero word begins a draw and zero ends it, so each begin opens one entry in the result,
    // and several vertex runs inside it add to the same entry.
    if (method == nv2a_methods::SET_BEGIN_END && w != 0) {
      EXPECT_TRUE(sent) << "a draw without a transform";
      out.emplace_back();
    }
    if (method != nv2a_methods::DRAW_ARRAYS || out.empty()) continue;
    // The low 24 bits are the first vertex and the high byte is the count less one: 0x01000004
    // means 2 vertices from index 4, read at bytes 96 and 120 of the stream.
    const uint32_t first = w & 0xFFFFFF, count = (w >> 24) + 1;
    for (uint32_t v = first; v < first + count; ++v) {
      const uint32_t at = data + v * DEBUG_VERTEX_BYTES;
      const float p[4] = {guest_read<float>(at), guest_read<float>(at + 4), guest_read<float>(at + 8), 1.0f};
      // Row i of the pushed words maps a vertex to output component i.
      float q[4];
      for (uint32_t i = 0; i < 4; ++i) {
        q[i] = 0.0f;
        for (uint32_t j = 0; j < 4; ++j) q[i] += p[j] * std::bit_cast<float>(composite[4 * i + j]);
      }
      EXPECT_FLOAT_EQ(q[3], 1.0f) << "a projection is applied";
      // Undoes the viewport, which multiplied by the scale and then added the offset: with scale
      // 320 and offset 320, a pushed 480 comes back as 0.5. No perspective divide is made, which
      // is right only while w is 1, as checked above.
      out.back().push_back({{(q[0] - vp.offset[0]) / vp.scale[0], (q[1] - vp.offset[1]) / vp.scale[1],
                             (q[2] - vp.offset[2]) / vp.scale[2]},
                            guest_read<uint32_t>(at + 12)});
    }
  }
  return out;
}

}  // namespace world_test
