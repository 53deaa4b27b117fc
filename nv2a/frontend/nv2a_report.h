// Executor diagnostics: the method inventory, the periodic report, the frame trace, per-flip
// summaries, the framebuffer checksum and BMP dumps.
#pragma once
#include <cstdint>
#include <string>

// The name of a method (as the reports print it; the list is runtime/nv2a_methods.h); "" for one
// not in the list.
const char* nv2a_method_name(uint32_t method);
void pb_inventory_note(uint32_t subchannel, uint32_t method);
uint32_t pb_inventory_count(uint32_t subchannel, uint32_t method);
void pb_scan_report();
void nv2a_executor_report();

// Frame trace: 0 idle, 2 tracing, 3 waiting for the trigger file to go away.
int frame_trace_state();
bool frame_trace_active();
void frame_trace_step(uint32_t flip_count);

void flip_summary_note(uint32_t subchannel, uint32_t method, uint32_t param);
void flip_summary_report();

void fb_checksum_report(uint32_t now_ms);
// Writes the displayed (else current) surface as a 24-bit BMP; false when it cannot.
bool fb_dump(const std::string& path);
// Per-flip dumps requested by VEXLIN_FB_DUMP_FLIPS.
void fb_dump_flip();
// Whether per-flip dumping is asked for (VEXLIN_FB_DUMP_FLIPS present).
bool fb_dump_per_flip();
// The next numbered dump "<VEXLIN_FB_DUMP>%05d.bmp"; false without the prefix or when it fails.
bool fb_dump_next();
// Writes a 24-bit bottom-up BMP of w x h pixels given as 0x00RRGGBB words.
bool write_bmp24(const std::string& path, uint32_t w, uint32_t h, const uint32_t* rgb);

void nv2a_report_reset();
