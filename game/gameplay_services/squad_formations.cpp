// Unit group formations
//
// Where each follower of a squad goes in a placement pass: in a slot formation the placement
// routine of the squad's mode puts the follower of ordinal k at entry k of the formation table
// the mode (and, for two families of tables, the member count) selects, scaled by twice the
// follower's collision radius; in free flocking each follower steers by the sum of three unit
// vectors (spacing from its nearest partner, the leader's facing, the pull to the squad's centre)
// and is placed FLOCK_REACH from the leader along it, at the leader's height.
#include <cmath>
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

// Works out a placement point for a squad follower and stores it in the follower's unit record, by
// one of two paths. On the formation path a mode wrapper calls the common routine, which copies a
// table into a stack frame and stores one scaled entry as a bare offset, with no leader position
// added. On the flocking path one update sums the members' positions, then lets three terms add to
// each follower's flock vector before turning it into a point that includes the leader's position.
// Both paths end by clearing UNIT_NO_PLACED_GOAL, which the squad step tests before it orders a
// move.
UnitSquad& sq(uint32_t squad) { return guest_ref<UnitSquad>(squad); }
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

// The member's position: its owner entity's, through copy_position_8 (left as `out` holds when
// the owner does not resolve).
Vec3 position_of(uint32_t unit, uint32_t out) {
  const uint32_t owner = rec(unit).owner;
  copy_position_8(owner, resolve_handle(owner), out);
  return guest_read<Vec3>(out);
}

// Accumulates only, so the vector must be cleared once per follower before the first term runs.
void add_to_flock(uint32_t unit, const Vec3& v) {
  Vec3& f = rec(unit).flock_vector;
  f.x += v.x, f.y += v.y, f.z += v.z;
}

}  // namespace

void copy_formation_table(uint32_t destination, uint32_t source) {
  if (!destination || !source) return;
  // memmove keeps the copy correct even when the two tables overlap.
  std::memmove(g2h(destination), g2h(source), sizeof(FormationTable));
}

void select_formation_table(uint32_t squad, uint32_t destination, int32_t mode) {
  // The mode bounds also protect the lookup below, which indexes by mode - 1.
  if (!squad || mode < 1 || mode > 6 || !destination) return;
  const int32_t count = sq(squad).count;
  int32_t record = -1;
  switch (FORMATION_MODE_TABLES().mode_case[mode - 1]) {
    // Member counts 2 to 10 map to records 0 to 8 here and to 11 to 19 in count_b, with 9 and 10
    // left for the single tables. A squad of 4 gets record 2 or 13.
    case FormationFamily::count_a: record = count >= 2 && count <= 10 ? count - 2 : -1; break;
    case FormationFamily::single_1: record = 9; break;
    case FormationFamily::single_2: record = 10; break;
    case FormationFamily::count_b: record = count >= 2 && count <= 10 ? count + 9 : -1; break;
    case FormationFamily::none: break;
  }
  // Without a record the destination stays untouched, so the caller has to fill it beforehand.
  if (record < 0) return;
  guest_write<FormationTable>(destination, gameplay_services_state().formation_tables[record]);
}

// i picks the squad slot and k the table entry. The squad step raises k only for occupied slots,
// so an empty slot leaves no gap in the formation.
void place_in_formation(uint32_t squad, uint32_t i, uint32_t k, int32_t mode) {
  if (!squad) return;
  const uint32_t m = select_slot20(squad, i);
  if (!m) return;
  const uint32_t body = resolve_handle(rec(m).owner);
  if (!body) return;  // the class block gives the spacing: a follower without entity gets no point
  GuestStackFrame frame;
  const uint32_t table = frame.alloc(sizeof(FormationTable));
  if (!table) return;
  // A mode that selects no table places the follower on the origin of its offsets.
  guest_write<FormationTable>(table, FormationTable{});
  select_formation_table(squad, table, mode);
  const uint32_t block = guest_ref<EntityBase>(body).class_block;
  const uint32_t radius_word = block ? guest_ref<EntityClassBlock>(block).collision_radius : 0;
  // Without a class block or radius word the radius is 0, which collapses the offset to zero. With
  // radius 1.5 the scale is 3, and an entry (2, 0, -1) becomes (6, 0, -3).
  const F87 r = F87(radius_word ? guest_read<float>(radius_word) : 0.0f);
  const F87 s = r + r;
  const Vec3 offset = guest_ref<FormationTable>(table).offsets[k < 10 ? k : 0];
  rec(m).placement_point = Vec3{(s * F87(offset.x)).to_float(), (s * F87(offset.y)).to_float(),
                                (s * F87(offset.z)).to_float()};
  rec(m).status &= ~UNIT_NO_PLACED_GOAL;
}

