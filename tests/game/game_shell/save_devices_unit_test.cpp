// The save layer's device table over the real USB stack: a memory unit enumerated on a front
// port, mounted when the stack reports it inserted (its letter, root and free room read) and
// dismounted when it is reported removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "game/game_shell/save_devices.h"
#include "game/system_library/memory_units.h"
#include "kernel/kernel_paths.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/temp_folder.h"
#include "tests/usb/usb_scripted_fixture.h"

namespace fs = std::filesystem;
using namespace usb_scripted;

namespace {

// The unit's volume is a host folder: its device name names a folder under the save partition, so
// the title's data folder can be made on it and the unit's drive letter linked there.
class SaveDevicesUnitTest : public UsbMemoryUnitTest {
 protected:
  void SetUp() override {
    UsbMemoryUnitTest::SetUp();
    folder_.emplace("vexlin_save_unit");
    save_ = folder_->path() / "SaveData";
    ASSERT_TRUE(kernel_paths_init(path_text(folder_->path() / "game"), path_text(save_)));
    const char form[] = "\\Device\\Harddisk0\\Partition1\\MU_%d";
    plant_bytes(MU_DEVICE_NAME_FORMAT, form, sizeof form);
    for (int n = 0; n < 8; ++n) fs::create_directories(save_ / ("MU_" + std::to_string(n)));
    save_layer_reset();
    init_save_games();
    ASSERT_NE(save_layer_state().devices, 0u);
  }
  void TearDown() override {
    save_layer_reset();
    shutdown_save_games();
    UsbMemoryUnitTest::TearDown();
    folder_.reset();
  }
  static SaveLayerDevice& device(uint32_t n) {
    return guest_ref<SaveLayerDevice>(save_layer_state().devices + n * sizeof(SaveLayerDevice));
  }
  // The unit folders the title's data folder was made in.
  int title_folders() const {
    int n = 0;
    for (int u = 0; u < 8; ++u) n += fs::is_directory(save_ / ("MU_" + std::to_string(u)) / "TitleData" / "4D530001");
    return n;
  }
  // The bytes of the title's metadata file on the unit it was made on (empty when none was).
  std::string title_info() const {
    for (int u = 0; u < 8; ++u) {
      std::ifstream meta(save_ / ("MU_" + std::to_string(u)) / "TitleData" / "4D530001" / "TitleInfo.bin",
                         std::ios::binary);
      if (meta) return {std::istreambuf_iterator<char>(meta), std::istreambuf_iterator<char>()};
    }
    return {};
  }
  std::optional<ScopedTempFolder> folder_;
  fs::path save_;
};

// Front port 0's upper slot is position 0 (device 1, letter F). Inserted: mounted at F with the
// root "F:\", the title folder made on the unit and its room read; removed: a dismount asked
// for and the record cleared.
TEST_F(SaveDevicesUnitTest, AnInsertedUnitIsMountedWithItsRoomAndItsRemovalDismountsIt) {
  // The certificate's title name (wide text after its id) names the title on the unit.
  const char16_t title[] = u"Ridge";
  plant_bytes(kCertificate + 0x0C, title, sizeof title);
  plug_unit(64);
  go_live();
  ASSERT_EQ(usb_get_devices(MU_DEVICE_TYPE), 1u);
  savelayer_apply_changes(1u, 0);
  const SaveLayerDevice& d = device(1);
  EXPECT_EQ(d.present, 1u);
  EXPECT_EQ(d.mounted, 1u);
  EXPECT_EQ(d.mount_error, 0u);
  EXPECT_EQ(d.drive, 'F');
  EXPECT_STREQ(d.root, "F:\\");
  EXPECT_EQ(title_folders(), 1);
  const std::u16string want = u"TitleName=Ridge";
  EXPECT_NE(title_info().find(std::string(reinterpret_cast<const char*>(want.data()), want.size() * 2)),
            std::string::npos);
  EXPECT_EQ(guest_read<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR), 1u);
  EXPECT_GT(d.total_bytes, 0u);
  EXPECT_GT(d.free_bytes, 0u);
  EXPECT_LE(d.free_bytes, d.total_bytes);
  EXPECT_NE(d.cluster_bytes, 0u);
  EXPECT_EQ(device(2).present, 0u);  // the lower slot stays empty

  // The removal asks the USB stack to dismount the unit; the kernel's volume control answers
  // that it is not supported, so the stack keeps the unit's letter while the record is cleared.
  LogCapture log;
  savelayer_apply_changes(0, 1u);
  EXPECT_EQ(log.count("NtFsControlFile(0x90020)"), 1u);
  EXPECT_EQ(device(1).present, 0u);
  EXPECT_EQ(device(1).mounted, 0u);
  EXPECT_EQ(device(1).drive, 0u);
  EXPECT_STREQ(device(1).root, "");
  EXPECT_EQ(device(1).total_bytes, 0u);
  EXPECT_EQ(guest_read<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR), 1u);
}

// The change report needs two words on the guest stack: with the second refused, no report is
// taken, so the unit's arrival is still there for the next ask.
TEST_F(SaveDevicesUnitTest, AChangeReportWithoutItsStackWordsWaitsForTheNextAsk) {
  plug_unit(64);
  go_live();
  {
    const FailingGuestAllocation no_removals(2, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(memory_unit_inserted(), 0u);
    EXPECT_EQ(no_removals.failed(), 1u);
  }
  EXPECT_EQ(memory_unit_inserted(), 1u);
  EXPECT_EQ(memory_unit_inserted(), 0u);  // taken: reported once
}

}  // namespace
