// When a render target's pixels go back to guest memory at a flip: targets the GPU keeps sampling
// are read back every n-th frame, staggered by slot number; the others at every flip where they
// are dirty.
#pragma once
#include <cstdint>

enum class ReadbackAction : uint8_t {
  none,        // no colour texture, or nothing drawn since the last read-back
  read,        // read it back now
  clear_dirty, // read-backs of sampled targets are off: forget the dirty flag
  defer,       // wait for this slot's turn (counted as rb_defer)
};

struct ReadbackSlotState {
  bool has_colour;
  bool dirty;
  uint32_t sampled_frame;  // frame at which a draw last sampled the target (0: never)
};

// The read-back interval from VEXLIN_GPU_RBEVERY's text (null: unset, 8) and whether
// VEXLIN_GPU_SKIPRB is present: a negative number gives 1; 0 or a text that is not a number, 0.
uint32_t readback_interval_from(const char* rbevery, bool skip);
// The action for slot `slot` at the flip that made the frame number `frame`.
ReadbackAction readback_action(const ReadbackSlotState& s, uint32_t slot, uint32_t frame, uint32_t interval);

// Copies `rows` rows of `row_bytes` bytes (source rows `src_pitch` apart) into the guest surface
// at `address` whose rows are `pitch` apart. The whole span must be one the CPU may write: inside
// guest memory by the executor's one rule, clear of the loaded image and the boot stack (the
// surface guard, which logs its first refusal). Returns false, copying nothing, otherwise.
bool copy_rows_to_guest(uint32_t address, uint32_t pitch, uint32_t row_bytes, uint32_t rows, const uint8_t* src,
                        uint32_t src_pitch);

// A swizzled surface's pixels (DrawTarget::swizzle) and its rows: `morton` holds the whole
// power-of-two texture in Morton order, `rows` the width x height pixels of `bpp` bytes that the
// surface shows, `rows_pitch` apart (pixels outside the texture are left out).
void rows_to_morton(const uint8_t* rows, uint32_t rows_pitch, uint32_t width, uint32_t height, uint32_t bpp,
                    uint32_t swizzle, uint8_t* morton);
void morton_to_rows(const uint8_t* morton, uint32_t width, uint32_t height, uint32_t bpp, uint32_t swizzle,
                    uint8_t* rows, uint32_t rows_pitch);
// Bytes of the texture of a swizzled surface.
inline uint64_t morton_bytes(uint32_t swizzle, uint32_t bpp) {
  return (uint64_t{1} << ((swizzle >> 8 & 0xF) + (swizzle >> 16 & 0xF))) * bpp;
}

// 16-bit R5G6B5 surfaces in 8-bit-a-channel render targets: widened by shifting each channel to
// the top of its byte (alpha 255), as the CPU rasteriser reads them; narrowed by keeping the top
// 5, 6 and 5 bits, as it stores them. Narrowing a widened pixel gives the pixel back.
uint32_t widen_565(uint32_t v);
uint16_t narrow_565(uint32_t argb);
