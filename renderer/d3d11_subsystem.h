// The Direct3D 11 back end as a subsystem: on Windows, with VEXLIN_D3D11 on, it provides the
// back-end port before the CPU back end does. The device is created at the first clear or draw;
// until then, and for good when creation fails, every batch and clear takes the CPU path.
#pragma once
#include <cstdint>
#include <string>

struct BackendOps;
struct Subsystem;

const Subsystem& d3d11_backend_subsystem();
// The back end's table (Windows only; null elsewhere).
const BackendOps* d3d11_backend_ops();
// Whether the back end's pixel shaders kill pixels (alpha test, clip planes): false where the
// HLSL compiler has no `discard`, or before the device is up.
bool d3d11_backend_kills_pixels();
// Render targets made from now on are `scale` times the guest size (the targets made so far are
// read back and dropped); the video settings set it at flips where a display exists.
void d3d11_backend_set_render_scale(uint32_t scale);
// The same for the widescreen factor (1 for 4:3): 640 x 480 surfaces get widened targets.
void d3d11_backend_set_widescreen(float factor);
// Reads the diagnostic and debug switches again (read once at initialisation otherwise), with
// their state and counters afresh, and the read-back switches (VEXLIN_GPU_SYNC_RB,
// VEXLIN_GPU_RTSEED), for which the targets made so far are read back and dropped: for tests.
void d3d11_backend_reread_switches();
// Batches drawn through the clip-space path (the executor left their triangles unclipped).
uint32_t d3d11_backend_clip_draws();
// Compiles `text` with the HLSL compiler the back end uses (no shader cache): true when it
// compiles, else false with the compiler's message in `error`.
bool d3d11_compile_hlsl(const std::string& text, const char* entry, const char* target, std::string* error);
