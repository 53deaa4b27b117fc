/*
 * Answers USB control requests and builds input reports for the emulated pads. A SETUP packet
 * enters through pad_control_request, which splits on its type bits into standard, class and
 * vendor handling, and every data answer is trimmed by respond. The class path builds its answer
 * with pad_input_report, so a report fetched by control request matches one built by a direct
 * call. The only state kept here is each pad's address and configuration, which standard requests
 * set and pad_device_reset zeroes.
 */
#include "present/usb/xid_gamepad.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "present/input/host_pad.h"
#include "present/input/pad_synthesis.h"

namespace {

const uint8_t kDeviceDescriptor[18] = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, 0x5E,
                                       0x04, 0x89, 0x02, 0x21, 0x01, 0x00, 0x00, 0x00, 0x01};
const uint8_t kConfigurationSet[32] = {
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0x58, 0x42, 0x00, 0x00,  // interface 0
    0x07, 0x05, 0x81, 0x03, 0x20, 0x00, 0x04,              // endpoint 0x81 IN, interrupt
    0x07, 0x05, 0x02, 0x03, 0x20, 0x00, 0x04};             // endpoint 0x02 OUT, interrupt
const uint8_t kXidDescriptor[16] = {0x10, 0x42, 0x00, 0x01, 0x01, 0x02, 0x14, 0x06,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kInputCapabilities[20] = {0x00, 0x14, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kOutputCapabilities[6] = {0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF};

// Address and configuration are written by the frame thread's control transfers and read by it
// and by the tests.
struct PadDevice {
  std::atomic<uint8_t> address{0};
  std::atomic<uint8_t> configuration{0};
};
struct XidState {
  PadDevice pads[XID_PADS];
};
XidState g_xid;

constexpr int STALL = -1;

// Copies an item, limited by its size, the request's length and the buffer.
int respond(const uint8_t* item, int size, const UsbSetup& setup, uint8_t* buffer, int buffer_length) {
  // Asking for 9 bytes of the 32-byte configuration set with a 64-byte buffer gives min(32, 9, 64)
  // = 9. A negative buffer length becomes 0, and the copy is then skipped, so the buffer may be
  // null.
  const int n = std::max(0, std::min({size, static_cast<int>(setup.length), buffer_length}));
  if (n) std::memcpy(buffer, item, static_cast<size_t>(n));
  return n;
}

int standard_request(PadDevice& pad, const UsbSetup& s, uint8_t* buffer, int buffer_length) {
  const bool to_host = s.request_type & 0x80;
  const uint8_t zeros[2] = {0, 0};
  switch (s.request) {
    case 0:  // GET_STATUS
      // A buffer under two bytes stalls, while a small setup.length only shortens the answer.
      return to_host && buffer_length >= 2 ? respond(zeros, 2, s, buffer, buffer_length) : STALL;
    case 1:   // CLEAR_FEATURE
    case 3:   // SET_FEATURE
    case 11:  // SET_INTERFACE
      return 0;
    case 5:  // SET_ADDRESS
      // The new address shows in pad_address at once. Only seven bits are kept, so 0x0083 is
      // stored as 3.
      pad.address.store(static_cast<uint8_t>(s.value & 0x7F));
      return 0;
    case 6:  // GET_DESCRIPTOR
      // The high byte of value picks the descriptor type and the low byte is ignored, so 0x0100
      // and 0x0105 give the same answer.
      if ((s.value >> 8) == 1) return respond(kDeviceDescriptor, sizeof kDeviceDescriptor, s, buffer, buffer_length);
      if ((s.value >> 8) == 2) return respond(kConfigurationSet, sizeof kConfigurationSet, s, buffer, buffer_length);
      return STALL;
    case 8: {  // GET_CONFIGURATION
      const uint8_t value = pad.configuration.load();
      return to_host && buffer_length >= 1 ? respond(&value, 1, s, buffer, buffer_length) : STALL;
    }
    case 9:  // SET_CONFIGURATION
      pad.configuration.store(static_cast<uint8_t>(s.value & 0xFF));
      return 0;
    default: return STALL;
  }
}

int vendor_request(const UsbSetup& s, uint8_t* buffer, int buffer_length) {
  // Requests towards the device succeed with no data and no effect.
  if (!(s.request_type & 0x80)) return 0;
  const int high = s.value >> 8;
  if (s.request == 6 && high == 0x42) return respond(kXidDescriptor, sizeof kXidDescriptor, s, buffer, buffer_length);
  if (s.request == 1 && high == 1) return respond(kInputCapabilities, sizeof kInputCapabilities, s, buffer, buffer_length);
  if (s.request == 1 && high == 2)
    return respond(kOutputCapabilities, sizeof kOutputCapabilities, s, buffer, buffer_length);
  return STALL;
}

bool valid_pad(int pad) { return pad >= 0 && pad < XID_PADS; }

}  // namespace

int pad_control_request(int pad, const UsbSetup& setup, uint8_t* buffer, int buffer_length) {
  if (!valid_pad(pad)) return STALL;
  // Bits 5 and 6 hold the request class: 0xA1 >> 5 is 5, and 5 & 3 = 1 selects the class branch.
  switch ((setup.request_type >> 5) & 3) {
    case 0: return standard_request(g_xid.pads[pad], setup, buffer, buffer_length);
    case 1: {
      if (setup.request != 1 || !(setup.request_type & 0x80)) return STALL;  // only GET_REPORT
      uint8_t report[XID_REPORT_SIZE];
      // Built whole in a local array because pad_input_report refuses less than 20 bytes; respond
      // then cuts it to what was asked.
      pad_input_report(pad, report, sizeof report);
      return respond(report, sizeof report, setup, buffer, buffer_length);
    }
    case 2: return vendor_request(setup, buffer, buffer_length);
    default: return STALL;
  }
}

int pad_input_report(int pad, uint8_t* out, int out_length) {
  const uint8_t mask = pad_press_mask();
  if (out_length < XID_REPORT_SIZE || !out || !valid_pad(pad)) return 0;
  XidInputReport r{};
  r.length = XID_REPORT_SIZE;
  // The press mask reaches pad 0 only, and is merged with the real buttons rather than replacing
  // them.
  const uint8_t extra = pad == 0 ? mask : 0;
  HostPadState s{};
  if (read_merged_pad(pad, &s) == 0) {
    r.buttons = static_cast<uint16_t>(s.buttons | extra);
    std::memcpy(r.analog, s.analog, sizeof r.analog);
    r.lx = s.lx;
    r.ly = s.ly;
    r.rx = s.rx;
    r.ry = s.ry;
  } else {
    // Without host state the zeroed report still goes out at full length, with sticks and analog
    // values at 0.
    r.buttons = extra;
  }
  std::memcpy(out, &r, sizeof r);
  // Works on the finished bytes, so it must follow the copy, which would overwrite its changes.
  pad_synthesis_apply(pad, out);
  return XID_REPORT_SIZE;
}

uint8_t pad_address(int pad) { return valid_pad(pad) ? g_xid.pads[pad].address.load() : 0; }
bool pad_configured(int pad) { return valid_pad(pad) && g_xid.pads[pad].configuration.load() != 0; }
void pad_device_reset(int pad) {
  if (!valid_pad(pad)) return;
  // Two separate stores: another thread can briefly see address 0 with the old configuration.
  g_xid.pads[pad].address.store(0);
  g_xid.pads[pad].configuration.store(0);
}
void xid_reset() {
  for (int i = 0; i < XID_PADS; ++i) pad_device_reset(i);
}
