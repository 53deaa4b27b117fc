// The XBE loader on files made by the fixture writer: what lands where, and how damaged files
// are refused.
#include <cstring>
#include <filesystem>
#include <random>

#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_thread_block.h"
#include "runtime/xbe_loader.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_layout.h"
#include "tools/xbe_writer.h"

namespace {

constexpr uint32_t RAM = 16u << 20;

XbeImagePlan sample_plan() {
  XbeImagePlan plan;
  plan.title_name = u"Fixture Title \u00e9";
  plan.title_id = 0x4D530042;
  XbeWriterSection text;
  text.name = ".text";
  text.va = 0x11000;
  text.data = {0xC3, 0x90, 0x90, 0xC3};
  text.vsize = 0x2000;
  XbeWriterSection data;
  data.name = ".data";
  data.va = 0x20000;
  data.data.assign(0x300, 0xAB);
  data.vsize = 0x1000;
  plan.sections = {text, data};
  plan.entry = 0x11002;
  plan.kernel_imports = {49, 184, 255};
  plan.with_tls = true;
  plan.tls_template = {1, 2, 3, 4, 5, 6};
  plan.tls_zero_fill = 10;
  return plan;
}

bool parse(const std::vector<uint8_t>& bytes, XbeImage& image, std::string& error) {
  return xbe_parse(bytes.data(), bytes.size(), RAM, image, error);
}

class XbeLoaderTest : public GuestTest {
 protected:
  void TearDown() override {
    xbe_unmap();
    GuestTest::TearDown();
  }
};

}  // namespace

TEST_F(XbeLoaderTest, FixtureImageLandsAtItsAddresses) {
  XbeWriterLayout lay;
  const std::vector<uint8_t> bytes = xbe_write(sample_plan(), &lay);
  XbeImage image;
  std::string error;
  ASSERT_TRUE(parse(bytes, image, error)) << error;
  EXPECT_EQ(image.title_name, u"Fixture Title \u00e9");
  EXPECT_EQ(xbe_title_utf8(image), "Fixture Title \xC3\xA9");
  EXPECT_EQ(image.title_id, 0x4D530042u);
  EXPECT_EQ(image.entry, 0x11002u);
  EXPECT_FALSE(image.debug_keys);
  EXPECT_EQ(image.kernel_thunk, lay.thunk_table);
  EXPECT_EQ(image.kernel_imports, (std::vector<uint32_t>{49, 184, 255}));
  EXPECT_EQ(image.sections_lo, 0x11000u);
  EXPECT_EQ(image.sections_hi, lay.image_end);

  // Leftovers of an earlier image must not survive the copy: poison the range first.
  std::memset(g2h(0x11000), 0xEE, 0x2000);
  ASSERT_TRUE(xbe_map(image, error)) << error;
  EXPECT_EQ(guest_read<uint32_t>(0x10000), XBE_MAGIC);  // headers at the base address
  EXPECT_EQ(guest_read<uint8_t>(0x11000), 0xC3);
  EXPECT_EQ(guest_read<uint8_t>(0x11003), 0xC3);
  EXPECT_EQ(guest_read<uint8_t>(0x11004), 0x00);  // zero past the raw data
  EXPECT_EQ(guest_read<uint8_t>(0x12FFF), 0x00);
  EXPECT_EQ(guest_read<uint8_t>(0x202FF), 0xAB);
  EXPECT_EQ(guest_read<uint8_t>(0x20300), 0x00);
  EXPECT_EQ(guest_read<uint32_t>(lay.thunk_table + 4), 0x80000000u | 184);
  EXPECT_EQ(guest_read<uint32_t>(lay.thunk_table + 12), 0u);
  EXPECT_EQ(guest_read<uint32_t>(lay.tls_index), 0u);  // written by the loader

  // A new guest TIB gets the TLS copy, with the zero fill after it, reachable through fs:[0x28].
  const uint32_t tib = alloc_guest_tib();
  ASSERT_NE(tib, 0u);
  const uint32_t thread = guest_read<uint32_t>(tib + offsetof(GuestTib, current_thread));
  const uint32_t tls = guest_read<uint32_t>(thread + offsetof(GuestThreadRecord, tls_data));
  EXPECT_EQ(tls, tib + GUEST_TIB_TLS_AREA);
  const uint8_t expect[16] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(g2h(tls), expect, sizeof expect), 0);
  free_guest_tib(tib);
}

