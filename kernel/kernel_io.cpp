// Io device and link calls. The kernel serves no driver stack: packets are not queued and
// completion routines do not run; devices are plain guest records.
#include <cstring>
#include <string>

#include "kernel/kernel_io.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
// Creates and frees device records on the guest heap and turns drive-letter links into entries of
// the kernel's link table. Link calls first read the guest's counted strings, then reduce the name
// to a letter, and only then change the table. The remaining calls give fixed statuses or do
// nothing, so a driver request sent through here goes nowhere.
constexpr uint32_t STATUS_INVALID_DEVICE_REQUEST = 0xC0000010;

// The drive letter of a link name "\??\X:" (or "X:"), 0 when it is not one.
char link_letter(const std::string& name) {
  std::string n = name;
  if (n.rfind("\\??\\", 0) == 0) n = n.substr(4);
  if (n.size() == 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) return n[0];
  return 0;
}
}  // namespace

uint32_t IoCreateDevice(uint32_t driver, uint32_t extension_size, uint32_t, uint32_t device_type, uint32_t,
                        uint32_t device_out) {
  // Checked before the allocation, so a bad result address leaves no block behind that nobody can
  // free.
  if (!device_out || !guest_mapped(device_out, 4)) return STATUS_INVALID_PARAMETER;
  // The cap also keeps the size sum below from wrapping in 32 bits.
  if (extension_size > 0x100000) return STATUS_INSUFFICIENT_RESOURCES;
  // Record and extension share one zeroed block, so IoDeleteDevice releases both with a single
  // free.
  const uint32_t dev = xbox_HeapAlloc(sizeof(GuestDeviceObject) + extension_size, GUEST_HEAP_ZERO_MEMORY);
  if (!dev) return STATUS_INSUFFICIENT_RESOURCES;
  GuestDeviceObject d{};
  d.size = sizeof(GuestDeviceObject);
  d.reference_count = 1;
  d.driver_object = driver;
  // The extension starts right behind the record; a device without one gets 0.
  d.device_extension = extension_size ? dev + sizeof(GuestDeviceObject) : 0;
  d.device_type = static_cast<uint8_t>(device_type);
  d.stack_size = 1;
  guest_write(dev, d);
  guest_write<uint32_t>(device_out, dev);
  klog(KLogLevel::Info, KLogCat::IO, "IoCreateDevice type %u -> 0x%08X (+%u)", device_type, dev, extension_size);
  return STATUS_SUCCESS;
}

void IoDeleteDevice(uint32_t device) {
  // Frees at once without looking at reference_count, so the address must not be used afterwards.
  if (device) xbox_HeapFree(device);
}

uint32_t IoCreateSymbolicLink(uint32_t link, uint32_t target) {
  std::string name, to;
  // Both strings are read before the table is touched, so a bad record changes no link.
  if (!read_guest_ansi(link, name) || !read_guest_ansi(target, to)) return STATUS_INVALID_PARAMETER;
  const char letter = link_letter(name);
  if (!letter) return STATUS_OBJECT_NAME_INVALID;
  kernel_link_create(letter, to);
  klog(KLogLevel::Info, KLogCat::IO, "link %s -> %s", name.c_str(), to.c_str());
  return STATUS_SUCCESS;
}

uint32_t IoDeleteSymbolicLink(uint32_t link) {
  std::string name;
  if (!read_guest_ansi(link, name)) return STATUS_INVALID_PARAMETER;
  const char letter = link_letter(name);
  // The letter is tested first, so the table is only asked about real drive letters. A name that
  // is no drive link and a link that does not exist give the same status here, whereas creation
  // rejects the former as an invalid name.
  if (!letter || !kernel_link_delete(letter)) return STATUS_OBJECT_NAME_NOT_FOUND;
  klog(KLogLevel::Info, KLogCat::IO, "link %s removed", name.c_str());
  return STATUS_SUCCESS;
}

uint32_t IoDismountVolumeByName(uint32_t) { return STATUS_SUCCESS; }
uint32_t IoDismountVolume(uint32_t) { return STATUS_SUCCESS; }
uint32_t IoInvalidDeviceRequest(uint32_t, uint32_t) { return STATUS_INVALID_DEVICE_REQUEST; }
uint32_t IoStartPacket(uint32_t, uint32_t, uint32_t, uint32_t) { return STATUS_SUCCESS; }  // nothing is queued
void IoStartNextPacket(uint32_t) {}
void IoMarkIrpMustComplete(uint32_t) {}

namespace {
void bridge_IofCompleteRequest(KernelCall&) {}  // status and information stay as the driver set them
void bridge_IofCallDriver(KernelCall& c) {
  klog(KLogLevel::Warn, KLogCat::IO, "IofCallDriver(0x%08X): no driver stack", c.r.ecx);
  // A bridge returns nothing itself, so the failure status goes to the guest through eax.
  c.r.eax = STATUS_INVALID_DEVICE_REQUEST;
}
}  // namespace

KERNEL_EXPORT(IoCreateDevice);
KERNEL_EXPORT(IoDeleteDevice);
KERNEL_EXPORT(IoCreateSymbolicLink);
KERNEL_EXPORT(IoDeleteSymbolicLink);
KERNEL_EXPORT(IoDismountVolumeByName);
KERNEL_EXPORT(IoDismountVolume);
KERNEL_EXPORT(IoInvalidDeviceRequest);
KERNEL_EXPORT(IoStartPacket);
KERNEL_EXPORT(IoStartNextPacket);
KERNEL_EXPORT(IoMarkIrpMustComplete);
KERNEL_BRIDGE(IofCompleteRequest, bridge_IofCompleteRequest, 0);
KERNEL_BRIDGE(IofCallDriver, bridge_IofCallDriver, 0);
