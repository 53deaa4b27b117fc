// The sound cue's record: SoundCueEntry, one entry of an entity class's table of short streamed
// sound files (EntityBase::speech_table points to the table). A table is a run of entries ended
// by one whose name is empty. The layout is binding: use the fields, never raw offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct SoundCueEntry {
  char name[13];      // 8.3 file name, NUL-terminated; an empty name ends the table
  uint8_t occasions;  // the entry serves an occasion when all the occasion's mask bits are set here
  uint8_t limit;      // play limit
  uint8_t count;      // play count; available while limit > count
  uint8_t chance;     // percent
};
#pragma pack(pop)
static_assert(sizeof(SoundCueEntry) == 17);
static_assert(offsetof(SoundCueEntry, occasions) == 13 && offsetof(SoundCueEntry, limit) == 14);
static_assert(offsetof(SoundCueEntry, count) == 15 && offsetof(SoundCueEntry, chance) == 16);

// The cue's state (sound_cue_state).
constexpr int32_t SOUND_CUE_IDLE = -1, SOUND_CUE_REQUESTED = 0, SOUND_CUE_PLAYING = 1;
