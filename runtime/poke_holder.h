// The poke holder: guest words held at fixed values for diagnosis (VEXLIN_POKE). The
// push-buffer thread calls poke_apply on every pass; each held word that differs from its held
// value is written back.
//
// VEXLIN_POKE lists "address=value" pairs in hexadecimal (with or without 0x), separated by
// commas, semicolons or spaces, e.g. "0x1E628C=1,1E6290=0x3F800000".
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t POKE_HOLDER_MAX = 32;

struct PokeEntry {
  uint32_t address;
  uint32_t value;
};

struct PokeHolder {
  PokeEntry entries[POKE_HOLDER_MAX];
  size_t count;
};

// Parses a VEXLIN_POKE text into `out`: malformed pairs and pairs past the limit are skipped
// with one "[POKE]" line each. Returns the number of held words.
size_t poke_holder_parse(const char* text, PokeHolder& out);
// Reads VEXLIN_POKE once (on the first call) and rewrites the held words that differ; a held
// word outside the mapped guest window is skipped. Returns how many words were rewritten.
uint32_t poke_apply_count();
// The push-buffer thread's seam (no result).
void poke_apply();
// Forgets the parsed holder (tests).
void poke_holder_reset();
