// The emulated gamepad on the USB host controller's root-hub ports: its descriptors, its answers
// to control requests, its 20-byte input report and the vibration report it accepts.
#pragma once
#include <cstdint>

constexpr int XID_PADS = 4;
constexpr int XID_REPORT_SIZE = 20;

// One 8-byte SETUP packet.
#pragma pack(push, 1)
struct UsbSetup {
  uint8_t request_type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
};
#pragma pack(pop)
static_assert(sizeof(UsbSetup) == 8);

// The report on interrupt IN endpoint 0x81.
#pragma pack(push, 1)
struct XidInputReport {
  uint8_t report_id;  // 0
  uint8_t length;     // 20
  uint16_t buttons;
  uint8_t analog[8];
  int16_t lx, ly, rx, ry;
};
#pragma pack(pop)
static_assert(sizeof(XidInputReport) == XID_REPORT_SIZE);

// Performs a control request for `pad`: the number of response bytes written to `buffer` (at most
// `buffer_length`), 0 for a request without data, -1 for a request the device stalls.
int pad_control_request(int pad, const UsbSetup& setup, uint8_t* buffer, int buffer_length);
// Builds the pad's current report into `out`: 20, or 0 when out_length is below 20.
int pad_input_report(int pad, uint8_t* out, int out_length);

uint8_t pad_address(int pad);
bool pad_configured(int pad);
void pad_device_reset(int pad);
void xid_reset();
