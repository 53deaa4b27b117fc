// Entity motion callbacks: the two general per-tick motion routines and their stages. Register
// inputs come first in each signature, in the order of the stage's convention
// (entity_motion_routines.h).
#pragma once
#include <cstdint>

#include "game/control_pipelines/motion_frame.h"  // YawSet
#include "game/entity_motion/entity_motion_routines.h"
#include "game/math/vec3.h"
#include "runtime/x87.h"

// The motion routines installed in EntityBase::motion_routine.
void motion_update_callback(uint32_t handle);
void motion_update_callback_small(uint32_t handle);

// The turning-torque stages: `torque` = (0, yaw torque, roll torque).
void motion_pre_stage_small(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t handle, uint32_t axes,
                            float mass);
void motion_pre_stage_main(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t handle, uint32_t axes,
                           float mass);
// The turning torque that the two general routines and pipelines 3 and 4 share: the turn factor
// over the horizontal speed with its floor, the yaw servo with the given set, the pitch servo
// when asked, and the roll torque of the given mode.
void motion_turning_torque(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t handle, float mass,
                           F87 floor, const YawSet& yaw, uint32_t roll_mode, bool pitch);
// The pitch servo of pipelines 1, 2 and 4: toward the pitch demand times the class's top pitch rate.
F87 motion_pitch_torque(uint32_t body, uint32_t class_block, float mass);
// The orientation stages: the new angular velocity, axes (rows), orientation (columns) and bank.
void motion_orient_stage_small(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t axes, uint32_t torque,
                               float mass, uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                               uint32_t bank_out);
void motion_orient_stage_main(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t axes, uint32_t torque,
                              float mass, uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                              uint32_t bank_out);
// One over a class's mass, as the motion steps scale force and torque by it. A mass of 0 or one
// that is not a number (zeroed or damaged class data) would turn every later rate into NaN: such
// a body takes no force or torque (0), and the first such mass is logged.
F87 motion_inverse_mass(F87 mass);
// The collision radius a class block gives the sweeps. A negative one or one that is not a number
// (damaged class data) would let the sphere pass through every surface: such a body sweeps as a
// point (0), and the first such radius is logged. A radius of 0 is kept: a point meets what it
// hits, though on sliding contact its centre-to-contact normal is the motion's own reverse, so it
// stops there.
float motion_collision_radius(uint32_t class_block);
// The new angular velocity of every orientation stage: the rates plus one step of torque over
// mass, the components strictly inside the dead band set to zero (x only with `band_x`).
Vec3 motion_new_rates(uint32_t body, uint32_t torque, float mass, bool band_x);
// The basis rotation these stages and pipeline 3's share: the rates (dead band on x only with
// `band_x`), the forward axis turned about the vertical by the yaw rate (the vertical set to the
// world's with `upright`), the bank advanced and wrapped, and the orientation as the transpose.
void motion_basis_rotation(uint32_t body, uint32_t axes, uint32_t torque, float mass, uint32_t new_orientation,
                           uint32_t new_axes, uint32_t new_angular_velocity, uint32_t bank_out, bool band_x,
                           bool upright);
// The collision stage of the small routine and pipeline 2.
void motion_collision_stage_b(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out);

// The one sweep of every collision stage: the sphere from the stored position along 0.033 s of
// the velocity, at most four contacts, each with the collision effects (unless the instance lets
// things pass) and a contact message; the position reached and the velocity of the displacement
// made replace the outputs unless the velocity is zero. `support_test` is stage c's ground test.
void motion_collision_sweep(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                            uint32_t velocity_out, uint32_t ignore_mask, bool support_test);
// The base ignore mask: the player-linked or the other bit with the base categories.
uint32_t motion_collision_base_mask(uint32_t body);

// The main steering stage (eax = class block, ecx = body).
void motion_steer_stage_main(uint32_t class_block, uint32_t body, uint32_t handle, uint32_t basis, uint32_t out);
// The animation and controller stages (edi = body).
void motion_anim_stage_main(uint32_t body, uint32_t handle, uint32_t class_block, uint32_t axes);
void motion_anim_stage_small(uint32_t body, uint32_t handle, uint32_t class_block, uint32_t axes);

// The after-motion routines of the entity classes: the surface effects in mode 0 or 1.
void entity_surface_callback(uint32_t handle);
void entity_surface_callback_mode1(uint32_t handle);
// The class-load step of family A that fills the class's footstep frames.
void family_a_init_parts(uint32_t class_block);
// The footstep slot (0..4) of an animation in a MotionAnimSet, -1 for none.
int32_t footstep_anim_index(uint32_t set, uint32_t handle);
// A footstep sound when the locomotion channel's dominant walking animation crossed its footstep
// frame (or wrapped) this tick.
void play_footstep_sound(uint32_t body, uint32_t channel, uint32_t set);
