// Resource system: indexed tables.
#include "game/resources/indexed_table_type.h"

#include <cstring>
#include <string>

#include "game/math/random.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/resources_state.h"
#include "runtime/log.h"
#include "sdk/crt/crt_format.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Keeps texts in one block and finds them through an array of entries, each with a key and an
// offset into the block. Texts lie in the block in the order of their entry indexes, and
// table_add_entry keeps it so by opening a gap when it fills an entry before others with text.
// Offsets rather than addresses are stored, so the block can be replaced or copied without
// touching the entries. Loading builds the blocks through table_alloc, then either copies a stored
// table in or adds its texts one at a time. Lookups check the handle's type first and scan from
// index 0.
constexpr int32_t NO_TEXT = -1;

IndexedTable& tab(uint32_t payload) { return guest_ref<IndexedTable>(payload); }
IndexedTableEntry& entry(const IndexedTable& t, uint32_t i) {
  return guest_ref<IndexedTableEntry>(t.entries + i * sizeof(IndexedTableEntry));
}

// Marks the entries from first up to, but not including, end as free. Three key bytes are enough
// because the callers pass entries fresh from crt_calloc, whose other key bytes are zero.
void fresh_entries(const IndexedTable& t, uint32_t first, uint32_t end) {
  for (uint32_t i = first; i < end; ++i) {
    entry(t, i).text_offset = NO_TEXT;
    std::memcpy(entry(t, i).key, g2h(TABLE_DEFAULT_KEY_ADDR), 3);
  }
}

// A full table gives entry_count, one past the last index, which table_add_entry takes as the sign
// to grow.
uint32_t lowest_free(const IndexedTable& t) {
  for (uint32_t i = 0; i < t.entry_count; ++i)
    if (entry(t, i).text_offset == NO_TEXT) return i;
  return t.entry_count;
}

// The payload of a live table; anything else is a caller error.
uint32_t table_of(uint32_t handle, const char* what) {
  // The upper half of a handle is its type: 0x00120003 gives 0x12 = 18, a table. Other types are
  // turned away before their record is read as a table.
  const uint32_t payload = (handle >> 16) == TABLE_TYPE ? resource_record(handle) : 0;
  // Callers that look texts up every frame repeat this (a run without its text table): bounded.
  RateLimit& limit = resources_logs().not_a_table;
  if (payload == 0 && rate_first_then_pow2(limit, 1))
    log_line("[RES] %s: handle 0x%08X is no indexed table (ignored; %llu times)", what, handle,
             static_cast<unsigned long long>(limit.count.load(std::memory_order_relaxed)));
  return payload;
}

bool same_text(uint32_t a, uint32_t b) { return std::strcmp(reinterpret_cast<const char*>(g2h(a)), reinterpret_cast<const char*>(g2h(b))) == 0; }

}  // namespace

uint32_t table_create(uint32_t) { return crt_calloc(1, sizeof(IndexedTable)); }

void table_destroy(uint32_t, uint32_t payload) {
  crt_free(tab(payload).text);
  crt_free(tab(payload).entries);
  crt_free(payload);
}

// Counts allocated room, not used room: 804 text bytes and ten entries give 804 + 200 + 24 = 1028.
uint32_t table_memory_size(uint32_t, uint32_t payload, uint32_t) {
  const IndexedTable& t = tab(payload);
  return t.text_capacity + static_cast<uint32_t>(sizeof(IndexedTableEntry)) * t.entry_count + sizeof(IndexedTable);
}

// The old blocks are freed whether or not the new ones could be had, so the former texts are gone
// in both cases.
bool table_alloc(uint32_t payload, uint32_t count, uint32_t capacity) {
  IndexedTable& t = tab(payload);
  const uint32_t text = crt_calloc(capacity, 1);
  const uint32_t entries = crt_calloc(count, sizeof(IndexedTableEntry));
  crt_free(t.text);
  crt_free(t.entries);
  // A null block is a failure only if bytes were asked for; an empty table may have no blocks.
  const bool ok = (text != 0 || capacity == 0) && (entries != 0 || count == 0);
  if (!ok) {
    crt_free(text);
    crt_free(entries);
  }
  t.text = ok ? text : 0;
  t.text_capacity = ok ? capacity : 0;
  // The first text goes to offset 4.
  t.text_used = ok ? 4 : 0;
  t.entries = ok ? entries : 0;
  t.entry_count = ok ? count : 0;
  t.next_free = 0;
  if (ok) fresh_entries(t, 0, count);
  return ok;
}

