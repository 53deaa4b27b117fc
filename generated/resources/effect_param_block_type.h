// Resource system: the effect parameter block type (type 31, "dcm"): a fixed-size working block
// of parameter sets, a request queue, a recent-request table and a record pool, built whole by
// the type's create routine (nothing comes from a file). The effect routines fill and read it.
#pragma once
#include <cstdint>

struct EffectParamSet {
  uint32_t set_resource;  // one reference held by the block
  uint32_t param_a, param_b, param_c, param_d;
  float radius;
  int32_t set_counter_a, set_counter_b;
  int32_t entry_capacity;
  uint32_t entries;  // entry_capacity x 16 bytes
  int32_t index_capacity;
  uint32_t word;
  uint32_t indices;  // index_capacity x u16
};
static_assert(sizeof(EffectParamSet) == 52);

struct EffectParamBlock {
  int32_t set_count;
  uint32_t sets;  // set_count EffectParamSet
  int32_t pool_capacity;
  uint32_t pool;  // pool_capacity x 60 bytes
  uint32_t pool_word_a, pool_word_b;
  int32_t request_capacity;
  int32_t request_count;
  uint32_t requests;  // request_capacity x 20 bytes
  int32_t recent_capacity;
  uint32_t recent;    // recent_capacity x 20 bytes
  uint32_t owner;     // not counted
};
static_assert(sizeof(EffectParamBlock) == 48);

constexpr uint32_t DCM_TYPE = 31;
constexpr int32_t DCM_SET_COUNT = 8;
constexpr int32_t DCM_POOL_CAPACITY = 2500;
constexpr uint32_t DCM_POOL_RECORD_BYTES = 60;
constexpr int32_t DCM_REQUEST_CAPACITY = 16;
constexpr int32_t DCM_RECENT_CAPACITY = 48;
constexpr uint32_t DCM_REQUEST_BYTES = 20;
constexpr int32_t DCM_SET_ENTRIES = 100;

void register_dcm_type();
uint32_t dcm_create(uint32_t handle);
void dcm_destroy(uint32_t handle, uint32_t block);
uint32_t dcm_visit(uint32_t handle, uint32_t block, uint32_t flags, uint32_t record);
uint32_t dcm_memory_size(uint32_t handle, uint32_t block, uint32_t argument);
