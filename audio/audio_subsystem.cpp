#include "audio/audio_subsystem.h"

#include "audio/ac97.h"
#include "audio/apu.h"
#include "runtime/guest_window.h"
#include "runtime/ports.h"

namespace {

void* init(uint8_t* ram_view) { return apu_init(ram_view); }

// The interrupt gate's holder runs the processor's held-back interrupt on its own guest stack.
void post_interrupt() { apu_call_isr(); }

const AudioPort kAudioPort{&ac97_arm_bus_master_trap, &init,          &apu_mmio_access, &apu_register_load,
                           &apu_register_store,        &post_interrupt, &audio_set_muted};

void provide(Ports& ports) { ports.audio = &kAudioPort; }

// The runtime's start made the processor (through the port); its frame thread starts here, so
// that a start-up failing before this point leaves no thread behind.
bool start(const BootInfo&, const Ports&) {
  apu_start_thread(apu_published());
  return true;
}

// The register pages turn back into memory before the processor goes: threads of subsystems that
// stop later still read them.
void stop() {
  apu_range_trap_disarm();
  apu_shutdown(apu_published());
  ac97_disarm();
}

// Reset runs after the window exists (the AC97 trap may be armed already): only the switches.
void reset() { apu_settings_reset(); }

}  // namespace

const Subsystem& audio_subsystem() {
  static const Subsystem s{"audio", &provide, &start, &stop, &reset};
  return s;
}
