// The level-bounds limiters: inside a border band along each face of the camera class's level
// box they cancel inputs that would carry the player's entity further out, turn it away from the
// face harder the deeper it is in the band, and light the player's status display while acting.
#include <optional>

#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_commands.h"

namespace {
// Byte offsets of the input floats inside the entity's guest memory, where both limiters edit them
// in place through input().
constexpr uint32_t E_DRIVE = 0x20, E_PAIR = 0x24, E_VERTICAL = 0x28, E_ANALOG = 0x2C, E_TURN = 0x60, E_PITCH = 0x64;
constexpr uint32_t E_PLAYER_OBJECT = offsetof(EntityBase, player_object), ENTITY_HAS_PLAYER = ENTITY_FLAG_PLAYER;
// One bit for each side face, kept in the camera's bounds_zone_flags between calls. Floor and
// ceiling have no bit, so their tests start afresh on each call.
constexpr uint32_t ZONE_LOW_X = 0x1, ZONE_HIGH_X = 0x2, ZONE_LOW_Z = 0x4, ZONE_HIGH_Z = 0x8;
const BoundsTuning& K = BOUNDS_TUNING;

// A copy of position, forward axis, box and margin taken once per call, so every test in a limiter
// works from the same values.
struct Frame {
  float px, py, pz, fx, fy, fz;
  float min[3], max[3], m;
};
Frame frame_of(uint32_t entity) {
  const CameraClassStatics& s = camera_class_statics();
  Frame f{};
  const EntityBase& e = guest_ref<EntityBase>(entity);
  f.px = e.position.x;
  f.py = e.position.y;
  f.pz = e.position.z;
  // The forward axis: column 2 of the orientation.
  f.fx = e.orientation.m[0][2];
  f.fy = e.orientation.m[1][2];
  f.fz = e.orientation.m[2][2];
  for (int i = 0; i < 3; ++i) {
    // The box is stored as three minimums followed by three maximums, in x, y, z order.
    f.min[i] = s.bounds_box[i];
    f.max[i] = s.bounds_box[3 + i];
  }
  f.m = s.bounds_margin;
  return f;
}

// The status display of the entity's player object; none when the entity has no player object
// or it no longer resolves.
std::optional<uint32_t> status_display(uint32_t entity) {
  if (!(guest_read<uint32_t>(entity + ENTITY_FLAGS) & ENTITY_HAS_PLAYER)) return std::nullopt;
  const uint32_t body = controller_body(guest_read<uint32_t>(entity + E_PLAYER_OBJECT));
  if (!body) return std::nullopt;
  return controller_at(body).view.draw_object_b;
}
void show(const std::optional<uint32_t>& display, uint32_t entry, uint32_t value) {
  if (display) class10_set_entry(*display, entry, value);
}

// Returns a live reference, so an assignment through it changes the entity at once and later reads
// see it.
float& input(uint32_t entity, uint32_t offset) { return guest_ref<float>(entity + offset); }
// Raises t to at least the scaled depth and leaves a stronger input alone: with a scaled depth of
// 0.6, 0.2 becomes 0.6. The cap applies only when nothing was raised.
void push_high(float& t, float d) {
  if (K.steer_high_factor * d > t) t = K.steer_high_factor * d;
  else if (t > AIM_TUNING.full_press) t = AIM_TUNING.full_press;
}
// The mirror of push_high for negative steering. A value under the lower limit is only brought
// back to that limit; otherwise t is pulled down to the scaled depth if it lies above it.
void push_low(float& t, float d) {
  if (t < K.steer_low_limit) t = K.steer_low_limit;
  else if (K.steer_low_factor * d < t) t = K.steer_low_factor * d;
}
void clamp(float& t, float lo, float hi) {
  if (t < lo) t = lo;
  else if (t > hi) t = hi;
}
float depth(float distance, float m) { return AIM_TUNING.full_press - distance / m; }

// A zone bit is (entering or already set) and staying.
void update_zone(uint32_t& flags, uint32_t bit, bool entering, bool staying) {
  // Position counts only in the entering test, so a set bit holds on heading alone until staying
  // fails. A heading between the stay and enter limits keeps a bit but cannot set one.
  flags = ((entering || (flags & bit)) && staying) ? (flags | bit) : (flags & ~bit);
}
}  // namespace