// Enlarges the text block and, if asked, the entry array, keeping contents and offsets. Addresses
// into the old blocks are dead afterwards.
bool table_grow(uint32_t payload, uint32_t extra_text, uint32_t extra_entries) {
  IndexedTable& t = tab(payload);
  const uint32_t text = crt_calloc(t.text_capacity + extra_text, 1);
  if (text == 0) return false;
  if (t.text) {
    // The copy uses the old capacity, so it must come before the capacity is raised; the added
    // tail stays zero from crt_calloc.
    std::memcpy(g2h(text), g2h(t.text), t.text_capacity);
    crt_free(t.text);
  }
  t.text_capacity += extra_text;
  t.text = text;
  if (extra_entries) {
    const uint32_t entries = crt_calloc(t.entry_count + extra_entries, sizeof(IndexedTableEntry));
    // The larger text block is already in place with its capacity, so the table remains consistent
    // although the call fails.
    if (entries == 0) return false;
    if (t.entries) {
      std::memcpy(g2h(entries), g2h(t.entries), t.entry_count * sizeof(IndexedTableEntry));
      crt_free(t.entries);
    }
    t.entries = entries;
    // entry_count still holds the old number here, which is the index of the first new entry.
    fresh_entries(t, t.entry_count, t.entry_count + extra_entries);
    t.entry_count += extra_entries;
  }
  t.next_free = lowest_free(t);
  return true;
}

// Opens a gap of d zero bytes in front of entry k's text. Entry k must have a text, and its offset
// plus d must not pass the capacity. The last d bytes of the block are overwritten, so the caller
// makes room first.
void table_shift_text(uint32_t payload, uint32_t k, uint32_t d) {
  IndexedTable& t = tab(payload);
  const uint32_t o = static_cast<uint32_t>(entry(t, k).text_offset);
  // With capacity 100, offset 12 and d 9, the 79 bytes at 12 to 90 move to 21 to 99.
  std::memmove(g2h(t.text + o + d), g2h(t.text + o), t.text_capacity - o - d);
  std::memset(g2h(t.text + o), 0, d);
  // Entries before k keep their offsets because their texts lie below the gap; free entries stay
  // at -1.
  for (uint32_t i = k; i < t.entry_count; ++i)
    if (entry(t, i).text_offset >= 0) entry(t, i).text_offset += static_cast<int32_t>(d);
  t.text_used += d;
}

