// The XBE executable format and its loader: the image header, the certificate, the section
// headers, the TLS directory and the kernel import thunk table. The loader checks every field
// it uses against the file before anything is mapped, so a damaged file is refused with one
// clear message instead of a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- file layout
constexpr uint32_t XBE_MAGIC = 0x48454258u;  // "XBEH"
constexpr uint32_t XBE_BASE_DEFAULT = 0x00010000u;
// The entry point and the kernel thunk address are stored XOR-ed with a key pair; retail
// images use the first pair, debug images the second.
constexpr uint32_t XBE_ENTRY_KEY_RETAIL = 0xA8FC57ABu;
constexpr uint32_t XBE_THUNK_KEY_RETAIL = 0x5B6D40B6u;
constexpr uint32_t XBE_ENTRY_KEY_DEBUG = 0x94859D4Bu;
constexpr uint32_t XBE_THUNK_KEY_DEBUG = 0xEFB1F152u;
constexpr uint32_t XBE_TITLE_NAME_CHARS = 40;
// Import thunk entries name a kernel export by ordinal: 0x80000000 | ordinal, 0 ends the table.
constexpr uint32_t XBE_IMPORT_BY_ORDINAL = 0x80000000u;
constexpr uint32_t XBE_MAX_KERNEL_IMPORTS = 378;
// The certificate's title id of the project's own demo title (the tools write it): start-up tells
// the demo from the game by it. A console title id begins with its publisher's two capital
// letters; this one begins with "vx" in small letters, which none has.
constexpr uint32_t PROJECT_DEMO_TITLE_ID = 0x76780001u;

#pragma pack(push, 1)
struct XbeImageHeader {
  uint32_t magic;
  uint8_t signature[256];
  uint32_t base_address;
  uint32_t size_of_headers;
  uint32_t size_of_image;
  uint32_t size_of_image_header;
  uint32_t time_date;
  uint32_t certificate_address;
  uint32_t section_count;
  uint32_t section_headers_address;
  uint32_t init_flags;
  uint32_t entry_point;  // XOR-ed with an entry key
  uint32_t tls_address;
  uint32_t pe_stack_commit;
  uint32_t pe_heap_reserve;
  uint32_t pe_heap_commit;
  uint32_t pe_base_address;
  uint32_t pe_size_of_image;
  uint32_t pe_checksum;
  uint32_t pe_time_date;
  uint32_t debug_path_address;
  uint32_t debug_file_address;
  uint32_t debug_unicode_file_address;
  uint32_t kernel_thunk_address;  // XOR-ed with a thunk key
  uint32_t import_directory_address;
  uint32_t library_version_count;
  uint32_t library_versions_address;
  uint32_t kernel_library_version_address;
  uint32_t xapi_library_version_address;
  uint32_t logo_bitmap_address;
  uint32_t logo_bitmap_size;
};
static_assert(sizeof(XbeImageHeader) == 0x178);
static_assert(offsetof(XbeImageHeader, base_address) == 0x104);
static_assert(offsetof(XbeImageHeader, certificate_address) == 0x118);
static_assert(offsetof(XbeImageHeader, entry_point) == 0x128);
static_assert(offsetof(XbeImageHeader, tls_address) == 0x12C);
static_assert(offsetof(XbeImageHeader, kernel_thunk_address) == 0x158);

struct XbeCertificate {
  uint32_t size;
  uint32_t time_date;
  uint32_t title_id;
  uint16_t title_name[XBE_TITLE_NAME_CHARS];
  uint32_t alternate_title_ids[16];
  uint32_t allowed_media;
  uint32_t game_region;
  uint32_t game_ratings;
  uint32_t disk_number;
  uint32_t version;
  uint8_t lan_key[16];
  uint8_t signature_key[16];
  uint8_t alternate_signature_keys[16][16];
};
static_assert(sizeof(XbeCertificate) == 0x1D0);
static_assert(offsetof(XbeCertificate, title_name) == 0x0C);
static_assert(offsetof(XbeCertificate, allowed_media) == 0x9C);

struct XbeSectionHeader {
  uint32_t flags;
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_address;  // file offset
  uint32_t raw_size;
  uint32_t name_address;
  uint32_t reference_count;
  uint32_t head_shared_ref_address;
  uint32_t tail_shared_ref_address;
  uint8_t digest[20];
};
static_assert(sizeof(XbeSectionHeader) == 0x38);

struct XbeTlsDirectory {
  uint32_t data_start;  // guest address of the TLS template
  uint32_t data_end;
  uint32_t index_address;
  uint32_t callbacks_address;
  uint32_t zero_fill_size;
  uint32_t characteristics;
};
static_assert(sizeof(XbeTlsDirectory) == 0x18);
#pragma pack(pop)

// ---------------------------------------------------------------- parsed image
struct XbeSection {
  std::string name;
  uint32_t flags;
  uint32_t va;
  uint32_t vsize;
  uint32_t raw_offset;
  uint32_t raw_size;  // bytes copied from the file (at most vsize); the rest is zero
};

struct XbeImage {
  std::vector<uint8_t> file;
  uint32_t base = 0;
  uint32_t size_of_headers = 0;
  uint32_t size_of_image = 0;
  uint32_t entry = 0;         // decoded guest address
  uint32_t kernel_thunk = 0;  // decoded guest address of the import table
  bool debug_keys = false;
  uint32_t title_id = 0;
  std::u16string title_name;  // up to 40 UTF-16 characters, without the trailing zeros
  std::vector<XbeSection> sections;
  std::vector<uint32_t> kernel_imports;  // ordinals, in slot order
  bool has_tls = false;
  XbeTlsDirectory tls = {};
  uint32_t sections_lo = 0;  // lowest section start
  uint32_t sections_hi = 0;  // highest section end
};

// Reads and checks an image held in memory; `ram_size` bounds where sections may land. False
// with `error` set to a one-line reason when any field is out of range.
bool xbe_parse(const uint8_t* data, size_t size, uint32_t ram_size, XbeImage& out, std::string& error);
// Reads a file and parses it.
bool xbe_load_file(const std::string& path, uint32_t ram_size, XbeImage& out, std::string& error);

// The title name as printable UTF-8 (for log lines).
std::string xbe_title_utf8(const XbeImage& image);

// Copies the headers and sections into the guest window (which must exist and cover them),
// marks the header pages as image pages, writes 0 to the TLS index and installs the TLS seam
// so that every new guest TIB gets the image's TLS copy. False with `error` on failure.
bool xbe_map(const XbeImage& image, std::string& error);
// Forgets the installed TLS template and removes the seam.
void xbe_unmap();

// Fills a fresh TIB block from the mapped image (alloc_guest_tib calls it): the thread-record
// links and the TLS copy. True without a mapped image (nothing to fill); false when the copy
// cannot be made.
bool xbe_tls_init(uint32_t tib);
