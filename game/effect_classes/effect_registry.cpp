// Effect class registry and class files
// The rows of the effect classes built so far and their class files: each class registers through
// the group's slot table (its TABLE_CLASS line gives its kind's handler and its own load and
// unload), its class data block lives in the guest heap from its first use, and one load and one
// unload per kind read the row.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_classes/effect_classes_state.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/class_registration.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

// One constant table gives each slot its kind and sound settings, and the rest follows from the
// kind: the size of the class data, its tuning values, and what load and unload do. The macros
// stamp out an accessor, a load and an unload routine for a slot and register them with its
// handler. A class data block is allocated at its first request and stays allocated after an
// unload, which releases the resources it refers to. Blocks and tuning records are kept per slot
// in effect_classes_state, and object handlers reach them through spawnfx_class_data.
GUEST_SYNTHETIC_ROUTINE_ROWS(EFFECT_CLASSES_STORED_ROUTINES)

#define EFFECT_CLASS_FILE(N, handler)                                            \
  uint32_t spawnfx##N##_class_data() { return spawnfx_class_data(N); }  \
  void spawnfx##N##_load() { spawnfx_class_load(N); }                   \
  void spawnfx##N##_unload() { spawnfx_class_unload(N); }               \
  GUEST_ROUTINE_SYNTHETIC(spawnfx##N##_load, cdecl);                    \
  GUEST_ROUTINE_SYNTHETIC(spawnfx##N##_unload, cdecl);                  \
  TABLE_CLASS(EFFECT_GROUP, N, &handler, &spawnfx##N##_load_routine_word, \
              &spawnfx##N##_unload_routine_word);
#define EFFECT_CLASS_FILE_A(N) EFFECT_CLASS_FILE(N, spawnfx_a_handle_message_routine_word)
#define EFFECT_CLASS_FILE_B(N) EFFECT_CLASS_FILE(N, spawnfx_b_handle_message_routine_word)
#define EFFECT_CLASS_FILE_C(N) EFFECT_CLASS_FILE(N, spawnfx_c_handle_message_routine_word)
#define EFFECT_CLASS_FILE_D(N) EFFECT_CLASS_FILE(N, spawnfx_d_handle_message_routine_word)
#define EFFECT_CLASS_FILE_E(N) EFFECT_CLASS_FILE(N, spawnfx_e_handle_message_routine_word)
#define EFFECT_CLASS_FILE_F(N) EFFECT_CLASS_FILE(N, spawnfx_f_handle_message_routine_word)
#define EFFECT_CLASS_FILE_G(N) EFFECT_CLASS_FILE(N, spawnfx_g_handle_message_routine_word)
EFFECT_KIND_A_SLOTS(EFFECT_CLASS_FILE_A)
EFFECT_KIND_B_SLOTS(EFFECT_CLASS_FILE_B)
EFFECT_KIND_C_SLOTS(EFFECT_CLASS_FILE_C)
EFFECT_KIND_D_SLOTS(EFFECT_CLASS_FILE_D)
EFFECT_KIND_E_SLOTS(EFFECT_CLASS_FILE_E)
EFFECT_KIND_F_SLOTS(EFFECT_CLASS_FILE_F)
EFFECT_KIND_G_SLOTS(EFFECT_CLASS_FILE_G)
EFFECT_CLASS_FILE(5, spawnfx5_handle_message_routine_word)
#define EFFECT_CLASS_FILE_H(N) EFFECT_CLASS_FILE(N, spawnfx_h_handle_message_routine_word)
EFFECT_KIND_H_SLOTS(EFFECT_CLASS_FILE_H)
EFFECT_CLASS_FILE(84, spawnfx84_handle_message_routine_word)
uint32_t spawnfx85_class_data() { return spawnfx_class_data(effect_k::KIND_H_DATA_ONLY_SLOT); }
// The fragment class is registered like the others; the explosions and the riser acquire it by its
// slot when they load.
EFFECT_CLASS_FILE(6, spawnfx6_handle_message_routine_word)

namespace {

using K = EffectKind;
// The columns are slot, kind, voices and the near and far sound distances: slot 0 has four voices
// with distances 300 and 2000. Zero voices means no sound list to load or release. The rows cover
// slots 0 to 87 once each but not in order, so a slot must not be used as an index into this
// table.
constexpr EffectClassRow ROWS[] = {
    {52, K::C, 4, 100, 200}, {53, K::C, 4, 100, 200}, {54, K::C, 4, 50, 300},  {55, K::C, 4, 50, 300},
    {56, K::C, 4, 50, 300},  {57, K::C, 0, 0, 0},     {58, K::C, 0, 0, 0},     {59, K::C, 4, 250, 400},
    {60, K::C, 4, 250, 400}, {61, K::C, 4, 250, 400}, {62, K::C, 4, 250, 400}, {63, K::C, 4, 250, 400},
    {64, K::C, 0, 0, 0},     {65, K::C, 0, 0, 0},     {39, K::D, 0, 0, 0},     {40, K::D, 0, 0, 0},
    {41, K::D, 0, 0, 0},     {42, K::D, 0, 0, 0},     {43, K::D, 0, 0, 0},     {44, K::D, 0, 0, 0},
    {45, K::D, 0, 0, 0},     {46, K::D, 0, 0, 0},     {47, K::D, 0, 0, 0},     {48, K::D, 0, 0, 0},
    {49, K::D, 0, 0, 0},     {50, K::D, 0, 0, 0},     {51, K::D, 0, 0, 0},     {5, K::SINGLE, 0, 0, 0},
    {6, K::SINGLE, 0, 0, 0},  {27, K::E, 0, 0, 0},     {28, K::E, 0, 0, 0},     {29, K::E, 0, 0, 0},
    {30, K::E, 0, 0, 0},     {31, K::E, 0, 0, 0},     {32, K::E, 0, 0, 0},     {33, K::E, 0, 0, 0},
    {34, K::E, 0, 0, 0},     {35, K::E, 0, 0, 0},     {36, K::E, 0, 0, 0},     {37, K::E, 0, 0, 0},
    {38, K::E, 0, 0, 0},     {0, K::G, 4, 300, 2000}, {1, K::G, 4, 400, 2500}, {2, K::G, 4, 500, 3000},
    {3, K::G, 4, 600, 3500}, {4, K::G, 4, 300, 2000}, {23, K::F, 0, 0, 0},    {24, K::F, 0, 0, 0},
    {25, K::F, 0, 0, 0},     {26, K::F, 0, 0, 0},     {66, K::B, 0, 0, 0},    {67, K::B, 0, 0, 0},
    {68, K::B, 0, 0, 0},     {69, K::B, 0, 0, 0},     {70, K::B, 0, 0, 0},     {71, K::B, 0, 0, 0},
    {72, K::B, 0, 0, 0},     {73, K::B, 0, 0, 0},     {74, K::B, 0, 0, 0},     {75, K::B, 0, 0, 0},
    {76, K::B, 0, 0, 0},     {77, K::B, 0, 0, 0},     {78, K::B, 0, 0, 0},     {79, K::B, 0, 0, 0},
    {80, K::B, 0, 0, 0},     {81, K::B, 0, 0, 0},     {82, K::B, 0, 0, 0},     {83, K::B, 0, 0, 0},
    // The attached part set: the node-attached kind's class data, load and unload.
    {7, K::A, 0, 0, 0},      {8, K::A, 0, 0, 0},      {9, K::A, 0, 0, 0},      {10, K::A, 0, 0, 0},
    {11, K::A, 0, 0, 0},     {12, K::A, 0, 0, 0},     {13, K::A, 0, 0, 0},     {14, K::A, 0, 0, 0},
    {15, K::A, 0, 0, 0},     {16, K::A, 0, 0, 0},     {17, K::A, 0, 0, 0},     {18, K::A, 0, 0, 0},
    {19, K::A, 0, 0, 0},     {20, K::A, 0, 0, 0},     {21, K::A, 0, 0, 0},     {22, K::A, 0, 0, 0},
    {84, K::E, 0, 0, 0},     {85, K::H, 0, 0, 0},     {86, K::H, 10, 300, 1500}, {87, K::H, 10, 400, 2000},
};

// The text lives in the caller's stack frame and is valid just as long as that frame, so the
// loaders use it at once. A return of 0 means the frame had no room; a longer name is cut to
// NAME_BYTES, including its terminator.
uint32_t class_name(GuestStackFrame& frame, const char* format, uint32_t slot) {
  const uint32_t at = frame.alloc(effect_k::NAME_BYTES);
  if (at) std::snprintf(reinterpret_cast<char*>(g2h(at)), effect_k::NAME_BYTES, format, slot);
  return at;
}

// The riser (slot 5) has no class data.
uint32_t class_data_bytes(const EffectClassRow& row) {
  // The size also decides whether a slot has class data at all, since 0 makes spawnfx_class_data
  // return 0. Kind H has no struct of its own: its block is the sound list itself.
  switch (row.kind) {
    case K::A: return sizeof(KindAClassData);
    case K::B: return sizeof(KindBClassData);
    case K::H: return sizeof(ResourceHandleList);
    case K::C: return sizeof(KindCClassData);
    case K::D: return sizeof(KindDClassData);
    case K::E: return sizeof(KindEClassData);
    case K::G: return sizeof(KindGClassData);
    case K::F: return sizeof(KindFClassData);
    // Two slots share this kind: the fragment gets a block, and slot 5 gets 0.
    case K::SINGLE: return row.slot == effect_k::FRAGMENT_SLOT ? sizeof(FragmentClassData) : 0;
    default: return 0;
  }
}

// The part flashes: up to five parts of the class's list, each a prototype hidden and out of the
// query tree.
void load_kind_d(const EffectClassRow& row, uint32_t data) {
  GuestStackFrame frame;
  const uint32_t name = class_name(frame, effect_k::PART_LIST_NAME, row.slot);
  // Without a name nothing is written, so a fresh block keeps its zero part count.
  if (!name) return;
  const uint32_t list = find_or_load_resource(VXO_TYPE, name);
  int32_t n = 0;
  if (const uint32_t rec = resource_record(list)) {
    const ResourceGroup& g = guest_ref<ResourceGroup>(rec);
    // A list of seven parts gives KIND_D_PARTS entries, and a negative count gives none.
    n = g.member_count < 0 ? 0 : (g.member_count > KIND_D_PARTS ? KIND_D_PARTS : g.member_count);
    for (int32_t i = 0; i < n; ++i)
      guest_ref<KindDClassData>(data).parts[i] =
          add_ref_resource(guest_read<GroupMember>(g.members + 8 * static_cast<uint32_t>(i)).member);
  }
  // The count is stored even when the list did not load; it is then 0, and objects of the class
  // show nothing.
  guest_ref<KindDClassData>(data).part_count = n;
  // The list is held just during the load. The parts taken from it have their own references by
  // now, so they outlive it.
  release_resource(list);
  for (uint32_t part : guest_ref<KindDClassData>(data).parts)
    if (part) scene_instance_set_flags(part, effect_k::PART_TEMPLATE_FLAGS);
}

// The part count is left alone: an object bound after this finds zero prototypes and makes no
// copies from them.
void unload_kind_d(uint32_t data) {
  for (uint32_t& part : guest_ref<KindDClassData>(data).parts) {
    if (part) release_resource(part);
    part = 0;
  }
}

// The node-attached part effects: the class's part list, every entry a template kept out of the
// draw and query trees.
void load_kind_e(const EffectClassRow& row, uint32_t data) {
  GuestStackFrame frame;
  const uint32_t name = class_name(frame, effect_k::PART_LIST_NAME, row.slot);
  if (!name) return;
  const uint32_t list = find_or_load_resource(VXO_TYPE, name);
  // Unlike kind D, the class keeps the list itself, and each object slot copies its members at
  // construction. The handle stays in the block for the unload to release.
  guest_ref<KindEClassData>(data).part_list = list;
  if (const uint32_t rec = resource_record(list)) {
    const ResourceGroup& g = guest_ref<ResourceGroup>(rec);
    // Every member gets the template flags, also those past the number of parts an object shows. A
    // negative count skips the loop.
    for (int32_t i = 0; i < g.member_count; ++i)
      scene_instance_set_flags(guest_read<GroupMember>(g.members + 8 * static_cast<uint32_t>(i)).member,
                               effect_k::KIND_E_TEMPLATE_FLAGS);
  }
}

// The explosions: the blast and fragment count, two sound lists, the fragment and blast classes.
void load_kind_g(const EffectClassRow& row, uint32_t data) {
  GuestStackFrame frame;
  const uint32_t sound_a = class_name(frame, effect_k::SOUND_NAME, row.slot);
  const uint32_t sound_b = class_name(frame, effect_k::SOUND_NAME_B, row.slot);
  // The slot is used directly as an index into the blast and fragment tables, so it is checked
  // against the table's size before they are read.
  if (!sound_b || row.slot >= std::size(effect_k::KIND_G_BLAST)) return;
  KindGClassData& g = guest_ref<KindGClassData>(data);
  g.blast_class = effect_k::KIND_G_BLAST[row.slot];
  g.fragment_count = effect_k::KIND_G_FRAGMENTS[row.slot];
  // Both lists take their voice count and distances from the same row, and differ in the name of
  // the sound. An explosion draws one of the two lists and then takes its next voice.
  load_sound_set(data + static_cast<uint32_t>(offsetof(KindGClassData, sounds_a)), row.voices, sound_a, row.sound_near,
                 row.sound_far);
  load_sound_set(data + static_cast<uint32_t>(offsetof(KindGClassData, sounds_b)), row.voices, sound_b, row.sound_near,
                 row.sound_far);
  // An explosion creates fragments and a blast inside its own creation, so both classes are held
  // for as long as this one is loaded. The unload gives back the same two.
  acquire_class(EFFECT_GROUP, effect_k::FRAGMENT_SLOT);
  acquire_class(EFFECT_GROUP, guest_ref<KindGClassData>(data).blast_class);
}

void unload_kind_g(uint32_t data) {
  release_resource_list(data + static_cast<uint32_t>(offsetof(KindGClassData, sounds_a)));
  release_resource_list(data + static_cast<uint32_t>(offsetof(KindGClassData, sounds_b)));
  release_class(EFFECT_GROUP, effect_k::FRAGMENT_SLOT);
  // The blast class is read from the block, where the load stored it, so the release names the
  // class that was acquired.
  release_class(EFFECT_GROUP, guest_ref<KindGClassData>(data).blast_class);
}

// The burst classes: the effect drawn, its own emission turned into the burst size.
void load_kind_c(const EffectClassRow& row, uint32_t data) {
  GuestStackFrame frame;
  const uint32_t name = class_name(frame, effect_k::EFFECT_NAME, row.slot);
  const uint32_t sound = class_name(frame, effect_k::SOUND_NAME, row.slot);
  if (!sound) return;
  const uint32_t effect = find_or_load_resource(EFFECT_TYPE, name);
  guest_ref<KindCClassData>(data).effect = effect;
  // The class's own effect is made visible here, whereas kind B hides its effect and draws through
  // copies.
  instance_modify_flags(effect, 0, SCENE_NOT_DRAWN);
  if (row.voices)
    load_sound_set(data + static_cast<uint32_t>(offsetof(KindCClassData, sounds)), row.voices, sound, row.sound_near,
                   row.sound_far);
  KindCClassData& c = guest_ref<KindCClassData>(data);
  // A class whose effect is missing bursts nothing (the console read the absent definition).
  c.burst_count = 0;
  if (const uint32_t def = effect_of(effect)) {
    EffectInstance& e = guest_ref<EffectInstance>(def);
    // The emission rate becomes a whole number of at least 1: a rate of 0.4 gives 1, and 12.7 is
    // cut to 12.
    c.burst_count = F87(e.emit_rate) < F87(K_FLOAT_ONE()) ? 1 : math87::x87_to_int_trunc(F87(e.emit_rate));
    // The rate is cleared after it has been read, so the effect emits nothing by itself. Clearing
    // it earlier would make every burst size 1.
    e.emit_rate = 0.0f;
    if (!row.voices) c.sounds.count = 0;
  }
}

// The sound list is released under the same voices test that guarded its load, so a silent class
// such as slot 57 leaves it alone.
void unload_kind_c(const EffectClassRow& row, uint32_t data) {
  KindCClassData& c = guest_ref<KindCClassData>(data);
  if (c.effect) release_resource(c.effect);
  guest_ref<KindCClassData>(data).effect = 0;
  if (row.voices) release_resource_list(data + static_cast<uint32_t>(offsetof(KindCClassData, sounds)));
}

// The debris throwers: the piece count of the class and its list, every entry a template kept out
// of the draw and query trees.
void load_kind_a(const EffectClassRow& row, uint32_t data) {
  KindAClassData& a = guest_ref<KindAClassData>(data);
  // Kind A covers slots 7 to 22: slots 7 to 9 take the small count, slot 22 the last one, and
  // slots 10 to 21 the general one. The count is set before the list is loaded and so does not
  // depend on it.
  a.piece_count = row.slot <= 9 ? effect_k::KIND_A_COUNT_SMALL : row.slot == 22 ? effect_k::KIND_A_COUNT_LAST
                                                                              : effect_k::KIND_A_COUNT;
  GuestStackFrame frame;
  const uint32_t name = class_name(frame, effect_k::PIECE_LIST_NAME, row.slot);
  if (!name) return;
  const uint32_t list = find_or_load_resource(VXO_TYPE, name);
  // The handle is stored before the list is resolved, so the unload can release it even when no
  // record was found.
  guest_ref<KindAClassData>(data).piece_list = list;
  if (const uint32_t rec = resource_record(list)) {
    const ResourceGroup& g = guest_ref<ResourceGroup>(rec);
    for (int32_t i = 0; i < g.member_count; ++i)
      scene_instance_set_flags(guest_read<GroupMember>(g.members + 8 * static_cast<uint32_t>(i)).member,
                               effect_k::KIND_E_TEMPLATE_FLAGS);
  }
}

// The lasting emitters: the class's effect, hidden with its copies-to-be, and the run time (none
// for the classes that run until destroyed, else the definition's own).
void load_kind_b(const EffectClassRow& row, uint32_t data) {
  GuestStackFrame frame;
  const uint32_t name = class_name(frame, effect_k::EFFECT_NAME, row.slot);
  if (!name) return;
  const uint32_t effect = find_or_load_resource(EFFECT_TYPE, name);
  guest_ref<KindBClassData>(data).effect = effect;
  instance_modify_flags(effect, effect_k::KIND_B_EFFECT_FLAGS, 0);
  // A run time of -1 means that the objects run until they are destroyed; it remains for the
  // unlimited slots and for an effect that did not load.
  int32_t run = -1;
  // The unlimited classes are one range of slots, both ends included, and one more slot outside
  // that test.
  const bool unlimited = (row.slot >= effect_k::KIND_B_UNLIMITED_FIRST && row.slot <= effect_k::KIND_B_UNLIMITED_LAST) ||
                         row.slot == effect_k::KIND_B_UNLIMITED_SLOT;
  if (!unlimited) {
    // A definition that did not load has no run time to read: the class runs until destroyed.
    if (const uint32_t def = effect_of(effect)) run = static_cast<int32_t>(guest_ref<EffectInstance>(def).emit_duration_ms);
    else log_line("[SPAWNFX] effect class %u: its effect did not load; its objects run until destroyed", row.slot);
  }
  guest_ref<KindBClassData>(data).run_time_ms = run;
}

// The fragment: its class's effect, which each fragment slot copies.
void load_fragment(const EffectClassRow& row, uint32_t data) {
  GuestStackFrame frame;
  const uint32_t name = class_name(frame, effect_k::EFFECT_NAME, row.slot);
  // Without a name the effect handle is left as it is, which is 0 in a fresh block.
  if (name) guest_ref<FragmentClassData>(data).effect = find_or_load_resource(EFFECT_TYPE, name);
}

}  // namespace

// Returns a pointer into the constant table, valid for the whole run, or null for a slot without a
// row. Callers check for null and, when binding, for the kind, so a handler does not lay its own
// struct over another kind's block.
const EffectClassRow* effect_row(uint32_t slot) {
  for (const EffectClassRow& r : ROWS)
    if (r.slot == slot) return &r;
  return nullptr;
}

// Returns the guest address of the slot's block, making it on the first call. It returns 0 for an
// unknown slot, for a class without data and when memory runs out, so callers must test the
// result.
uint32_t spawnfx_class_data(uint32_t slot) {
  const EffectClassRow* row = effect_row(slot);
  // The row is checked before the slot is used as an index into the state arrays.
  if (!row || !class_data_bytes(*row)) return 0;
  EffectClassesState& s = effect_classes_state();
  // An allocation that failed leaves 0 here, so the next call tries again. The tuning below is set
  // up in the same step as the block, not on later calls.
  if (!s.class_data[slot]) {
    // The block starts zeroed, so handles and counts that a load has not filled in yet read as
    // absent or empty.
    s.class_data[slot] = crt_calloc(1, class_data_bytes(*row));
    if (!s.class_data[slot] && rate_first(s.no_memory, 4))
      log_line("[SPAWNFX] no memory for the class data of effect class %u", slot);
    // A trail's nine values are a tuning record its class data references.
    if (s.class_data[slot] && row->kind == K::F) {
      // The tuning record has an entry of its own and is allocated just once, even if the block
      // needed several tries.
      if (!s.tuning[slot]) s.tuning[slot] = crt_calloc(1, sizeof(effect_k::KindFTuning));
      if (s.tuning[slot]) {
        guest_write(s.tuning[slot], effect_k::KIND_F_TUNING);
        // Each value takes 4 bytes, so entry 5, the trail's point count, refers to the record's
        // address plus 20.
        for (uint32_t i = 0; i < 9; ++i) guest_ref<KindFClassData>(s.class_data[slot]).values[i] = s.tuning[slot] + 4 * i;
      }
    }
    // A debris thrower's thirteen values are a tuning record its class data references.
    if (s.class_data[slot] && row->kind == K::A) {
      if (!s.tuning[slot]) s.tuning[slot] = crt_calloc(1, sizeof(effect_k::KindATuning));
      if (s.tuning[slot]) {
        guest_write(s.tuning[slot], effect_k::KIND_A_TUNING);
        // The offsets are not evenly spaced: entries 6, 7 and 8 are 12 bytes apart from their
        // successors and the others 4. Entry 7 is therefore at 36, where a plain step of 4 would
        // give 28.
        static constexpr uint32_t AT[13] = {0, 4, 8, 12, 16, 20, 24, 36, 48, 60, 64, 68, 72};
        for (uint32_t i = 0; i < 13; ++i) guest_ref<KindAClassData>(s.class_data[slot]).params[i] = s.tuning[slot] + AT[i];
      }
    }
    // A part flash's display time is a tuning value its class data references.
    if (s.class_data[slot] && row->kind == K::D) {
      if (!s.tuning[slot]) s.tuning[slot] = crt_calloc(1, 4);
      if (s.tuning[slot]) guest_write<int32_t>(s.tuning[slot], effect_k::KIND_D_LIFETIME_MS);
      // If the tuning could not be allocated this stores 0, which spawnfx_d_init tests for before
      // it reads the display time.
      guest_ref<KindDClassData>(s.class_data[slot]).lifetime = s.tuning[slot];
    }
  }
  return s.class_data[slot];
}

// Fills the slot's block with the resources its kind needs. The block is created here if no one
// has asked for it yet.
void spawnfx_class_load(uint32_t slot) {
  const EffectClassRow* row = effect_row(slot);
  // The riser throws no fragments itself but keeps their class loaded.
  if (row && row->kind == K::SINGLE && slot != effect_k::FRAGMENT_SLOT) return acquire_class(EFFECT_GROUP, effect_k::FRAGMENT_SLOT);
  // For a kind with tuning values, this call also puts their addresses into the block before the
  // loader runs.
  const uint32_t data = spawnfx_class_data(slot);
  if (!row || !data) return;
  if (row->kind == K::A) load_kind_a(*row, data);
  if (row->kind == K::B) load_kind_b(*row, data);
  // Slot 85 has no voices, so its block exists but stays an empty list, and kind H's init ends an
  // object with an empty list at once.
  if (row->kind == K::H && row->voices) {
    GuestStackFrame frame;
    if (const uint32_t sound = class_name(frame, effect_k::SOUND_NAME, slot))
      load_sound_set(data, row->voices, sound, row->sound_near, row->sound_far);
  }
  if (row->kind == K::C) load_kind_c(*row, data);
  if (row->kind == K::D) load_kind_d(*row, data);
  if (row->kind == K::E) load_kind_e(*row, data);
  if (row->kind == K::G) load_kind_g(*row, data);
  if (row->kind == K::F) {
    // The frame belongs to this branch and keeps the name alive while the material is looked up.
    GuestStackFrame frame;
    if (const uint32_t name = class_name(frame, effect_k::MATERIAL_NAME, slot))
      guest_ref<KindFClassData>(data).material = find_or_load_resource(MTL_TYPE, name);
  }
  // Slot 5 has already returned above, so this is reached just for the fragment.
  if (row->kind == K::SINGLE) load_fragment(*row, data);
}

// Releases what the load acquired and zeroes the handles, while the block and the tuning record
// stay for the next load. Addresses of class data held by object bodies therefore remain valid
// across an unload.
void spawnfx_class_unload(uint32_t slot) {
  const EffectClassRow* row = effect_row(slot);
  // This mirrors the early return of the load: slot 5 has no block, just its hold on the fragment
  // class.
  if (row && row->kind == K::SINGLE && slot != effect_k::FRAGMENT_SLOT) return release_class(EFFECT_GROUP, effect_k::FRAGMENT_SLOT);
  const uint32_t data = spawnfx_class_data(slot);
  if (!row || !data) return;
  if (row->kind == K::C) unload_kind_c(*row, data);
  // The block is the list, so it is passed whole, under the same voices test as in the load.
  if (row->kind == K::H && row->voices) release_resource_list(data);
  if (row->kind == K::A) {
    release_resource(guest_ref<KindAClassData>(data).piece_list);
    // The zero shows later readers that the list is gone, instead of leaving them a released
    // handle.
    guest_ref<KindAClassData>(data).piece_list = 0;
  }
  if (row->kind == K::B) {
    release_resource(guest_ref<KindBClassData>(data).effect);
    guest_ref<KindBClassData>(data).effect = 0;
  }
  if (row->kind == K::D) unload_kind_d(data);
  if (row->kind == K::G) unload_kind_g(data);
  if (row->kind == K::F) {
    release_resource(guest_ref<KindFClassData>(data).material);
    // A trail bound while this is 0 is set up without a material, since spawnfx_f_bind_class_data
    // tests for it.
    guest_ref<KindFClassData>(data).material = 0;
  }
  // This covers slot 84 as well, whose row is of kind E although its handler is its own.
  if (row->kind == K::E) {
    release_resource(guest_ref<KindEClassData>(data).part_list);
    // With the handle cleared, spawnfx_bind_part_list looks up 0 instead of a list that has been
    // released.
    guest_ref<KindEClassData>(data).part_list = 0;
  }
  if (row->kind == K::SINGLE) {
    if (const uint32_t effect = guest_ref<FragmentClassData>(data).effect) release_resource(effect);
    guest_ref<FragmentClassData>(data).effect = 0;
  }
}
