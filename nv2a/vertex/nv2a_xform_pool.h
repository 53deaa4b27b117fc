// The transform worker pool: helper threads that, beside the push-buffer thread, run vsh_execute
// for the distinct vertices of a large batch. Work is handed out in chunks of 16 list positions
// through one 64-bit job word (generation high, claim cursor low) that every claimer advances
// with a compare-exchange, so each position has exactly one writer.
#pragma once
#include <cstdint>

constexpr int XF_MAX_WORKERS = 7;
constexpr uint32_t XF_CHUNK = 16;

// Starts the pool on the first call (VEXLIN_XF_THREADS, VEXLIN_XF_SPIN_US); returns the count.
int xf_workers_start();
// Transforms the positions in list[0..count): vertex indices[p] into vertex slot p. 1 when all
// succeeded, 0 when any failed (every position is still attempted). Push-buffer thread only.
int xf_transform_parallel(const uint32_t* list, uint32_t count);
// Claims and runs chunks of job `generation` until it is exhausted or superseded.
void xf_claim_chunks(uint32_t generation);
// The worker count the switches ask for (0..7), before any thread is started.
int xf_worker_count_wanted();

struct XfPoolStats {
  uint32_t jobs_posted;   // parallel jobs (batches of at least 16 positions with workers)
  uint32_t wakes;         // events signalled to sleeping workers
};
XfPoolStats xf_pool_stats();
// Ends and joins the workers and forgets the pool, so that the next xf_workers_start reads the
// switches again (the NV2A's stop).
void xf_workers_shutdown();
