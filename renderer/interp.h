// Frame interpolation, recording side: every draw of a frame is recorded under an identity key,
// tick boundaries of the game are detected from the draws themselves (world draws whose content
// changed), each draw is matched with the same draw in the last frame of the previous tick, the
// camera's motion between ticks is estimated, and the blend factor u follows the time since the
// current tick began. The blending of the three draw kinds sits in interp_blend.h.
#pragma once
#include <cstdint>

constexpr uint32_t INTERP_RECORDS = 4096;
constexpr uint32_t INTERP_POSITIONS = 262144;
constexpr uint32_t INTERP_SLOTS = 8192;
constexpr uint32_t INTERP_VALUES = 88;
constexpr uint8_t INTERP_LIVE_WORLD = 240;  // ticks a world draw animated on its own is left alone
constexpr uint8_t INTERP_LIVE_SCREEN = 8;

// Draw kinds: screen-space batches (vertex positions), GPU vertex-program batches (transform
// constants), fixed-function draws transformed on the CPU (composite matrix).
enum InterpKind : uint8_t { INTERP_SCREEN = 0, INTERP_PROGRAM = 1, INTERP_CPU = 2 };

struct InterpRecord {
  uint64_t key;
  uint64_t content_hash;
  int32_t next;          // next record of the frame with the same key, -1 at the end
  int32_t source_index;  // the same draw in the reference buffer when recorded, -1 none
  int32_t match_index;   // the record of the previous tick it was blended with, -1 none or fill
  uint8_t kind;
  uint8_t live;          // non-zero: animated on its own, not blended; counts down per tick
  uint8_t live_pending;  // live is worked out again at the end of the frame
  uint8_t changed;
  uint32_t first_position, position_count;
  uint32_t match_epoch;
  float values[INTERP_VALUES];  // floats 16-31: the 4x4 transform, row-major
};

struct InterpBuffer {
  InterpRecord records[INTERP_RECORDS];
  uint32_t record_count, matched_count, world_count, changed_world_count;
  float positions[INTERP_POSITIONS][4];
  uint32_t positions_used;
  uint64_t slot_key[INTERP_SLOTS];
  int32_t slot_head[INTERP_SLOTS], slot_tail[INTERP_SLOTS];
  uint32_t slot_occurrences[INTERP_SLOTS];
  uint32_t slot_stamp[INTERP_SLOTS];  // a slot is taken only while its stamp is the generation
  uint32_t generation;
};

struct InterpCounters {
  uint32_t ticks, false_ticks, draws_3d, draws_2d, blended, live, no_match, jumps, cuts, camera_fill;
};

// The environment's say: level from VEXLIN_QVX_INTERP (-1 unset), lead, debug oscillation and
// the per-flip trace window in seconds.
struct InterpEnv {
  int level = -1;
  float lead = 1.0f;
  bool debug = false;
  bool verbose_stats = false;  // VEXLIN_GPU_STATS or VEXLIN_QVX_SIMRATE
  bool trace = false;
  uint32_t trace_start = 0, trace_end = 0;
};
InterpEnv interp_read_env();

struct InterpClock {
  uint64_t (*counter)();       // performance counter
  uint64_t frequency;
  uint32_t (*tick_ms)();       // millisecond tick count
  bool (*results_cap_active)();  // while true nothing is recorded or matched
};

struct InterpState {
  InterpClock clock{};
  InterpEnv env{};
  bool initialised = false;
  int level = -1;
  uint32_t setting_bit = 1;
  float u = 0.0f;
  bool frame_started = false, tick_seen = false, a_has_records = false, tick_flag = false;
  uint64_t tick_period = 0, tick_start = 0, last_tick_time = 0, frame_time = 0;
  uint32_t epoch = 1;
  bool correction[3] = {};
  float correction_matrix[3][16] = {};
  InterpRecord camera_fill{};
  bool camera_fill_flag = false;
  struct {
    bool a_has_records;
    uint64_t tick_start, tick_period, last_tick_time;
  } undo{};
  InterpBuffer* a = nullptr;  // reference: the last frame before the current tick
  InterpBuffer* b = nullptr;  // the last completed frame
  InterpBuffer* c = nullptr;  // the frame being recorded
  InterpCounters counters{};
  bool period_started = false;
  uint32_t period_start_ms = 0, period_number = 0;
  // Per-flip figures of the trace line.
  uint32_t flip_program_draws = 0, flip_program_rt = 0, flip_other_draws = 0, flip_other_rt = 0;
  uint32_t flip_ffp = 0, flip_blended = 0;
  bool trace_started = false;
  uint64_t trace_origin = 0;
  uint32_t trace_lines = 0;
  // Blending (interp_blend.h): scratch arrays and the CPU-draw bracket.
  void* screen_scratch = nullptr;
  uint32_t screen_capacity = 0;  // vertices
  uint8_t* gpu_scratch = nullptr;
  uint32_t gpu_capacity = 0;  // bytes
  bool cpu_bracket = false;
};

// The renderer's instance (push-buffer thread only).
InterpState& interp_state();
// Frees the buffers and scratch arrays and forgets everything but the clock.
void interp_release(InterpState& s);

// The level (0 off, 1 world draws, 2 world and screen-space draws); the first call initialises
// from the environment and the settings bit.
int interp_level(InterpState& s);
void interp_init(InterpState& s, const InterpEnv& env, uint32_t settings_bit);
void interp_set_level(InterpState& s, int level);
// The video settings' interpolation bit, applied unless the environment fixed the level.
void interp_apply_setting(InterpState& s, uint32_t bit);

// Records one draw and returns the record to blend from (null for none); sets camera_fill_flag.
const InterpRecord* interp_record_and_match(InterpState& s, uint64_t key, uint64_t content_hash, const float* values,
                                            const void* vertices, uint32_t stride, uint32_t count, uint8_t kind);
// The flip: false-tick undo or live update, cut or camera correction, buffers rotated.
void interp_end_frame(InterpState& s);
// Notes a back-end draw for the trace line (GPU vertex-program batch or other) and its target.
void interp_note_draw(InterpState& s, bool program, uint32_t colour_address);
// Per-flip trace ("[IPTR]") in the environment's window; zeroes the per-flip figures.
void interp_trace_flip(InterpState& s, bool published, uint32_t frame, uint32_t flip_address);

// The n-th record (from 0) of the key's chain in a buffer; -1 when none.
int32_t interp_find_nth(const InterpBuffer& buf, uint64_t key, uint32_t n);
void interp_reset_buffer(InterpBuffer& buf);
// The positions a record of the reference buffer holds (null when none).
const float* interp_reference_positions(const InterpState& s, const InterpRecord& r);
// Row-major 4x4 product and inverse (false when |determinant| <= 1e-30).
void mat4_multiply(const float* a, const float* b, float* out);
bool mat4_inverse(const float* m, float* out);
