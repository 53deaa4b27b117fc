// The frame window's present pass over a fake device: following the renderer's publications
// (open on a new generation, close on a withdrawal, one line for a handle that cannot be opened),
// the keyed mutex taken without waiting (abandoned and busy), skipped passes, the resize and its
// failure, the picture's shape, the trace lines and the window's idle sleep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/window/present_pass.h"
#include "present/presentation_subsystem.h"
#include "present/window/shared_frame.h"
#include "tests/support/guest_fixture.h"

namespace {

struct FakePresentDevice {
  std::vector<void*> openable;  // handles that open
  uint32_t acquire_result = 0;
  bool resize_ok = true;
  uint32_t present_result = 0;
  std::vector<std::string> calls;
  PresentViewport viewport{};
  float src[4] = {};
};
FakePresentDevice d;

int g_pixel_data = 0;
const uint32_t* kPixels = reinterpret_cast<const uint32_t*>(&g_pixel_data);
void* const kHandleA = reinterpret_cast<void*>(0x1111);
void* const kHandleB = reinterpret_cast<void*>(0x2222);

PresentDeviceOps fake_ops() {
  PresentDeviceOps o{};
  o.open_shared = [](void*, void* handle) {
    d.calls.push_back(handle == kHandleA ? "open A" : handle == kHandleB ? "open B" : "open ?");
    for (void* h : d.openable)
      if (h == handle) return true;
    return false;
  };
  o.close_shared = [](void*) { d.calls.push_back("close"); };
  o.resize = [](void*, uint32_t w, uint32_t h) {
    d.calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    return d.resize_ok;
  };
  o.upload = [](void*, const uint32_t*) { d.calls.push_back("upload"); };
  o.clear = [](void*) { d.calls.push_back("clear"); };
  o.acquire = [](void*) {
    d.calls.push_back("acquire");
    return d.acquire_result;
  };
  o.draw = [](void*, bool shared, const PresentViewport& v, const float src[4]) {
    d.calls.push_back(shared ? "draw shared" : "draw own");
    d.viewport = v;
    for (int i = 0; i < 4; ++i) d.src[i] = src[i];
  };
  o.release = [](void*) { d.calls.push_back("release"); };
  o.shots = [](void*) {};
  o.present = [](void*, bool vsync) {
    d.calls.push_back(vsync ? "present vsync" : "present");
    return d.present_result;
  };
  return o;
}

using Calls = std::vector<std::string>;

class PresentPassTest : public SubsystemsTest<&presentation_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    d = FakePresentDevice{};
    present_pass_start(p, 640, 480, 1280, 720, nullptr);
  }
  // One pass in the 1280 x 720 client; returns the device calls it made.
  Calls pass(bool vsync = false, uint32_t cw = 1280, uint32_t ch = 720, bool* shown = nullptr) {
    d.calls.clear();
    const bool r = present_pass(p, ops, kPixels, cw, ch, vsync, false);
    if (shown) *shown = r;
    return d.calls;
  }
  PresentPass p;
  PresentDeviceOps ops = fake_ops();
};

const Calls kOwnFrame = {"upload", "clear", "draw own", "present"};
const Calls kSharedFrame = {"clear", "acquire", "draw shared", "release", "present"};

TEST_F(PresentPassTest, FollowsThePublishedGenerations) {
  d.openable = {kHandleA, kHandleB};
  EXPECT_EQ(pass(), kOwnFrame);  // nothing published yet
  EXPECT_FALSE(present_shows_shared_frame());

  present_publish_handle(kHandleA, 1280, 480);
  present_bump_serial();
  Calls expected = {"open A"};
  expected.insert(expected.end(), kSharedFrame.begin(), kSharedFrame.end());
  EXPECT_EQ(pass(), expected);
  EXPECT_TRUE(present_shows_shared_frame());
  EXPECT_EQ(p.opened_width, 1280u);
  EXPECT_EQ(p.opened_height, 480u);
  EXPECT_EQ(d.src[0], 1280.0f);  // the area filter reads the shared picture's size
  EXPECT_EQ(d.src[1], 480.0f);

  // A new texture (a new size): the old one is closed, the new one opened.
  present_publish_handle(kHandleB, 640, 480);
  present_bump_serial();
  expected = {"close", "open B"};
  expected.insert(expected.end(), kSharedFrame.begin(), kSharedFrame.end());
  EXPECT_EQ(pass(), expected);
  EXPECT_EQ(p.opened_width, 640u);

  // Withdrawn: closed, and the window's own pixels are drawn.
  present_publish_handle(nullptr, 0, 0);
  expected = {"close"};
  expected.insert(expected.end(), kOwnFrame.begin(), kOwnFrame.end());
  EXPECT_EQ(pass(), expected);
  EXPECT_FALSE(present_shows_shared_frame());
  EXPECT_EQ(pass(), kOwnFrame);  // the same generation opens nothing again
}

