// The Direct3D 11 back end as a subsystem: on Windows, with VEXLIN_D3D11 on, it provides the
// back-end port before the CPU back end does. The device is created at the first clear or draw;
// until then, and for good when creation fails, every batch and clear takes the CPU path.
#pragma once

struct BackendOps;
struct Subsystem;

const Subsystem& d3d11_backend_subsystem();
// The back end's table (Windows only; null elsewhere).
const BackendOps* d3d11_backend_ops();
// Whether the back end's pixel shaders kill pixels (alpha test, clip planes): false where the
// HLSL compiler has no `discard`, or before the device is up.
bool d3d11_backend_kills_pixels();
// The frame window found the shared frame's keyed mutex abandoned: the back end withdraws the
// frame and builds a new one at its next flip (any thread).
void d3d11_note_keyed_mutex_abandoned();
