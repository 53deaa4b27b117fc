// Fixture of the vertex-pipeline suites: the executor fixture, and helpers that lay vertex arrays
// out in guest memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "nv2a/vertex/nv2a_clip.h"
#include "nv2a/vertex/nv2a_ffp.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "nv2a/vertex/nv2a_vsh_fast.h"
#include "tests/nv2a/nv2a_fixture.h"
#include "tests/nv2a/nv2a_vsh_programs.h"

class VertexTest : public Nv2aTest {
 protected:
  // Re-reads the switches of the vertex pipeline (after a ScopedEnv) and clears its state.
  void reload() { vertex_pipeline_reset(); }

  // A float array of `count` vertices of `size` components in the contiguous window, bound to
  // attribute `attr`; returns its guest address.
  uint32_t float_array(uint32_t attr, uint32_t size, const std::vector<float>& data) {
    const uint32_t bytes = static_cast<uint32_t>(data.size() * 4);
    const uint32_t a = contig_alloc_any(bytes ? bytes : 4, 16);
    plant_bytes(a, data.data(), bytes);
    nv2a_state().arrays[attr] = {a, 2, size, size * 4};
    return a;
  }
  // Packed B, G, R, A colours (type 0) bound to attribute `attr`.
  uint32_t colour_array(uint32_t attr, const std::vector<uint32_t>& argb) {
    const uint32_t bytes = static_cast<uint32_t>(argb.size() * 4);
    const uint32_t a = contig_alloc_any(bytes, 16);
    plant_bytes(a, argb.data(), bytes);
    nv2a_state().arrays[attr] = {a, 0, 4, 4};
    return a;
  }
  static void set_constant(uint32_t i, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    vsh_set_constant_vector(i, v);
  }
  static void set_raw_float(uint32_t method, float v) {
    std::memcpy(&nv2a_state().raw[(method >> 2) & 0x7FF], &v, 4);
  }
};