TEST_F(PresentPassTest, AHandleThatCannotBeOpenedLeavesTheGuestPixelsUntilTheNextGeneration) {
  LogCapture log;
  d.openable = {kHandleB};
  present_publish_handle(kHandleA, 640, 480);
  present_bump_serial();
  Calls expected = {"open A"};
  expected.insert(expected.end(), kOwnFrame.begin(), kOwnFrame.end());
  EXPECT_EQ(pass(), expected);
  EXPECT_EQ(pass(), kOwnFrame);  // no second attempt within the generation
  EXPECT_EQ(log.count("[D3D] could not open the render back end's frame; using the guest's pixels"), 1u);
  EXPECT_FALSE(present_shows_shared_frame());
  present_publish_handle(kHandleB, 640, 480);
  EXPECT_EQ(pass().front(), "open B");  // nothing was open, so nothing is closed
  EXPECT_TRUE(present_shows_shared_frame());
}

TEST_F(PresentPassTest, WithoutVsyncOnlyANewSerialIsDrawnWithVsyncEveryPassPresents) {
  d.openable = {kHandleA};
  present_publish_handle(kHandleA, 640, 480);
  present_bump_serial();
  pass();
  EXPECT_EQ(pass(), Calls{});  // nothing new
  present_bump_serial();
  EXPECT_EQ(pass(), kSharedFrame);
  EXPECT_EQ(present_idle_sleep_ms(), 1u);  // frames may come at any time: poll

  bool shown = false;
  EXPECT_EQ(pass(true, 1280, 720, &shown).back(), "present vsync");  // the same frame again
  EXPECT_TRUE(shown);
  EXPECT_EQ(present_idle_sleep_ms(), 16u);
  d.present_result = 0x887A0001;  // a failed present did not pace the thread
  pass(true, 1280, 720, &shown);
  EXPECT_FALSE(shown);

  // The window's own pixels are drawn at every pass whatever the serial.
  present_publish_handle(nullptr, 0, 0);
  pass();
  EXPECT_EQ(pass(), kOwnFrame);
  EXPECT_EQ(present_idle_sleep_ms(), 16u);
}

TEST_F(PresentPassTest, TheKeyedMutexIsNeverWaitedFor) {
  LogCapture log;
  present_pass_start(p, 640, 480, 1280, 720, "1");
  d.openable = {kHandleA};
  present_publish_handle(kHandleA, 640, 480);
  present_bump_serial();
  present_bump_serial();

  // The renderer is writing: nothing is presented, the renderer is not disturbed, and the next
  // pass draws the same serial.
  d.acquire_result = 0x102;  // WAIT_TIMEOUT
  EXPECT_EQ(pass(), (Calls{"open A", "clear", "acquire"}));
  EXPECT_EQ(log.count("[QVX PRESENT] read gen=1 serial=2 acquire=00000102"), 1u);
  EXPECT_FALSE(present_take_keyed_mutex_abandoned());
  d.acquire_result = 0;
  EXPECT_EQ(pass(), kSharedFrame);
  EXPECT_EQ(log.count("[QVX PRESENT] show gen=1 serial=2 shared=1 tex=640x480 client=1280x720 present=00000000"), 1u);

  // Abandoned: the renderer is told once; the pass presents nothing and does not release.
  present_bump_serial();
  d.acquire_result = 0x80;
  EXPECT_EQ(pass(), (Calls{"clear", "acquire"}));
  EXPECT_TRUE(present_take_keyed_mutex_abandoned());
  EXPECT_FALSE(present_take_keyed_mutex_abandoned());
}

TEST_F(PresentPassTest, TraceLinesOnlyWhenTheSwitchBeginsWithOne) {
  LogCapture log;
  for (const char* text : {"0", "yes", "", static_cast<const char*>(nullptr)}) {
    present_pass_start(p, 640, 480, 1280, 720, text);
    pass();
  }
  EXPECT_EQ(log.count("[QVX PRESENT]"), 0u);
  present_pass_start(p, 640, 480, 1280, 720, "1x");
  pass();
  EXPECT_EQ(log.count("[QVX PRESENT] show gen=0 serial=0 shared=0 tex=640x480 client=1280x720"), 1u);
}

