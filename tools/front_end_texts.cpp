// The synthetic game's UI texts (in English, language 0): the game's own indices where its
// screens name them, then the texts of this game's menus and catalogue.
#include <cstdint>

#include "tools/front_end_content.h"
#include "tools/front_end_texts.h"

namespace {

struct Text {
  uint32_t index;
  const char* text;
};

constexpr Text TEXTS[] = {
    // Prompts and hints the screens show beside their button pictures.
    {873, "BACK"},
    {874, "SELECT"},
    {875, "SWAP"},
    {0x6DF, "GALLERY"},  // the chooser's extra action
    {0x341, "START"},    // the loading screen's prompt once the level is loaded
    {0x4A3, "SKIP"},     // the prompt an active camera point shows
    {1187, "ENTER"},     // the keyboard's finishing key
    // Between the game's phases.
    {835, "LOADING"},
    // The loading screen: its label and the two-player heading (its numbered heading stays empty:
    // the entry's title strip names the level).
    {0x343, "LOADING"},
    {0x4A1, "MATCH"},
    // The pause screen: its three tabs, its questions and the status page's title.
    {846, "MENU"},
    {847, "LOG"},
    {848, "GOALS"},
    {844, "GOALS"},
    {1969, "Play this level again from its start?"},
    // The levels' goals, which the goals pages list.
    {texts::GOAL_LEV0, "Destroy the vehicle up the valley"},
    {texts::GOAL_LEV1, "Destroy both guns"},
    {texts::GOAL_BEACON, "Drive to the beacon"},
    {1970, "Leave this level for the main menu?"},
    // The message boxes' button captions: a single button's (OK, or CONTINUE where it goes on)
    // and a question's two answers, each written right of its button picture.
    {829, "OK"},
    {830, "YES"},
    {831, "NO"},
    {1085, "CONTINUE"},
    // Message boxes of the front end.
    {0x6DA, "Quit to the main menu? Progress that is not saved is lost."},
    {0x4BA, "There is not enough room to save. Free %d more blocks."},
    {0x7EE, "Player %d: connect the controller to port %d."},
    {0x43C, "A second controller is needed for two players."},
    // The entity selection.
    {0x356, "READY"},
    {0x36A, "READY"},
    {0x357, "VEHICLE"},
    {0x35F, "COLOUR"},
    {0x6EE, "CHANGE"},
    {0x360, "STEEL"},
    {0x361, "SAND"},
    {0x362, "FOREST"},
    {0x363, "NIGHT"},
    {0x364, "RUST"},
    {0x365, "ICE"},
    {0x366, "JADE"},
    {0x367, "EMBER"},
    {0x368, "STORM"},
    {0x369, "GOLD"},
    {0x36C, "CHROME"},
    {0x752, "PROTOTYPE"},
    {0x5F6, "SPEED"},
    {0x5F7, "ARMOUR"},
    {0x5F8, "FIREPOWER"},
    {0x5F9, "AGILITY"},
    {0x5FA, "RANGE"},
    {0x4D5, "This vehicle is not ready yet."},
    // Players.
    {0x6EB, "PLAYER 1"},
    {0x6EC, "PLAYER 2"},
    // Options pages: the settings list's page, the sound levels, the controller, the text box, the
    // display mode and the choices of every two-way option.
    {0x3A2, "PAUSED BY"},
    {0x6F9, "SOUND"},
    {0x3A3, "MUSIC"},
    {0x3A4, "EFFECTS"},
    {0x6F8, "CONTROLLER"},
    {0x6FA, "MESSAGES"},
    {0x6FB, "DIFFICULTY"},
    {0x6FC, "RESUME"},
    {0x6FD, "QUIT MATCH"},
    {0x6D8, "INVERT LOOK"},
    {0x6D7, "INVERT STEER"},
    {0x3A8, "VIBRATION"},
    {0x6E9, "ON"},
    {0x6EA, "OFF"},
    {0x6DE, "SHOW MESSAGES"},
    {0x3AA, "OFF"},
    {0x3A9, "ON"},
    {0x498, "DISPLAY"},
    {0x4A0, "DISPLAY MODE"},
    {0x499, "STANDARD"},
    {0x49B, "WIDE"},
    // The display mode screen's questions: before a change, and after it (unanswered within ten
    // seconds, the old mode returns).
    {0x49C, "Change to the wide display?"},
    {0x49D, "Change to the standard display?"},
    {0x49F, "Keep this display mode?"},
    {0x74C, "MATCH RULES"},
    // The results screen.
    // The play time line: the time goes in where the format says.
    {0x79C, "TIME %s"},
    // The heading over the line of shots and salvos on target; the two-player panel labels the
    // shots' share that hit with it too.
    {0x739, "ACCURACY"},
    // The heading's value line's two alternatives: the first player's shots and their share on
    // target, then the salvos and theirs (each format takes the count and then the share).
    {0x79D, "%d SHOTS, %.1f%% ON TARGET"},
    {0x7AC, "%d SALVOS, %.1f%% ON TARGET"},
    // The two-player panel: its title by the match's outcome, the subtitle the totals choose
    // (written as they stand: no value goes into them), and its rows' labels (the primary shots,
    // the salvos, then each one's share that hit: the shots' share is labelled by the heading
    // above, ACCURACY).
    {0x736, "PLAYER 1 WINS THE MATCH"},
    {0x737, "PLAYER 2 WINS THE MATCH"},
    {0x73C, "A CLEAN SWEEP"},
    {0x73D, "A QUICK CLEAN SWEEP"},
    {0x73E, "NECK AND NECK"},
    {0x73F, "A LONG CLOSE FIGHT"},
    {0x740, "THE LEADER HELD ON"},
    {0x741, "A SCRAPPY WIN"},
    {0x74B, "A FAIR WIN"},
    {0x738, "SHOTS"},
    {0x73A, "SALVOS"},
    {0x73B, "SALVO ACCURACY"},
    {0x7AD, "NEW ENTRIES"},
    {0x6D1, "NEXT"},
    {0x6D2, "BONUS"},
    {0x6D3, "AWARDS"},
    {0x6D4, "SPECIAL"},
    {0x6D5, "RANKS"},
    {0x7AE, "LEVEL RANK"},
    {0x6D6, "%s"},
    {0x7B3, "NOTES"},
    {0x348, "NOTES"},
    // Saving and loading.
    // The save screen's information column: two caption lines over the block counts, 887 and 888,
    // which the screen sets 18 rows apart at size 16, where this font's capitals stand 14 rows
    // high; the caption is one line, 888, so that no two lines of the column nearly touch (887,
    // the load screen's first line above its 889 too, is left empty).
    {888, "BLOCKS"},
    {889, "SAVED GAMES"},
    {808, "%d"},
    {1203, "DELETE"},
    {1235, "No save device"},
    {1230, "The save device cannot be used"},
    {1753, "The save device is full"},
    {1760, "The save device is full"},
    {1207, "Loading..."},
    {2046, "Saving..."},
    {2032, "This save is damaged"},
    {899, "Save over this game?"},
    {1213, "Delete this save?"},
    {1200, "Saved"},
    {2017, "Saved"},
    {2019, "Deleted"},
    {1205, "The save device was removed"},
    {1862, "The save device was removed"},
    {1234, "HARD DISK"},
    {1236, "NEW SAVE"},
    // The information lines under the caption: each is its first part, the separator and its
    // second part, which holds the line's number (the free-space line's says MANY past 50000
    // blocks). The screen wraps a line at 146 pixels of its 14-point letters, about 15 of them:
    // "FREE 50000" and "FREE MANY" stand whole.
    {1215, "NEEDED"},
    {1214, "FREE"},
    {1233, "%d"},
    {1229, "MANY"},
    {2024, "No saved games"},
    {1208, "This save is damaged"},
    {894, "The save device cannot be used"},
    {896, "Load this game?"},
    {2031, "DAMAGED SAVE"},
    // The display's warning line.
    {1186, "WARNING"},

    // ---------------------------------------------------------------- this game's own
    {texts::NEW_GAME, "NEW GAME"},
    {texts::LOAD_GAME, "LOAD GAME"},
    {texts::OPTIONS, "OPTIONS"},
    {texts::SAVE_GAME, "SAVE GAME"},
    {texts::ONE_PLAYER, "ONE PLAYER"},
    {texts::TWO_PLAYERS, "TWO PLAYERS"},
    {texts::TRAINING, "TRAINING"},
    {texts::QUIT, "QUIT"},
    {texts::CONTROLS, "CONTROLS"},
    {texts::RESTART_LEVEL, "RESTART LEVEL"},
    {texts::QUIT_LEVEL, "QUIT LEVEL"},
    {texts::SETTINGS, "SETTINGS"},
    {texts::DISPLAY, "DISPLAY"},
    {texts::CREDITS, "CREDITS"},
    {texts::LEVEL0_TEXT, "THE VALLEY. Clear it of the enemy."},
    {texts::LEVEL1_TEXT, "THE PASS. Break through the enemy."},
    {texts::TRAINING_TEXT, "STAGE 1. Drive to the beacon."},
    {texts::TRAINING2_TEXT, "STAGE 2. A beacon further on."},
    {texts::TRAINING3_TEXT, "STAGE 3. The far beacon."},
    {texts::BEACON_REACHED, "BEACON REACHED"},
    {texts::ARENA_TEXT, "THE ARENA. Two players fight it out."},
    {texts::GROUP_LEVELS, "CAMPAIGN"},
    {texts::GROUP_TRAINING, "TRAINING"},
    {texts::GROUP_MATCH, "VERSUS"},
    {texts::VEHICLE_NAME, "SCOUT"},
    {texts::LOCKED, "LOCKED"},
    // The entries' briefings, which the loading screen writes under the bar with their first line
    // indented by 94: each starts with a line break, so that its words start a line lower at the
    // block's left edge, as the description's and the hint's do.
    {texts::LEVEL0_TITLE, "\nDrive up the valley and destroy the enemy vehicle waiting at its head."},
    {texts::LEVEL1_TITLE, "\nTwo enemy vehicles hold the pass. Destroy them both to break through."},
    {texts::TRAINING_TITLE, "\nLearn to drive: W drives forward. Drive up the valley to the beacon."},
    {texts::ARENA_TITLE, "\nTwo players, one arena: the first to the score limit wins the match."},
    {texts::CONTINUE, "CONTINUE"},
    {texts::MAIN_MENU, "MAIN MENU"},
    // The loading screen's hints. Each starts with a line break: the screen draws a hint 4 rows below
    // the top of its small sprite, whose line stands in those rows, so the words start a line lower,
    // clear of it.
    {texts::FIRST_HINT + 0, "\nHINT: W drives forward, A and D steer."},
    {texts::FIRST_HINT + 1, "\nHINT: START pauses the game; the pause menu can restart the level."},
    {texts::FIRST_HINT + 2, "\nHINT: save your progress from the game menu after each level."},
    {texts::FIRST_HINT + 3, "\nHINT: the second level opens once the first is done."},
    {texts::FIRST_HINT + 4, "\nHINT: plug in a second controller to play the arena."},
    // The controls page: its title over the picture's top left corner, the keys beside what they do, pair by pair down
    // the picture's right
    // (driving, steering, firing, pausing), the second weapon's line and the two trigger prompts'
    // captions at the frame's foot. The page takes no input of its own (B leaves it), so each
    // trigger's caption says what that trigger does in play: it drives the vehicle sideways, the
    // left one to the left and the right one to the right (the triggers' difference is the
    // entity's lateral drive).
    {0x389, "CONTROLS"},
    {0xB00, "W"},
    {0xB01, "DRIVE"},
    {0xB02, "C"},
    {0xB03, "FIRE"},
    {0xB04, "A D"},
    {0xB05, "STEER"},
    {0xB06, "START"},
    {0xB07, "PAUSE"},
    {0xB08, "X WEAPON 2"},
    {0xB09, "SLIDE LEFT"},
    {0xB0A, "SLIDE RIGHT"},
    // The level-end screen's two choices.
    {841, "PLAY AGAIN"},
    {843, "QUIT"},
    // The credits roll's headings (the roll shows 0x4A6 and 0x4AF twice), its closing line, and
    // the difficulty page's three rows.
    {0x4A5, "THANKS"},
    {0x4A6, "THE VEXLIN PROJECT"},
    {0x4A7, "DRIVING"},
    {0x4A8, "FIGHTING"},
    {0x4A9, "THE MENUS"},
    {0x4AA, "THE SCREENS"},
    {0x4AB, "SOUND"},
    {0x4AC, "SAVING"},
    {0x4AD, "TWO PLAYERS"},
    {0x4AE, "THE UNITS"},
    {0x4AF, "ALL OF IT OURS"},
    {0x7B7, "THE END"},
    {0x7B8, "vexlin"},
    {texts::EASY, "EASY"},
    {texts::NORMAL, "NORMAL"},
    {texts::HARD, "HARD"},
};

// The credits roll's fixed lines, in the order the roll takes them from its first index: the
// roll's four headings among them are the first, the 13th, the 28th and the 34th.
constexpr const char* CREDIT_LINES[] = {
    "A SMALL GAME OF OUR OWN",
    "Game logic", "Host runtime", "Graphics", "Sound", "Controllers", "Saving", "Front end", "Levels",
    "Units", "Effects", "Tests",
    "THE LEVELS",
    "THE VALLEY", "a valley floor between two banks", "one enemy vehicle at its head", "THE PASS",
    "two enemy vehicles hold it", "THE YARD", "a crate, a fuel drum, a stone hut", "THE TRAINING GROUND",
    "STAGE 1", "STAGE 2", "STAGE 3", "THE ARENA", "two players", "one arena",
    "THE VEHICLE",
    "SCOUT", "bolts", "a second weapon", "a mode change", "ten colours",
    "THE PICTURES",
    "drawn by the folder's tools", "the interface sheet", "the title strips", "the level pictures",
    "the menus' sky",
    "no file of any other game", "texts, pictures, sounds", "levels and models", "written by the tools",
    "at every build",
    "to every helper", "to every test", "to every player",
    "W drives, A and D steer",
    "C fires", "X fires the second weapon",
    "NEW GAME", "LOAD GAME", "OPTIONS", "SAVE GAME", "ONE PLAYER", "TWO PLAYERS", "TRAINING", "SETTINGS",
    "DISPLAY", "CONTROLS",
    "LOADING", "PAUSE", "LEVEL END", "RESULTS", "SAVE", "LOAD", "NAME ENTRY", "CHOOSE A LEVEL",
    "ENTITY SELECTION", "DISPLAY MODE", "CREDITS",
    "engines and bolts", "the menus' music",
    "SaveData", "one save a player", "read back after a restart",
    "a second controller joins",
    "patrol", "engage", "fire", "guided projectiles", "spawners", "squads", "props",
    "the runtime", "the game logic", "the graphics chip", "the audio chip", "the controllers",
    "the system's services", "the front end", "the levels", "the tools", "the tests",
    "thanks for playing"};
static_assert(sizeof CREDIT_LINES / sizeof CREDIT_LINES[0] == texts::CREDIT_LINES);

constexpr const char* KEY_CAPTIONS[texts::KEY_TEXTS] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",  //
    "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",  //
    "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3",  //
    "4", "5", "6", "7", "8", "9", ".", "-", "'", "!",  //
    "?", "&", "+", "<", ">", "", "_", "", "DEL", "OK"};

}  // namespace

const char* front_end_content::ui_text(uint32_t index) {
  if (index >= texts::FIRST_KEY_TEXT && index < texts::FIRST_KEY_TEXT + texts::KEY_TEXTS)
    return KEY_CAPTIONS[index - texts::FIRST_KEY_TEXT];
  if (index >= texts::FIRST_CREDIT_LINE && index < texts::FIRST_CREDIT_LINE + texts::CREDIT_LINES)
    return CREDIT_LINES[index - texts::FIRST_CREDIT_LINE];
  for (const Text& t : TEXTS)
    if (t.index == index) return t.text;
  return "";
}