// A fresh TIB takes the mapped image's TLS copy from the image loader; when the copy cannot be
// made (the template no longer lies in guest RAM) the TIB is freed again. Without an image the
// TIB is handed out unfilled.
TEST_F(XbeLoaderTest, TibWhoseTlsCopyFailsIsFreed) {
  XbeImagePlan plan = sample_plan();
  plan.sections[1].va = 0x00900000;  // the generated section, with the template, follows it
  XbeImage image;
  std::string error;
  ASSERT_TRUE(parse(xbe_write(plan), image, error)) << error;
  ASSERT_TRUE(xbe_map(image, error)) << error;
  const uint32_t tib = alloc_guest_tib();
  ASSERT_NE(tib, 0u);
  EXPECT_EQ(guest_read<uint8_t>(tib + GUEST_TIB_TLS_AREA + 5), 6u);
  free_guest_tib(tib);

  // The window built again with 8 MB of RAM: the template above 9 MB is gone.
  xbox_MemoryLayoutShutdown();
  MemoryLayoutConfig small = test_memory_layout();
  small.ram_size = 8u << 20;
  ASSERT_TRUE(xbox_MemoryLayoutInit(small));
  const uint32_t live = guest_heap_stats().live_blocks;
  LogCapture log;
  EXPECT_EQ(alloc_guest_tib(), 0u);
  EXPECT_EQ(guest_heap_stats().live_blocks, live);  // the failed TIB was freed
  EXPECT_EQ(log.count("TLS copy"), 1u);

  xbe_unmap();
  const uint32_t plain = alloc_guest_tib();
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(guest_read<uint32_t>(plain + offsetof(GuestTib, current_thread)), 0u);
  free_guest_tib(plain);
}

TEST_F(XbeLoaderTest, DebugKeysAreRecognised) {
  XbeImagePlan plan = sample_plan();
  plan.debug_keys = true;
  XbeWriterLayout lay;
  XbeImage image;
  std::string error;
  ASSERT_TRUE(parse(xbe_write(plan, &lay), image, error)) << error;
  EXPECT_TRUE(image.debug_keys);
  EXPECT_EQ(image.entry, 0x11002u);
  EXPECT_EQ(image.kernel_thunk, lay.thunk_table);
}

TEST_F(XbeLoaderTest, ImageOverPagesInUseIsRefused) {
  // A section over the test thread's guest stack (heap pages) must never be copied there.
  const uint32_t stack_page = guest_cpu().stack_base & ~(GUEST_PAGE_SIZE - 1);
  XbeImagePlan plan = sample_plan();
  plan.sections[1].va = stack_page;
  XbeImage image;
  std::string error;
  ASSERT_TRUE(parse(xbe_write(plan), image, error)) << error;
  const uint32_t before = guest_read<uint32_t>(stack_page);
  EXPECT_FALSE(xbe_map(image, error));
  EXPECT_NE(error.find("already in use"), std::string::npos) << error;
  EXPECT_EQ(guest_read<uint32_t>(stack_page), before);
}

namespace {

// One damaged file: how it is made from the sample and what the refusal must name.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>& bytes, const XbeWriterLayout& lay);
  const char* reason;
};

