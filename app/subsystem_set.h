// A set of subsystems for a test, a benchmark or a fuzzer, without the program around it: a
// guest window (laid out by standalone_memory_layout unless the options say otherwise) with a
// guest stack on the calling thread, the runtime core reset, and just the subsystems named, each
// reset, provided (fake ports fill what they leave empty) and started. Leaving the scope stops
// them in reverse (started or not), empties the ports, releases the window and resets everything
// again.
#pragma once
#include <initializer_list>
#include <span>
#include <vector>

#include "runtime/guest_window.h"
#include "runtime/ports.h"
#include "runtime/subsystem.h"

// The guest window of tests, fuzzers and benchmarks: 16 MB of RAM (enough for any of them, quick
// to map) and an image range that holds every static address the host code names (the highest
// lie near 0x2C0000). Pages outside the image belong to the heap, which zeroes them when it takes
// them, so a static left outside would be wiped by the first large allocation. No NV2A mirror.
MemoryLayoutConfig standalone_memory_layout();

struct SubsystemSetOptions {
  MemoryLayoutConfig layout = standalone_memory_layout();
  Ports fakes;       // ports the named subsystems do not provide (each one complete, or null)
  bool start = true; // false: the named subsystems are reset and provide their ports, no more
  // false: no guest window and no guest stack (a test that runs the whole program, which builds
  // its own, with the subsystems reset around it); nothing is started then.
  bool window = true;
  BootInfo boot;     // what their start sees (no game image)
};

class SubsystemSet {
 public:
  explicit SubsystemSet(std::initializer_list<const Subsystem*> named = {},
                        const SubsystemSetOptions& options = SubsystemSetOptions{});
  SubsystemSet(std::span<const Subsystem* const> named, const SubsystemSetOptions& options);
  // Just the window (and the runtime core's reset state).
  explicit SubsystemSet(const SubsystemSetOptions& options) : SubsystemSet({}, options) {}
  ~SubsystemSet();
  SubsystemSet(const SubsystemSet&) = delete;
  SubsystemSet& operator=(const SubsystemSet&) = delete;

  // Whether the window, the guest stack and every start succeeded (a log line says what failed).
  bool ok() const { return ok_; }
  // Publishes the named subsystems' ports again with other fakes filling what they leave empty.
  void publish(const Ports& fakes);
  // Returns the named subsystems to a fresh process's state in the same window: stops them (in
  // reverse), resets each and, when the set started them, starts them again. What a test does
  // between two runs of one program (the environment changed, a file written to be read again).
  // A set that names the runtime core's subsystem (not started: the set stands in for its
  // start) resets the core too.
  // `only` (a part of the named list, in its order) resets just those.
  bool reset(std::span<const Subsystem* const> only = {});

 private:
  std::vector<const Subsystem*> named_;
  BootInfo boot_;
  bool window_ = false;
  bool attached_ = false;
  bool reset_ = false;
  bool started_ = false;
  bool ok_ = false;
};
