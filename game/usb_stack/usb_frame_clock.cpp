// The USB frame clock locked to the audio sample clock: whole frames of drift between the frame
// count and the sample count (48 samples a frame) lengthen or shorten the frame by one bit time.
// The two counters are read back to back; the guest brackets the reads with interrupt-disable and
// interrupt-enable, which have no effect here and are not reported on every pass.
#include "game/usb_stack/usb_stack.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/mmio_trap.h"

using namespace usb;

namespace {

constexpr uint32_t SAMPLES_PER_FRAME = 48;
constexpr uint32_t MIN_FRAMES = 20;
constexpr uint32_t STEADY_FRAMES = 25000;
constexpr int32_t MAX_CHANGE = 3;
constexpr uint32_t FI_LOW = 11985, FI_HIGH = 12015;

struct FrameLock {
  int32_t base;        // frames x 48 - samples when the measurement began; 0 = none
  int32_t drift;       // whole frames found by the previous measurement
  uint32_t reference;  // frame of the last restart or adjustment
};
static_assert(sizeof(FrameLock) == sizeof(UsbHcExtension::clock));

void adjust(uint32_t hc, int32_t drift) {
  const uint32_t v = usb_hc_read(hc, R_FM_INTERVAL);
  uint32_t fi = v & 0x3FFF;
  if (drift > 0 && fi < FI_HIGH) ++fi;
  if (drift < 0 && fi > FI_LOW) --fi;
  usb_hc_write(hc, R_FM_INTERVAL, ((v & ~0x3FFFu) | fi) ^ 0x80000000u);
}

void restart(uint32_t hc, FrameLock& lock, int32_t offset, uint32_t frame) {
  locked_and32(hc + offsetof(UsbHcExtension, clock) + offsetof(FrameLock, drift), 0);
  lock.base = offset;
  lock.reference = frame;
}

}  // namespace

void usb_lock_frame_clock_to_audio(uint32_t hc) {
  FrameLock& lock = guest_ref<FrameLock>(hc + offsetof(UsbHcExtension, clock));
  const uint32_t frame = usb_hcd_get_frame_number(hc);
  // The audio processor's counter by its direct road where it has one: a trapped load here would
  // fault at every frame pass, and a fault on this thread while another library has put its own
  // fault handler in place for a moment (wine's media decoding does, while it loads its plugins)
  // ends the program.
  uint32_t samples = 0;
  if (!mmio_direct_load(AUDIO_SAMPLE_COUNT, samples))
    samples = *reinterpret_cast<volatile uint32_t*>(g2h(AUDIO_SAMPLE_COUNT));
  const uint32_t elapsed = frame - lock.reference;
  if (elapsed < MIN_FRAMES) return;
  const int32_t offset = static_cast<int32_t>(frame * SAMPLES_PER_FRAME - samples);
  if (lock.base == 0) {
    restart(hc, lock, offset, frame);
    return;
  }
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(offset) - static_cast<uint32_t>(lock.base));
  if (d < 0) d += SAMPLES_PER_FRAME - 1;
  const int32_t drift = d / static_cast<int32_t>(SAMPLES_PER_FRAME);
  const int32_t change = drift - lock.drift;
  if (change == 0) {
    if (drift == 0 || elapsed <= STEADY_FRAMES) return;
    lock.reference = frame;
    adjust(hc, drift);
    return;
  }
  const int32_t previous = lock.drift;
  lock.drift = drift;
  lock.reference = frame;
  if (change > MAX_CHANGE || change < -MAX_CHANGE) {
    restart(hc, lock, offset, frame);
    return;
  }
  if (drift == 0) return;
  if (change > 0 || previous == 0) adjust(hc, drift);
}
