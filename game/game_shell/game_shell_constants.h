// Game shell: guest addresses of the shell's routines and globals, and the values
// that are ours to choose.
#pragma once
#include <cstdint>

#include "game/system_library/game_clock.h"  // the game clock word the frame loop advances
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- guest globals
constexpr uint32_t QUIT_REQUESTED_ADDR = 0x0023A488;  // FrameLoopState quit flag
constexpr uint32_t STEP_LIMIT_ADDR = 0x001B9A30;      // most update steps per pass
constexpr uint32_t PLAY_TIME_MS_ADDR = 0x001BC494;    // the last level's play time (the results screen shows it)
// Non-zero when the played entry had been completed before (the outer flow writes it as the
// level loads; the results screen lists nothing new for a replay).
constexpr uint32_t PLAYED_ENTRY_WAS_DONE_ADDR = 0x001BC498;
inline uint32_t& played_entry_was_done() { return guest_ref<uint32_t>(PLAYED_ENTRY_WAS_DONE_ADDR); }
// 1 while the gameplay display (the players' HUD) is drawn: the gameplay mode sets it, the pause
// screen, the level end and the script's switch actions turn it off and on.
constexpr uint32_t GAMEPLAY_DISPLAY_WORD_ADDR = 0x001B09B0;

// ---------------------------------------------------------------- routine addresses
// The return address of the frame-service call in the paused modal loop (the host's frame pause
// paces the menu only there).
constexpr uint32_t MODAL_LOOP_CALL_RETURN_ADDR = 0x0001144F;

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
// Movies (centred by the game's stored half): the track level is the sound level cubed times the
// voices' VOICE_LEVEL_SCALE times MOVIE_LEVEL_SCALE, so a full sound level gives the movie
// library's full track level (MOVIE_TRACK_LEVEL_FULL).
constexpr double MOVIE_LEVEL_SCALE = 10000.0;
constexpr const char* MOVIE_FILE_EXTENSION = ".vid";
constexpr const char* MOVIE_NAME_FORMAT = "%s";

// ---------------------------------------------------------------- pads, vibration, replay
constexpr uint32_t PAD_RECORDS_ADDR = 0x002BE140;  // the eight PadRecords
constexpr uint32_t PAD_RECORD_STRIDE = 0x210;
constexpr uint32_t PAD_RECORD_COUNT = 8;
constexpr uint32_t PAD_PORTS = 4;
constexpr uint32_t PAD_DEVICE_TABLE_ADDR = 0x0023D2AC;      // four input-device handles
constexpr uint32_t GAMEPAD_DEVICE_TYPE_ADDR = 0x00187114;   // the gamepads' InputDeviceType
constexpr uint32_t VIBRATION_PORTS_ADDR = 0x0023A278;       // four 128-byte VibrationPorts
constexpr uint32_t VIBRATION_ENABLED_ADDR = 0x0023A478;     // vibration_enabled_flag
constexpr uint32_t VIBRATION_EFFECT_TABLE_ADDR = 0x001B8170;  // 32 steps of 12 bytes per effect
constexpr int32_t PAD_STICK_DEAD_ZONE = 30;
constexpr int32_t PAD_BUTTON_THRESHOLD = 15;
constexpr uint8_t PAD_FACE_DEAD_ZONE = 30;
constexpr int32_t STICK_DEAD_ZONE_NARROW = 4096;   // once the stick travelled its full range
constexpr int32_t STICK_DEAD_ZONE_WIDE = 10000;    // until then
constexpr uint32_t USB_STATUS_PENDING = 997;       // an output request still in flight
constexpr uint16_t LEFT_MOTOR_FLOOR = 17000;
constexpr uint16_t RIGHT_MOTOR_FLOOR = 13500;

