// The engine start-up and shut-down lists.
#include <gtest/gtest.h>

#include <utility>

#include "generated/resources/engine_lists.h"
#include "generated/resources/package_records.h"
#include "generated/resources/resource_constants.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "tests/generated/resources/resource_fixture.h"

namespace res_test {
namespace {

// Registration routines of the types this tree does not build yet, served by stand-ins that
// register their types with the list's slot counts; the other unbuilt steps only record the call.
struct Seam {
  uint32_t address;
  uint32_t type, slots, type2, slots2;
};
constexpr Seam SEAMS[] = {
    {0x00129250, 3, 16, 0, 0},   {0x0012F550, 4, 32, 0, 0},   {0x0012F2A0, 5, 32, 0, 0},
    {0x0013FFA0, 6, 512, 0, 0},  {0x0013BD80, 7, 1024, 0, 0}, 
    {0x0011D1B0, 9, 256, 0, 0},  {0x0013FCF0, 10, 64, 0, 0},  {0x001339E0, 11, 512, 0, 0},
    {0x00139D60, 30, 128, 0, 0}, {0x00121CD0, 12, 256, 0, 0}, {0x0013C620, 13, 256, 0, 0},
    {0x00125C20, 14, 2, 0, 0},   {0x0010F5A0, 15, 64, 29, 512}, {0x00136520, 16, 64, 0, 0},
    {0x00136AE0, 17, 8, 0, 0},   {0x00112330, 18, 4, 0, 0},   {0x00122B90, 19, 64, 0, 0},
    {0x0012FA70, 20, 128, 0, 0}, {0x00135030, 21, 2, 0, 0},   
       {0x001267E0, 24, 8, 0, 0},   
    {0x00127DD0, 26, 128, 0, 0}, {0x00130220, 31, 4, 0, 0},   {0x0013A060, 48, 8, 0, 0},

    // Steps without a type.
    {0x00118E30, 0, 0, 0, 0}, {0x00118700, 0, 0, 0, 0}, {0x0012DC90, 0, 0, 0, 0}, {0x0010F860, 0, 0, 0, 0},
    {0x0010E1E0, 0, 0, 0, 0}, {0x00128050, 0, 0, 0, 0}, {0x0012DCE0, 0, 0, 0, 0}, {0x0010F9C0, 0, 0, 0, 0},
    {0x00118EA0, 0, 0, 0, 0},
};
std::vector<uint32_t>& calls() {
  static std::vector<uint32_t> v;
  return v;
}

void register_plain(uint32_t type, uint32_t slots) {
  ResourceTypeDescriptor d{};
  d.type_index = type;
  const uint32_t g = crt_calloc(1, sizeof d);
  guest_write(g, d);
  register_resource_type(g, static_cast<int32_t>(slots));
  crt_free(g);
}

template <size_t I>
void seam_stand_in() {
  const Seam& s = SEAMS[I];
  calls().push_back(s.address);
  if (s.type) register_plain(s.type, s.slots);
  if (s.type2) register_plain(s.type2, s.slots2);
  guest_regs().esp += 4;
}

template <size_t... I>
void install_seams(std::index_sequence<I...>) {
  (dispatch_register(SEAMS[I].address, &seam_stand_in<I>, "start-up seam (test)"), ...);
}

class EngineLists : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    calls().clear();
    install_seams(std::make_index_sequence<std::size(SEAMS)>());
  }
};

TEST_F(EngineLists, StartUpRegistersExactlyTheListedTypesAndShutDownTakesThemDown) {
  register_all_resource_types(text(P_BASE));
  std::map<uint32_t, int32_t> expected;
  for (const StartupType& t : STARTUP_TYPES) expected[t.type] = t.slots;
  for (uint32_t type = 0; type < RESOURCE_TYPE_COUNT; ++type) {
    SCOPED_TRACE(type);
    const uint32_t e = resource_type_entry(type);
    ASSERT_EQ(e != 0, expected.count(type) == 1);
    if (e) {
      EXPECT_EQ(guest_ref<ResourceTypeEntry>(e).capacity, expected[type]);
    }
  }
  EXPECT_EQ(expected.size(), 32u);
  // The seams ran in the list's order: scene objects first, the vibration ports last.
  ASSERT_FALSE(calls().empty());
  EXPECT_EQ(calls().front(), 0x00118E30u);
  EXPECT_EQ(calls().back(), 0x0010F860u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(RESOURCE_BASE_FOLDER_ADDR)), P_BASE);

  // A resource that only the timed list holds is destroyed by the last pass, while its type
  // still exists; then every type is gone.
  register_probe(0, 4, true);
  const uint32_t h = alloc_resource_slot(PROBE_TYPE);
  register_timed_resource(h, 0);
  release_resource(h);
  calls().clear();
  shutdown_engine_services();
  EXPECT_EQ(probe_log().destroyed, std::vector<uint32_t>{h});
  for (uint32_t type = 0; type < RESOURCE_TYPE_COUNT; ++type) EXPECT_EQ(resource_type_entry(type), 0u);
  EXPECT_EQ((std::vector<uint32_t>{0x0010E1E0, 0x00128050, 0x0012DCE0, 0x0010F9C0, 0x00118EA0}), calls());
}

}  // namespace
}  // namespace res_test