XbeImageHeader header_of(const std::vector<uint8_t>& b) {
  XbeImageHeader h;
  std::memcpy(&h, b.data(), sizeof h);
  return h;
}
void set_header(std::vector<uint8_t>& b, const XbeImageHeader& h) { std::memcpy(b.data(), &h, sizeof h); }
XbeSectionHeader section_of(const std::vector<uint8_t>& b, int i) {
  const XbeImageHeader h = header_of(b);
  XbeSectionHeader s;
  std::memcpy(&s, b.data() + (h.section_headers_address - h.base_address) + i * sizeof s, sizeof s);
  return s;
}
void set_section(std::vector<uint8_t>& b, int i, const XbeSectionHeader& s) {
  const XbeImageHeader h = header_of(b);
  std::memcpy(b.data() + (h.section_headers_address - h.base_address) + i * sizeof s, &s, sizeof s);
}
// File offset of a guest address inside the generated section.
size_t gen_offset(const std::vector<uint8_t>& b, uint32_t va) {
  const XbeSectionHeader s = section_of(b, 2);
  return s.raw_address + (va - s.virtual_address);
}

const Damage kDamages[] = {
    {"truncated header", [](auto& b, auto&) { b.resize(0x100); }, "too short"},
    {"truncated inside the sections", [](auto& b, auto&) { b.resize(b.size() - 8); }, "past the end of the file"},
    {"wrong magic", [](auto& b, auto&) { b[0] = 'Y'; }, "not an XBE"},
    {"section beyond guest RAM",
     [](auto& b, auto&) {
       auto s = section_of(b, 1);
       s.virtual_address = RAM - 0x800;
       set_section(b, 1, s);
     },
     "outside guest RAM"},
    {"section size wraps around",
     [](auto& b, auto&) {
       auto s = section_of(b, 1);
       s.virtual_size = 0xFFFFF000u;
       set_section(b, 1, s);
     },
     "outside guest RAM"},
    {"overlapping sections",
     [](auto& b, auto&) {
       auto s = section_of(b, 1);
       s.virtual_address = 0x12000;
       set_section(b, 1, s);
     },
     "overlap"},
    {"section over the headers",
     [](auto& b, auto&) {
       auto s = section_of(b, 0);
       s.virtual_address = 0x10000;
       set_section(b, 0, s);
     },
     "overlaps the headers"},
    {"raw data past the file",
     [](auto& b, auto&) {
       auto s = section_of(b, 1);
       s.raw_address = 0x7FFFFFF0u;
       set_section(b, 1, s);
     },
     "past the end of the file"},
    {"section count huge",
     [](auto& b, auto&) {
       auto h = header_of(b);
       h.section_count = 0x10000000;
       set_header(b, h);
     },
     "section count"},
    {"certificate outside the headers",
     [](auto& b, auto&) {
       auto h = header_of(b);
       h.certificate_address = 0x7000000;
       set_header(b, h);
     },
     "certificate"},
    {"entry point in no section",
     [](auto& b, auto&) {
       auto h = header_of(b);
       h.entry_point = 0x00500000u ^ XBE_ENTRY_KEY_RETAIL;
       set_header(b, h);
     },
     "entry point"},
    {"thunk table in no section",
     [](auto& b, auto&) {
       auto h = header_of(b);
       h.kernel_thunk_address = 0x00600000u ^ XBE_THUNK_KEY_RETAIL;
       set_header(b, h);
     },
     "thunk table"},
    {"thunk entry not an ordinal",
     [](auto& b, const XbeWriterLayout& lay) {
       const uint32_t v = 0x00001234;
       std::memcpy(b.data() + gen_offset(b, lay.thunk_table + 4), &v, 4);
     },
     "not an import by ordinal"},
    {"thunk table without its end",
     [](auto& b, const XbeWriterLayout& lay) {
       // Fill the generated section from the table to its end with ordinals: no terminator.
       const auto s = section_of(b, 2);
       for (uint32_t va = lay.thunk_table; va < s.virtual_address + s.virtual_size; va += 4) {
         const uint32_t v = 0x80000001u;
         const size_t off = gen_offset(b, va);
         if (off + 4 > b.size()) b.resize(off + 4);
         std::memcpy(b.data() + off, &v, 4);
       }
       auto s2 = s;
       s2.raw_size = s.virtual_size;
       set_section(b, 2, s2);
     },
     "runs past its section"},
    {"TLS directory outside the image",
     [](auto& b, auto&) {
       auto h = header_of(b);
       h.tls_address = 0x00700000;
       set_header(b, h);
     },
     "TLS directory"},
    {"TLS data too large for a thread block",
     [](auto& b, const XbeWriterLayout& lay) {
       XbeTlsDirectory t;
       std::memcpy(&t, b.data() + gen_offset(b, lay.tls_directory), sizeof t);
       t.zero_fill_size = 0x10000;
       std::memcpy(b.data() + gen_offset(b, lay.tls_directory), &t, sizeof t);
     },
     "exceeds"},
};

}  // namespace