// ---------------------------------------------------------------- pad and vibration values ours to choose
// Axis values run -1.0 .. +1.0 (a byte of 255 is 127/127); the floor that clamps the lowest byte to
// -1.0 is the shared -1.0 (AXIS_FLOOR is the same stored value as the steering's negative unit).
constexpr float AXIS_SCALE = 1.0f / 127.0f;
// Buttons run 0.0 .. 1.0.
constexpr float BUTTON_SCALE = 1.0f / 255.0f;
// A second press within a quarter second is a double press.
constexpr uint32_t DOUBLE_PRESS_WINDOW_MS = 250;
// The effect table is game data: effects 1 .. VIBRATION_EFFECT_COUNT - 1 are read from it; an id
// beyond that (from damaged data) is refused with a log line rather than read outside the table.
// The table has room for 16 effects of 384 bytes before the image's next data (the random
// streams' factors at 0x1B9970).
constexpr uint32_t VIBRATION_EFFECT_COUNT = 16;
// The 11-entry marked set of effects 1..11 (1 = the player's motion stops the effect): the long
// rumbles that follow a movement.
constexpr uint8_t VIBRATION_MARKED_EFFECTS[11] = {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0};
// The replay name used when a caller gives none (game data; the stream library adds the folder).
constexpr char DEFAULT_REPLAY_NAME[] = "replay.rec";

// ---------------------------------------------------------------- gameplay and outer flow
constexpr uint32_t ACTIVE_SEQUENCE_ADDR = 0x001BC760;  // handle of the running scripted sequence
constexpr uint32_t CONTROLLER_LOST_TEXT = 2030;        // UI text: player number, port number + 1
constexpr int32_t SEQUENCE_SKIP_MIN_MS = 500;          // a sequence must have run longer to be skipped
constexpr uint32_t RENDER_HOLD_END_MS = 1001;
constexpr uint32_t PLAYER_VIEW_BLOCK = 80;             // camera view block of a player object
constexpr uint32_t PLAYER_ELEMENT_HANDLE = 924;        // element handle word of a player object
constexpr uint32_t CATALOGUE_FLAG_FULL_BLOCK = 0x80;
constexpr uint32_t PAUSE_SCREEN_CLASS = 27;
constexpr uint32_t TEXT_BUFFER_BYTES = 256;
constexpr uint32_t FRONT_END_SCREEN_CLASS = 0, LOADING_SCREEN_CLASS = 13, AFTER_LEVEL_SCREEN_CLASS = 22;
constexpr uint32_t SCREEN_RECORD_BYTES = 36;
constexpr uint32_t LEVEL_NAME_BYTES = 64;
constexpr uint32_t CAPTURE_NAME_BYTES = 256;
constexpr uint32_t RESOURCE_TYPE_PACKAGE = 28, RESOURCE_TYPE_LEVEL = 32;
constexpr float DEFAULT_VIEW_NEAR = 30.0f, DEFAULT_VIEW_FAR = 400000.0f, DEFAULT_VIEW_FOV = 65.0f;
constexpr float DEFAULT_VIEW_EYE_Y = 10000.0f;

// ---------------------------------------------------------------- texts of the game's data (ours)
constexpr char MEDIA_BASE_PATH[] = "d:\\media\\";
constexpr char SOUND_PATH[] = "d:\\media\\sound\\";
constexpr char PACKAGE_FOLDER[] = "d:\\media\\pak\\";
constexpr char INTRO_MOVIE[] = "intro";
constexpr const char* LOGO_MOVIES[4] = {"logo1", "logo2", "logo3", "logo4"};
constexpr char GLOBAL_PACKAGE_NAME[] = "global";
constexpr char LEVEL_PACK_NAME[] = "levelpack";
constexpr char FRONT_END_LEVEL_NAME[] = "frontend";
constexpr char AFTER_LEVEL_NAME[] = "results";
constexpr char REPLAY_NAME_PATTERN[] = "%s.rec";
constexpr char CAPTURE_NAME_PATTERN[] = "capture%04d.bmp";
// The black screen after the intro lasts at least this long (timer units, seconds).
constexpr double INTRO_MIN_BLACK_SECONDS = 1.0;
