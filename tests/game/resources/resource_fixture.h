// Fixture of the resource system's tests: a guest window with the game folder, stand-ins and
// constants of tests/support/resource_stand_ins, a started resource manager, a probe resource type whose
// routines record what the manager asks of them, and helpers for package files.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/resources/resource_types.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace res_test {

constexpr uint32_t PROBE_TYPE = 40;
constexpr const char* PROBE_FOLDER = "probes";
constexpr const char* PROBE_TAG = "prb";
// A probe record's load fails when its value word is this.
constexpr uint32_t PROBE_FAIL_VALUE = 0xBAD0BAD0u;

// Payload of a probe: the value its record carried and a reload counter.
struct Probe {
  uint32_t value;
  uint32_t reloads;
};

struct ProbeLog {
  std::vector<uint32_t> created, destroyed, instantiated, timed;
  std::map<uint32_t, uint32_t> timed_result;  // per handle; default 1
  // Per handle: a resource its timed update registers on the timed list (not run at once).
  std::map<uint32_t, uint32_t> registers_on_update;
};
ProbeLog& probe_log();

// What a resource type's registration leaves in its descriptor: its tag, highest record and
// data-block versions, flags and initial slot count, and the routines it has none of (`absent`:
// R reload, D read_data, T timed_update; a routine a type has none of is 0, never called).
struct TypeDescriptorCase {
  uint32_t type;
  std::string tag;
  uint32_t record_version, data_version, flags;
  int32_t slots;
  std::string absent;
};
// Checks the registered descriptor of type `c.type` against `c` (test expectations).
void expect_type_descriptor(const TypeDescriptorCase& c);

class ResourceTest : public GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Registers the probe type (at `type`, with the given flags, slots and timed routine).
  void register_probe(uint32_t type_flags = TYPE_UNIQUE_NAMES, int32_t slots = 8, bool timed = false,
                      uint32_t type = PROBE_TYPE);
  // A guest copy of a text (freed with the heap at the end of the test).
  uint32_t text(const std::string& s);
  // Stores a package file under the path find_or_load_resource builds.
  void put_package(const std::string& folder, const std::string& name, const std::string& tag, const PackageWriter& w);
  void put_probe_package(const std::string& name, const PackageWriter& w) { put_package(PROBE_FOLDER, name, PROBE_TAG, w); }
  // Stores the package file of pak `name` whose `count` member records `members` writes.
  void put_pak(const std::string& name, uint32_t count, const std::function<void(PackageWriter&)>& members);
  // Writes a probe record carrying `value`.
  static void probe_record(PackageWriter& w, const std::string& name, uint32_t value, uint32_t version = 1);
  // A whole package whose root is one probe record.
  static PackageWriter probe_package(const std::string& name, uint32_t value);
  // Stores the sound name table `name` holding the two names "abc" and "def".
  void put_two_name_sfb(const std::string& name);
  // A slot of `type` whose create finds no memory (the first guest heap allocation fails); checks
  // that the slot was made and names no payload.
  uint32_t slot_without_payload(uint32_t type);
  int32_t live(uint32_t type = PROBE_TYPE) const;
  int32_t refs(uint32_t handle) const { return resource_ref_count(handle); }
  uint32_t probe_value(uint32_t handle) const;
  std::string name_of(uint32_t handle) const;
};

}  // namespace res_test
