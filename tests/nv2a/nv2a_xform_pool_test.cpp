// The transform worker pool: a parallel batch is byte-equal to the serial one, failures are
// reported after every position was attempted, and the switches size the pool.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <chrono>
#include <vector>

#include "nv2a/vertex/nv2a_xform_pool.h"
#include "tests/nv2a/nv2a_vertex_fixture.h"

using namespace vshp;

class XformPoolTest : public VertexTest {
 protected:
  void SetUp() override {
    VertexTest::SetUp();
    nv2a_state().aa_sx = nv2a_state().aa_sy = 1.0f;
  }
  void TearDown() override {
    xf_workers_shutdown();
    VertexTest::TearDown();
  }
  // (Re)starts the pool with `n` workers and a short spin, so idle workers sleep quickly.
  int start_pool(const char* n) {
    xf_workers_shutdown();
    ScopedEnv threads("VEXLIN_XF_THREADS", n);
    ScopedEnv spin("VEXLIN_XF_SPIN_US", "50");
    return xf_workers_start();
  }
  // `vertices` random vertices for attributes 0-5 and 9-12; the batch's index positions refer
  // to them in random order with repeats.
  void random_batch(uint32_t vertices, uint32_t positions, uint32_t seed) {
    std::mt19937 rng(seed);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (uint32_t attr : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 10u, 11u, 12u}) {
      std::vector<float> data(vertices * 4);
      for (float& f : data) f = real(-20.0f, 20.0f);
      float_array(attr, 4, data);
    }
    for (uint32_t i = 0; i < VSH_CONSTANTS; ++i) set_constant(i, real(-2, 2), real(-2, 2), real(-2, 2), real(0.5f, 2));
    const float m[16] = {1, 0.5f, 0, 0, 0, 1, 0.25f, 0, 0, 0, 1, 0, 0.1f, 0, 0, 1};
    std::memcpy(nv2a_state().matrix, m, sizeof m);
    Nv2aState& s = nv2a_state();
    s.index_count = positions;
    for (uint32_t p = 0; p < positions; ++p) s.indices[p] = rng() % vertices;
    list_.resize(positions);
    for (uint32_t p = 0; p < positions; ++p) list_[p] = p;
  }
  // The serial transform of every listed position, into a separate array.
  std::vector<VshOutput> serial() {
    std::vector<VshOutput> out(list_.size());
    for (uint32_t p : list_) {
      std::memset(&out[p], 0, sizeof out[p]);
      vsh_execute(nv2a_state().indices[p], out[p]);
    }
    return out;
  }
  void expect_slots_equal(const std::vector<VshOutput>& want, uint32_t count = UINT32_MAX) {
    const VshOutput* slots = vsh_vertex_slots();
    for (uint32_t p = 0; p < list_.size() && p < count; ++p) ASSERT_EQ(std::memcmp(&slots[p], &want[p], sizeof(VshOutput)), 0) << "position " << p;
  }
  std::vector<uint32_t> list_;
};

TEST_F(XformPoolTest, ParallelBatchIsByteEqualToSerial) {
  ASSERT_EQ(start_pool("4"), 4);
  random_batch(5000, 60000, 1);
  struct Mode {
    const char* name;
    uint32_t transform_mode;
    bool fast;
  };
  const Mode modes[] = {{"interpreter", 2, false}, {"fast path", 2, true}, {"fixed function", 0, false}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    nv2a_state().transform_mode = mode.transform_mode;
    load_program(program_lit_texture());
    vsh_program_hash();
    vsh_fast_table()[0].hash = mode.fast ? vsh_program_hash() : 0;
    ASSERT_EQ(vsh_fast_lookup(), mode.fast ? 0 : -1);
    const std::vector<VshOutput> want = serial();
    std::memset(vsh_vertex_slots(), 0, sizeof(VshOutput) * list_.size());
    const uint32_t jobs = xf_pool_stats().jobs_posted;
    ASSERT_EQ(xf_transform_parallel(list_.data(), static_cast<uint32_t>(list_.size())), 1);
    EXPECT_EQ(xf_pool_stats().jobs_posted, jobs + 1);
    expect_slots_equal(want);
  }
}

