// Pixel kills for HLSL compilers that know no `discard` (nor `clip`): the shader is compiled with
// its kill flag written to an extra render-target output, and the compiled bytecode's moves into
// that output become `discard_nz` of the same value. The container's checksum is made again, as
// the runtime checks it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The bytecode container's checksum over `bytes` (the whole container, from its "DXBC" magic):
// the four words stored after the magic.
void dxbc_checksum(const uint8_t* bytes, size_t size, uint32_t out[4]);

// Turns every `mov o<reg>.x, value` of the shader program in `code` into `discard_nz value`
// (padded with `nop`s to the move's length, so nothing else moves) and writes the container's
// checksum again. The output stays declared and is never written. False, and `code` unchanged,
// when the container or its program is malformed, holds no such move, or writes the output by
// any other instruction (or with saturation or a wider mask).
bool dxbc_discard_from_output(std::vector<uint8_t>& code, uint32_t reg);
