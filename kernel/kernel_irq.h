// Per-thread IRQL, the process-wide interrupt gate, interrupt objects by vector and the
// internal guest stack slots of host threads that run guest code.
//
// The gate serialises interrupt service routines and DPCs against guest code at raised IRQL:
// whoever runs guest interrupt or DPC code holds it. It is recursive per thread.
#pragma once
#include <cstdint>

constexpr uint8_t PASSIVE_LEVEL = 0;
constexpr uint8_t APC_LEVEL = 1;
constexpr uint8_t DISPATCH_LEVEL = 2;
constexpr uint8_t SYNCH_LEVEL = 28;

// IRQL of the calling thread (kept in its GuestCpuBlock, mirrored into its guest processor block).
uint8_t irql_raise(uint8_t level);  // -> previous level
void irql_lower(uint8_t previous);
uint8_t irql_current();
bool irql_any_raised();        // some thread runs at DISPATCH_LEVEL or above
uint32_t irql_raised_depth();  // how many threads do
bool irq_pending_any();        // some thread runs above DISPATCH_LEVEL
int irql_unstick();            // VEXLIN_IRQL_UNSTICK: clears a stuck count ("[IRQL] UNSTICK")
void irql_hold_report();       // "[IRQLHOLD]" list of threads holding a raised IRQL

// The interrupt gate.
bool irq_gate_enabled();        // VEXLIN_DISPATCH_GATE (read once)
bool irq_gate_try_enter();      // true when the caller holds the gate now (always when off)
void irq_gate_enter();          // blocks until the caller holds the gate (nothing when off)
void irq_gate_release();        // leaves it; the last release runs pending work (see below)
bool irq_gate_held_by_me();
bool irq_safe_points_enabled();  // VEXLIN_IRQ_SAFE_POINTS (read once)
// Interrupt sources: 0 NV2A, 1 APU, 2 OHCI. An interrupt held back for the gate's holder is
// posted again through its source's port (audio: APU, input: OHCI; the NV2A's has no port yet).
int irq_post(int source);    // 2 deliver ungated, 1 caller holds the gate, 0 left pending
void irq_safe_point();       // the gate holder runs pending interrupts of the sources
void irq_note_ungated(int source);
// The NV2A interrupt thread tells the kernel about the vertical-blank interrupt bits.
void nv2a_vblank_irq_note_posted();
void nv2a_vblank_irq_note_acked();
bool nv2a_vblank_irq_managed();

// Interrupt objects.
uint32_t irq_vector_object(uint32_t vector);  // 0..31 -> connected object, 0 when none
uint32_t HalGetInterruptVector(uint32_t level, uint32_t irql_out);
void KeInitializeInterrupt(uint32_t object, uint32_t routine, uint32_t context, uint32_t vector, uint32_t irql,
                           uint32_t mode, uint32_t share);
uint32_t KeConnectInterrupt(uint32_t object);
uint32_t KeDisconnectInterrupt(uint32_t object);
// Runs the service routine connected at `vector` as routine(object, context) under the gate;
// returns its byte result (0 when nothing is connected).
uint32_t irq_deliver_vector(uint32_t vector);

// Internal guest stack slots: 16 x 256 KB.
constexpr int INTERNAL_STACK_SLOTS = 16;
constexpr uint32_t INTERNAL_STACK_SLOT_SIZE = 0x40000;
int claim_internal_stack_slot();
void release_internal_stack_slot(int slot);
uint32_t internal_stack_area_base();  // 0 until the area exists
uint32_t internal_stack_slot_top(int slot);

void kernel_irq_reset();
