// Io device and link calls.
#pragma once
#include <cstdint>

// Guest addresses and statuses travel as plain 32-bit numbers: creation returns a status and hands
// the new device back through device_out, ignoring name and exclusive, while the packet calls
// accept their arguments without acting on them.
uint32_t IoCreateDevice(uint32_t driver, uint32_t extension_size, uint32_t name, uint32_t device_type,
                        uint32_t exclusive, uint32_t device_out);
void IoDeleteDevice(uint32_t device);
uint32_t IoCreateSymbolicLink(uint32_t link, uint32_t target);
uint32_t IoDeleteSymbolicLink(uint32_t link);
uint32_t IoDismountVolumeByName(uint32_t name);
uint32_t IoDismountVolume(uint32_t device);
uint32_t IoInvalidDeviceRequest(uint32_t device, uint32_t request);
uint32_t IoStartPacket(uint32_t device, uint32_t request, uint32_t key, uint32_t cancel);  // 0, nothing queued
void IoStartNextPacket(uint32_t device);
void IoMarkIrpMustComplete(uint32_t request);
