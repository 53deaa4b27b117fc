// Test support of the refused-allocation load tests: runs a step (a level object's load, or one
// frame's update and draw of a loaded object) once with nothing refused and then once with each
// of the guest allocations it made (heap blocks and stack frames, counted together) refused in
// turn, and checks after each run that nothing was stored at guest page 0 and that the step's
// answer is either 0 or something live.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "game/object_framework/object_store.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace refused_loads {

struct Step {
  // Made before each run with nothing refused (an object to update; 0 when the run loads).
  std::function<uint32_t()> prepare = [] { return 0u; };
  // The step under test, given what prepare made: its answer (a handle, or 0).
  std::function<uint32_t(uint32_t)> run;
  // Whether a non-zero answer is live (an object handle that resolves, a resource slot that is held).
  std::function<bool(uint32_t)> live;
  // Removes what prepare and the run left, so that the next run starts as the first did.
  std::function<void(uint32_t prepared, uint32_t answer)> clear = [](uint32_t, uint32_t) {};
};

// The step that loads one object of `group` and `cls` (`load` gives its handle): its answer is
// live when it resolves to an object of that class; `destroy` (which runs the update step that
// frees the slot) takes it down after each run, and with it any object of the class that a failed
// load made before it gave up.
inline Step object_load(std::function<uint32_t()> load, uint32_t group, uint32_t cls,
                        std::function<void(uint32_t)> destroy) {
  return {
      .run = [load](uint32_t) { return load(); },
      .live = [group, cls](
                  uint32_t h) { return resolve_handle(h) != 0 && handle_group(h) == group && handle_class(h) == cls; },
      .clear =
          [group, cls, destroy](uint32_t, uint32_t h) {
            if (h) destroy(h);
            std::vector<uint32_t> left;
            for_each_live_instance(group, cls, [&](uint32_t o) { left.push_back(o); });
            for (const uint32_t o : left) destroy(o);
          }};
}

struct Tally {
  uint32_t allocations = 0;  // what the run with nothing refused allocated
  uint32_t refused = 0;      // runs made with one allocation refused
  uint32_t empty = 0;        // of those, the runs that answered 0
};

// The allocations refused in turn out of `count`: all of them up to `all_up_to`; past it the
// first and last ten and every k-th between, k spreading the rest over about all_up_to runs.
inline std::vector<uint32_t> refused_numbers(uint32_t count, uint32_t all_up_to) {
  std::vector<uint32_t> out;
  const uint32_t k = count <= all_up_to ? 1 : (count - 20) / (all_up_to - 20) + 1;
  for (uint32_t nth = 1; nth <= count; ++nth)
    if (k == 1 || nth <= 10 || nth + 10 > count || nth % k == 0) out.push_back(nth);
  return out;
}

// Runs the step as the header says, refusing refused_numbers(allocations, all_up_to) in turn. The
// run with nothing refused must answer something live.
inline Tally each_allocation_refused(const Step& s, uint32_t all_up_to = 400) {
  Tally t;
  {
    const uint32_t prepared = s.prepare();
    uint32_t answer = 0;
    {
      FailingGuestAllocation count(0);
      answer = s.run(prepared);
      t.allocations = count.seen();
    }
    EXPECT_NE(answer, 0u) << "nothing refused";
    EXPECT_TRUE(answer == 0 || s.live(answer)) << "nothing refused";
    s.clear(prepared, answer);
  }
  for (const uint32_t nth : refused_numbers(t.allocations, all_up_to)) {
    const uint32_t prepared = s.prepare();
    fill_low_guest_page();
    uint32_t answer = 0;
    {
      FailingGuestAllocation fail(nth);
      answer = s.run(prepared);
    }
    ++t.refused;
    EXPECT_TRUE(low_guest_page_kept()) << "allocation " << nth << " of " << t.allocations << " refused";
    if (answer == 0) ++t.empty;
    else
      EXPECT_TRUE(s.live(answer)) << "allocation " << nth << " of " << t.allocations << " refused: answer " << std::hex
                                  << answer;
    s.clear(prepared, answer);
  }
  return t;
}

// Each case (its `cls` and `entry`) loaded by `load(entry)` with every allocation refused in turn
// (object_load): each load allocates, and some refusal fails it.
template <class Cases, class Load, class Destroy>
void expect_each_object_load_refused(const Cases& cases, uint32_t group, Load load, Destroy destroy) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    const Tally t = each_allocation_refused(object_load([&] { return load(c.entry); }, group, c.cls, destroy));
    EXPECT_GT(t.allocations, 3u);
    EXPECT_GT(t.empty, 0u);
  }
}

// Each case's object, loaded whole by `load(entry)` with nothing refused, then takes `step` (one
// update step) with every allocation of the step refused in turn: the object is still there or
// gone (answer 0), and the step stores nothing at guest 0. A step that allocates nothing runs once.
template <class Cases, class Load, class Run, class Destroy>
void expect_each_step_refused(const Cases& cases, uint32_t group, Load load, Run step, Destroy destroy) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    Step s = object_load([] { return 0u; }, group, c.cls, destroy);
    s.prepare = [&] { return load(c.entry); };
    s.run = [step](uint32_t h) {
      step();
      return resolve_handle(h) ? h : 0u;
    };
    s.clear = [clear = s.clear](uint32_t h, uint32_t) { clear(0, h); };
    each_allocation_refused(s);
  }
}

}  // namespace refused_loads
