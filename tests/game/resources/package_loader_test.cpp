// Package files: nested, back-referenced and external records, reuse, instancing, reference
// balance, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "game/resources/byte_stream.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resources_state.h"
#include "game/resources/scratch_string.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/resource_type_extras.h"
#include "tests/support/stack_frame_guard.h"

namespace res_test {
namespace {

class PackageLoad : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    register_probe();
    register_pak_type();
  }
  uint32_t load_pak(const std::string& name) { return find_or_load_resource(PAK_TYPE, text(name)); }
  // What read_resource_data did with a file holding `w` for a fresh probe slot: its answer, then
  // the stream's position and damage.
  struct DataBlockRead {
    uint32_t answer, position;
    bool damaged;
  };
  DataBlockRead read_data_block(const PackageWriter& w) {
    put_file("D:/blk", w.data());
    const uint32_t s = crt_calloc(1, sizeof(ByteStream));
    EXPECT_EQ(stream_open_read(s, text("D:/blk")), 1u);
    const uint32_t h = alloc_resource_slot(PROBE_TYPE);
    DataBlockRead r{};
    r.answer = read_resource_data(s, h);
    r.position = stream_tell(s);
    r.damaged = package_damaged(s);
    stream_close(s);
    release_resource(h);
    return r;
  }
  uint32_t member(uint32_t pak, int i) {
    return guest_read<uint32_t>(guest_ref<Package>(resource_payload(pak)).members + 4 * i);
  }
  // A package of `paks` paks "n0", "n1", ... each holding the next as its one member; the
  // innermost holds what `innermost` writes.
  static PackageWriter nested_paks(int paks, const std::function<void(PackageWriter&)>& innermost) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    std::vector<size_t> open;
    for (int depth = 0; depth < paks; ++depth) {
      open.push_back(w.begin_record(PAK_TYPE, "n" + std::to_string(depth), 1));
      w.u32(1);
    }
    innermost(w);
    while (!open.empty()) {
      w.end_record(open.back());
      open.pop_back();
    }
    w.trailer();
    return w;
  }
  // Root pak "world" with: nested probe a (1), nested probe b (2), back reference to entry 1 (a),
  // external probe "ext", nested probe c (3).
  PackageWriter world() {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t root = w.begin_record(PAK_TYPE, "world", 1);
    w.u32(5);
    probe_record(w, "a", 1);
    probe_record(w, "b", 2);
    w.back_reference(1);
    w.external(PROBE_TYPE, "ext");
    probe_record(w, "c", 3);
    w.end_record(root);
    w.trailer();
    return w;
  }
};

TEST_F(PackageLoad, NestedBackReferencedAndExternalRecordsBalanceTheirReferences) {
  put_package(P_FOLDER_PAK, "world", "pak", world());
  put_probe_package("ext", probe_package("ext", 77));
  const uint32_t pak = load_pak("World");
  ASSERT_NE(pak, 0u);
  EXPECT_EQ(refs(pak), 1);
  EXPECT_EQ(guest_ref<Package>(resource_payload(pak)).member_count, 5);
  const uint32_t a = member(pak, 0), b = member(pak, 1), ext = member(pak, 3), c = member(pak, 4);
  EXPECT_EQ(member(pak, 2), a);
  EXPECT_EQ(refs(a), 2);  // two members name it
  EXPECT_EQ(refs(b), 1);
  EXPECT_EQ(refs(ext), 1);
  EXPECT_EQ(refs(c), 1);
  EXPECT_EQ(probe_value(ext), 77u);
  EXPECT_EQ(name_of(ext), "ext");
  EXPECT_EQ(guest_ref<ResourceSlot>(resource_slot(a)).slot_flags & 7, 0u);  // loaded from a package
  EXPECT_EQ(live(), 4);
  EXPECT_EQ(opened_paths().size(), 2u);
  EXPECT_EQ(open_files(), 0u);  // every stream closed
  // Path from the folder texts and the lower-cased name.
  EXPECT_EQ(opened_paths().front(), package_path(P_FOLDER_PAK, "world", "pak"));

  // A second request shares the live package without a file.
  EXPECT_EQ(load_pak("WORLD"), pak);
  EXPECT_EQ(refs(pak), 2);
  EXPECT_EQ(opened_paths().size(), 2u);
  release_resource(pak);
  release_resource(pak);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(live(PAK_TYPE), 0);
  EXPECT_EQ(probe_log().destroyed.size(), 4u);
}