// Puts the text into the lowest free entry and returns its index, or -1 if the handle is no table
// or memory runs out. It does not check whether the key is already taken.
int32_t table_add_entry(uint32_t table, uint32_t key, uint32_t text) {
  const uint32_t payload = table_of(table, "table_add_entry");
  if (payload == 0) return NO_TEXT;
  IndexedTable& t = tab(payload);
  // Key and text are taken first: either may lie in this table's own blocks, which growing frees.
  char key_copy[TABLE_KEY_BYTES] = {};
  std::strncpy(key_copy, reinterpret_cast<const char*>(g2h(key)), TABLE_KEY_BYTES - 1);
  const std::string text_copy(reinterpret_cast<const char*>(g2h(text)));
  const uint32_t len = static_cast<uint32_t>(text_copy.size());
  // The four extra bytes are the terminating zero and three spare bytes.
  const uint32_t need = len + 4;
  // The index stays right if the table grows below: in a full table it equals the old entry_count,
  // the first entry that growing adds.
  const uint32_t n = t.next_free;
  bool ok = true;
  if (n >= t.entry_count) ok = table_grow(payload, TABLE_GROW_TEXT, TABLE_GROW_ENTRIES);
  // This also runs after the growth above, as a long text may need more than TABLE_GROW_TEXT.
  // Equality counts as full, so at least one zero byte remains behind the last text.
  if (ok && t.text_used + need >= t.text_capacity) {
    // Room for the new text and, at 80 bytes each, the texts of the entries after the last one
    // with text. With no text at all there are none of those: room for the new text alone.
    uint32_t after_last = 0;
    for (uint32_t i = t.entry_count; i-- > 0;)
      if (entry(t, i).text_offset >= 0) {
        // The last entry with text is itself counted: with ten entries and the last text at index
        // 6 this is 4, and a 20-byte text then grows the block by 4 * 80 + 20 + 8 = 348 bytes.
        after_last = t.entry_count - i;
        break;
      }
    ok = table_grow(payload, after_last * 80 + len + 8, 0);
  }
  if (!ok) {
    log_line("[RES] table_add_entry: out of guest memory for a text of %u bytes", len);
    return NO_TEXT;
  }
  // Looks for the next entry with text after n; k2 staying at n means there is none and the text
  // can be appended.
  uint32_t k2 = n;
  for (uint32_t i = n + 1; i < t.entry_count; ++i)
    if (entry(t, i).text_offset >= 0) {
      k2 = i;
      break;
    }
  if (k2 > n) {
    // Entry n takes over k2's offset before the shift changes it. If entry 1 is free, entry 2 lies
    // at 11 and the new text is "hello", need is 9: entry 1 gets 11 and entry 2 moves to 20.
    entry(t, n).text_offset = entry(t, k2).text_offset;
    table_shift_text(payload, k2, need);
  } else {
    entry(t, n).text_offset = static_cast<int32_t>(t.text_used);
    t.text_used += need;
  }
  // The address is worked out only now, since growing may have replaced the block. len + 1 copies
  // the terminating zero as well.
  std::memcpy(g2h(t.text + static_cast<uint32_t>(entry(t, n).text_offset)), text_copy.c_str(), len + 1);
  // Keys longer than 15 characters would run into the entry's offset word: they are cut.
  std::memcpy(entry(t, n).key, key_copy, TABLE_KEY_BYTES);
  t.next_free = lowest_free(t);
  resource_mark_flag0(table);
  return static_cast<int32_t>(n);
}

// Gives the guest address of a text, or 0 for a wrong handle, an index past the end or an entry
// without text. The address points into the text block, so it must not be kept across an addition
// to the table.
uint32_t table_resource_entry(uint32_t table, uint32_t index) {
  const uint32_t payload = table_of(table, "table_resource_entry");
  if (payload == 0) return 0;
  const IndexedTable& t = tab(payload);
  if (index >= t.entry_count) return 0;
  const int32_t o = entry(t, index).text_offset;
  return o > NO_TEXT && static_cast<uint32_t>(o) < t.text_capacity ? t.text + static_cast<uint32_t>(o) : 0;
}

uint32_t current_table_entry(uint32_t index) {
  return table_resource_entry(guest_read<uint32_t>(CURRENT_TABLE_ADDR), index);
}

// Only the handle is stored and no reference is taken, so the table must be kept alive elsewhere
// while it is current.
void set_current_table(uint32_t table) { guest_write<uint32_t>(CURRENT_TABLE_ADDR, table); }

// Entries without text are searched too, so a hit does not mean that there is a text. A key of
// more than 15 characters cannot match, as stored keys are shorter.
int32_t table_find_key(uint32_t table, uint32_t key) {
  const uint32_t payload = table_of(table, "table_find_key");
  if (payload == 0) return NO_TEXT;
  const IndexedTable& t = tab(payload);
  for (uint32_t i = 0; i < t.entry_count; ++i)
    if (same_text(t.entries + i * sizeof(IndexedTableEntry), key)) return static_cast<int32_t>(i);
  return NO_TEXT;
}

// Returns the lowest index whose text is equal byte for byte; free entries are skipped because
// their offset points nowhere.
int32_t table_find_text(uint32_t table, uint32_t text) {
  const uint32_t payload = table_of(table, "table_find_text");
  if (payload == 0) return NO_TEXT;
  const IndexedTable& t = tab(payload);
  for (uint32_t i = 0; i < t.entry_count; ++i) {
    const int32_t o = entry(t, i).text_offset;
    if (o != NO_TEXT && same_text(t.text + static_cast<uint32_t>(o), text)) return static_cast<int32_t>(i);
  }
  return NO_TEXT;
}

