// Game shell: guest addresses of the shell's routines and globals, and the values
// that are ours to choose.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- guest globals
constexpr uint32_t QUIT_REQUESTED_ADDR = 0x0023A488;  // FrameLoopState quit flag
constexpr uint32_t GAME_CLOCK_MS_ADDR = 0x0023A48C;   // game time in milliseconds
constexpr uint32_t STEP_LIMIT_ADDR = 0x001B9A30;      // most update steps per pass

// ---------------------------------------------------------------- routine addresses

// ---------------------------------------------------------------- fixed values of the routines
constexpr int32_t STEP_MS = 33;          // game milliseconds per update step
constexpr int32_t STEP_LIMIT_RUNNING = 4;
constexpr int32_t STEP_LIMIT_PAUSED = 1;
constexpr uint32_t FILE_CACHE_BYTES = 524288;
constexpr int32_t SLOT_TABLE_DEFAULT_COUNT = 128;
constexpr int32_t SLOT_TABLE_HIGH_BASE = 96;

// ---------------------------------------------------------------- values that are ours to choose
// Data constants of the game that we do not have. The frame loop treats read_timer as seconds,
// so TIMER_UNIT is 1.0 timer units per second and one 33 ms step takes 0.033 s of real time,
// which keeps game time in line with real time.
constexpr double TIMER_UNIT = 1.0;
constexpr double STEP_SECONDS = 0.033;

// ---------------------------------------------------------------- sound layer
// Data constants of the sound layer that we do not have, with the values we chose. The level
// law is -10000 - trunc(VOLUME_SPAN x (LEVEL_ONE - (LEVEL_ONE - x)^3)); a span of -10000 makes
// level 1 full volume (0) and level 0 silent (-10000).
constexpr float LEVEL_ONE = 1.0f;
constexpr float VOLUME_SPAN = -10000.0f;
constexpr float VOICE_LEVEL_SCALE = 1.0f;
constexpr float STREAM_DUCK_SCALE = 0.5f;  // voices at half level while a stream speaks
// The fade after a stream: 16 steps from 1/16 of the level back to the whole level.
constexpr float FADE_STEP_A = 0.0625f;
constexpr float FADE_STEP_B = 1.0f;
// Near distances below these are replaced by 5.0 (a distance of 0 would make the voice silent
// at once beyond the listener).
constexpr float POSITIONAL_MIN_NEAR = 1.0f;
constexpr float AREA_MIN_NEAR = 1.0f;
// Paths of the sound files: the effects image, a streamed sound by name, a music header by
// resource name, and a music loop by resource name and track.
constexpr const char* EFFECTS_IMAGE_PATH = "D:\\media\\effects.bin";
constexpr const char* STREAM_PATH_FORMAT = "D:\\media\\streams\\%s";
constexpr const char* MUSIC_HEADER_PATH_FORMAT = "D:\\media\\music\\%s.hdr";
constexpr const char* MUSIC_LOOP_PATH_FORMAT = "D:\\media\\music\\%s_%d.loop";
// Folder of the sound resources' package files (the type's six-byte file-name text).
constexpr const char* SND_FOLDER_TEXT = "snd";

// ---------------------------------------------------------------- save layer and movies (ours to choose)
// The drive-root template: replacing its first character gives a mounted volume's root.
constexpr const char* SAVE_DRIVE_ROOT_TEMPLATE = "X:\\";
// The data file inside a save folder, appended to the folder path (which ends in a backslash).
constexpr const char* SAVE_DATA_FILE = "GameData.bin";
// The display name of a save: the progress name, the 12-hour time and the day half, e.g.
// "Campaign:09:05 AM". The short-value format serves values below 10.
constexpr const char16_t* SAVE_TITLE_FORMAT = u"%S";
constexpr const char16_t* SAVE_SHORT_VALUE_FORMAT = u":0%d";
constexpr const char16_t* SAVE_LONG_VALUE_FORMAT = u":%d";
constexpr const char16_t* SAVE_FIRST_HALF_SUFFIX = u" AM";
constexpr const char16_t* SAVE_SECOND_HALF_SUFFIX = u" PM";
// Appended to a new save's name while it equals a listed one.
constexpr const char16_t* SAVE_COLLISION_MARKER = u"+";
constexpr uint32_t SAVE_NAME_BUFFER_CHARS = 128;
// Movies (centred by the game's stored half): the track level is the sound level cubed times
// both scales (the voices' scale belongs to the sound layer; the same value serves here).
constexpr double VOICE_LEVEL_SCALE_FOR_MOVIES = 10000.0;
constexpr double MOVIE_LEVEL_SCALE = 1.0;
constexpr const char* MOVIE_FILE_EXTENSION = ".vid";
constexpr const char* MOVIE_NAME_FORMAT = "%s";
