// Files through the kernel's file calls: the D: drive onto the game folder, the save folders,
// the partition images, and guest paths that try to leave their folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/kernel_files.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_sync.h"
#include "platform/platform.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/failing_allocation.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_OPEN = 1, FILE_CREATE = 2, FILE_OPEN_IF = 3, FILE_OVERWRITE_IF = 5;
constexpr uint32_t FILE_DIRECTORY_FILE = 1, FILE_NON_DIRECTORY_FILE = 0x40;

void write_host(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
std::string read_host(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class KernelFilesTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    static std::atomic<int> serial{0};
    root_ = fs::temp_directory_path() /
            ("vexlin_kfiles_" + std::to_string(plat::current_thread_id()) + "_" + std::to_string(serial++));
    fs::remove_all(root_);
    game_ = root_ / "game_files";
    save_ = root_ / "SaveData";
    write_host(game_ / "media" / "Data.bin", "0123456789");
    write_host(root_ / "secret.txt", "secret");
    ASSERT_TRUE(kernel_paths_init(path_text(game_), path_text(save_)));
    iosb_ = guest_alloc(8);
    handle_out_ = guest_alloc(4);
  }
  void TearDown() override {
    KernelTest::TearDown();  // closes the handles before the folders go
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  uint32_t open(const std::string& guest, uint32_t access, uint32_t disposition, uint32_t options = 0,
                uint32_t root = 0) {
    guest_write<uint32_t>(handle_out_, 0);
    return NtCreateFile(handle_out_, access, object_attributes(guest, root), iosb_, 0, 0x80, 0, disposition,
                        options);
  }
  uint32_t handle() const { return guest_read<uint32_t>(handle_out_); }
  // Opening `guest` fails with `status`, gives no handle and logs `line` once.
  void expect_refused(const char* guest, uint32_t status, const char* line) {
    SCOPED_TRACE(guest);
    LogCapture log;
    EXPECT_EQ(open(guest, GENERIC_READ, FILE_OPEN), status);
    EXPECT_EQ(handle(), 0u);
    EXPECT_EQ(log.count(line), 1u);
  }
  uint32_t iosb_status() const { return guest_read<uint32_t>(iosb_); }
  uint32_t iosb_info() const { return guest_read<uint32_t>(iosb_ + 4); }

  fs::path root_, game_, save_;
  uint32_t iosb_ = 0, handle_out_ = 0;
};

TEST_F(KernelFilesTest, ReadsTheGameFolderThroughTheBridge) {
  ASSERT_TRUE(bind({KORD_NtCreateFile, KORD_NtReadFile, KORD_NtQueryInformationFile, KORD_NtClose}));
  const uint32_t oa = object_attributes("D:\\MEDIA\\data.BIN");  // case differs from the host name
  const uint32_t esp0 = guest_regs().esp;
  ASSERT_EQ(guest_call(slot_word(0), guest_conv_stdcall, handle_out_, GENERIC_READ, oa, iosb_, 0u, 0x80u, 1u,
                       FILE_OPEN, FILE_NON_DIRECTORY_FILE),
            STATUS_SUCCESS);
  const uint32_t h = handle();
  EXPECT_EQ(h & 0xFFFF0000u, 0x48000000u);
  EXPECT_EQ(iosb_info(), 1u);  // opened

  const uint32_t buf = guest_alloc(16);
  const uint32_t offset = guest_alloc(8);
  guest_write<int64_t>(offset, 2);
  EXPECT_EQ(guest_call(slot_word(1), guest_conv_stdcall, h, 0u, 0u, 0u, iosb_, buf, 5u, offset), STATUS_SUCCESS);
  EXPECT_EQ(iosb_info(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(buf)), 5), "23456");
  // Without an offset the read goes on from the file position; at the end it reports end of file.
  EXPECT_EQ(guest_call(slot_word(1), guest_conv_stdcall, h, 0u, 0u, 0u, iosb_, buf, 16u, 0u), STATUS_SUCCESS);
  EXPECT_EQ(iosb_info(), 3u);
  EXPECT_EQ(guest_call(slot_word(1), guest_conv_stdcall, h, 0u, 0u, 0u, iosb_, buf, 16u, 0u), STATUS_END_OF_FILE);
  EXPECT_EQ(iosb_info(), 0u);

  const uint32_t info = guest_alloc(24);
  EXPECT_EQ(guest_call(slot_word(2), guest_conv_stdcall, h, iosb_, info, 24u, 5u), STATUS_SUCCESS);
  EXPECT_EQ(guest_read<uint64_t>(info + 8), 10u);  // end of file
  EXPECT_EQ(guest_call(slot_word(3), guest_conv_stdcall, h), STATUS_SUCCESS);
  EXPECT_EQ(guest_call(slot_word(3), guest_conv_stdcall, h), STATUS_INVALID_HANDLE);
  EXPECT_EQ(guest_regs().esp, esp0);
}