TEST_F(XbeLoaderTest, DamagedFilesAreRefusedWithAReason) {
  XbeWriterLayout lay;
  const std::vector<uint8_t> good = xbe_write(sample_plan(), &lay);
  for (const Damage& d : kDamages) {
    std::vector<uint8_t> bytes = good;
    d.apply(bytes, lay);
    XbeImage image;
    std::string error;
    EXPECT_FALSE(parse(bytes, image, error)) << d.name;
    EXPECT_NE(error.find(d.reason), std::string::npos) << d.name << ": " << error;
  }
}

// The file that cannot be read says why: a folder in the image's place is named as one (a folder
// opens for reading on Linux, with a size no file has).
TEST_F(XbeLoaderTest, FolderInPlaceOfTheImageIsNamedAsOne) {
  const std::filesystem::path folder = process_temp_path("default", ".xbe");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  XbeImage image;
  std::string error;
  EXPECT_FALSE(xbe_load_file(folder.string(), GUEST_RAM_SIZE_DEFAULT, image, error));
  EXPECT_EQ(error, folder.string() + " is a folder, not a file");
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(xbe_load_file(folder.string(), GUEST_RAM_SIZE_DEFAULT, image, error));
  EXPECT_EQ(error, "cannot open " + folder.string());
}

// Mutated fixture files: random byte changes in the headers and tables, truncations and random
// lengths. Whatever the loader accepts must map inside the window without touching pages in use;
// whatever it refuses must come with a reason.
TEST_F(XbeLoaderTest, MutatedFilesNeverCrashTheLoader) {
  XbeWriterLayout lay;
  const std::vector<uint8_t> good = xbe_write(sample_plan(), &lay);
  std::mt19937 rng(20261217);
  const uint32_t heap_stack = guest_cpu().stack_base;
  const uint32_t stack_word = guest_read<uint32_t>(heap_stack);
  int accepted = 0;
  LogCapture quiet;  // the mapped images log their sections
  for (int iter = 0; iter < 3000; ++iter) {
    std::vector<uint8_t> bytes = good;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:  // a byte of the headers
          bytes[rng() % std::min<size_t>(bytes.size(), 0x600)] = static_cast<uint8_t>(rng());
          break;
        case 1: {  // a whole 32-bit field of the headers
          const size_t off = (rng() % (0x600 / 4)) * 4;
          const uint32_t v = rng();
          if (off + 4 <= bytes.size()) std::memcpy(bytes.data() + off, &v, 4);
          break;
        }
        case 2:  // anywhere in the file
          bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        default:  // truncation
          bytes.resize(rng() % (bytes.size() + 1));
          break;
      }
      if (bytes.empty()) break;
    }
    XbeImage image;
    std::string error;
    if (!parse(bytes, image, error)) {
      EXPECT_FALSE(error.empty()) << "iteration " << iter;
      continue;
    }
    ++accepted;
    EXPECT_LE(image.sections_hi, RAM);
    if (xbe_map(image, error)) {
      EXPECT_TRUE(guest_mapped(image.sections_lo, image.sections_hi - image.sections_lo));
    }
    xbe_unmap();
  }
  EXPECT_GT(accepted, 0);  // some mutations leave the file loadable (names, digests, padding)
  EXPECT_EQ(guest_read<uint32_t>(heap_stack), stack_word);
}