// An ordinal above 9 returns before anything is written, so the old point and status bit stay. The
// other mode wrappers do the same.
void place_in_formation_mode2(uint32_t squad, uint32_t i, uint32_t k) {
  if (k <= 9) place_in_formation(squad, i, k, 2);
}
void place_in_formation_mode3(uint32_t squad, uint32_t i, uint32_t k) {
  if (k <= 9) place_in_formation(squad, i, k, 3);
}
void place_in_formation_mode4(uint32_t squad, uint32_t i, uint32_t k) {
  if (k <= 9) place_in_formation(squad, i, k, 4);
}
void place_in_formation_mode6(uint32_t squad, uint32_t i, uint32_t k) {
  if (k <= 9) place_in_formation(squad, i, k, 6);
}

void flock_spacing_term(uint32_t squad, uint32_t k, float d, uint32_t partner) {
  if (!squad || k >= SQUAD_SLOTS) return;
  const uint32_t m = sq(squad).slots[k];
  if (!m) return;
  GuestStackFrame frame;
  const uint32_t v = frame.alloc(sizeof(Vec3));
  if (!v) return;
  const Vec3 p = position_of(m, v);
  const Vec3 q = guest_read<Vec3>(partner);
  const float base = K_FLOAT_ONE();
  // Closer than the base the factor is negative and pushes away from the partner; farther, it
  // pulls towards it; at equality it is 0. With base 1, a partner 0.5 away along +x gives (-0.25,
  // 0, 0), which normalises to -x. Only the sign of the factor survives normalising.
  const F87 f = d < base ? -F87(d) : d > base ? F87(d) : F87(0.0f);
  guest_write<Vec3>(v, Vec3{(f * (F87(q.x) - F87(p.x))).to_float(), (f * (F87(q.y) - F87(p.y))).to_float(),
                            (f * (F87(q.z) - F87(p.z))).to_float()});
  vec3_normalize(v);
  add_to_flock(m, guest_read<Vec3>(v));
}

void flock_alignment_term(uint32_t squad, uint32_t k) {
  if (!squad) return;
  const uint32_t m = select_slot20(squad, k);
  if (!m) return;
  const uint32_t leader = select_first_slot20(squad);
  if (!leader || !is_object_alive(rec(leader).owner)) return;
  GuestStackFrame frame;
  const uint32_t work = frame.alloc(sizeof(Mat3) + 3 * sizeof(float) + sizeof(Vec3));
  if (!work) return;
  // One allocation holds the matrix, then three angles, then the direction vector; its size must
  // change together with these offsets.
  const uint32_t angles = work + sizeof(Mat3), forward = angles + 3 * sizeof(float);
  const uint32_t owner = rec(leader).owner;
  if (const uint32_t body = resolve_handle(owner)) guest_write<Mat3>(work, guest_ref<EntityBase>(body).orientation);
  mat3_to_euler(work, angles, angles + 4, angles + 8);
  dir_from_angles(forward, guest_read<float>(angles), guest_read<float>(angles + 4));
  vec3_normalize(forward);
  add_to_flock(m, guest_read<Vec3>(forward));
}

