// The segment walker: decodes the words that appeared between two PUT values, treating the push
// buffer as a ring whose lowest and highest PUT are learned as they are seen. It stops at a
// top-level jump (remembering its target), follows calls one level deep and carries a method cut
// at the end of a segment into the next one.
#include <algorithm>

#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SEGMENT_SPAN = 0x400000;    // bytes decoded from one start at most
constexpr uint32_t DECODE_WORD_LIMIT = 0x100000;

uint32_t phys(uint32_t a) { return a & PB_POS_MASK; }
uint32_t read_phys(uint32_t p) { return guest_read<uint32_t>(GUEST_CONTIG_BASE | p); }

void deliver(uint32_t subchannel, uint32_t method, uint32_t param) {
  pb_inventory_note(subchannel, method);
  if (pb_exec_enabled()) nv2a_method(subchannel, method, param);
}

}  // namespace

void pb_segment_clear_carry() {
  PbWalker& w = pb_walker();
  w.carry = false;
  w.carry_count = 0;
}

uint32_t pb_decode_range(uint32_t from, uint32_t end, bool in_call, uint64_t& jumps, uint64_t& unrecognised) {
  PbWalker& w = pb_walker();
  const uint32_t limit = pb_phys_limit();
  uint32_t pos = phys(from);
  end = phys(end);
  uint32_t consumed = 0;
  const bool top = !in_call;
  if (top && w.carry) {
    while (w.carry_count > 0) {
      if (pos >= end || pos + 4 > limit || pb_kick_over()) return consumed;
      const uint32_t m = w.carry_non_increasing ? w.carry_method : w.carry_method + 4 * w.carry_index;
      deliver(w.carry_subchannel, m, read_phys(pos));
      ++w.carry_index;
      --w.carry_count;
      pos += 4;
      ++consumed;
    }
    w.carry = false;
  }
  while (pos < end && consumed < DECODE_WORD_LIMIT) {
    if (pos + 4 > limit || pb_kick_over()) break;
    const uint32_t word = read_phys(pos);
    ++consumed;
    ++w.words;
    const PbWordKind kind = pb_classify(word);
    if (kind == PbWordKind::Jump || kind == PbWordKind::OldJump) {
      ++jumps;
      const uint32_t target = pb_target(word) & PB_POS_MASK;
      if (top) {
        w.jump_target = target | GUEST_CONTIG_BASE;
        return consumed;
      }
      pos = target;
      end = target + SEGMENT_SPAN;
      continue;
    }
    pos += 4;
    switch (kind) {
      case PbWordKind::Return:
        if (!top) return consumed;
        break;
      case PbWordKind::Call:
        if (top) {
          ++w.calls_followed;
          w.in_call = true;
          const uint32_t target = pb_target(word) & PB_POS_MASK;
          consumed += pb_decode_range(target, target + SEGMENT_SPAN, true, jumps, unrecognised);
          w.in_call = false;
        }
        break;
      case PbWordKind::Unrecognised:
        ++unrecognised;
        break;
      case PbWordKind::Method: {
        const PushBufferMethodHeader h = pb_header(word);
        for (uint32_t i = 0; i < h.count; ++i) {
          if (pos >= end || pos + 4 > limit) {
            if (top) {
              w.carry = true;
              w.carry_index = i;
              w.carry_method = h.method;
              w.carry_count = h.count - i;
              w.carry_non_increasing = h.non_increasing;
              w.carry_subchannel = h.subchannel;
              if (env_present("VEXLIN_PB_TRUNC") && w.trunc_lines < 600) {
                ++w.trunc_lines;
                log_line("[TRUNC] method 0x%04X count %u done %u va=%08X end=%08X incall=%d", h.method, h.count, i,
                         pos | GUEST_CONTIG_BASE, end | GUEST_CONTIG_BASE, 0);
              }
            }
            return consumed;
          }
          if (pb_kick_over()) return consumed;
          deliver(h.subchannel, h.non_increasing ? h.method : h.method + 4 * i, read_phys(pos));
          pos += 4;
          ++consumed;
        }
        break;
      }
      default:
        break;
    }
  }
  return consumed;
}

void pb_walk_segment(uint32_t from, uint32_t to) {
  if (!pb_walk_enabled() || from >= to) return;
  PbWalker& w = pb_walker();
  if (pb_exec_enabled()) flip_pacer_walk_snapshot();
  w.jump_target = 0;
  uint64_t jumps = 0, unrecognised = 0;
  pb_decode_range(from, std::min<uint64_t>(to, uint64_t{from} + SEGMENT_SPAN), false, jumps, unrecognised);
  w.jumps += jumps;
  w.unrecognised += unrecognised;
  ++w.segments;
}

void pb_segment_steps(uint32_t put) {
  PbWalker& w = pb_walker();
  if (w.put_lo == 0 || (put != 0 && put < w.put_lo)) w.put_lo = put;
  if (put > w.put_hi) w.put_hi = put;
  if (w.last_put == 0) return;
  pb_kick_begin();
  if (put > w.last_put) {
    pb_walk_segment(w.last_put, put);
  } else if (put < w.last_put) {
    if (env_present("VEXLIN_PB_WRAPLOG") && w.wrap_lines < 600) {
      ++w.wrap_lines;
      const uint32_t hi = phys(w.put_hi);
      auto word_at = [&](int64_t p) -> uint32_t {
        return (p >= 0 && uint64_t(p) + 4 <= pb_phys_limit()) ? read_phys(static_cast<uint32_t>(p)) : 0;
      };
      log_line("[WRAP] last_put=%08X put_hi=%08X put_lo=%08X put=%08X words@put_hi-8: %08X %08X | @hi: %08X %08X %08X "
               "%08X",
               w.last_put, w.put_hi, w.put_lo, put, word_at(int64_t(hi) - 8), word_at(int64_t(hi) - 4), word_at(hi),
               word_at(int64_t(hi) + 4), word_at(int64_t(hi) + 8), word_at(int64_t(hi) + 12));
    }
    pb_walk_segment(w.last_put, std::max(w.put_lo + 0x80000, w.put_hi));
    uint32_t start = w.put_lo;
    const uint32_t jt = w.jump_target & 0x0FFFFFFFu;
    if (w.jump_target != 0 && jt < put) start = jt;
    if (put > start) pb_walk_segment(start, put);
  }
  // The kick's triangles are drawn within its time, as at the end of a DMA walk; a draw the
  // clock cut at the kick's end is a budget stop as there.
  nv2a_backend().cpu->flush();
  pb_kick_note_late_cut();
  // An abandoned kick leaves nothing to carry into the next one.
  if (w.kick_over) pb_segment_clear_carry();
  pb_kick_end();
}