TEST_F(PresentPassTest, AResizeFollowsTheClientAndAFailedOneEndsThePresent) {
  LogCapture log;
  d.openable = {kHandleA};
  present_publish_handle(kHandleA, 640, 480);
  present_bump_serial();
  pass();
  // The same serial in a new client size is drawn again, into resized buffers.
  Calls expected = {"resize 800x600"};
  expected.insert(expected.end(), kSharedFrame.begin(), kSharedFrame.end());
  EXPECT_EQ(pass(false, 800, 600), expected);
  EXPECT_EQ(log.count("present letterbox tex=640x480 aspect=640x480 vp=800x600 in 800x600"), 1u);

  d.resize_ok = false;
  EXPECT_EQ(pass(false, 1024, 768), (Calls{"resize 1024x768", "close"}));
  EXPECT_FALSE(p.active);
  EXPECT_FALSE(present_shows_shared_frame());
  EXPECT_EQ(log.count("the swap chain could not follow the window's size"), 1u);
  EXPECT_EQ(pass(false, 1024, 768), Calls{});  // the window presents with GDI from now on
}

TEST_F(PresentPassTest, ThePictureKeepsItsShape) {
  LogCapture log;
  struct Case {
    bool shared;
    uint32_t tex_w, tex_h, source_w, source_h, client_w, client_h;
    float vp_x, vp_w, vp_h;
  };
  const Case cases[] = {
      {true, 1280, 480, 0, 0, 1280, 480, 320, 640, 480},      // horizontally doubled 4:3
      {true, 1280, 480, 1280, 480, 1280, 480, 320, 640, 480},  // the 8:3 rule wins over the source size
      {true, 1600, 480, 800, 480, 1600, 480, 400, 800, 480},   // the source size gives the shape
      {false, 640, 480, 800, 480, 1600, 480, 480, 640, 480},   // the window's pixels keep theirs
      {true, 640, 480, 0, 0, 1920, 1080, 240, 1440, 1080},     // 4:3 in 16:9: equal pillars
  };
  void* handle = kHandleA;
  d.openable = {kHandleA, kHandleB};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tex_w) + "x" + std::to_string(c.tex_h) + " src " + std::to_string(c.source_w));
    handle = handle == kHandleA ? kHandleB : kHandleA;
    present_publish_handle(c.shared ? handle : nullptr, c.tex_w, c.tex_h);
    present_set_source(c.source_w, c.source_h);
    present_bump_serial();
    pass(false, c.client_w, c.client_h);
    EXPECT_FLOAT_EQ(d.viewport.x, c.vp_x);
    EXPECT_FLOAT_EQ(d.viewport.width, c.vp_w);
    EXPECT_FLOAT_EQ(d.viewport.height, c.vp_h);
    EXPECT_FLOAT_EQ(d.viewport.y, (float(c.client_h) - c.vp_h) / 2);
    EXPECT_FLOAT_EQ(d.src[2], float(c.tex_w) / c.vp_w);  // minification across
  }
  // Every change of picture or client was logged (within the limit of 12 lines).
  EXPECT_EQ(log.count("[D3D] present letterbox"), 5u);
  EXPECT_EQ(log.count("present letterbox tex=1600x480 aspect=800x480 vp=800x480 in 1600x480 stretch=0 src=1"), 1u);
}

TEST_F(PresentPassTest, TheLetterboxLineIsRateLimited) {
  LogCapture log;
  for (int i = 0; i < 5; ++i) pass();  // three lines, then only changes
  EXPECT_EQ(log.count("[D3D] present letterbox"), 3u);
  for (uint32_t w = 700; w < 720; ++w) pass(false, w, 600);
  EXPECT_EQ(log.count("[D3D] present letterbox"), 12u);
}

TEST_F(PresentPassTest, NoPixelsOrNoDeviceDrawsNothing) {
  d.calls.clear();
  EXPECT_FALSE(present_pass(p, ops, nullptr, 1280, 720, false, false));
  EXPECT_EQ(d.calls, Calls{});
  present_pass_end(p, ops);
  EXPECT_EQ(pass(), Calls{});
}

}  // namespace
