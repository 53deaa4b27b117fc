// Crash handling: an unhandled fault or abort writes a report before the process ends: a text
// report "crashes/VanTorelKF_%04u%02u%02u_%02u%02u%02u.txt" with the fault, the thread's guest
// registers and its symbolised host stack, each frame with its source file and line (from the
// program's own line tables), and on Windows beside it a minidump of the same name ending in
// ".dmp" (written under a temporary name and renamed once whole, so no empty dump is left). The
// same "[CRASH]" lines go to standard error (and so into the run log). The report is made from
// memory set aside at install and written with plain handle writes: a fault while the heap or a
// stdio lock is held still gets it.
#pragma once
#include <ctime>
#include <string>

// Installs the handlers; reports go into `dir` (created when the first crash needs it). Must
// run before the fault trap of the device pages is installed (on POSIX the trap hands faults it
// does not serve on to the handler that was there before it).
bool crash_handlers_install(const std::string& dir);
void crash_handlers_remove();

// "VanTorelKF_%04u%02u%02u_%02u%02u%02u" for a local time (the report name without extension).
std::string crash_report_stem(const std::tm& local);
// Path of the last report written by this process (empty when none).
std::string crash_last_report();
