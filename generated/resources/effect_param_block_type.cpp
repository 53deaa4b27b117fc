// Resource system: effect parameter blocks.
#include "generated/resources/effect_param_block_type.h"

#include "generated/render_front_end/render_front_end.h"
#include "generated/resources/package_type.h"
#include "generated/resources/resource_constants.h"
#include "generated/resources/resource_routines.h"
#include "generated/resources/resource_types.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Creates, frees, walks and measures one block whose arrays are separate heap allocations reached
// through guest addresses. Creation fills in capacities and defaults, and hands a partly built
// block to the destroy routine when an allocation fails, so the two must agree on what the block
// owns. The set count bounds the loops of creation, teardown, visiting and sizing, and must match
// the sets array.
EffectParamBlock& blk(uint32_t block) { return guest_ref<EffectParamBlock>(block); }
EffectParamSet& set_at(const EffectParamBlock& b, int32_t i) {
  return guest_ref<EffectParamSet>(b.sets + static_cast<uint32_t>(i) * sizeof(EffectParamSet));
}

}  // namespace

// calloc gives zeroed blocks, so the explicit zero fills of the arrays are already done. A block
// whose allocations fail is taken down again and the slot gets no payload.
uint32_t dcm_create(uint32_t handle) {
  const uint32_t block = crt_calloc(1, sizeof(EffectParamBlock));
  if (block == 0) return 0;
  EffectParamBlock& b = blk(block);
  b.set_count = DCM_SET_COUNT;
  b.sets = crt_calloc(DCM_SET_COUNT, sizeof(EffectParamSet));
  b.pool_capacity = DCM_POOL_CAPACITY;
  b.pool = crt_calloc(DCM_POOL_CAPACITY, DCM_POOL_RECORD_BYTES);
  b.request_count = 0;
  b.request_capacity = DCM_REQUEST_CAPACITY;
  b.requests = crt_calloc(DCM_REQUEST_CAPACITY, DCM_REQUEST_BYTES);
  b.recent_capacity = DCM_RECENT_CAPACITY;
  b.recent = crt_calloc(DCM_RECENT_CAPACITY, DCM_REQUEST_BYTES);
  bool ok = b.sets && b.pool && b.requests && b.recent;
  // Without a sets array the count has to be 0, or the loop below and the one in dcm_destroy would
  // index sets from address 0.
  if (b.sets == 0) b.set_count = 0;
  for (int32_t i = 0; i < b.set_count; ++i) {
    EffectParamSet& s = set_at(b, i);
    s.index_capacity = DCM_SET_ENTRIES;
    s.indices = crt_calloc(DCM_SET_ENTRIES, 2);
    s.entry_capacity = DCM_SET_ENTRIES;
    s.entries = crt_calloc(DCM_SET_ENTRIES, 16);
    s.param_d = 0xFFFFFF;
    s.param_b = 2000;
    s.param_a = 10000;
    s.param_c = 250;
    s.radius = 5.0f;
    // A failure is only remembered here; the loop runs on and the teardown waits until the sets
    // are filled in.
    ok = ok && s.indices && s.entries;
  }
  if (!ok) {
    log_line("[RES] dcm_create: out of guest memory for handle 0x%08X", handle);
    dcm_destroy(handle, block);
    return 0;
  }
  return block;
}

// The per-set arrays go before the sets array, which holds their addresses, and the block goes
// last. The owner is not released, because the block holds no reference on it.
void dcm_destroy(uint32_t, uint32_t block) {
  const EffectParamBlock& b = blk(block);
  for (int32_t i = 0; i < b.set_count; ++i) {
    const EffectParamSet& s = set_at(b, i);
    release_resource(s.set_resource);
    crt_free(s.indices);
    crt_free(s.entries);
  }
  crt_free(b.pool);
  crt_free(b.sets);
  crt_free(b.requests);
  crt_free(b.recent);
  crt_free(block);
}

uint32_t dcm_visit(uint32_t, uint32_t block, uint32_t flags, uint32_t record) {
  const EffectParamBlock& b = blk(block);
  uint32_t result = flags | visit_resource(b.owner, record);
  for (int32_t i = 0; i < b.set_count; ++i) result |= visit_resource(set_at(b, i).set_resource, record);
  return result;
}

uint32_t dcm_memory_size(uint32_t, uint32_t block, uint32_t argument) {
  const EffectParamBlock& b = blk(block);
  // The factor 3 expresses a 60-byte pool record in 20-byte units. A fully built block gives 48 +
  // 8 x 52 + 20 x (7500 + 16 + 48) = 151744 bytes before the loop.
  uint32_t size = sizeof(EffectParamBlock) + sizeof(EffectParamSet) * static_cast<uint32_t>(b.set_count) +
                  DCM_REQUEST_BYTES * static_cast<uint32_t>(3 * b.pool_capacity + b.request_capacity + b.recent_capacity);
  for (int32_t i = 0; i < b.set_count; ++i) {
    const EffectParamSet& s = set_at(b, i);
    // One entry costs 16 bytes plus its 2-byte index, as both arrays have the same capacity; eight
    // sets of 100 add 14400 bytes.
    size += 18 * static_cast<uint32_t>(s.entry_capacity);
    if (argument) size += resource_memory_size(s.set_resource, argument);
  }
  return size;
}

void register_dcm_type() {
  register_type_from({DCM_TYPE, DCM_FOLDER_TEXT_ADDR, "dcm", 0, 0, TYPE_INSTANCED, guest_addr::dcm_create,
                      guest_addr::dcm_destroy, guest_addr::dcm_visit, guest_addr::return_one_callback, 0, 0,
                      guest_addr::return_zero_callback, guest_addr::return_one_callback, guest_addr::dcm_memory_size,
                      4});
}
