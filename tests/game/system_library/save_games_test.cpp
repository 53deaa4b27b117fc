// Save games through the system library: create, enumerate, sign and verify, delete; damaged
// metadata and short buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "game/system_library/system_library_routines.h"
#include "game/system_library/system_library_state.h"
#include "runtime/guest_window.h"
#include "tests/game/system_library/system_library_fixture.h"

namespace fs = std::filesystem;

namespace {

class SaveGames : public SystemLibraryTest {
 protected:
  uint32_t create(const std::u16string& name, uint32_t disposition, uint32_t path_out, uint32_t capacity = 260) {
    return call(sysapi_create_save_game_routine_word(), text("U:\\"), wtext(name), disposition, 0, path_out, capacity);
  }
  // The display names of the saves on U:, in the order the listing gives them (empty when there are none).
  std::vector<std::u16string> listed_names() {
    std::vector<std::u16string> listed;
    const uint32_t rec = guest_alloc(sizeof(SaveGameFindData));
    const uint32_t find = call(sysapi_find_first_save_game_routine_word(), text("U:\\"), rec);
    if (find == INVALID_HANDLE_VALUE) return listed;
    do listed.emplace_back(guest_read<SaveGameFindData>(rec).save_name);
    while (call(sysapi_find_next_save_game_routine_word(), find, rec));
    call(sysapi_find_close_routine_word(), find);
    return listed;
  }
  // The signature of `data` under the running settings.
  std::string sign(const std::string& data, uint32_t title_id = 0x4D530042) {
    const uint32_t ctx = call(sysapi_signature_begin_routine_word(), title_id);
    EXPECT_NE(ctx, 0xFFFFFFFFu);
    const uint32_t buf = text(data), out = guest_alloc(SAVE_SIGNATURE_BYTES);
    // Fed in two pieces: the digest does not depend on how the bytes are split.
    const uint32_t half = static_cast<uint32_t>(data.size() / 2);
    EXPECT_EQ(call(sysapi_signature_update_routine_word(), ctx, buf, half), 1u);
    EXPECT_EQ(call(sysapi_signature_update_routine_word(), ctx, buf + half, static_cast<uint32_t>(data.size()) - half), 1u);
    EXPECT_EQ(call(sysapi_signature_end_routine_word(), ctx, out), 1u);
    return std::string(reinterpret_cast<char*>(g2h(out)), SAVE_SIGNATURE_BYTES);
  }
};

std::u16string save_name(int i) {
  std::u16string n = u"Campaign \u00e9 ";
  n.push_back(static_cast<char16_t>(u'0' + i / 10));
  n.push_back(static_cast<char16_t>(u'0' + i % 10));
  return n;
}

// The little-endian bytes of a 16-bit text, as a metadata file holds them.
std::string wide_bytes(const std::u16string& t) {
  std::string b;
  for (char16_t c : t) b += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return b;
}

TEST_F(SaveGames, FortySavesAreCreatedListedWithPathsAndNamesAndDeleted) {
  const uint32_t path = guest_alloc(260);
  std::map<std::string, std::u16string> made;  // path -> name
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(create(save_name(i), CREATE_NEW, path), ERROR_SUCCESS) << i;
    const std::string p(reinterpret_cast<char*>(g2h(path)));
    EXPECT_EQ(p, "U:\\" + save_folder_name(save_name(i)) + "\\");
    made[p] = save_name(i);
  }
  ASSERT_EQ(made.size(), 40u);
  // Creating one again fails; opening it gives the same folder.
  EXPECT_EQ(create(save_name(7), CREATE_NEW, path), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(get_last_error(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(create(save_name(7), OPEN_ALWAYS, path), ERROR_SUCCESS);
  EXPECT_EQ(made.count(reinterpret_cast<char*>(g2h(path))), 1u);
  // A root named without its closing backslash gives the same folders, in paths and listings alike.
  EXPECT_EQ(call(sysapi_create_save_game_routine_word(), text("U:"), wtext(save_name(7)), OPEN_ALWAYS, 0, path, 260),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g2h(path))), "U:\\" + save_folder_name(save_name(7)) + "\\");
  {
    const uint32_t bare = guest_alloc(sizeof(SaveGameFindData));
    const uint32_t first = call(sysapi_find_first_save_game_routine_word(), text("U:"), bare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    const SaveGameFindData d = guest_read<SaveGameFindData>(bare);
    EXPECT_EQ(std::string(d.save_directory), "U:\\" + std::string(d.file_name) + "\\");
    call(sysapi_find_close_routine_word(), first);
  }

  const uint32_t rec = guest_alloc(sizeof(SaveGameFindData));
  const uint32_t find = call(sysapi_find_first_save_game_routine_word(), text("U:\\"), rec);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::map<std::string, std::u16string> listed;
  do {
    const SaveGameFindData d = guest_read<SaveGameFindData>(rec);
    EXPECT_EQ(d.attributes & 0x10u, 0x10u);
    listed[d.save_directory] = std::u16string(d.save_name);
    EXPECT_EQ(std::string(d.save_directory), "U:\\" + std::string(d.file_name) + "\\");
  } while (call(sysapi_find_next_save_game_routine_word(), find, rec));
  EXPECT_EQ(get_last_error(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(listed, made);
  EXPECT_EQ(call(sysapi_find_close_routine_word(), find), 1u);
  EXPECT_EQ(call(sysapi_find_close_routine_word(), find), 0u);
  // A closed listing lists nothing more.
  set_last_error(0);
  EXPECT_EQ(call(sysapi_find_next_save_game_routine_word(), find, rec), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);

  // Deleting removes the folder tree (with the save's own files in it).
  const fs::path folder = save_ / "UserData" / save_folder_name(save_name(3));
  write_host(folder / "progress.dat", "data");
  EXPECT_EQ(call(sysapi_delete_save_game_routine_word(), text("U:\\"), wtext(save_name(3))), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(call(sysapi_delete_save_game_routine_word(), text("U:\\"), wtext(save_name(3))), ERROR_FILE_NOT_FOUND);
  for (int i = 0; i < 40; ++i)
    if (i != 3) call(sysapi_delete_save_game_routine_word(), text("U:\\"), wtext(save_name(i)));
  EXPECT_EQ(call(sysapi_find_first_save_game_routine_word(), text("U:\\"), rec), INVALID_HANDLE_VALUE);
  EXPECT_EQ(get_last_error(), ERROR_NO_MORE_FILES);
}

TEST_F(SaveGames, BadRootsNamesBuffersAndMetadata) {
  const uint32_t path = guest_alloc(260);
  plant_bytes(path, "untouched", 10);
  EXPECT_EQ(create(u"Short", CREATE_NEW, path, 8), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(reinterpret_cast<char*>(g2h(path)), "untouched");
  EXPECT_EQ(create(u"", CREATE_NEW, path), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(create(u"Missing", OPEN_EXISTING, path), ERROR_FILE_NOT_FOUND);
  plant<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR, 0);
  EXPECT_EQ(call(sysapi_create_save_game_routine_word(), text("H:\\"), wtext(u"A"), CREATE_NEW, 0, path, 260),
            ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(get_last_error(), ERROR_DEVICE_NOT_CONNECTED);

  // Folders whose metadata is damaged are left out of the listing, each with a line: a save
  // with no name could be neither opened nor deleted by it.
  ASSERT_EQ(create(u"Good", CREATE_NEW, path), ERROR_SUCCESS);
  const std::pair<const char*, std::string> damaged[] = {
      {"BROKEN", "garbage"},
      {"NONAME", wide_bytes(u"Name=\r\n")},
      {"ZERO", wide_bytes(u"Name=" + std::u16string(1, u'\0') + u"Good\r\n")},
      {"UNENDED", wide_bytes(u"Name=Good")},
      {"TOOLONG", wide_bytes(u"Name=" + std::u16string(SAVE_NAME_CHARS, u'x') + u"\r\n")},
  };
  for (const auto& [folder, bytes] : damaged) write_host(save_ / "UserData" / folder / SAVE_META_FILE, bytes);
  LogCapture log;
  const uint32_t rec = guest_alloc(sizeof(SaveGameFindData));
  const uint32_t find = call(sysapi_find_first_save_game_routine_word(), text("U:\\"), rec);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(guest_read<SaveGameFindData>(rec).save_name), u"Good");
  EXPECT_EQ(call(sysapi_find_next_save_game_routine_word(), find, rec), 0u);
  EXPECT_EQ(log.count("no readable metadata"), std::size(damaged));
  call(sysapi_find_close_routine_word(), find);
  // The path fits a buffer of exactly its length and terminator, even one ending guest memory.
  ASSERT_EQ(create(u"Edge", CREATE_NEW, path), ERROR_SUCCESS);
  const uint32_t need = static_cast<uint32_t>(std::strlen(reinterpret_cast<char*>(g2h(path)))) + 1;
  const uint32_t top = xbox_ram_size() - need;
  EXPECT_EQ(create(u"Edge", OPEN_EXISTING, top, need - 1), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(create(u"Edge", OPEN_EXISTING, top, need), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(g2h(top)), reinterpret_cast<char*>(g2h(path)));
  EXPECT_EQ(create(u"Edge", OPEN_EXISTING, top + 1, need), ERROR_INSUFFICIENT_BUFFER);
  // A listing needs somewhere to write its first record.
  EXPECT_EQ(call(sysapi_find_first_save_game_routine_word(), text("U:\\"), 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
}

TEST_F(SaveGames, SignaturesVerifyOnlyUnchangedDataUnderTheSameKeyAndTitle) {
  const std::string data = "level 12, 3 lives, score 48210";
  const std::string sig = sign(data);
  EXPECT_EQ(sign(data), sig);  // verification: the same bytes sign the same
  std::string altered = data;
  altered[9] = '4';
  EXPECT_NE(sign(altered), sig);
  EXPECT_NE(sign(data, 0x4D530043), sig);  // another title's key
  {
    ScopedEnv key(SAVE_SIGNATURE_KEY_SETTING, "another key");
    EXPECT_NE(sign(data), sig);
  }
  EXPECT_EQ(sign(data), sig);  // the default key again

  // Contexts are limited; a bad context is refused; end frees the context.
  std::vector<uint32_t> open;
  for (;;) {
    const uint32_t c = call(sysapi_signature_begin_routine_word(), 0);
    if (c == 0xFFFFFFFFu) break;
    open.push_back(c);
    ASSERT_LT(open.size(), 100u);
  }
  // Sixteen at once, each with its own word.
  EXPECT_EQ(open.size(), MAX_CONTEXTS);
  EXPECT_EQ(std::set<uint32_t>(open.begin(), open.end()).size(), open.size());
  const uint32_t out = guest_alloc(20);
  EXPECT_EQ(call(sysapi_signature_end_routine_word(), open[0], out), 1u);
  EXPECT_EQ(call(sysapi_signature_update_routine_word(), open[0], out, 4), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
  set_last_error(0);
  EXPECT_EQ(call(sysapi_signature_end_routine_word(), open[0], out), 0u);  // ended already
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
  const uint32_t again = call(sysapi_signature_begin_routine_word(), 0);
  EXPECT_NE(again, 0xFFFFFFFFu);
  // Every context is in use now; words naming no slot of the table are refused.
  const uint32_t tag = again & 0xFFFF0000u, slots = static_cast<uint32_t>(open.size());
  for (const uint32_t word : {tag, tag | (slots + 1), tag | (slots + 2), again ^ 0x00010000u}) {
    set_last_error(0);
    EXPECT_EQ(call(sysapi_signature_update_routine_word(), word, out, 4), 0u) << std::hex << word;
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE) << std::hex << word;
  }
  // A live context (the first slot and a later one) with unmapped data is a bad parameter.
  for (const uint32_t c : {again, open.back()}) {
    set_last_error(0);
    EXPECT_EQ(call(sysapi_signature_update_routine_word(), c, 0x7F000000u, 4), 0u);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER) << std::hex << c;
  }
  // An end with nowhere to write fails, and still frees its context.
  EXPECT_EQ(call(sysapi_signature_end_routine_word(), again, 0), 0u);
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(call(sysapi_signature_update_routine_word(), again, out, 4), 0u);
  EXPECT_EQ(call(sysapi_signature_begin_routine_word(), 0), again);
}

}  // namespace

namespace {
std::string hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// Signatures and folder names are stored with the saves, so they stay byte for byte what earlier
// builds wrote: under the default key, a key from the setting, and a key longer than a block.
TEST_F(SaveGames, SignaturesAndFolderNamesMatchWhatEarlierBuildsWrote) {
  const std::string data(200, 'x');  // crosses the 64-byte blocks
  EXPECT_EQ(hex(sign("level 12, 3 lives, score 48210")), "b95e98ee3d56d761329b6a96aa0e769d4704b733");
  EXPECT_EQ(hex(sign(data, 0x4D530043)), "6c90c0ee3c0ba069fca9647056955f2a5dbe3626");
  {
    ScopedEnv key(SAVE_SIGNATURE_KEY_SETTING, "another key");
    EXPECT_EQ(hex(sign(data)), "5891d1bae0cc55e52406d690990ab8ccdd53a50b");
  }
  {
    ScopedEnv key(SAVE_SIGNATURE_KEY_SETTING, std::string(100, 'k').c_str());
    EXPECT_EQ(hex(sign("")), "ca61d64a265d832068f8a6b77d5918c56466e061");
  }
  EXPECT_EQ(save_folder_name(save_name(7)), "821102E68939");
  EXPECT_EQ(save_folder_name(u"A"), "EF420ABFDDBD");
}
}  // namespace

namespace {
// Saves are listed in the order they were created, whatever their hashed folder names: a save
// reopened keeps its place, one created after a deletion goes last, and saves written before
// places were recorded (metadata with the name only) come first.
TEST_F(SaveGames, SavesAreListedInCreationOrder) {
  const fs::path root = save_ / "UserData";
  EXPECT_FALSE(write_wide_text_file(root / "0LDSAVE" / SAVE_META_FILE, u"Name=Older save\r\n"));  // no folder yet
  fs::create_directories(root / "0LDSAVE");
  ASSERT_TRUE(write_wide_text_file(root / "0LDSAVE" / SAVE_META_FILE, u"Name=Older save\r\n"));
  const uint32_t path = guest_alloc(260);
  std::vector<std::u16string> expected = {u"Older save"};
  for (int i = 0; i < 36; ++i) {
    ASSERT_EQ(create(save_name(i), CREATE_NEW, path), ERROR_SUCCESS) << i;
    expected.push_back(save_name(i));
  }
  EXPECT_EQ(create(save_name(4), OPEN_ALWAYS, path), ERROR_SUCCESS);
  // The game writing into an early save touches its folder; its place stays.
  const fs::path early = root / save_folder_name(save_name(2));
  write_host(early / "progress.dat", "data");
  std::error_code ec;  // some hosts refuse to set a folder's time: the write above touched it
  fs::last_write_time(early, fs::file_time_type::clock::now() + std::chrono::hours(1), ec);
  EXPECT_EQ(call(sysapi_delete_save_game_routine_word(), text("U:\\"), wtext(save_name(9))), ERROR_SUCCESS);
  expected.erase(std::find(expected.begin(), expected.end(), save_name(9)));
  ASSERT_EQ(create(u"Written last", CREATE_NEW, path), ERROR_SUCCESS);
  expected.push_back(u"Written last");

  EXPECT_EQ(listed_names(), expected);
}

// Saves without a recorded place (written by other means) come first, the older folder first
// whatever their names; folders of the same time go by name.
TEST_F(SaveGames, SavesWithoutAPlaceAreListedByTheirFoldersTimeThenName) {
  const fs::path root = save_ / "UserData";
  const auto now = fs::file_time_type::clock::now();
  const struct {
    const char* folder;
    const char16_t* name;
    int hours_ago;
  } saves[] = {
      {"ZNEWER", u"Newer", 1}, {"AOLDER", u"Older", 5}, {"MTIED", u"Tied second", 3}, {"BTIED", u"Tied first", 3}};
  for (const auto& s : saves) {
    fs::create_directories(root / s.folder);
    ASSERT_TRUE(write_wide_text_file(root / s.folder / SAVE_META_FILE, std::u16string(u"Name=") + s.name + u"\r\n"));
  }
  for (const auto& s : saves) {
    std::error_code ec;
    fs::last_write_time(root / s.folder, now - std::chrono::hours(s.hours_ago), ec);
    if (ec) GTEST_SKIP() << "this host does not set a folder's time";
  }
  EXPECT_EQ(listed_names(), (std::vector<std::u16string>{u"Older", u"Tied first", u"Tied second", u"Newer"}));
}

// A recorded place is read from digits that end the text or their line; trailing other text
// makes it unreadable (the save then counts as one without a place, before place 1), and an odd
// byte after the last whole character is not part of the text.
TEST_F(SaveGames, ARecordedPlaceIsReadOnlyFromWholeDigits) {
  const fs::path root = save_ / "UserData";
  const std::pair<const char*, std::string> saves[] = {
      {"A", wide_bytes(u"Name=Second\r\nOrder=2\r\n")},
      {"B", wide_bytes(u"Name=First\r\nOrder=1") + "7"},  // an odd byte after the digits
      {"C", wide_bytes(u"Name=Unplaced\r\nOrder=9x\r\n")},
      {"D", wide_bytes(u"Name=Third\r\nOrder=3\n")},
      {"E", wide_bytes(u"Name=Fourth\r\nOrder=4")},  // the file ends with the last digit
  };
  for (const auto& [folder, bytes] : saves) write_host(root / folder / SAVE_META_FILE, bytes);
  EXPECT_EQ(listed_names(), (std::vector<std::u16string>{u"Unplaced", u"First", u"Second", u"Third", u"Fourth"}));

  // A next record that does not lie whole in guest memory is refused and the listing stays where it was.
  const uint32_t rec = guest_alloc(sizeof(SaveGameFindData));
  const uint32_t find = call(sysapi_find_first_save_game_routine_word(), text("U:\\"), rec);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  for (const uint32_t bad : {0u, static_cast<uint32_t>(xbox_ram_size() - sizeof(SaveGameFindData) / 2)}) {
    EXPECT_EQ(call(sysapi_find_next_save_game_routine_word(), find, bad), 0u) << bad;
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER) << bad;
  }
  EXPECT_EQ(call(sysapi_find_next_save_game_routine_word(), find, rec), 1u);
  EXPECT_EQ(std::u16string(guest_read<SaveGameFindData>(rec).save_name), u"First");
  call(sysapi_find_close_routine_word(), find);
}

// A save's times are its folder's last write, in 100 ns steps from the start of 1601.
TEST_F(SaveGames, AFoundSaveCarriesItsFoldersTimeInHundredNanosecondSteps) {
  const fs::path folder = save_ / "UserData" / "T1";
  write_host(folder / SAVE_META_FILE, wide_bytes(u"Name=Timed\r\n"));
  const auto at = std::chrono::sys_seconds{std::chrono::seconds{1577836800}} + std::chrono::microseconds{250};
  std::error_code ec;
  fs::last_write_time(folder, std::chrono::file_clock::from_sys(at), ec);
  if (ec) GTEST_SKIP() << "this host does not set a folder's time";
  const uint32_t rec = guest_alloc(sizeof(SaveGameFindData));
  const uint32_t find = call(sysapi_find_first_save_game_routine_word(), text("U:\\"), rec);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  const SaveGameFindData r = guest_read<SaveGameFindData>(rec);
  EXPECT_EQ(std::u16string(r.save_name), u"Timed");
  const uint64_t expected = (1577836800ull * 1000000 + 250) * 10 + 116444736000000000ull;
  for (const uint32_t* t : {r.creation_time, r.last_access_time, r.last_write_time})
    EXPECT_EQ(t[0] | uint64_t{t[1]} << 32, expected);
  call(sysapi_find_close_routine_word(), find);
}
}  // namespace

namespace {
// A replacing write whose move into place fails reports it at close (0, access denied) and keeps
// what was there; no temporary file is left behind.
TEST_F(SaveGames, AReplacingWriteThatCannotBeMovedIntoPlaceFailsAtClose) {
  const fs::path blocked = save_ / "UserData" / "blocked.sav";
  write_host(blocked / "inside", "kept");  // a non-empty folder where the file should go
  const uint32_t h = call(guest_addr::sysapi_open_file, text("U:\\blocked.sav"), GENERIC_WRITE, 0, 0, CREATE_ALWAYS,
                          0x80, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const uint32_t buf = text("new"), put = guest_alloc(4);
  EXPECT_EQ(call(sysapi_write_file_routine_word(), h, buf, 3, put, 0), 1u);
  LogCapture log;
  EXPECT_EQ(call(guest_addr::sysapi_close_handle, h), 0u);
  EXPECT_EQ(get_last_error(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(log.contains("the previous file is kept"));
  EXPECT_EQ(read_host(blocked / "inside"), "kept");
  EXPECT_FALSE(fs::exists(save_ / "UserData" / "blocked.sav.~new"));
}
}  // namespace
