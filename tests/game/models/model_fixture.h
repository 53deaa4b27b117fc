// Fixture of the model tests: the resource system with the definition, mesh, clip, material and
// model types registered, the game-data floats the model code reads planted, and builders of
// definitions, meshes, clips and materials made directly in guest memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/math/mat4.h"
#include "game/models/model_draw.h"
#include "game/models/model_instance.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "tests/support/guest_fixture.h"

namespace model_test {

struct NodeShape {
  int32_t parent;
  Mat4 local;
};
struct PartShape {
  uint32_t mesh;
  int32_t node;
  std::vector<uint32_t> slots;
};
struct BoxShape {
  int32_t node;
  Box box;
  Mat4 local;
};

Mat4 identity4();
Mat4 translation(float x, float y, float z);
// A sphere of `radius` moving `length` down z from `start`, with no contact yet, as the scene's
// sweep hands it to an instance's sphere test.
SphereSweepQuery down_z_sweep(const Vec3& start, float radius, float length);
// The handles that a visit collecting everything reaches from `handle`, in their order (the
// handle itself left out, as far as the visit record's room).
std::vector<uint32_t> visited(uint32_t handle);
// The distance of the hit that an instance's ray test (`ray_test`: handle, ray, flags, hit) leaves
// for a ray of length 100 from `origin` along `direction`; 3.4028235e38 when nothing is hit.
template <typename RayTest>
float ray_hit_distance(RayTest ray_test, uint32_t handle, const Vec3& origin, const Vec3& direction, uint32_t flags) {
  GuestStackFrame f;
  const uint32_t ray = f.alloc<RayQuery>(), hit = f.alloc<RayHit>();
  guest_ref<RayQuery>(ray) = {origin, direction, 100};
  guest_ref<RayHit>(hit) = {};
  guest_ref<RayHit>(hit).distance = 3.4028235e38f;
  ray_test(handle, ray, flags, hit);
  return guest_ref<RayHit>(hit).distance;
}

// One key of a clip: rotation quaternion and position.
struct Key {
  float q[4];
  float p[3];
};

// Builds the model world in the current guest window: resource manager, the scene with its two
// trees, types (the model type registered with the scene), constants. `own_scene` false keeps a
// scene the caller made (with its instance types) and only registers the model type with it.
class ModelWorld {
 public:
  void start(bool own_scene = true);
  void stop();
  // A guest copy of a text.
  uint32_t text(const std::string& s);
  // A named model definition holding a reference to each part mesh and slot material.
  uint32_t definition(const std::string& name, const std::vector<NodeShape>& nodes,
                      const std::vector<PartShape>& parts = {}, const std::vector<BoxShape>& boxes = {});
  // A material: blend mode and sort key, first and second flags words.
  uint32_t material(const std::string& name, uint32_t blend = 0, uint32_t sort_key = 0, uint32_t flags = 0,
                    uint32_t options = 0);
  // A mesh with `total` batches, `per_level` a level and the given thresholds (zeroed batches).
  uint32_t mesh(const std::string& name, int32_t per_level, int32_t total, std::vector<float> thresholds = {},
                int32_t vertices = 4);
  MeshResource& mesh_of(uint32_t handle) { return guest_ref<MeshResource>(resource_record(handle)); }
  MeshPart& batch_of(uint32_t handle, int32_t g) {
    return guest_ref<MeshPart>(mesh_of(handle).parts + static_cast<uint32_t>(g) * sizeof(MeshPart));
  }
  // A clip: frame-0 keys (one per map word), then a block of keys of the moving tracks per later frame.
  uint32_t clip(const std::string& name, int32_t frames, float rate, const std::vector<int32_t>& map,
                const std::vector<Key>& keys);
  // A model instance of the named definition, placed at the identity.
  uint32_t model(const std::string& definition_name);
  ModelInstance& inst(uint32_t model) { return model_at(model_resolve(model)); }
  // The scene-instance head of an instance of any type whose record begins with one (a model's,
  // an effect copy's, a trail's).
  SceneInstance& head(uint32_t instance) { return guest_ref<SceneInstance>(resource_record(instance)); }
  const Mat4& pose(uint32_t model, int32_t node) { return guest_ref<Mat4>(pose_addr(inst(model), node)); }
  void set_clock(int32_t ms);
  // One vertex of vertex stream 3 (24 bytes: position, colour, an unused coordinate pair).
  struct StreamVertex {
    float x, y, z;
    uint32_t colour;
  };
  // Puts `vertices` into vertex stream 3 for `mesh` (its stream, first vertex and vertex colours
  // set) and gives it `indices`; false when the stream has no room.
  bool put_stream_vertices(uint32_t mesh, const std::vector<StreamVertex>& vertices,
                           const std::vector<uint16_t>& indices);

 private:
  bool own_scene_ = true;
};

class ModelTest : public GuestTest, public ModelWorld {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    start();
  }
  void TearDown() override {
    stop();
    GuestTest::TearDown();
  }
};

}  // namespace model_test