TEST_F(PackageLoad, AnExternalRecordNamingAPackageBeingReadIsRefusedWithoutReadingItAgain) {
  // The file "loop" holds a package whose root record has another name, so no live resource
  // answers for "loop" while it loads: its external records naming "loop" (directly, and through
  // "mid") would read the file once more inside itself, twice a level, down to the nesting limit.
  const auto put = [&](const std::string& file, const std::string& root_name,
                       const std::vector<std::string>& externals, uint32_t value) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t root = w.begin_record(PAK_TYPE, root_name, 1);
    w.u32(static_cast<uint32_t>(externals.size() + 1));
    for (const std::string& e : externals) w.external(PAK_TYPE, e);
    probe_record(w, root_name + "-probe", value);
    w.end_record(root);
    w.trailer();
    put_package(P_FOLDER_PAK, file, "pak", w);
  };
  put("self", "outer", {"SELF"}, 5);
  put("loop", "first", {"mid"}, 7);
  put("mid", "middle", {"Loop"}, 6);
  const uint32_t self = load_pak("self");
  ASSERT_NE(self, 0u);
  EXPECT_EQ(member(self, 0), 0u);
  EXPECT_EQ(probe_value(member(self, 1)), 5u);
  EXPECT_EQ(opened_paths().size(), 1u);  // read once
  release_resource(self);

  const uint32_t pak = load_pak("loop");
  ASSERT_NE(pak, 0u);
  EXPECT_EQ(probe_value(member(pak, 1)), 7u);
  const uint32_t mid = member(pak, 0);
  ASSERT_NE(mid, 0u);
  EXPECT_EQ(member(mid, 0), 0u);
  EXPECT_EQ(probe_value(member(mid, 1)), 6u);
  EXPECT_EQ(opened_paths().size(), 3u);  // each file read once
  EXPECT_EQ(open_files(), 0u);
  release_resource(pak);
  EXPECT_EQ(live(), 0);
  // Once the load is over the file's name is free again: a later load reads it.
  const uint32_t again = load_pak("mid");
  ASSERT_NE(again, 0u);
  EXPECT_NE(member(again, 0), 0u);  // "loop", read inside "mid" (its own "mid" refused there)
  EXPECT_EQ(opened_paths().size(), 5u);
  release_resource(again);
  EXPECT_EQ(live(), 0);
}

TEST_F(PackageLoad, RootOfTheWrongTypeVersionOrSignatureYieldsZeroAndClosesTheFile) {
  struct Case {
    const char* what;
    uint32_t signature, version, value;
  } cases[] = {
      {"wrong signature", P_SIGNATURE + 1, 1, 5},
      {"version above the type's", P_SIGNATURE, 4, 5},
      {"load routine fails", P_SIGNATURE, 1, PROBE_FAIL_VALUE},
  };
  for (const Case& c : cases) {
    PackageWriter w;
    w.header(c.signature);
    probe_record(w, "r", c.value, c.version);
    w.trailer();
    put_probe_package("r", w);
    EXPECT_EQ(find_or_load_resource(PROBE_TYPE, text("r")), 0u) << c.what;
    EXPECT_EQ(live(), 0) << c.what;
    EXPECT_EQ(open_files(), 0u) << c.what;
  }
  EXPECT_EQ(probe_log().destroyed.size(), 2u);  // the two records that made a slot
}

// A record's name is as long as its length word says, whether or not a NUL follows in the file;
// the end is marked inside the name's stack block.
TEST_F(PackageLoad, ARecordNameEndsAtItsLengthWithoutANulInTheFile) {
  put_pak("p", 2, [](PackageWriter& w) {
    const size_t r = w.begin_record_raw(PROBE_TYPE, 0, "abcde", 3, 1);  // padded as a 3-byte name
    w.u32(7);
    w.end_record(r);
    probe_record(w, "after", 8);
  });
  StackFrameGuard guard;
  const uint32_t pak = load_pak("p");
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
  ASSERT_NE(pak, 0u);
  EXPECT_EQ(name_of(member(pak, 0)), "abc");
  EXPECT_EQ(probe_value(member(pak, 0)), 7u);
  EXPECT_EQ(name_of(member(pak, 1)), "after");
  EXPECT_EQ(probe_value(member(pak, 1)), 8u);
  release_resource(pak);
}

// A record name longer than the slot's name field is cut to its first 63 characters and the NUL:
// the cut name finds the resource, and the slot after it (a resource loaded earlier, whose slot
// came free before it) keeps its record.
TEST_F(PackageLoad, ALongRecordNameIsCutToTheSlotsNameField) {
  put_probe_package("first", probe_package("first", 5));
  put_probe_package("second", probe_package("second", 6));
  const uint32_t first = find_or_load_resource(PROBE_TYPE, text("first"));
  const uint32_t second = find_or_load_resource(PROBE_TYPE, text("second"));
  ASSERT_NE(second, 0u);
  release_resource(first);
  std::string name;
  for (int i = 0; i < 80; ++i) name += static_cast<char>('a' + i % 26);
  put_pak("p", 1, [&](PackageWriter& w) { probe_record(w, name, 9); });
  const uint32_t pak = load_pak("p");
  ASSERT_NE(pak, 0u);
  const uint32_t cut = member(pak, 0);
  ASSERT_EQ(resource_slot(cut) + sizeof(ResourceSlot), resource_slot(second));  // the slots are neighbours
  EXPECT_EQ(name_of(cut), name.substr(0, 63));
  EXPECT_EQ(probe_value(cut), 9u);
  EXPECT_EQ(find_resource_by_name(PROBE_TYPE, text(name.substr(0, 63)), 0), cut);
  EXPECT_EQ(name_of(second), "second");
  EXPECT_EQ(probe_value(second), 6u);
  release_resource(pak);
  release_resource(second);
  EXPECT_EQ(live(), 0);
}