void flock_cohesion_term(uint32_t squad, uint32_t k, uint32_t sum) {
  if (!squad) return;
  const uint32_t m = select_slot20(squad, k);
  if (!m) return;
  // The sum includes the leader and this follower, so dividing by the full count gives the mean
  // position. For 4 members and a sum of (8, 0, 4) the centre is (2, 0, 1). The update calls this
  // only with a count above 1, so the divisor is not zero there.
  const F87 q = F87(K_FLOAT_ONE()) / F87(static_cast<float>(sq(squad).count));
  const Vec3 s = guest_read<Vec3>(sum);
  GuestStackFrame frame;
  const uint32_t v = frame.alloc(sizeof(Vec3));
  if (!v) return;
  const Vec3 p = position_of(m, v);
  guest_write<Vec3>(v, Vec3{(q * F87(s.x)).to_float() - p.x, (q * F87(s.y)).to_float() - p.y,
                            (q * F87(s.z)).to_float() - p.z});
  vec3_normalize(v);
  add_to_flock(m, guest_read<Vec3>(v));
}

void unit_slot20_update(uint32_t squad) {
  if (!squad) return;
  unit_position_check_a(squad);
  const uint32_t leader = select_first_slot20(squad);
  GuestStackFrame frame;
  const uint32_t work = frame.alloc(3 * sizeof(Vec3));
  if (!work) return;
  const uint32_t sum = work, pos = work + sizeof(Vec3), partner = work + 2 * sizeof(Vec3);
  Vec3 s{};
  for (uint32_t i = 0; i < SQUAD_SLOTS; ++i)
    if (const uint32_t m = sq(squad).slots[i]) {
      const Vec3 p = position_of(m, pos);
      s.x += p.x, s.y += p.y, s.z += p.z;
    }
  // The cohesion term reads the sum by guest address, so it must be stored before the follower
  // loop.
  guest_write<Vec3>(sum, s);
  if (sq(squad).count <= 1) return;
  for (int32_t k = 1; k < sq(squad).count; ++k) {
    const uint32_t m = select_slot20(squad, static_cast<uint32_t>(k));
    if (!m) continue;
    const Vec3 p = position_of(m, pos);
    const int32_t j = unit_position_check_b(squad, static_cast<uint32_t>(k));
    float d = 1.0f;
    // Seeding the partner with the follower's own position makes the difference zero when no
    // partner is found or its owner does not resolve.
    guest_write<Vec3>(partner, p);
    if (j >= 0 && j < static_cast<int32_t>(SQUAD_SLOTS) && sq(squad).slots[j]) {
      const Vec3 q = position_of(sq(squad).slots[j], partner);
      const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
      d = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The terms add to this vector, so without the reset the previous pass's result would leak
    // into this one.
    rec(m).flock_vector = Vec3{};
    flock_spacing_term(squad, static_cast<uint32_t>(k), d, partner);
    flock_alignment_term(squad, static_cast<uint32_t>(k));
    flock_cohesion_term(squad, static_cast<uint32_t>(k), sum);
    Vec3 v = rec(m).flock_vector;
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // If the terms cancel out, skipping the division avoids a NaN and the follower is placed at
    // the leader's position.
    if (len2 > 0.0f) {
      const float len = std::sqrt(len2);
      v.x /= len, v.y /= len, v.z /= len;
    }
    const Vec3 a = leader ? position_of(leader, pos) : Vec3{};
    v.x *= FLOCK_REACH, v.y *= FLOCK_REACH, v.z *= FLOCK_REACH;
    // Height is dropped after scaling and the vector is not normalised again, so a tilted
    // direction ends nearer than FLOCK_REACH: (0.6, 0.8, 0) gives 0.6 of it.
    v.y = 0.0f;
    // From here the field holds the final horizontal offset from the leader, no longer the sum of
    // the terms.
    rec(m).flock_vector = v;
    rec(m).placement_point = Vec3{v.x + a.x, v.y + a.y, v.z + a.z};
    rec(m).status &= ~UNIT_NO_PLACED_GOAL;
  }
}
