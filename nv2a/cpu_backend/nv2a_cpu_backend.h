// The CPU back end: the default renderer. Batches are clipped by the executor and drawn by the
// CPU rasteriser into guest memory, which the frame window shows; every GPU path is "not ready".
#pragma once

struct BackendOps;

// Its back-end table (every entry set).
const BackendOps& cpu_backend_ops();