// With the resource log on, a lookup of a name that is not live leaves the report of the miss in
// the scratch string: the type's folder, the name and the type's tag; with the log off, or for a
// live name, nothing is reported.
TEST_F(PackageLoad, AMissedNameIsReportedWithItsFolderAndTagWhileTheLogIsOn) {
  put_probe_package("here", probe_package("here", 3));
  const uint32_t here = find_or_load_resource(PROBE_TYPE, text("here"));
  ASSERT_NE(here, 0u);
  const auto report = [] { return std::string(reinterpret_cast<const char*>(g2h(current_scratch_string()))); };
  guest_write<uint32_t>(RESOURCE_LOG_ON_ADDR, 1);
  clear_scratch_string();
  EXPECT_EQ(acquire_named_resource(PROBE_TYPE, text("nowhere")), 0u);
  EXPECT_EQ(report(), "missing probes nowhere.prb");
  clear_scratch_string();
  EXPECT_EQ(acquire_named_resource(PROBE_TYPE, text("here")), here);
  EXPECT_EQ(report(), "");
  // A type that is not registered has no folder or tag to report.
  EXPECT_EQ(acquire_named_resource(7, text("nowhere")), 0u);
  EXPECT_EQ(report(), "");
  guest_write<uint32_t>(RESOURCE_LOG_ON_ADDR, 0);
  EXPECT_EQ(acquire_named_resource(PROBE_TYPE, text("elsewhere")), 0u);
  EXPECT_EQ(report(), "");
  release_resource(here);
  release_resource(here);
}

// A nested record naming the package that encloses it (found by its name while it loads) is
// refused: the package is damaged and fails with one line, and nothing is left live.
TEST_F(PackageLoad, ANestedRecordNamingItsEnclosingPackageFailsThePackage) {
  put_pak("outer", 2, [](PackageWriter& w) {
    probe_record(w, "a", 1);
    const size_t inner = w.begin_record(PAK_TYPE, "OUTER", 1);
    w.u32(0);
    w.end_record(inner);
  });
  LogCapture log;
  EXPECT_EQ(load_pak("outer"), 0u);
  EXPECT_EQ(log.count("encloses it"), 1u);
  EXPECT_EQ(log.count("[RES]"), 1u);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(live(PAK_TYPE), 0);
}

TEST_F(PackageLoad, FailedMemberLeavesZeroAndBackReferenceToItYieldsZero) {
  put_pak("p", 4, [](PackageWriter& w) {
    probe_record(w, "a", 1);
    probe_record(w, "bad", PROBE_FAIL_VALUE);
    w.back_reference(2);  // entry 2 is the failed record's, cleared
    probe_record(w, "d", 4);
  });
  const uint32_t pak = load_pak("p");
  ASSERT_NE(pak, 0u);
  EXPECT_NE(member(pak, 0), 0u);
  EXPECT_EQ(member(pak, 1), 0u);
  EXPECT_EQ(member(pak, 2), 0u);
  EXPECT_EQ(probe_value(member(pak, 3)), 4u);  // reading went on after the failed record
  EXPECT_EQ(live(), 2);
  release_resource(pak);
  EXPECT_EQ(live(), 0);
}

TEST_F(PackageLoad, RecordNamingALiveResourceReloadsItOrMakesAnInstance) {
  for (const bool instanced : {false, true}) {
    SCOPED_TRACE(instanced ? "instanced type" : "plain type");
    TearDown();
    SetUp();
    register_probe(instanced ? TYPE_INSTANCED : TYPE_UNIQUE_NAMES);
    put_probe_package("first", probe_package("first", 1));
    const uint32_t first = find_or_load_resource(PROBE_TYPE, text("first"));
    resource_mark_flag0(first);
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t root = w.begin_record(PAK_TYPE, "p", 1);
    w.u32(1);
    probe_record(w, "FIRST", 9);
    w.end_record(root);
    w.trailer();
    put_package(P_FOLDER_PAK, "p", "pak", w);
    const uint32_t pak = load_pak("p");
    const uint32_t m = member(pak, 0);
    if (!instanced) {
      EXPECT_EQ(m, first);
      EXPECT_EQ(guest_ref<Probe>(resource_payload(first)).reloads, 1u);
      EXPECT_EQ(probe_value(first), 1u);
      EXPECT_EQ(guest_ref<ResourceSlot>(resource_slot(first)).slot_flags & SLOT_MARKED, SLOT_MARKED);
      EXPECT_EQ(refs(first), 2);
    } else {
      EXPECT_NE(m, first);
      EXPECT_EQ(probe_value(m), 9u);
      EXPECT_EQ(refs(first), 1);
    }
    release_resource(pak);
    release_resource(first);
    EXPECT_EQ(live(), 0);
  }
}

TEST_F(PackageLoad, InstancedTypeGivesANamedInstanceOnASecondRequest) {
  TearDown();
  SetUp();
  register_probe(TYPE_INSTANCED);
  put_probe_package("orig", probe_package("orig", 12));
  const uint32_t a = find_or_load_resource(PROBE_TYPE, text("orig"));
  const uint32_t b = find_or_load_resource(PROBE_TYPE, text("Orig"));
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(name_of(b), "orig");
  EXPECT_EQ(probe_value(b), 12u);
  EXPECT_EQ(refs(a), 1);
  EXPECT_EQ(opened_paths().size(), 1u);
  release_resource(a);
  release_resource(b);
  EXPECT_EQ(live(), 0);
}