void bounds_limit_inputs(uint32_t, uint32_t camera, uint32_t entity) {
  float s = 1.0f;
  bool engaged = false;
  const std::optional<uint32_t> display = status_display(entity);
  const Frame f = frame_of(entity);
  const float m = f.m;
  // Returns before the zone flags, inputs or display change. The negated comparison also stops a
  // NaN margin.
  if (!(m > AIM_TUNING.press_threshold)) return;
  uint32_t flags = controller_at(camera).bounds_zone_flags;
  update_zone(flags, ZONE_HIGH_X, f.fx > K.enter_high && f.px >= f.max[0] - m, f.fx >= K.stay_high);
  update_zone(flags, ZONE_LOW_X, f.fx < K.enter_low && f.px <= f.min[0] + m, f.fx <= K.stay_low);
  // Backing up moves against the forward axis, so the face at risk is the one behind: near the
  // minimum z face, reverse is cancelled when fz is positive.
  if (input(entity, E_DRIVE) < K.reverse_threshold) {
    if ((f.pz <= f.min[2] + m && f.fz > neutral()) || (f.pz >= f.max[2] - m && f.fz < neutral())) {
      input(entity, E_DRIVE) = 0.0f;
      engaged = true;
    }
    if ((f.px <= f.min[0] + m && f.fx > neutral()) || (f.px >= f.max[0] - m && f.fx < neutral())) {
      input(entity, E_DRIVE) = 0.0f;
      engaged = true;
    }
  }
  // Vertical input is judged by height alone, whatever the heading.
  if (input(entity, E_VERTICAL) < K.reverse_threshold) {
    if (f.py <= f.min[1] + m) {
      input(entity, E_VERTICAL) = 0.0f;
      engaged = true;
    }
  } else if (input(entity, E_VERTICAL) > AIM_TUNING.press_threshold && f.py >= f.max[1] - m) {
    input(entity, E_VERTICAL) = 0.0f;
    engaged = true;
  }
  update_zone(flags, ZONE_LOW_Z, f.fz < K.enter_low && f.pz <= f.min[2] + m, f.fz <= K.stay_low);
  update_zone(flags, ZONE_HIGH_Z, f.fz > K.enter_high && f.pz >= f.max[2] - m, f.fz >= K.stay_high);
  // Stored before the steering loop; bits other than the four zones pass through unchanged.
  controller_at(camera).bounds_zone_flags = flags;

  struct Zone {
    uint32_t bit;
    bool turn_away, beyond;
    float distance;
  };
  // Each distance is measured inwards from its face and reaches 0 there. The turn side depends on
  // the heading component along the wall.
  const Zone zones[] = {
      {ZONE_HIGH_X, f.fz > neutral(), f.px >= f.max[0], f.max[0] - f.px},
      {ZONE_LOW_X, f.fz < neutral(), f.px <= f.min[0], f.px - f.min[0]},
      {ZONE_LOW_Z, f.fx > neutral(), f.pz <= f.min[2], f.pz - f.min[2]},
      {ZONE_HIGH_Z, f.fx < neutral(), f.pz >= f.max[2], f.max[2] - f.pz},
  };
  for (const Zone& z : zones) {
    if (!(flags & z.bit)) continue;
    // s is not reset between zones, so in a corner a -1 chosen by an earlier zone also steers the
    // later ones and the turn is not pulled both ways.
    if (z.turn_away) s = -1.0f;
    float& turn = input(entity, E_TURN);
    // On or past the face the player's own turn input is overwritten, not just strengthened.
    if (z.beyond) turn = K.steer_high_factor * s;
    else if (s > neutral()) push_high(turn, depth(z.distance, m));
    else push_low(turn, depth(z.distance, m));
    engaged = true;
  }
  if (engaged) {
    input(entity, E_PAIR) = 0.0f;
    clamp(input(entity, E_DRIVE), neutral(), AIM_TUNING.full_press);
    clamp(input(entity, E_ANALOG), neutral(), K.input_2c_limit);
  }
  // Written on every call that gets this far, so the entry clears on the first pass with nothing
  // engaged.
  show(display, 0, engaged ? 1 : 0);
}

void bounds_limit_pitch(uint32_t entity) {
  const std::optional<uint32_t> display = status_display(entity);
  const Frame f = frame_of(entity);
  const float m = f.m;
  if (!(m > AIM_TUNING.press_threshold)) return;
  float& pitch = input(entity, E_PITCH);
  // The ceiling needs a climb steeper than enter_high, while the floor test below accepts any
  // downward heading.
  if (f.fy > K.enter_high && f.py >= f.max[1] - m) {
    if (f.py >= f.max[1]) pitch = -1.0f;
    else push_low(pitch, depth(f.max[1] - f.py, m));
    show(display, 1, 1);
    return;
  }
  if (f.fy < neutral() && f.py <= f.min[1] + m) {
    if (f.py <= f.min[1]) pitch = 1.0f;
    else push_high(pitch, depth(f.py - f.min[1], m));
    // Only the floor case also limits this input; the ceiling case changes pitch alone.
    clamp(input(entity, E_ANALOG), neutral(), K.input_2c_limit);
    show(display, 1, 1);
    return;
  }
  show(display, 1, 0);
}