// The key is returned in one shared buffer that the next call overwrites, and it is not reserved
// until table_add_entry stores it.
uint32_t table_unique_key(uint32_t table) {
  // A key format that makes no new key (the image's format string missing or without its number)
  // would draw for ever once its one key is taken: after TABLE_KEY_TRIES draws the last key is
  // handed out as it is (the table then holds it twice; lookups by text still find each entry).
  for (uint32_t tries = 1;; ++tries) {
    GuestStackFrame frame;
    const uint32_t values = frame.alloc(4);
    // The unsigned remainder keeps the number within 0 to 99999.
    guest_write<uint32_t>(values, random_int_b() % 100000u);
    crt_vsprintf(TABLE_KEY_BUFFER_ADDR, TABLE_KEY_FORMAT_ADDR, values);
    if (table_find_key(table, TABLE_KEY_BUFFER_ADDR) == NO_TEXT) break;
    if (tries >= TABLE_KEY_TRIES) {
      if (rate_first_then_pow2(resources_logs().no_unique_key, 1))
        log_line("[RES] table_unique_key: %u keys drawn, all taken (is the key format in the image?); \"%.15s\" used again",
                 tries, reinterpret_cast<const char*>(g2h(TABLE_KEY_BUFFER_ADDR)));
      break;
    }
  }
  return TABLE_KEY_BUFFER_ADDR;
}