// A null or empty name names no package: nothing is opened or loaded, even where a file of that
// name exists and the guest's first bytes read as a name.
TEST_F(PackageLoad, ANullOrEmptyNameOpensNoFile) {
  put_probe_package("", probe_package("", 4));
  put_probe_package("ext", probe_package("ext", 5));
  uint8_t low[4];
  std::memcpy(low, g2h(0), sizeof low);
  std::memcpy(g2h(0), "ext", 4);
  EXPECT_EQ(find_or_load_resource(PROBE_TYPE, 0), 0u);
  std::memcpy(g2h(0), low, sizeof low);
  EXPECT_EQ(find_or_load_resource(PROBE_TYPE, text("")), 0u);
  EXPECT_TRUE(opened_paths().empty());
  EXPECT_EQ(live(), 0);
}

// A data block its type does not read is passed over, leaving the stream at its end and the file
// undamaged: a no-block marker (one word), a block of a version above the type's, or any block of a
// type without a data routine.
TEST_F(PackageLoad, DataBlocksTheTypeDoesNotReadArePassedOver) {
  // A block whose end word lies before its data or past the file is damage instead.
  struct Case {
    const char* what;
    bool block;
    uint32_t version, end;
    int32_t end_word;  // written in place of the block's true end when not -1
    bool damaged;
  } cases[] = {
      {"no-block marker", false, 0, 4, -1, false}, {"no data routine", true, 1, 20, -1, false},
      {"version above", true, 2, 20, -1, false},   {"end before the data", true, 1, 0, 8, true},
      {"end past the file", true, 1, 0, 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageWriter w;
    if (c.block) {
      const size_t b = w.begin_block(0x424C4B31, c.version);
      w.u32(0x9ABCDEF0);
      w.u32(0x13579BDF);
      w.end_block(b);
      if (c.end_word >= 0) w.patch(b, static_cast<uint32_t>(c.end_word));
    } else {
      w.no_block(P_NO_BLOCK);
    }
    w.u32(0x12345678);
    LogCapture log;
    const DataBlockRead r = read_data_block(w);
    EXPECT_EQ(r.answer, 0u);
    if (!c.damaged) {
      EXPECT_EQ(r.position, c.end);
    }
    EXPECT_EQ(r.damaged, c.damaged);
    EXPECT_EQ(log.contains("data block end"), c.damaged);
  }
}

// A data block cut short inside its header (the file ends before its version or its end word) is
// damage, and the answer is 0: no data routine ran.
TEST_F(PackageLoad, ADataBlockCutInsideItsHeaderIsDamageAndAnswersZero) {
  const uint32_t header[2] = {0x424C4B31, 1};
  for (const uint32_t words : {1u, 2u}) {
    SCOPED_TRACE(words);
    PackageWriter w;
    for (uint32_t i = 0; i < words; ++i) w.u32(header[i]);
    LogCapture log;
    const DataBlockRead r = read_data_block(w);
    EXPECT_EQ(r.answer, 0u);
    EXPECT_TRUE(r.damaged);
  }
}

// Damaged files: each fails the whole load with one log line, leaves nothing alive, and closes
// every stream.
TEST_F(PackageLoad, DamagedPackagesFailWithOneLineAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    void (*write)(PackageWriter&);
  } cases[] = {
      {"back reference beyond the list", [](PackageWriter& w) { w.back_reference(3); }},
      {"back reference one past the handles read",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PAK_TYPE, "q", 1);
         w.u32(2);
         probe_record(w, "m", 1);
         w.back_reference(2);  // the package is entry 0, m entry 1
         w.end_record(r);
       }},
      {"unregistered type",
       [](PackageWriter& w) {
         probe_record(w, "q", 1);
         w.patch(16, 63);
       }},
      {"name length above 256",
       [](PackageWriter& w) {
         const size_t r = w.begin_record_raw(PROBE_TYPE, 0, "q", 300, 1);
         w.u32(1);
         w.end_record(r);
       }},
      {"end beyond the file",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PROBE_TYPE, "q", 1);
         w.u32(1);
         w.patch(r, 100000);
       }},
      {"end before the type data",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PROBE_TYPE, "q", 1);
         w.u32(1);
         w.patch(r, 4);
       }},
      {"type data past its end",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PROBE_TYPE, "q", 1);
         w.patch(r, static_cast<uint32_t>(w.size()));
         w.u32(1);
       }},
      {"member count beyond the file",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PAK_TYPE, "q", 1);
         w.u32(0x40000000);
         w.end_record(r);
       }},
      {"member naming its own package",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PAK_TYPE, "q", 1);
         w.u32(2);
         probe_record(w, "m", 1);
         w.back_reference(0);
         w.end_record(r);
       }},
      {"external record naming the enclosing package",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PAK_TYPE, "q", 1);
         w.u32(1);
         w.external(PAK_TYPE, "q");
         w.end_record(r);
       }},
      {"truncated inside the root",
       [](PackageWriter& w) {
         const size_t r = w.begin_record(PAK_TYPE, "q", 1);
         w.u32(1);
         probe_record(w, "m", 1);
         w.end_record(r);
         w.truncate(w.size() - 6);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageWriter w;
    w.header(P_SIGNATURE);
    c.write(w);
    if (std::string(c.what) != "truncated inside the root") w.trailer();
    put_package(P_FOLDER_PAK, "q", "pak", w);
    LogCapture log;
    EXPECT_EQ(load_pak("q"), 0u);
    EXPECT_EQ(log.count("[RES] damaged package data"), 1u);
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(live(PAK_TYPE), 0);
    EXPECT_EQ(open_files(), 0u);
  }
}

