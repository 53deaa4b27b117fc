// Fixture of the level and world-object tests: a started resource manager with the real types the
// level data holds (level, collision box, terrain, sky, water, sky layers, point sets, paths and
// path instances, lens flares, backdrops, groups, sound sets, music, lights, effects) and a
// stand-in type for placed parts, not built yet (its payloads are zeroed records of the right
// size, its loader reads nothing), every object class
// registered, the scene trees made, the math constants planted, and a recorder in place of every
// routine of another subsystem that the world objects call before it is written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "game/math/vec3.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/level_builder.h"

namespace world_test {

// The stand-in types.
constexpr uint32_t PART_TYPE = 7;
// A light record as level data holds it (the level builder's). An effect record (of the effect
// type's current version) holds an emitter of that point capacity and no material.
using level::write_light_record;
void write_effect_record(LevelStreamWriter& w, const std::string& name, int32_t point_capacity);
// A placed part record (type 7): a scene head only, no words.
void write_part_record(LevelStreamWriter& w, const std::string& name);

// A call of a routine not written yet: its name and its argument words (floats as their bits).
struct Call {
  std::string name;
  std::vector<uint32_t> args;
};
std::vector<Call>& calls();
// The calls of that name, in order.
std::vector<Call> calls_of(const std::string& name);

// Loads the object record that `entry` writes from a file, as the level loader reads its root
// (resource records inside it are read too); the object's handle.
uint32_t load_object_entry(const level::Entry& entry);
// The same from the bytes of an object record as the level data holds them.
uint32_t load_object_bytes(const std::vector<uint8_t>& data);

class WorldTest : public res_test::ResourceTest {
 protected:
  MemoryLayoutConfig layout() const override;
  void SetUp() override;
  void TearDown() override;

  // A world object of class `cls` made through its MSG_INIT with this creation record.
  uint32_t make(uint32_t cls, const std::string& name = "", const Vec3& position = {}, int32_t word0 = 0,
                uint32_t word1 = 0, uint32_t word2 = 0, uint32_t parent = 0);
  // The body of a live object (0 when it does not resolve).
  uint32_t body(uint32_t handle) { return resolve_handle(handle); }
  template <class T>
  T& at(uint32_t handle) {
    return guest_ref<T>(resolve_handle(handle));
  }
  WorldObjectHead& head(uint32_t handle) { return at<WorldObjectHead>(handle); }
  // Loads the object record that `entry` writes from a file, as the level loader reads its root
  // (resource records inside it are read too); the object's handle.
  uint32_t load_object(const level::Entry& entry);
  // Puts the level's package and loads it through the level type; the level's handle.
  uint32_t load_level(const level::Level& l);
  // Destroys the object and runs the update step that frees its pool slot for the next object
  // of the class.
  void destroy_now(uint32_t handle);
  // Live objects of a world class.
  std::vector<uint32_t> live_objects(uint32_t cls) const;
  // A guest vector for the move routines (the last 12 bytes of the scratch block).
  uint32_t vec(float x, float y, float z) {
    const uint32_t v = scratch_ + 1000 - 12;
    guest_write(v, Vec3{x, y, z});
    return v;
  }
  uint32_t scratch_ = 0;  // 1 KiB of guest memory for records and outputs
};

// One vertex of a debug line: its place in the world (its position through the world transform the
// draw was sent with) and its colour.
struct LinePoint {
  Vec3 at;
  uint32_t colour;
};

// The fixture with a graphics device and a render view for the debug pass: context_ is a draw
// context (the view, a position, a scale of 1), draws() counts the draws written to the push
// buffer since the last mark() and lines() reads what they drew.
class WorldDrawTest : public WorldTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(WorldTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override;
  void TearDown() override;
  void mark();
  size_t draws() const;
  // The vertices of each draw since the last mark(), read from the vertex stream where its runs
  // point, in world space. No view is applied, so the composite matrix a draw was sent with is its
  // world transform followed by the viewport's scale and offset only.
  std::vector<std::vector<LinePoint>> lines() const;
  uint32_t view_ = 0, context_ = 0;
  uint32_t from_ = 0;
  uint32_t stream_buffer_ = 0;  // vertex stream 2's buffer at the mark
};

}  // namespace world_test
