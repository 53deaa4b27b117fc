// Level music control: the level's music stream started on its own or a given track, paused,
// stopped and resumed, set to a level, and dropped with the boundary boxes at shut-down. Every
// operation does nothing while the level has no music stream. A pause and a start each say in the
// log what the stream does after them (never a line per frame: they come with screens and movies).
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/level/level.h"
#include "game/resources/resource_types.h"
#include "runtime/log.h"

namespace {

struct MusicState {
  bool started, suspended;
  int32_t track;
};

MusicState music_state(uint32_t music) {
  const uint32_t payload = resource_record(music);
  if (!payload) return {false, false, -1};
  const MusicPayload& m = guest_ref<MusicPayload>(payload);
  return {m.started != 0, m.suspended != 0, m.current_track};
}

bool playing(const MusicState& s) { return s.started && !s.suspended; }

// The line of a start, from the stream's state before it and after it.
void log_start(const MusicState& before, const MusicState& after) {
  if (!after.started) log_line("[MUSIC] the level's music does not start");
  else if (after.suspended) log_line("[MUSIC] the level's music stays paused on track %d", after.track);
  else if (before.started && before.suspended) log_line("[MUSIC] the level's music resumes track %d", after.track);
  else if (!playing(before) || before.track != after.track)
    log_line("[MUSIC] the level's music plays track %d", after.track);
}

}  // namespace

void level_music_select(uint32_t level, int32_t selector) {
  const uint32_t music = level_music();
  if (!music) return;
  const MusicState before = music_state(music);
  if (selector == MUSIC_SELECT_PAUSE) {
    music_suspend(music);  // the stream keeps its place for the next start
    if (playing(before)) log_line("[MUSIC] the level's music pauses on track %d", before.track);
    return;
  }
  // A start plays: a stream that a pause froze is resumed first, so a start of the track it holds
  // continues that track and a start of another one switches from a playing stream. Without this
  // the music stayed frozen after every pause-then-start pair (the attract movie, the movie list).
  if (selector == MUSIC_SELECT_OWN_TRACK) {
    const uint32_t record = resource_record(level);
    if (!record) return;
    music_resume(music);
    music_start(music, guest_ref<LevelRecord>(record).music_track);
  } else {
    music_resume(music);
    music_start(music, selector);
  }
  log_start(before, music_state(music));
}

void level_music_stop() {
  if (const uint32_t music = level_music()) music_suspend(music);
}

void level_music_resume() {
  if (const uint32_t music = level_music()) music_resume(music);
}

void level_music_set_level(float value) {
  if (const uint32_t music = level_music()) music_set_level(music, value);
}

void level_release() {
  if (const uint32_t music = level_music()) {
    music_suspend(music);
    release_resource(music);
    level_music() = 0;
  }
  for (uint32_t i = 0; i < LEVEL_BOUNDARY_BOX_COUNT; ++i) {
    release_resource(level_boundary_box(i));
    guest_write<uint32_t>(LEVEL_BOUNDARY_BOXES_ADDR + 4 * i, 0);
  }
}