// A package that is there but cannot be used gives one line naming its file and what is wrong
// with it; one that is not there gives none (lookups probe for optional packages).
TEST_F(PackageLoad, AnUnusablePackageFileIsNamedWithWhatIsWrongWithIt) {
  PackageWriter good;
  good.header(P_SIGNATURE);
  probe_record(good, "q", 7);
  good.trailer();
  std::vector<uint8_t> flipped = good.data();
  flipped[16] ^= 0xFF;  // the root record's type
  std::vector<uint8_t> noise(300);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  const std::string path = package_path(P_FOLDER_PAK, "q", "pak");
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* says;  // null: no line
  } const cases[] = {
      {"missing", [&] { remove_file(path); }, nullptr},
      {"empty", [&] { put_file(path, {}); }, "is empty; not loaded"},
      {"noise", [&] { put_file(path, noise); }, "does not start with a package's signature (300 bytes"},
      {"one word, not the signature",
       [&] {
         put_file(path, {0x78, 0x56, 0x34, 0x12});
       },
       "does not start with a package's signature (4 bytes, first word 12345678)"},
      {"three bytes",
       [&] {
         put_file(path, {0x78, 0x56, 0x34});
       },
       "does not start with a package's signature (3 bytes, first word 00000000)"},
      {"a flipped byte", [&] { put_file(path, flipped); }, "[RES] damaged package data at offset "},
      {"a folder", [&] { fs::create_directories(host_path(path)); }, "cannot be opened: it is a folder"},
#ifndef _WIN32
      {"a link to itself", [&] { fs::create_symlink(host_path(path).filename(), host_path(path)); },
       "a link that does not resolve"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(host_path(path), ec);
    fs::create_directories(host_path(path).parent_path(), ec);
    c.make();
    for (RateLimit& r : resources_logs().unusable_package) r.reset();
    LogCapture log;
    EXPECT_EQ(load_pak("q"), 0u);
    EXPECT_EQ(log.count("[RES]"), c.says ? 1u : 0u);
    if (c.says) {
      EXPECT_EQ(log.count("q.pak"), 1u);
      EXPECT_TRUE(log.contains(c.says));
      EXPECT_EQ(log.count(" times)"), 0u);  // a first line gives no count
    }
    EXPECT_EQ(live(PAK_TYPE), 0);
    EXPECT_EQ(open_files(), 0u);
  }
}

TEST_F(PackageLoad, DeeplyNestedPackagesFailInsteadOfExhaustingTheStack) {
  put_package(P_FOLDER_PAK, "n0", "pak", nested_paks(200, [](PackageWriter&) {}));
  LogCapture log;
  EXPECT_EQ(load_pak("n0"), 0u);
  EXPECT_TRUE(log.contains("nest deeper"));
  EXPECT_EQ(live(PAK_TYPE), 0);
}

// The damage line names the file being read even where an earlier, deeper read left its entry
// behind with the same guest stream address: only the packages open now are looked at.
TEST_F(PackageLoad, TheDamageLineNamesTheOpenFileNotAnEarlierDeeperOne) {
  put_probe_package("inner", probe_package("inner", 21));
  PackageWriter outer;
  outer.header(P_SIGNATURE);
  const size_t root = outer.begin_record(PAK_TYPE, "outer", 1);
  outer.u32(1);
  outer.external(PROBE_TYPE, "inner");
  outer.end_record(root);
  outer.trailer();
  put_package(P_FOLDER_PAK, "outer", "pak", outer);
  PackageWriter bad = probe_package("bad", 5);
  bad.truncate(bad.size() - 6);
  put_probe_package("bad", bad);
  const uint32_t bad_name = text("bad");

  release_resource(load_pak("outer"));
  const uint32_t top = resources_state().open_packages[0].stream;
  const uint32_t deeper = resources_state().open_packages[1].stream;
  ASSERT_GT(top, deeper);
  ASSERT_EQ(resources_state().open_package_count, 0);
  // Read "bad" at the top level with its stream where the inner package's was.
  GuestStackFrame pad;
  ASSERT_NE(pad.alloc(top - deeper), 0u);
  LogCapture log;
  EXPECT_EQ(find_or_load_resource(PROBE_TYPE, bad_name), 0u);
  ASSERT_EQ(resources_state().open_packages[0].stream, deeper);
  EXPECT_EQ(log.count("damaged package data"), 1u);
  EXPECT_EQ(log.count("bad.prb"), 1u);
  EXPECT_EQ(log.count("inner"), 0u);
  EXPECT_EQ(live(), 0);
}

