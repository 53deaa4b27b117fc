/*
 * Compares GPU vertex outputs with the CPU's, float by float, and keeps the tallies in a counts
 * structure that the caller owns and passes to every call. Each vertex first has its CPU position
 * converted to clip space, then each float is judged by a tolerance chosen from its index. The
 * batch call only reports the running totals.
 */
#include "renderer/vsh_verify.h"

#include <cmath>
#include <cstring>

#include "runtime/log.h"

namespace {

// Output names by float index.
const char* output_name(uint32_t i, uint32_t* component) {
  static const char* const kNames[] = {"pos", "c", "d1", "t0", "t1", "t2", "t3"};
  // The first 28 floats are seven groups of four, so 14 gives "t0" component 2; float 28 stands
  // alone.
  if (i >= 28) {
    *component = 0;
    return "fog";
  }
  *component = i % 4;
  return kNames[i / 4];
}

}  // namespace

void verify_cpu_clip_position(const float screen[4], float width, float height, float depth_scale, float clip[4]) {
  const float w = screen[3];
  // Multiplying by w undoes the perspective divide: x 480 of width 640 with w 2 gives 0.5 x 2 = 1.
  clip[0] = (screen[0] / width * 2.0f - 1.0f) * w;
  clip[1] = (1.0f - screen[1] / height * 2.0f) * w;
  clip[2] = screen[2] * depth_scale * w;
  clip[3] = w;
}

bool verify_floats_agree(uint32_t index, float gpu, float cpu) {
  if (std::isnan(gpu) || std::isnan(cpu)) return std::isnan(gpu) && std::isnan(cpu);
  // Subtracting equal infinities would give NaN and fail the tolerance test.
  if (std::isinf(gpu) || std::isinf(cpu)) return gpu == cpu;
  const float d = std::fabs(gpu - cpu);
  // Slightly more than one 8-bit step (1/255 is about 0.003922).
  if (index >= 4 && index < 8) return d <= 0.003960784f;
  // The constant term keeps values near zero comparable.
  return d <= std::fmax(std::fabs(gpu), std::fabs(cpu)) * 0.001f + 0.0001f;
}

bool verify_vertex(VshVerifyCounts& c, int32_t slot, uint32_t vertex, const float gpu[VSH_VERIFY_FLOATS],
                   const float cpu[VSH_VERIFY_FLOATS], float width, float height, float depth_scale) {
  float want[VSH_VERIFY_FLOATS];
  std::memcpy(want, cpu, sizeof want);
  // Replaces only the position in the copy; `cpu` keeps screen space for the log line.
  verify_cpu_clip_position(cpu, width, height, depth_scale, want);
  bool good = true;
  for (uint32_t i = 0; i < VSH_VERIFY_FLOATS; ++i) {
    if (verify_floats_agree(i, gpu[i], want[i])) continue;
    good = false;
    if (c.printed >= VSH_VERIFY_LINES_MAX) continue;
    ++c.printed;
    uint32_t component = 0;
    const char* name = output_name(i, &component);
    log_line("[GVS] verify mismatch prog %d vertex %u %s[%u]: gpu %g cpu %g (screen %g %g %g w %g)", slot, vertex, name,
             component, double(gpu[i]), double(want[i]), double(cpu[0]), double(cpu[1]), double(cpu[2]),
             double(cpu[3]));
  }
  // Other slots would index outside the reported entries, so they go uncounted.
  if (slot >= 1 && slot <= 4) ++(good ? c.good : c.bad)[slot];
  return good;
}

void verify_batch_done(VshVerifyCounts& c) {
  if (c.calls++ % 256 != 0) return;
  log_line("[GVS] verify vertices ok/bad: 0B25 %lu/%lu 9CEE %lu/%lu BA9E %lu/%lu 892C %lu/%lu",
           static_cast<unsigned long>(c.good[1]), static_cast<unsigned long>(c.bad[1]),
           static_cast<unsigned long>(c.good[2]), static_cast<unsigned long>(c.bad[2]),
           static_cast<unsigned long>(c.good[3]), static_cast<unsigned long>(c.bad[3]),
           static_cast<unsigned long>(c.good[4]), static_cast<unsigned long>(c.bad[4]));
}