namespace {

// Version 1: the table as it was stored. The stored counts and offsets must describe a table whose
// reads and later additions stay inside its blocks: next_free at most entry_count, text_used at most
// the capacity, every offset -1 or below text_used, every key terminated, and the block's free
// tail (from text_used, and at least its last byte) zero so that every text ends inside it.
bool load_stored(uint32_t stream, uint32_t payload) {
  uint32_t count = 0, capacity = 0, next_free = 0, used = 0;
  if (!package_read_u32(stream, count) || !package_read_u32(stream, capacity)) return false;
  // The sum is made in 64 bits so that large stored counts cannot wrap. The 8 is for the two words
  // between the counts and the entries: 3 entries and 100 text bytes need 60 + 8 + 100 = 168.
  if (!package_count_fits(stream, count, sizeof(IndexedTableEntry), "table entries") ||
      !package_count_fits(stream, uint64_t{count} * sizeof(IndexedTableEntry) + 8 + capacity, 1, "table texts"))
    return false;
  if (!table_alloc(payload, count, capacity)) {
    package_damage(stream, "table: no memory for %u entries and %u text bytes", count, capacity);
    return false;
  }
  if (!package_read_u32(stream, next_free) || !package_read_u32(stream, used)) return false;
  IndexedTable& t = tab(payload);
  if (next_free > count || used > capacity) {
    package_damage(stream, "table: next free entry %u or used bytes %u outside %u entries, %u bytes", next_free, used,
                   count, capacity);
    return false;
  }
  // These replace the starting values that table_alloc set.
  t.next_free = next_free;
  t.text_used = used;
  for (uint32_t i = 0; i < count; ++i) {
    IndexedTableEntry& e = entry(t, i);
    stream_read_bytes(stream, t.entries + i * sizeof(IndexedTableEntry), TABLE_KEY_BYTES);
    uint32_t o = 0;
    if (!package_read_u32(stream, o)) return false;
    e.text_offset = static_cast<int32_t>(o);
    if (e.key[TABLE_KEY_BYTES - 1] != 0 || (e.text_offset != NO_TEXT && (e.text_offset < 0 || o >= used))) {
      package_damage(stream, "table entry %u: unterminated key or text offset %d outside %u bytes", i, e.text_offset,
                     used);
      return false;
    }
  }
  if (capacity) stream_read_bytes(stream, t.text, capacity);
  // The raw byte reads above report nothing themselves, so running past the end is caught here,
  // before the texts are examined.
  if (stream_overrun(stream)) {
    package_damage(stream, "table texts past the end");
    return false;
  }
  const uint8_t* block = g2h(t.text);
  // With capacity 100 and 60 bytes used, bytes 60 to 99 are checked; with all 100 used, only byte
  // 99. A capacity of 0 ends the loop before the start value matters.
  for (uint32_t i = used < capacity ? used : capacity - 1; capacity && i < capacity; ++i)
    if (block[i] != 0) {
      package_damage(stream, "table: text block not terminated (byte %u)", i);
      return false;
    }
  return true;
}

// Version 0: texts one by one, added in order. A text's stored length includes its zero; the
// buffer gets one more byte so that a text stored without it still ends.
bool load_listed(uint32_t handle, uint32_t stream, uint32_t payload) {
  uint32_t count = 0;
  if (!package_read_u32(stream, count)) return false;
  // An entry takes at least 20 bytes: the has-text word and the 16-byte key.
  if (!package_count_fits(stream, count, 20, "table entries")) return false;
  // The size is tested in 64 bits before the 32-bit product is formed, which could otherwise wrap
  // to a small block.
  if (uint64_t{count} * 80 + 8 > 0xFFFFFFFFull || !table_alloc(payload, count, count * 80 + 8)) {
    package_damage(stream, "table: no memory for %u entries", count);
    return false;
  }
  const IndexedTable& t = tab(payload);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t has_text = 0, length = 0;
    if (!package_read_u32(stream, has_text) || !package_count_fits(stream, TABLE_KEY_BYTES, 1, "table key")) return false;
    stream_read_bytes(stream, tab(payload).entries + i * sizeof(IndexedTableEntry), TABLE_KEY_BYTES);
    entry(t, i).key[TABLE_KEY_BYTES - 1] = 0;
    if (has_text == 0) continue;
    if (!package_read_u32(stream, length) || !package_count_fits(stream, length, 1, "table text")) return false;
    const uint32_t buffer = crt_malloc(length + 1);
    if (buffer == 0) {
      package_damage(stream, "table: no memory for a text of %u bytes", length);
      return false;
    }
    stream_read_bytes(stream, buffer, length);
    guest_write<uint8_t>(buffer + length, 0);
    // The key passed here lies in the table's own entry array; table_add_entry copies it before
    // changing anything.
    const int32_t added = table_add_entry(handle, tab(payload).entries + i * sizeof(IndexedTableEntry), buffer);
    // Freed before the result is looked at, so the failure path does not leak it.
    crt_free(buffer);
    if (added == NO_TEXT) {
      package_damage(stream, "table: text %u could not be added", i);
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t table_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload) {
  return (version == 0 ? load_listed(handle, stream, payload) : load_stored(stream, payload)) ? 1 : 0;
}

// Gives the new table blocks of its own with the source's full capacity, so later additions to one
// do not show in the other. The offsets are relative to the block and are copied unchanged.
uint32_t table_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t payload = resource_record(handle);
  if (payload == 0) return 0;
  const IndexedTable& s = tab(source);
  if (!table_alloc(payload, s.entry_count, s.text_capacity)) {
    log_line("[RES] table_instantiate: out of guest memory for handle 0x%08X", handle);
    return 0;
  }
  IndexedTable& t = tab(payload);
  std::memcpy(g2h(t.entries), g2h(s.entries), s.entry_count * sizeof(IndexedTableEntry));
  std::memcpy(g2h(t.text), g2h(s.text), s.text_capacity);
  t.next_free = s.next_free;
  t.text_used = s.text_used;
  return payload;
}

// The visit callback just hands the flags back, since a table refers to no other resources.
void register_table_type() {
  register_type_from({TABLE_TYPE, TABLE_FOLDER_TEXT_ADDR, reinterpret_cast<const char*>(g2h(TABLE_TAG_TEXT_ADDR)), 1, 0,
                      TYPE_INSTANCED, guest_addr::table_create, guest_addr::table_destroy,
                      guest_addr::return_third_arg_callback, guest_addr::table_load, 0, 0,
                      guest_addr::table_instantiate, 0, guest_addr::table_memory_size, 4});
}