// A record whose type has no free slot and no memory to grow its pool fails alone: nothing is
// written for the slot it did not get (its name included), and the package's other records load.
// Each run takes a fresh type of one slot, so that the second record's slot always grows the pool.
TEST_F(PackageLoad, ARecordWithoutASlotFailsAloneAndWritesNothing) {
  const auto run = [&](uint32_t type, uint32_t nth) {
    register_probe(TYPE_UNIQUE_NAMES, 1, false, type);
    const std::string pak_name = "two" + std::to_string(type);
    put_pak(pak_name, 2, [&](PackageWriter& w) {
      for (uint32_t i = 0; i < 2; ++i) {
        const size_t r = w.begin_record(type, "p" + std::to_string(i), 1);
        w.u32(0x300 + i);
        w.end_record(r);
      }
    });
    const uint32_t name = text(pak_name);
    FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::Heap);
    const uint32_t pak = find_or_load_resource(PAK_TYPE, name);
    EXPECT_TRUE(low_guest_page_kept(256));
    bool second_alone = false;
    if (pak != 0) {
      const uint32_t first = member(pak, 0), second = member(pak, 1);
      EXPECT_TRUE(first == 0 || probe_value(first) == 0x300u);
      EXPECT_TRUE(second == 0 || probe_value(second) == 0x301u);
      second_alone = first != 0 && second == 0;
      release_resource(pak);
    }
    EXPECT_EQ(live(PAK_TYPE), 0);
    EXPECT_EQ(live(type), 0);
    return std::pair{fail.seen(), second_alone};
  };
  ASSERT_TRUE(low_guest_page_kept(256));
  const uint32_t allocations = run(41, 0).first;
  ASSERT_LT(allocations, 64u - 42u);  // one fresh type a run
  bool second_alone = false;
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    second_alone |= run(41 + nth, nth).second;
  }
  EXPECT_TRUE(second_alone);  // some run found no memory for the second record's slot alone
}

// Records nest up to the limit: a chain of paks whose innermost record is a probe loads when it is
// as deep as the limit allows, and one level more fails the whole package with one line.
TEST_F(PackageLoad, RecordsNestExactlyToTheLimit) {
  for (const int levels : {RECORD_NEST_MAX - 1, RECORD_NEST_MAX, RECORD_NEST_MAX + 1}) {
    SCOPED_TRACE(levels);
    put_package(P_FOLDER_PAK, "n0", "pak", nested_paks(levels - 1, [&](PackageWriter& w) {
                  probe_record(w, "leaf", 0x1EAF0000u + static_cast<uint32_t>(levels));
                }));
    LogCapture log;
    const uint32_t h = load_pak("n0");
    if (levels <= RECORD_NEST_MAX) {
      ASSERT_NE(h, 0u);
      EXPECT_EQ(log.count("[RES]"), 0u);
      uint32_t inner = h;
      for (int depth = 0; depth + 2 < levels; ++depth) inner = member(inner, 0);
      EXPECT_EQ(probe_value(member(inner, 0)), 0x1EAF0000u + static_cast<uint32_t>(levels));
      release_resource(h);
    } else {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(log.count("[RES]"), 1u);
      EXPECT_TRUE(log.contains("records nest deeper than 48"));
    }
    EXPECT_EQ(live(PAK_TYPE), 0);
    EXPECT_EQ(live(), 0);
  }
}

// Packages open inside each other as deep as records nest: a chain of packages each of whose root
// is an external record naming the next loads the leaf at the end of 48 of them.
TEST_F(PackageLoad, PackagesOpenInsideEachOtherToTheNestingLimit) {
  for (int i = 0; i + 1 < RECORD_NEST_MAX; ++i) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    w.external(PROBE_TYPE, "c" + std::to_string(i + 1));
    w.trailer();
    put_probe_package("c" + std::to_string(i), w);
  }
  put_probe_package("c" + std::to_string(RECORD_NEST_MAX - 1), probe_package("leaf", 0x1EAF0048u));
  LogCapture log;
  const uint32_t h = find_or_load_resource(PROBE_TYPE, text("c0"));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(probe_value(h), 0x1EAF0048u);
  EXPECT_EQ(log.count("[RES]"), 0u);
  EXPECT_EQ(resources_state().open_package_count, 0);
  release_resource(h);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(open_files(), 0u);
}

// Every prefix of a good package loads or fails cleanly: no crash, nothing left alive, no file
// left open.
TEST_F(PackageLoad, EveryTruncationOfAGoodPackageFailsCleanly) {
  put_probe_package("ext", probe_package("ext", 77));
  const PackageWriter full = world();
  for (size_t n = 0; n < full.size(); ++n) {
    PackageWriter w = full;
    w.truncate(n);
    put_package(P_FOLDER_PAK, "world", "pak", w);
    LogCapture log;
    const uint32_t h = load_pak("world");
    EXPECT_EQ(h, 0u) << "prefix of " << n << " bytes";
    EXPECT_EQ(live(PAK_TYPE), 0) << n;
    EXPECT_EQ(live(), 0) << n;
    EXPECT_EQ(open_files(), 0u) << n;
    EXPECT_LE(log.count("[RES]"), 1u) << n;
  }
}

