// Game shell: the per-port pad records, opened and cleared at start-up and closed at shut-down.
#pragma once

void init_pad_records();
void shutdown_pad_devices();