TEST_F(KernelFilesTest, WritesAndReadsBackUnderTheSaveFolders) {
  const uint32_t buf = guest_alloc(32);
  plant_bytes(buf, "progress-record", 15);
  struct Case {
    const char* guest;
    fs::path host;
  };
  const Case cases[] = {
      {"T:\\save.dat", save_ / "TitleData" / "save.dat"},
      {"U:\\profile\\p.bin", save_ / "UserData" / "profile" / "p.bin"},
      {"Z:\\cache.bin", save_ / "Cache" / "cache.bin"},
      {"\\Device\\Harddisk0\\Partition1\\top.bin", save_ / "top.bin"},
  };
  fs::create_directories(save_ / "UserData" / "profile");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guest);
    ASSERT_EQ(open(c.guest, GENERIC_WRITE, FILE_OVERWRITE_IF), STATUS_SUCCESS);
    EXPECT_EQ(iosb_info(), 2u);  // created
    const uint32_t h = handle();
    EXPECT_EQ(NtWriteFile(h, 0, 0, 0, iosb_, buf, 15, 0), STATUS_SUCCESS);
    EXPECT_EQ(iosb_info(), 15u);
    EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
    EXPECT_EQ(read_host(c.host), "progress-record");

    ASSERT_EQ(open(c.guest, GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
    const uint32_t in = guest_alloc(32);
    EXPECT_EQ(NtReadFile(handle(), 0, 0, 0, iosb_, in, 32, 0), STATUS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(in)), iosb_info()), "progress-record");
    // A read-only handle cannot write.
    EXPECT_EQ(NtWriteFile(handle(), 0, 0, 0, iosb_, buf, 1, 0), STATUS_ACCESS_DENIED);
    EXPECT_EQ(NtClose(handle()), STATUS_SUCCESS);
  }
  // Creating what exists collides; a missing folder is a path error.
  EXPECT_EQ(open("T:\\save.dat", GENERIC_WRITE, FILE_CREATE), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(open("T:\\nofolder\\x.dat", GENERIC_WRITE, FILE_CREATE), STATUS_OBJECT_PATH_NOT_FOUND);
  EXPECT_EQ(open("T:\\missing.dat", GENERIC_READ, FILE_OPEN), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(KernelFilesTest, TheGameFolderIsReadOnly) {
  EXPECT_EQ(open("D:\\new.bin", GENERIC_WRITE, FILE_OPEN_IF), STATUS_ACCESS_DENIED);
  EXPECT_EQ(open("D:\\media\\data.bin", GENERIC_WRITE, FILE_OPEN), STATUS_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(game_ / "new.bin"));
  EXPECT_EQ(read_host(game_ / "media" / "Data.bin"), "0123456789");
}

TEST_F(KernelFilesTest, PathsThatLeaveTheirFolderFailWithNotFoundAndOneLine) {
  const char* escapes[] = {
      "D:\\..\\secret.txt",           "D:\\media\\..\\..\\secret.txt", "\\??\\D:\\..\\secret.txt",
      "T:\\..\\..\\secret.txt",      "\\Device\\CdRom0\\..\\secret.txt", "D:\\media\\C:\\secret.txt",
      "D:\\CON",                     "D:\\nul.txt",                    "D:\\media\\com1",
      "D:\\file::$DATA",
  };
  for (const char* g : escapes) expect_refused(g, STATUS_OBJECT_NAME_NOT_FOUND, "leaves its folder");
  // Host absolute paths and unknown devices are simply not mapped.
  for (const char* g : {"/etc/passwd", "\\Device\\Harddisk1\\x", "Q:\\secret.txt"}) {
    SCOPED_TRACE(g);
    EXPECT_NE(open(g, GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
    EXPECT_EQ(handle(), 0u);
  }
  // Relative to an open directory, '..' is refused as well.
  ASSERT_EQ(open("D:\\media", GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE), STATUS_SUCCESS);
  const uint32_t dir = handle();
  EXPECT_EQ(open("..\\..\\secret.txt", GENERIC_READ, FILE_OPEN, 0, dir), STATUS_OBJECT_NAME_NOT_FOUND);
  ASSERT_EQ(open("Data.bin", GENERIC_READ, FILE_OPEN, 0, dir), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(handle()), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(dir), STATUS_SUCCESS);
}

// A name whose bytes are not UTF-8 text (a damaged level's music name, say) is refused with one
// line, the same on every host: on Windows such a name cannot become a host path at all. UTF-8
// names are looked up as before.
TEST_F(KernelFilesTest, NamesThatAreNotTextAreRefusedWithOneLine) {
  const char* bad[] = {
      "D:\\\xFF\xFF\xFF\xFFtheme_a.mus",
      "D:\\media\\\xC3",
      "D:\\media\\\xC0\xAF.bin",
      "T:\\\xED\xA0\x80.dat",
      "T:\\\xED\xBF\xBF.dat",
      "D:\\\xF4\x90\x80\x80",
      "D:\\a\x80"
      "b",
  };
  for (const char* g : bad) expect_refused(g, STATUS_OBJECT_NAME_INVALID, "the name is not text a host path can hold");
  // The line shows the name's bytes outside printable ASCII (a space is one, DEL is not) as hex.
  expect_refused("D:\\a b\x7F~\xFF.bin", STATUS_OBJECT_NAME_INVALID,
                 "refused D:\\a b\\x7F~\\xFF.bin: the name is not text a host path can hold");
  // The last surrogate's neighbours are characters: U+D7FF and U+E000 are looked up as names.
  LogCapture near;
  for (const char* g : {"T:\\\xED\x9F\xBF.dat", "T:\\\xEE\x80\x80.dat"})
    EXPECT_EQ(open(g, GENERIC_READ, FILE_OPEN), STATUS_OBJECT_NAME_NOT_FOUND) << g;
  EXPECT_EQ(near.count("refused"), 0u);
  LogCapture log;
  EXPECT_EQ(open("T:\\caf\xC3\xA9\xF0\x9F\x8E\xB5.dat", GENERIC_WRITE, FILE_CREATE), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(handle()), STATUS_SUCCESS);
  EXPECT_EQ(open("T:\\caf\xC3\xA9\xF0\x9F\x8E\xB5.dat", GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(handle()), STATUS_SUCCESS);
  EXPECT_EQ(log.count("refused"), 0u);
}

TEST_F(KernelFilesTest, SaveFoldersAndPartitionImagesAreMadeAtStart) {
  for (const char* d : {"TitleData", "UserData", "Cache", "SystemData"}) EXPECT_TRUE(fs::is_directory(save_ / d)) << d;
  for (char c = '0'; c <= '5'; ++c)
    EXPECT_TRUE(fs::exists(save_ / (std::string("Partition") + c + ".img"))) << c;
  // A partition device itself opens its image.
  EXPECT_EQ(open("\\Device\\Harddisk0\\Partition3", GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(handle()), STATUS_SUCCESS);
}

TEST_F(KernelFilesTest, SaveRootComesFromTheSwitchWhenNotGiven) {
  ScopedEnv env("VEXLIN_SAVE_DIR", path_text(root_ / "alt").c_str());
  ASSERT_TRUE(kernel_paths_init(path_text(game_), ""));
  EXPECT_EQ(kernel_paths().save_root, root_ / "alt");
  EXPECT_TRUE(fs::is_directory(root_ / "alt" / "UserData"));
}

TEST_F(KernelFilesTest, BadGuestBuffersAndHandlesGiveStatuses) {
  ASSERT_EQ(open("D:\\media\\data.bin", GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
  const uint32_t h = handle();
  EXPECT_EQ(NtReadFile(h, 0, 0, 0, iosb_, 0x7FFF0000u, 16, 0), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(NtReadFile(0x48003FFFu, 0, 0, 0, iosb_, guest_alloc(4), 4, 0), STATUS_INVALID_HANDLE);
  EXPECT_EQ(NtCreateFile(handle_out_, GENERIC_READ, 0x7FFF0000u, iosb_, 0, 0, 0, FILE_OPEN, 0),
            STATUS_INVALID_PARAMETER);
  // A completion event given to a read is set when the read is done.
  const uint32_t ev_out = guest_alloc(4);
  ASSERT_EQ(NtCreateEvent(ev_out, 0, 0, 0), STATUS_SUCCESS);
  const uint32_t ev = guest_read<uint32_t>(ev_out);
  EXPECT_EQ(NtReadFile(h, ev, 0, 0, iosb_, guest_alloc(4), 4, 0), STATUS_SUCCESS);
  const uint32_t zero = guest_alloc(8);
  EXPECT_EQ(NtWaitForSingleObject(ev, 0, zero), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(ev), STATUS_SUCCESS);
  EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
}

TEST_F(KernelFilesTest, FsControlIsAnsweredAsNotSupported) {
  LogCapture log;
  EXPECT_EQ(NtFsControlFile(0, 0, 0, 0, iosb_, 0x90020, 0, 0, 0, 0), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(iosb_status(), STATUS_NOT_SUPPORTED);
  EXPECT_TRUE(log.contains("[FILE] NtFsControlFile(0x90020) - stub"));
}

}  // namespace

// A counted string built on the guest stack reads back as its text, its buffer ending with a
// terminator and its record counting the text and the terminator's room; with either of its two
// blocks refused by the stack frame there is no record.
TEST_F(KernelFilesTest, ACountedStringOnTheGuestStackHoldsItsTextOrIsNone) {
  GuestStackFrame frame;
  const uint32_t record = stack_ansi_string(frame, "\\Device\\Unit7");
  ASSERT_NE(record, 0u);
  const GuestAnsiString s = guest_read<GuestAnsiString>(record);
  EXPECT_EQ(s.length, 13u);
  EXPECT_EQ(s.maximum, 14u);
  EXPECT_EQ(guest_read<uint8_t>(s.buffer + 13), 0u);
  std::string back;
  ASSERT_TRUE(read_guest_ansi(record, back));
  EXPECT_EQ(back, "\\Device\\Unit7");
  for (const uint32_t nth : {1u, 2u}) {
    GuestStackFrame refused;
    FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(stack_ansi_string(refused, "F:\\"), 0u) << nth;
    EXPECT_EQ(fail.failed(), 1u) << nth;
  }
}