// A record that names a live package re-reads its member records into the existing members
// (the package's re-use routine): every path of that re-read gives back what it takes, and a
// record naming the enclosing package is refused.
TEST_F(PackageLoad, RereadMemberRecordsBalanceTheirReferencesOnEveryPath) {
  struct Case {
    const char* what;
    void (*members)(PackageWriter&);  // the records re-read into members "a" and 0 (a failed one)
    uint32_t reloads_of_a;
    bool loads;
  } cases[] = {
      {"record into its member", [](PackageWriter& w) { probe_record(w, "a", 9); w.absent(); }, 1, true},
      {"record found by name", [](PackageWriter& w) { w.absent(); probe_record(w, "a", 9); }, 1, true},
      {"back reference", [](PackageWriter& w) { probe_record(w, "a", 9); w.back_reference(2); }, 1, true},
      {"external record", [](PackageWriter& w) { w.external(PROBE_TYPE, "ext"); w.absent(); }, 0, true},
      {"external record naming the enclosing package",
       [](PackageWriter& w) { w.external(PAK_TYPE, "outer"); w.absent(); }, 0, false},
  };
  put_probe_package("ext", probe_package("ext", 77));
  put_pak("inner", 2, [](PackageWriter& w) {
    probe_record(w, "a", 1);
    probe_record(w, "dud", PROBE_FAIL_VALUE);
  });
  const uint32_t in = load_pak("inner");
  ASSERT_NE(in, 0u);
  const uint32_t a = member(in, 0);
  ASSERT_EQ(member(in, 1), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_ref<Probe>(resource_payload(a)).reloads = 0;
    put_pak("outer", 1, [&](PackageWriter& w) {
      const size_t again = w.begin_record(PAK_TYPE, "inner", 1);
      w.u32(2);
      c.members(w);
      w.end_record(again);
    });
    const uint32_t outer = load_pak("outer");
    EXPECT_EQ(outer != 0, c.loads);
    EXPECT_EQ(guest_ref<Probe>(resource_payload(a)).reloads, c.reloads_of_a);
    release_resource(outer);
    EXPECT_EQ(live(PAK_TYPE), 1);
    EXPECT_EQ(refs(in), 1);
    EXPECT_EQ(refs(a), 1);
    EXPECT_EQ(live(), 1);  // "a" alone: the external "ext" was held by the package's list only
    EXPECT_EQ(open_files(), 0u);
  }
  release_resource(in);
  EXPECT_EQ(live(), 0);
}

// load_resource_variant's result carries one reference of the caller's own on every path, so a
// caller may keep it past the package's close.
TEST_F(PackageLoad, VariantResultOutlivesThePackageWhenKept) {
  put_probe_package("a", probe_package("a", 1));
  put_probe_package("ext", probe_package("ext", 77));
  const uint32_t a = find_or_load_resource(PROBE_TYPE, text("a"));
  PackageWriter w;
  probe_record(w, "a", 9);
  w.back_reference(0);
  w.external(PROBE_TYPE, "ext");
  put_file("D:/records", w.data());
  const uint32_t s = crt_calloc(1, sizeof(ByteStream));
  ASSERT_EQ(stream_open_read(s, text("D:/records")), 1u);
  const uint32_t found = load_resource_variant(s, 0);
  const uint32_t back = load_resource_variant(s, 0);
  const uint32_t ext = load_resource_variant(s, 0);
  EXPECT_EQ(found, a);
  EXPECT_EQ(back, a);
  ASSERT_NE(ext, 0u);
  // The package closes: every list entry gives back its reference.
  for (uint32_t i = 0; i < guest_ref<ByteStream>(s).list_count; ++i)
    release_resource(guest_read<uint32_t>(guest_ref<ByteStream>(s).list + 4 * i));
  stream_free_object_list(s);
  stream_close(s);
  EXPECT_EQ(refs(a), 3);
  EXPECT_EQ(refs(ext), 1);
  EXPECT_EQ(probe_value(ext), 77u);
  release_resource(found);
  release_resource(back);
  release_resource(ext);
  release_resource(a);
  EXPECT_EQ(live(), 0);
}

// A record re-read into a resource of another type is refused as damage: the target keeps its
// payload and its references, and no reload runs.
TEST_F(PackageLoad, ARecordOfAnotherTypeIsNotRereadIntoATarget) {
  put_probe_package("a", probe_package("a", 5));
  const uint32_t a = find_or_load_resource(PROBE_TYPE, text("a"));
  ASSERT_NE(a, 0u);
  PackageWriter w;
  const size_t r = w.begin_record(PAK_TYPE, "a", 1);
  w.u32(0);
  w.end_record(r);
  LogCapture log;
  EXPECT_NE(reread_in_place(a, w.data()), "");
  EXPECT_TRUE(log.contains("record of type 28 re-read into a resource of type 40"));
  EXPECT_EQ(log.count("[RES]"), 1u);  // the result names no resource: giving it back says nothing
  EXPECT_EQ(probe_value(a), 5u);
  EXPECT_EQ(guest_ref<Probe>(resource_payload(a)).reloads, 0u);
  EXPECT_EQ(refs(a), 1);
  EXPECT_EQ(live(PAK_TYPE), 0);
  release_resource(a);
  EXPECT_EQ(live(), 0);
}

