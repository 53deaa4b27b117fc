// PGRAPH method entry and Direct3D translator: the graphics-engine side of the stand-alone NV2A
// model. nv2a_pgraph_method takes one PGRAPH method at a time, offers it to the translator,
// records its value in the model's PGRAPH registers and keeps rate-limited statistics. The
// translator turns immediate-mode drawing (begin/end batches of inline vertices, clears) into
// calls of the Direct3D 8-style device's operations: each batch becomes one DrawPrimitiveUP of
// pre-transformed, coloured, textured vertices, quads split into triangles. It takes part only
// between pgraph_translator_init and pgraph_translator_shutdown, and draws and clears only while
// the device layer has a device (d3d8_active_device). Nothing in the system feeds it.
#pragma once
#include <cstdint>
#include <vector>

struct StandaloneGpu;

struct PgraphMethodStats {
  uint32_t pgraph_methods, pgraph_draws, pgraph_clears, pgraph_frames, pgraph_inline_words;
  uint32_t pgraph_in_begin;
};

struct PgraphTranslatorStats {
  uint32_t frames, draws, vertices, methods, unhandled, clears;
};

// The vertex handed to DrawPrimitiveUP (flexible vertex format 0x144).
struct TranslatedVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TranslatedVertex) == 28);

constexpr uint32_t PGRAPH_INLINE_WORDS = 81920;
constexpr uint32_t PGRAPH_WORDS_PER_VERTEX = 5;
// The translator's clear and clear-colour methods.
constexpr uint32_t PGRAPH_CLEAR = 0x1D0;
constexpr uint32_t PGRAPH_CLEAR_COLOR = 0x1D4;

struct PgraphTranslatorState {
  uint32_t active;
  uint32_t in_begin;
  uint32_t begin_mode;  // the NV2A primitive mode of the open batch
  uint32_t prim_type;   // its Direct3D 8 primitive type
  uint32_t inline_words[PGRAPH_INLINE_WORDS];
  uint32_t inline_count;
  uint32_t words_per_vertex;
  uint32_t clear_color;  // ARGB
  float band_offset;
  PgraphTranslatorStats stats;
};

// The method entry. A method below 0x8000 is recorded at word method / 4 of the model's PGRAPH
// registers (nothing is recorded without a model).
void nv2a_pgraph_method(StandaloneGpu* model, uint32_t subchannel, uint32_t method, uint32_t value);
const PgraphMethodStats& pgraph_method_stats();

void pgraph_translator_init();
void pgraph_translator_shutdown();
// 1 when the translator handled the method, 0 when it declined it.
int pgraph_translator_method(uint32_t subchannel, uint32_t method, uint32_t value);
void pgraph_translator_draw();
void pgraph_translator_end_frame();
void pgraph_translator_set_band_offset(uint32_t n);
void pgraph_translator_stats(PgraphTranslatorStats* out);
uint32_t pgraph_translate_primitive(uint32_t mode);
const PgraphTranslatorState& pgraph_translator_state();

// Both the entry's statistics and the translator back to a fresh process's state (tests).
void pgraph_reset();
