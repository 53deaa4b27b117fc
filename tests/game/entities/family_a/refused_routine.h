// Test support of the players' entity family's refused-allocation tests: one of the family's
// routines of a handle, run on `entity` once with nothing refused and then once with each guest
// allocation it made refused in turn (`prepare` sets the entity up before each run); the entity
// lives on after each run and nothing is stored at guest page 0.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "tests/game/refused_allocation_loads.h"

namespace family_a_test {

inline void expect_each_allocation_refused(uint32_t entity, void (*routine)(uint32_t),
                                           const std::function<void()>& prepare) {
  const refused_loads::Tally t =
      refused_loads::each_allocation_refused({.prepare =
                                                  [&] {
                                                    prepare();
                                                    return entity;
                                                  },
                                              .run =
                                                  [routine](uint32_t h) {
                                                    routine(h);
                                                    return h;
                                                  },
                                              .live = [](uint32_t h) { return resolve_handle(h) != 0; }});
  EXPECT_GT(t.allocations, 0u);
}

}  // namespace family_a_test