// A damaged member record re-read into a live package's member (its end outside the file's
// span, or its type data running past its end) gives no resource back: the re-read releases
// nothing but what it took, so a resource of another type that holds the handle 1 keeps its
// reference, and the member keeps its own.
TEST_F(PackageLoad, ADamagedRecordRereadIntoAMemberGivesBackNoOtherResource) {
  struct Case {
    const char* what;
    bool end_before_start;  // else the record holds no word for the reload to read
    const char* line;
  } cases[] = {
      {"record end outside the file's span", true, "record end 0 outside"},
      {"type data past the record's end", false, "runs past its end"},
  };
  register_probe(TYPE_UNIQUE_NAMES, 8, false, 0);
  ASSERT_EQ(alloc_resource_slot(0), 0u);
  const uint32_t one = alloc_resource_slot(0);
  ASSERT_EQ(one, 1u);
  put_pak("inner", 1, [](PackageWriter& w) { probe_record(w, "a", 1); });
  const uint32_t in = load_pak("inner");
  ASSERT_NE(in, 0u);
  const uint32_t a = member(in, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_pak("outer", 1, [&](PackageWriter& w) {
      const size_t again = w.begin_record(PAK_TYPE, "inner", 1);
      w.u32(1);
      const size_t damaged = w.begin_record(PROBE_TYPE, "a", 1);
      w.end_record(damaged);
      if (c.end_before_start) w.patch(damaged, 0);
      w.end_record(again);
    });
    LogCapture log;
    EXPECT_EQ(load_pak("outer"), 0u);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_EQ(refs(one), 1);
    EXPECT_EQ(live(0), 2);
    EXPECT_EQ(member(in, 0), a);
    EXPECT_EQ(refs(a), 1);
    EXPECT_EQ(refs(in), 1);
  }
  release_resource(in);
  release_resource(one);
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(live(0), 1);  // the slot at index 0 has the handle 0, which names no resource
}

// Whichever guest allocation of a record's load finds no room, the loader gives either no
// resource (0) or one with its payload, and writes nothing at guest 0: a slot whose create found
// no memory for its payload is released without its type's load, and the loader goes on at the
// record's end (the member after it still loads).
TEST_F(PackageLoad, ARecordWhoseSlotGotNoPayloadIsSkippedWithoutWritingThroughIt) {
  install_resource_type_extras();
  register_vxo_type();
  register_spl_type();
  register_sfb_type();
  register_mtl_type();
  register_skc_type();
  constexpr float BOX[6] = {-1, -2, -3, 4, 5, 6};
  const struct {
    uint32_t type;
    const char* name;
    uint32_t version;
    std::function<void(PackageWriter&)> body;
  } cases[] = {
      {PROBE_TYPE, "probe", 1, [](PackageWriter& w) { w.u32(0x1234); }},
      {VXO_TYPE, "group", 2,
       [](PackageWriter& w) {
         w.bytes(std::vector<uint8_t>(260, 0x3C).data(), 260);
         w.u32(0);
       }},
      {SPL_TYPE, "route", 1, [&](PackageWriter& w) { write_spl_body(w, 0, 7, 1, 0xFEEDu, BOX, {}); }},
      {SFB_TYPE, "names", 1,
       [](PackageWriter& w) {
         w.words({2, 16, 8, 0, 4});
         w.bytes("abc\0def\0", 8);
         w.zeros(8);
         w.end_block(w.begin_block(P_BLOCK, 1));
       }},
      {MTL_TYPE, "paint", 10,
       [](PackageWriter& w) {
         write_mtl_head(w, 10, MtlColours{});
         for (int i = 0; i < 4; ++i) w.absent();
         write_mtl_tail(w, 10, MtlStages{});
       }},
      {SKC_TYPE, "clouds", 2,
       [](PackageWriter& w) {
         w.words({0, 0, 0, 0});
       }},
  };
  ASSERT_TRUE(low_guest_page_kept(256));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root pak: the record, then a probe that must load whatever became of the record.
    put_pak(c.name, 2, [&](PackageWriter& w) {
      const size_t r = w.begin_record(c.type, c.name, c.version);
      c.body(w);
      w.end_record(r);
      probe_record(w, "after", 0x5150);
    });
    const uint32_t pak_name = text(c.name);
    with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
      SCOPED_TRACE(nth);
      const uint32_t pak = find_or_load_resource(PAK_TYPE, pak_name);
      EXPECT_TRUE(low_guest_page_kept(256));
      ASSERT_TRUE(nth != 0 || pak != 0);
      if (pak != 0) {
        const uint32_t first = member(pak, 0), after = member(pak, 1);
        EXPECT_TRUE(nth != 0 || (first != 0 && after != 0));  // with memory, both records load
        if (first != 0) {
          EXPECT_NE(resource_payload(first), 0u);
        }
        if (after != 0) {
          EXPECT_EQ(probe_value(after), 0x5150u);
        }
        release_resource(pak);
      }
      // Nothing outlives the package: no reference is lost with an entry the list had no room for.
      EXPECT_EQ(live(PAK_TYPE), 0);
      EXPECT_EQ(live(c.type), 0);
      EXPECT_EQ(live(PROBE_TYPE), 0);
    });
  }
}

}  // namespace
}  // namespace res_test
