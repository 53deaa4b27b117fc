// Game shell: the per-port pad records, opened and cleared at start-up and closed at shut-down.
#pragma once
#include <cstdint>

void init_pad_records();
void shutdown_pad_devices();
// 1 when a pad pressed one of the skip buttons (mode 0: A or Start; else any of twelve), with
// that port's edges cleared; else 0.
uint32_t any_pad_input(uint32_t mode);