TEST_F(XformPoolTest, FailingVertexFailsTheCallButEveryOtherPositionIsWritten) {
  ASSERT_EQ(start_pool("3"), 3);
  random_batch(100, 1000, 2);
  const float bad_w = std::nanf("");
  plant<float>(nv2a_state().arrays[0].offset + 7 * 16 + 12, bad_w);  // vertex 7: w' is NaN
  for (uint32_t p = 0; p < 1000; p += 97) nv2a_state().indices[p] = 7;
  const std::vector<VshOutput> want = serial();
  std::memset(vsh_vertex_slots(), 0, sizeof(VshOutput) * list_.size());
  EXPECT_EQ(xf_transform_parallel(list_.data(), 1000), 0);
  const VshOutput* slots = vsh_vertex_slots();
  for (uint32_t p : list_)
    if (nv2a_state().indices[p] != 7) {
      ASSERT_EQ(std::memcmp(&slots[p], &want[p], sizeof(VshOutput)), 0) << p;
    }
  // The next batch on the same pool starts clean.
  for (uint32_t p : list_)
    if (nv2a_state().indices[p] == 7) nv2a_state().indices[p] = 8;
  EXPECT_EQ(xf_transform_parallel(list_.data(), 1000), 1);
}

TEST_F(XformPoolTest, SmallBatchesStaySerialAndOnlyNeededWorkersAreWoken) {
  ASSERT_EQ(start_pool("7"), 7);
  random_batch(64, 64, 3);
  const XfPoolStats before = xf_pool_stats();
  ASSERT_EQ(xf_transform_parallel(list_.data(), 15), 1);  // 15 >> 4 = 0: no job
  EXPECT_EQ(xf_pool_stats().jobs_posted, before.jobs_posted);
  const std::vector<VshOutput> want = serial();
  expect_slots_equal(want, 15);

  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the workers fall asleep
  ASSERT_EQ(xf_transform_parallel(list_.data(), 20), 1);  // one full chunk: at most worker 0 is woken
  EXPECT_EQ(xf_pool_stats().jobs_posted, before.jobs_posted + 1);
  EXPECT_LE(xf_pool_stats().wakes - before.wakes, 1u);
  // A program that may write constants keeps the batch on the calling thread.
  nv2a_method(0, 0x1E98, 1);
  ASSERT_EQ(xf_transform_parallel(list_.data(), 64), 1);
  EXPECT_EQ(xf_pool_stats().jobs_posted, before.jobs_posted + 1);
  nv2a_method(0, 0x1E98, 0);
  // Many jobs in a row: workers that slept through some serve only the newest.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(xf_transform_parallel(list_.data(), 16 + i % 49), 1);
  expect_slots_equal(want);
}

TEST_F(XformPoolTest, SwitchesSizeThePool) {
  struct Case {
    const char* threads;
    const char* verify;
    int want;
  };
  const Case cases[] = {{"12", nullptr, 7}, {"-3", nullptr, 0}, {"2", nullptr, 2}, {"4", "1", 0}};
  for (const Case& k : cases) {
    ScopedEnv threads("VEXLIN_XF_THREADS", k.threads);
    ScopedEnv verify("VEXLIN_VSH_VERIFY", k.verify);
    EXPECT_EQ(xf_worker_count_wanted(), k.want) << k.threads;
  }
  LogCapture log;
  EXPECT_EQ(start_pool("2"), 2);
  EXPECT_EQ(xf_workers_start(), 2);  // later calls return the count
  EXPECT_EQ(log.count("[QVX XF] 2 vertex-transform worker thread(s)"), 1u);
}
