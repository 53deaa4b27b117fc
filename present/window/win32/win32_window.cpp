/*
 * Shows frames in a Win32 window and turns its messages into key state, working on the single
 * record g_win. win32_window_host hands out the function table; opening creates the window,
 * registers raw keyboard input and then tries a D3D11 device, with GDI as the fallback. Pumping
 * dispatches messages to window_proc, which only flags a close, and the pump then returns false.
 * Presenting goes through present_pass, which calls back into the device functions here, or
 * through StretchDIBits when present_on is false. Apart from the atomic handle, g_win has no
 * locking, so these calls belong on the window's thread.
 */
#include "present/window/win32/win32_window.h"

#ifdef _WIN32
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/win32/com_release.h"
#include "present/input/keyboard.h"
#include "present/window/letterbox.h"
#include "present/settings/overlay.h"
#include "present/window/present_pass.h"
#include "present/window/screenshot.h"
#include "present/settings/win32/win32_overlay.h"
#include "present/settings/settings.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t kVkDelete = 0x2E;
constexpr const char* kClassName = "XboxVexlinFramebuffer";

// The present shaders: a full-screen triangle from the vertex id alone, and an area filter over
// the frame (one filtered sample when magnifying, the mean of up to 8 x 8 samples of the
// footprint when minifying). The loops have fixed bounds, so they unroll.
#define VEXLIN_PRESENT_COMMON \
  "cbuffer present_constants : register(b0) { float4 src; };\n" \
  "Texture2D frame_texture : register(t0);\n" \
  "SamplerState frame_sampler : register(s0);\n" \
  "struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
// The vertex shader and the one-sample pixel shader (for HLSL compilers that cannot build the area
// filter: every compiler takes this text).
constexpr char kPresentPlain[] = VEXLIN_PRESENT_COMMON R"(
VsOut vs(uint i : SV_VertexID) {
  VsOut o;
  float2 q = float2((i << 1) & 2, i & 2);
  o.uv = q;
  o.pos = float4(2.0 * q.x - 1.0, 1.0 - 2.0 * q.y, 0.0, 1.0);
  return o;
}
float4 ps_single(VsOut i) : SV_Target { return float4(frame_texture.Sample(frame_sampler, i.uv).rgb, 1.0); }
)";
// src.xy is the frame size in texels and src.zw the texels one output pixel spans on each axis.
// For a span of 2.5, nx is 3 and the samples lie at -0.83, 0 and +0.83 texels from the centre; a
// span of 1 or less gives one sample at offset 0. Past 8 the count stays at 8 and the samples move
// apart: a span of 10 puts them 1.25 texels from each other.
constexpr char kPresentArea[] = VEXLIN_PRESENT_COMMON R"(
float4 ps(VsOut i) : SV_Target {
  float2 r = max(src.zw, float2(1.0, 1.0));
  float nx = min(ceil(r.x), 8.0), ny = min(ceil(r.y), 8.0);
  float2 c = i.uv * src.xy;
  float3 sum = float3(0.0, 0.0, 0.0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      float inside = (x < nx && y < ny) ? 1.0 : 0.0;
      float2 o = float2(((x + 0.5) / nx - 0.5) * r.x, ((y + 0.5) / ny - 0.5) * r.y);
      sum += inside * frame_texture.Sample(frame_sampler, (c + o) / src.xy).rgb;
    }
  }
  return float4(sum / (nx * ny), 1.0);
}
)";
#undef VEXLIN_PRESENT_COMMON

// Holds owned COM references as raw pointers. Assigning a fresh Present only forgets them, so
// present_release has to run first.
struct Present {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGISwapChain* swap_chain = nullptr;
  ID3D11RenderTargetView* back_buffer_view = nullptr;
  // Receives the window's own pixels through upload, at the fixed frame size; draw scales it to
  // the client area.
  ID3D11Texture2D* frame_texture = nullptr;
  ID3D11ShaderResourceView* frame_view = nullptr;
  ID3D11SamplerState* sampler = nullptr;
  ID3D11VertexShader* vertex_shader = nullptr;
  ID3D11PixelShader* pixel_shader = nullptr;
  ID3D11Buffer* constants = nullptr;
  // The renderer's shared frame opened on this device.
  ID3D11Texture2D* opened_texture = nullptr;
  IDXGIKeyedMutex* opened_mutex = nullptr;
  ID3D11ShaderResourceView* opened_view = nullptr;
  // Read from the environment once, when the device is created. present_frame combines the first
  // two with the live settings, while the filter choice is fixed in the sampler.
  bool vsync = true, stretch_env = false, point = false;
  PresentPass pass;
  // Test read-back of the last drawn back buffer (taken before it is shown).
  std::vector<uint32_t> last_client;
  int32_t last_client_width = 0, last_client_height = 0;
};

struct Win32Window {
  HWND window = nullptr;
  HDC dc = nullptr;
  bool fullscreen = false;
  RECT saved_rect{};
  LONG_PTR saved_style = 0;
  // Client size at the last black fill in present_gdi. Zero differs from every size drawn there,
  // so the first GDI frame paints the bars.
  int32_t gdi_client_width = 0, gdi_client_height = 0;
  bool closed = false;
  Present present;
  bool present_on = false;
};
// The window (released whole by its close) and its handle for other threads.
struct Win32WindowState : Win32Window {
  // An atomic cannot be copy-assigned, so it sits outside the base that win32_close replaces with
  // a fresh value, and is cleared separately.
  std::atomic<void*> handle{nullptr};  // window, for other threads
};
Win32WindowState g_win;

// An unset or empty variable counts as off, and only the first character is tested: "0" and "01"
// are off, "1" and "yes" are on.
bool env_starts_not_zero(const char* name) {
  const auto v = env_value(name);
  return v && !v->empty() && (*v)[0] != '0';
}

const PresentDeviceOps& present_ops();

// Also runs after a creation that failed halfway, when some of the pointers are still null.
// Clearing present_on at the end sends later frames to GDI.
void present_release() {
  Present& p = g_win.present;
  present_pass_end(p.pass, present_ops());  // the opened shared frame first
  com_release(p.constants);
  com_release(p.pixel_shader);
  com_release(p.vertex_shader);
  com_release(p.sampler);
  com_release(p.frame_view);
  com_release(p.frame_texture);
  com_release(p.back_buffer_view);
  com_release(p.swap_chain);
  com_release(p.context);
  com_release(p.device);
  g_win.present_on = false;
}

// Returns null after logging a failure; otherwise the caller owns the blob. The error blob is
// released on both paths because a successful compile can fill it with warnings.
ID3DBlob* compile(const char* text, const char* entry, const char* target) {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT hr =
      D3DCompile(text, std::strlen(text), "present", nullptr, nullptr, entry, target, 0, 0, &code, &errors);
  if (FAILED(hr)) {
    log_line("  [D3D] present shader %s: %s", entry,
             errors ? static_cast<const char*>(errors->GetBufferPointer()) : "failed");
    com_release(code);
  }
  com_release(errors);
  return code;
}

// A minimised window has an empty client area. Each side is raised to at least 1, so swap chain
// sizes and the divisions based on them never see zero.
void client_size(uint32_t& w, uint32_t& h) {
  RECT rc{};
  GetClientRect(g_win.window, &rc);
  w = static_cast<uint32_t>(std::max<LONG>(rc.right - rc.left, 1));
  h = static_cast<uint32_t>(std::max<LONG>(rc.bottom - rc.top, 1));
}

// GetBuffer adds a reference to the back buffer. The view holds its own, so the local one is
// dropped at once; a leftover reference would make a later ResizeBuffers fail.
bool create_back_buffer_view() {
  Present& p = g_win.present;
  ID3D11Texture2D* back = nullptr;
  if (FAILED(p.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)))) return false;
  const HRESULT hr = p.device->CreateRenderTargetView(back, nullptr, &p.back_buffer_view);
  back->Release();
  return SUCCEEDED(hr);
}

// The present device on the window; false leaves the window on GDI.
bool create_present_device(uint32_t w, uint32_t h) {
  Present& p = g_win.present;
  // Drops the values of an earlier device, including its last read-back. win32_open has already
  // released that device by closing first.
  p = Present{};
  const auto vsync_env = env_value("VEXLIN_PRESENT_VSYNC");
  // Vsync is off only when the value begins with '0'; an unset or empty variable leaves it on.
  p.vsync = !(vsync_env && vsync_env->rfind('0', 0) == 0);
  p.stretch_env = env_starts_not_zero("VEXLIN_PRESENT_STRETCH");
  if (const auto f = env_value("VEXLIN_PRESENT_FILTER")) p.point = !f->empty() && ((*f)[0] == 'p' || (*f)[0] == 'P');
  uint32_t cw = 0, ch = 0;
  client_size(cw, ch);
  const auto trace = env_value("VEXLIN_QVX_PRESENT_TRACE");
  present_pass_start(p.pass, w, h, cw, ch, trace ? trace->c_str() : nullptr);

  DXGI_SWAP_CHAIN_DESC sc{};
  sc.BufferDesc.Width = cw;
  sc.BufferDesc.Height = ch;
  sc.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  sc.SampleDesc.Count = 1;
  sc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  sc.BufferCount = 1;
  sc.OutputWindow = g_win.window;
  sc.Windowed = TRUE;
  sc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  // Only a hardware driver is requested. If there is none, the window uses GDI instead of a
  // software D3D device.
  const HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                   D3D11_SDK_VERSION, &sc, &p.swap_chain, &p.device, nullptr, &p.context);
  if (FAILED(hr)) {
    log_line("  [D3D] device/swap chain failed (0x%08lX); staying on GDI", static_cast<unsigned long>(hr));
    present_release();
    return false;
  }
  IDXGIFactory* factory = nullptr;
  if (SUCCEEDED(p.swap_chain->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)))) {
    factory->MakeWindowAssociation(g_win.window, DXGI_MWA_NO_ALT_ENTER);  // the window handles Alt+Enter
    factory->Release();
  }

  ID3DBlob* vs = compile(kPresentPlain, "vs", "vs_4_0");
  ID3DBlob* ps = compile(kPresentArea, "ps", "ps_4_0");
  // Both pixel shaders use the same texture, sampler and input layout, so draw binds either
  // without knowing which one compiled.
  if (!ps) {
    ps = compile(kPresentPlain, "ps_single", "ps_4_0");
    if (ps) log_line("  [D3D] present: one sample per pixel (the area filter did not compile)");
  }
  D3D11_BUFFER_DESC cb{};
  // Sixteen bytes are the four floats of src, and constant buffer sizes must be multiples of 16.
  // Dynamic usage with CPU write access is what lets draw map the buffer each time.
  cb.ByteWidth = 16;
  cb.Usage = D3D11_USAGE_DYNAMIC;
  cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  cb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  D3D11_TEXTURE2D_DESC td{};
  td.Width = w;
  td.Height = h;
  td.MipLevels = 1;
  td.ArraySize = 1;
  // On little-endian memory this format matches 0xXXRRGGBB pixels. The top byte does not matter,
  // as the pixel shaders write an alpha of 1.
  td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  td.SampleDesc.Count = 1;
  td.Usage = D3D11_USAGE_DEFAULT;
  td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SAMPLER_DESC sd{};
  sd.Filter = p.point ? D3D11_FILTER_MIN_MAG_MIP_POINT : D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  // Filter samples near the border can fall outside the frame. Clamping repeats the edge texel
  // there, where wrapping would bleed in colours from the opposite side.
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.MaxLOD = D3D11_FLOAT32_MAX;
  // The chain stops at the first failure, so the blobs are dereferenced only once both are known
  // to exist. What was created before the failure is freed by present_release below.
  const bool ok = vs && ps && SUCCEEDED(p.device->CreateBuffer(&cb, nullptr, &p.constants)) && create_back_buffer_view() &&
                  SUCCEEDED(p.device->CreateTexture2D(&td, nullptr, &p.frame_texture)) &&
                  SUCCEEDED(p.device->CreateShaderResourceView(p.frame_texture, nullptr, &p.frame_view)) &&
                  SUCCEEDED(p.device->CreateSamplerState(&sd, &p.sampler)) &&
                  SUCCEEDED(p.device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                                         &p.vertex_shader)) &&
                  SUCCEEDED(p.device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                                        &p.pixel_shader));
  com_release(vs);
  com_release(ps);
  if (!ok) {
    log_line("  [D3D] present resources failed; staying on GDI");
    present_release();
    return false;
  }
  g_win.present_on = true;
  log_line("  [D3D] presenting through D3D11 (%ux%u frame, vsync %s, %s filter)", w, h, p.vsync ? "on" : "off",
           p.point ? "point" : "linear");
  return true;
}

// Copies the back buffer into last_client (tests read it; the swap chain discards it when shown).
void keep_back_buffer() {
  // If a step fails, last_client and its size keep the previous capture.
  Present& p = g_win.present;
  ID3D11Texture2D* back = nullptr;
  if (FAILED(p.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)))) return;
  D3D11_TEXTURE2D_DESC d{};
  back->GetDesc(&d);
  // The CPU cannot map the back buffer itself, so a staging texture of the same size and format
  // takes a copy. Bind and misc flags are cleared because staging textures do not allow the back
  // buffer's.
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  d.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (SUCCEEDED(p.device->CreateTexture2D(&d, nullptr, &staging))) {
    p.context->CopyResource(staging, back);
    D3D11_MAPPED_SUBRESOURCE m{};
    if (SUCCEEDED(p.context->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
      p.last_client.resize(static_cast<size_t>(d.Width) * d.Height);
      // Rows are copied one at a time because RowPitch may exceed the width times 4: a 1366-pixel
      // row holds 5464 bytes, and the driver may pad it.
      for (uint32_t y = 0; y < d.Height; ++y)
        std::memcpy(&p.last_client[static_cast<size_t>(y) * d.Width], static_cast<const uint8_t*>(m.pData) + y * m.RowPitch,
                    static_cast<size_t>(d.Width) * 4);
      // Clears the alpha byte, so 0xFF102030 becomes 0x00102030, the form the GDI read-back also
      // returns.
      for (uint32_t& px : p.last_client) px &= 0x00FFFFFF;
      p.last_client_width = static_cast<int32_t>(d.Width);
      p.last_client_height = static_cast<int32_t>(d.Height);
      p.context->Unmap(staging, 0);
    }
    staging->Release();
  }
  back->Release();
}

// The present device's side of a pass.
Present& present_of(void* user) { return *static_cast<Present*>(user); }

// Opens the texture, its keyed mutex and a view as a unit. A texture without a keyed mutex is
// refused, and a failure releases what was already opened, so no half-open frame remains.
bool open_shared(void* user, void* handle) {
  Present& p = present_of(user);
  const bool ok =
      SUCCEEDED(p.device->OpenSharedResource(static_cast<HANDLE>(handle), __uuidof(ID3D11Texture2D),
                                             reinterpret_cast<void**>(&p.opened_texture))) &&
      SUCCEEDED(p.opened_texture->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&p.opened_mutex))) &&
      SUCCEEDED(p.device->CreateShaderResourceView(p.opened_texture, nullptr, &p.opened_view));
  if (!ok) {
    com_release(p.opened_view);
    com_release(p.opened_mutex);
    com_release(p.opened_texture);
  }
  return ok;
}

void close_shared(void* user) {
  Present& p = present_of(user);
  com_release(p.opened_view);
  com_release(p.opened_mutex);
  com_release(p.opened_texture);
}

bool resize(void* user, uint32_t w, uint32_t h) {
  Present& p = present_of(user);
  // ResizeBuffers fails while the back buffer is still referenced, so it is unbound and its view
  // released first. The zero count and unknown format keep the existing ones, and a new view is
  // then made for the resized buffer.
  p.context->OMSetRenderTargets(0, nullptr, nullptr);
  com_release(p.back_buffer_view);
  return SUCCEEDED(p.swap_chain->ResizeBuffers(0, w, h, DXGI_FORMAT_UNKNOWN, 0)) && create_back_buffer_view();
}

void upload(void* user, const uint32_t* pixels) {
  Present& p = present_of(user);
  // The pixels must be tightly packed: the row pitch is the frame width times 4, so a width of
  // 1280 means 5120 bytes a row.
  p.context->UpdateSubresource(p.frame_texture, 0, nullptr, pixels, p.pass.frame_width * 4, 0);
}

void clear(void* user) {
  Present& p = present_of(user);
  // This binding also serves draw, which sets no render target of its own. It has to be renewed
  // after a resize, which unbinds the old view.
  p.context->OMSetRenderTargets(1, &p.back_buffer_view, nullptr);
  const float black[4] = {0, 0, 0, 1};
  p.context->ClearRenderTargetView(p.back_buffer_view, black);
}

// A zero timeout means the window thread never waits for the renderer. The raw result goes back to
// the pass, which can tell a timeout or an abandoned mutex from success; without an opened mutex
// the answer is E_FAIL.
uint32_t acquire(void* user) {
  Present& p = present_of(user);
  return p.opened_mutex ? static_cast<uint32_t>(p.opened_mutex->AcquireSync(0, 0)) : static_cast<uint32_t>(E_FAIL);
}

void draw(void* user, bool shared, const PresentViewport& v, const float src[4]) {
  Present& p = present_of(user);
  const D3D11_VIEWPORT vp{v.x, v.y, v.width, v.height, 0.0f, 1.0f};
  p.context->RSSetViewports(1, &vp);
  p.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  p.context->IASetInputLayout(nullptr);
  p.context->VSSetShader(p.vertex_shader, nullptr, 0);
  p.context->PSSetShader(p.pixel_shader, nullptr, 0);
  p.context->PSSetConstantBuffers(0, 1, &p.constants);
  p.context->PSSetSamplers(0, 1, &p.sampler);
  D3D11_MAPPED_SUBRESOURCE m{};
  // Discarding gives the CPU fresh memory, so the write does not wait for a draw still using the
  // old constants.
  if (SUCCEEDED(p.context->Map(p.constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) {
    std::memcpy(m.pData, src, 4 * sizeof(float));
    p.context->Unmap(p.constants, 0);
  }
  ID3D11ShaderResourceView* view = shared ? p.opened_view : p.frame_view;
  p.context->PSSetShaderResources(0, 1, &view);
  // No vertex buffer is bound. Ids 0, 1 and 2 give clip positions (-1, 1), (3, 1) and (-1, -3),
  // one triangle that covers the whole viewport, so the viewport alone decides where the picture
  // lands.
  p.context->Draw(3, 0);
  // Unbinds the view, so the context does not keep the shared texture bound after the mutex is
  // released or the frame is closed.
  ID3D11ShaderResourceView* none = nullptr;
  p.context->PSSetShaderResources(0, 1, &none);
}

void release(void* user) {
  Present& p = present_of(user);
  p.context->Flush();  // the reads are done before the renderer may write again
  // Key 0 is also the key acquire asks for, so the mutex can be taken again for the next pass.
  if (p.opened_mutex) p.opened_mutex->ReleaseSync(0);
}

void shots(void*) { keep_back_buffer(); }

uint32_t present(void* user, bool vsync) {
  // An interval of 1 waits for a vertical blank and 0 does not. The HRESULT goes back unexamined
  // for the pass to judge.
  return static_cast<uint32_t>(present_of(user).swap_chain->Present(vsync ? 1 : 0, 0));
}

// The table keeps the address of g_win.present for the whole process. That stays valid across
// reopening because win32_close assigns into g_win in place.
const PresentDeviceOps& present_ops() {
  static const PresentDeviceOps ops{&g_win.present, &open_shared, &close_shared, &resize, &upload, &clear,
                                    &acquire,       &draw,        &release,      &shots,  &present};
  return ops;
}

// Draws the window's frame, or the renderer's shared frame when one is published, through the
// present device. True when it was shown with vsync on (the blocking present paced the window
// thread).
bool present_frame(const uint32_t* pixels) {
  Present& p = g_win.present;
  if (!g_win.present_on || !pixels) return false;
  uint32_t cw = 0, ch = 0;
  client_size(cw, ch);
  // The environment can only force stretching on, whereas vsync needs both the environment and the
  // setting to agree.
  const bool stretch = p.stretch_env || fb_stretch();
  const bool vsync = p.vsync && fb_vsync();  // the environment can turn it off; the settings choose
  const bool shown = present_pass(p.pass, present_ops(), pixels, cw, ch, vsync, stretch);
  if (!p.pass.active) present_release();  // the swap chain could not follow the window: GDI
  return shown;
}

// GDI: the frame under the integer letterbox rule (always keeps the shape), black bars.
void present_gdi(const uint32_t* frame, int32_t w, int32_t h) {
  RECT rc{};
  GetClientRect(g_win.window, &rc);
  const int32_t cw = rc.right - rc.left, ch = rc.bottom - rc.top;
  if (cw <= 0 || ch <= 0) return;
  // The bars are painted only when the client size changes. Between changes each frame overwrites
  // just its own rectangle, which avoids flicker from clearing the whole area every time.
  if (cw != g_win.gdi_client_width || ch != g_win.gdi_client_height) {
    FillRect(g_win.dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    g_win.gdi_client_width = cw;
    g_win.gdi_client_height = ch;
  }
  const LetterboxRect r = letterbox_fit(w, h, cw, ch);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // HALFTONE averages source pixels when the picture shrinks. Setting this mode calls for the
  // brush origin to be set again, which the next line does.
  SetStretchBltMode(g_win.dc, HALFTONE);
  SetBrushOrgEx(g_win.dc, 0, 0, nullptr);
  StretchDIBits(g_win.dc, r.x, r.y, r.width, r.height, 0, 0, w, h, frame, &bi, DIB_RGB_COLORS, SRCCOPY);
}

void toggle_fullscreen_here();

// toggle_fullscreen_here flips whatever state it finds, so a request for the current state must
// stop here or it would undo itself.
void set_fullscreen(bool on) {
  if (!g_win.window || on == g_win.fullscreen) return;
  toggle_fullscreen_here();
}

// The new state is the opposite of what fb_fullscreen_state reports, not of g_win.fullscreen. The
// window itself is changed only when the request arrives at set_fullscreen.
void toggle_from_keys() {
  const bool on = !fb_fullscreen_state();
  fb_request_fullscreen(on);  // comes back through set_fullscreen
  fullscreen_changed(on);
}

// Borderless full screen over the nearest monitor, and back to the saved (or a fresh, centred)
// windowed rectangle.
void toggle_fullscreen_here() {
  HWND w = g_win.window;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi)) return;
  if (!g_win.fullscreen) {
    // Rectangle and style are saved before either is changed; afterwards they would describe the
    // full-screen window and there would be no way back.
    GetWindowRect(w, &g_win.saved_rect);
    g_win.saved_style = GetWindowLongPtrA(w, GWL_STYLE);
    SetWindowLongPtrA(w, GWL_STYLE, (g_win.saved_style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
    const RECT& m = mi.rcMonitor;
    // SWP_FRAMECHANGED makes Windows recompute the frame for the new style; without it the old
    // borders could remain in effect.
    SetWindowPos(w, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    g_win.fullscreen = true;
    return;
  }
  LONG_PTR style = g_win.saved_style;
  // 0xC00000 is the caption style. If the saved style lacks it, the mask removes the popup and
  // overlapped-window bits and a normal frame is put in, so the window comes back with a title
  // bar.
  if (!(style & 0xC00000)) style = (style & 0x7F30FFFF) | WS_OVERLAPPEDWINDOW;
  const RECT& work = mi.rcWork;
  const LONG ww = work.right - work.left, wh = work.bottom - work.top;
  RECT r = g_win.saved_rect;
  const LONG rw = r.right - r.left, rh = r.bottom - r.top;
  // The saved rectangle is reused only when it is non-empty and smaller than the work area both
  // ways. Otherwise the client becomes twice the frame size, or the window takes three quarters of
  // the work area if that is too large: a 1920 x 1040 area gives 1440 x 780 at (240, 130).
  if (!(rw > 0 && rh > 0 && rw < ww && rh < wh)) {
    RECT want{0, 0, FB_FRAME_WIDTH * 2, FB_FRAME_HEIGHT * 2};
    AdjustWindowRect(&want, WS_OVERLAPPEDWINDOW, FALSE);
    LONG nw = want.right - want.left, nh = want.bottom - want.top;
    if (nw > ww || nh > wh) nw = ww * 3 / 4, nh = wh * 3 / 4;
    r = RECT{work.left + (ww - nw) / 2, work.top + (wh - nh) / 2, 0, 0};
    r.right = r.left + nw;
    r.bottom = r.top + nh;
  }
  const LONG w2 = r.right - r.left, h2 = r.bottom - r.top;
  // Moves the window fully into the work area, as the monitor may differ from the one it was saved
  // on. With a right edge of 1920 and a width of 800, a left of 1500 becomes 1120. The size never
  // exceeds the work area here, so the second pair of limits cannot push it past the left or top
  // edge.
  r.left = std::max(r.left, work.left);
  r.top = std::max(r.top, work.top);
  r.left = std::min(r.left, work.right - w2);
  r.top = std::min(r.top, work.bottom - h2);
  SetWindowLongPtrA(w, GWL_STYLE, style);
  SetWindowPos(w, nullptr, r.left, r.top, w2, h2, SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOZORDER);
  g_win.fullscreen = false;
}

// Handles WM_INPUT, which arrives even without focus because win32_open registers the keyboard
// with RIDEV_INPUTSINK. Key state therefore has two sources, this one and the ordinary key
// messages in window_proc.
void raw_keyboard_input(LPARAM lparam) {
  // The buffer is aligned for the pointer-sized fields of the RAWINPUT header. A packet larger
  // than 48 bytes makes GetRawInputData return -1 and is dropped.
  alignas(8) uint8_t buffer[48];
  UINT size = sizeof buffer;
  if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) ==
      static_cast<UINT>(-1))
    return;
  const RAWINPUT* raw = reinterpret_cast<const RAWINPUT*>(buffer);
  if (raw->header.dwType != RIM_TYPEKEYBOARD) return;
  const RAWKEYBOARD& k = raw->data.keyboard;
  const uint32_t vk = k.VKey;
  // Codes 0 and 255 stand for no real key. Delete is left to window_proc, which takes the
  // screenshot and keeps it out of the key state.
  if (vk == 0 || vk >= 255 || vk == kVkDelete) return;
  const bool down = !(k.Flags & RI_KEY_BREAK) && k.Message != WM_KEYUP && k.Message != WM_SYSKEYUP;
  // Only presses are held back from the game while the overlay has the input. Releases go through,
  // so a key held beforehand does not stay down.
  if (down && overlay_input_held()) return;
  key_state_set(vk, down);
  // Rebuilds the lParam layout of a key message, with the scan code from bit 16 and the extended
  // flag at bit 24, for side_specific_vk. Right Ctrl, scan code 0x1D with the E0 prefix, gives
  // 0x011D0000.
  const uint64_t lp = (((k.Flags & RI_KEY_E0) ? 1ull : 0ull) << 8 | k.MakeCode) << 16;
  if (const uint32_t side = side_specific_vk(vk, lp)) key_state_set(side, down);
}

// Offers each message in a fixed order: raw input, then the overlay, then the window's own keys,
// then the game's key state. It runs from DispatchMessage in win32_pump, but also nested inside
// calls such as SetWindowPos and DestroyWindow.
LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  const bool key_down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
  const bool key_up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
  const uint32_t vk = static_cast<uint32_t>(wp);
  if (msg == WM_INPUT) {
    raw_keyboard_input(lp);
    return 0;
  }
  if ((key_down || key_up) && overlay_key_message(vk, static_cast<uint64_t>(lp), key_down)) {
    if (key_up) key_state_set(vk, false);  // held when the overlay opened: released here
    return 0;
  }
  switch (msg) {
    case WM_SETCURSOR:
      if (g_win.fullscreen && LOWORD(lp) == HTCLIENT) {
        // Hides the pointer over the full-screen picture. Returning 1 stops the default handling,
        // which would set the class's arrow again.
        SetCursor(nullptr);
        return 1;
      }
      break;
    case WM_CLOSE:
    case WM_DESTROY:
      // Only raises the flag that win32_pump reports. WM_CLOSE is not passed to DefWindowProc,
      // which would destroy the window while its device and DC are still in use.
      g_win.closed = true;
      return 0;
    case WM_KILLFOCUS:
      keyboard_note_focus_lost();
      return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_XBUTTONDOWN: case WM_XBUTTONUP: {
      bool down = false;
      if (const uint32_t button = mouse_message_button(msg, wp, down)) {
        if (!(down && overlay_input_held())) key_state_set(button, down);
      }
      // Capturing the mouse on a press brings the release here even if the pointer has left the
      // window. The mask 0x73 covers the five button bits, so capture ends with the last button:
      // letting go of left while right is held leaves it in place.
      if (down) SetCapture(w);
      else if ((wp & 0x73) == 0) ReleaseCapture();
      return (msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP) ? 1 : 0;
    }
    default:
      break;
  }
  if (msg == WM_SYSKEYDOWN && vk == VK_RETURN) {
    // Bits 29 and 30 must read 1: Alt is down and the key was not down before. Auto-repeat sets
    // bit 30, so holding Alt+Enter toggles once.
    if ((GetKeyState(VK_MENU) & 0x8000) && ((lp >> 29) & 3) == 1) toggle_from_keys();
    return 0;
  }
  // Bit 30 is set on auto-repeat, so a held F11 toggles once.
  if (msg == WM_KEYDOWN && vk == VK_F11 && !(lp & (1 << 30))) {
    toggle_from_keys();
    return 0;
  }
  if (key_up) {
    if (vk != kVkDelete) {
      key_state_set(vk, false);
      if (const uint32_t side = side_specific_vk(vk, static_cast<uint64_t>(lp))) key_state_set(side, false);
      // When both Shift keys are held, Windows may not report the first release separately. Any
      // Shift release therefore clears left and right, or one could stay down.
      if (vk == 0x10) key_state_set(0xA0, false), key_state_set(0xA1, false);
    }
    // System key messages still go to DefWindowProc, which implements standard combinations such
    // as Alt+F4.
    return msg == WM_SYSKEYUP ? DefWindowProcA(w, msg, wp, lp) : 0;
  }
  if (key_down) {
    if (vk == kVkDelete) {
      // One screenshot per press; auto-repeat messages are ignored.
      if (!(lp & (1 << 30))) fb_take_screenshot();
    } else if (!overlay_input_held()) {
      key_state_set(vk, true);
      if (const uint32_t side = side_specific_vk(vk, static_cast<uint64_t>(lp))) key_state_set(side, true);
    }
    return msg == WM_SYSKEYDOWN ? DefWindowProcA(w, msg, wp, lp) : 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

void win32_close() {
  // Other threads lose the handle before anything is torn down. The overlay window, the device and
  // the DC then go before the window they depend on.
  g_win.handle.store(nullptr);
  win32_overlay_destroy();
  present_release();
  if (g_win.dc) ReleaseDC(g_win.window, g_win.dc);
  if (g_win.window) {
    // Destroyed without the hide that DestroyWindow first makes of a visible window: in that hide
    // wine's X11 driver waits up to 2 s for a window manager to withdraw the window, and with none
    // (an X server of its own) every close of the window, and so every stop of a run, took 2 s.
    // Taken off the window's style, the visible flag makes no hide; the destruction still removes
    // the window from the screen.
    SetWindowLongPtrA(g_win.window, GWL_STYLE, GetWindowLongPtrA(g_win.window, GWL_STYLE) & ~WS_VISIBLE);
    DestroyWindow(g_win.window);
  }
  // The reset has to come after DestroyWindow, whose WM_DESTROY sets closed through window_proc.
  // Done earlier, that flag would survive and the next window's first pump would report a close.
  static_cast<Win32Window&>(g_win) = Win32Window{};
}

// The work area (SPI_GETWORKAREA) and what an overlapped window's frame adds to its client.
bool win32_work_area(int32_t* width, int32_t* height, int32_t* border_width, int32_t* border_height) {
  RECT work{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return false;
  // Adjusting an empty client rectangle leaves just the frame: (-8, -31, 8, 8), for example, gives
  // borders of 16 and 39.
  RECT r{0, 0, 0, 0};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  *width = work.right - work.left;
  *height = work.bottom - work.top;
  *border_width = r.right - r.left;
  *border_height = r.bottom - r.top;
  return true;
}

bool win32_open(int32_t client_w, int32_t client_h, const char* title) {
  // Opening while a window exists replaces it; on a first open there is nothing to destroy.
  win32_close();
  WNDCLASSA wc{};
  wc.lpfnWndProc = &window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(1));
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // fails harmlessly when a window opened before
  // These bounds are used for centring only if the query on the next line fails.
  RECT work{0, 0, 1920, 1080};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT r{0, 0, client_w, client_h};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  const int32_t ww = r.right - r.left, wh = r.bottom - r.top;
  // Centres the outer window, frame included: a 1296 x 759 window in a 1920 x 1040 area at the
  // origin goes to (312, 140).
  const int32_t x = work.left + ((work.right - work.left) - ww) / 2, y = work.top + ((work.bottom - work.top) - wh) / 2;
  g_win.window = CreateWindowExA(0, kClassName, title, WS_VISIBLE | WS_OVERLAPPEDWINDOW, x, y, ww, wh, nullptr,
                                 nullptr, wc.hInstance, nullptr);
  if (!g_win.window) {
    log_line("  [FBWIN] window creation failed (%lu)", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  g_win.dc = GetDC(g_win.window);
  g_win.handle.store(g_win.window);
  ShowWindow(g_win.window, SW_SHOW);
  SetForegroundWindow(g_win.window);
  SetFocus(g_win.window);
  // Usage page 1, usage 6 is the keyboard. A failed registration is only logged, since the
  // ordinary key messages still work while the window has focus.
  RAWINPUTDEVICE keyboard{1, 6, RIDEV_INPUTSINK, g_win.window};
  if (RegisterRawInputDevices(&keyboard, 1, sizeof keyboard))
    log_line("  [FBWIN] raw keyboard INPUTSINK armed");
  else
    log_line("  [FBWIN] raw keyboard INPUTSINK failed (%lu)", static_cast<unsigned long>(GetLastError()));
  const auto d3d = env_value("VEXLIN_D3D_PRESENT");
  // D3D11 is tried when the variable is unset or starts with something other than '0'; an empty
  // value turns it off. Its failure does not fail the open, because GDI can already draw.
  if (!d3d || (!d3d->empty() && (*d3d)[0] != '0')) create_present_device(FB_FRAME_WIDTH, FB_FRAME_HEIGHT);
  return true;
}

bool win32_pump() {
  MSG m;
  // Drains what is queued and returns without waiting. The overlay is updated after that, so it
  // follows moves and size changes just handled.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (g_win.window) win32_overlay_update(g_win.window);
  return !g_win.closed;
}

// True tells the caller that a vsynced present already paced it. The GDI path and refused frame
// sizes return false.
bool win32_present(const uint32_t* frame, int32_t w, int32_t h) {
  if (!g_win.window || w != FB_FRAME_WIDTH || h != FB_FRAME_HEIGHT) return false;
  if (g_win.present_on) return present_frame(frame);
  present_gdi(frame, w, h);
  return false;
}

void win32_title(const char* title) {
  if (!g_win.window) return;
  wchar_t text[128];
  // The length -1 includes the terminator, so a title may take up to 127 UTF-16 units. A longer
  // one makes the conversion return 0 and the old title stays.
  const int n = MultiByteToWideChar(CP_UTF8, 0, title, -1, text, 128);
  if (n <= 0) return;
  text[127] = 0;
  SetWindowTextW(g_win.window, text);
}

// Brings the window forward only when the foreground belongs to this process, its console, or
// nobody: another program's window is left alone.
void win32_raise() {
  HWND w = g_win.window;
  if (!w) return;
  HWND fg = GetForegroundWindow();
  DWORD fg_process = 0;
  const DWORD fg_thread = fg ? GetWindowThreadProcessId(fg, &fg_process) : 0;
  if (fg && fg_process != GetCurrentProcessId() && fg != GetConsoleWindow()) return;
  ShowWindow(w, SW_SHOW);
  BringWindowToTop(w);
  const DWORD own_thread = GetWindowThreadProcessId(w, nullptr);
  BOOL ok = FALSE;
  // Windows normally refuses SetForegroundWindow to a thread that does not own the foreground.
  // Sharing the input queue with the owning thread lifts that for these calls, and it must be
  // undone afterwards or the two threads would keep sharing focus and key state.
  if (fg && fg_thread != own_thread) {
    AttachThreadInput(own_thread, fg_thread, TRUE);
    BringWindowToTop(w);
    ok = SetForegroundWindow(w);
    SetActiveWindow(w);
    SetFocus(w);
    AttachThreadInput(own_thread, fg_thread, FALSE);
  }
  static int logged = 0;
  // Limits this line to the first eight raises in the process. The ok value stays 0 when no attach
  // was needed, so it does not by itself mean failure.
  if (logged < 8) {
    ++logged;
    log_line("  [FBWIN] RaiseFocus hwnd=%p fg_was=%p ok=%d now_fg=%p", static_cast<void*>(w), static_cast<void*>(fg),
             ok ? 1 : 0, static_cast<void*>(GetForegroundWindow()));
  }
}

// The overlay's own window never takes the focus, so the game's window is in front exactly when it
// is the foreground window.
bool win32_in_front() { return g_win.window && GetForegroundWindow() == g_win.window; }
// Reads the keyboard directly, whatever window has the focus and however far the queue has been
// pumped. The high bit means down at this moment.
bool win32_esc_or_enter_held() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) || (GetAsyncKeyState(VK_RETURN) & 0x8000); }

// The display mode's refresh of the monitor the window is on (0 or 1 mean the hardware's default:
// not known).
double win32_refresh_hz() {
  if (!g_win.window) return 0.0;
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromWindow(g_win.window, MONITOR_DEFAULTTONEAREST), &mi)) return 0.0;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &mode) || mode.dmDisplayFrequency <= 1) return 0.0;
  return static_cast<double>(mode.dmDisplayFrequency);
}

}  // namespace

const WindowHost* win32_window_host() {
  // Entries go by position. Several share a signature, such as win32_raise and win32_close, so
  // swapping two of them would still compile.
  static const WindowHost host{"win32",         &win32_open,     &win32_pump,  &win32_present, &win32_title,
                               &win32_raise,    &set_fullscreen, &win32_close, &win32_work_area,
                               &win32_in_front, &win32_esc_or_enter_held, false,   &win32_refresh_hz};
  return &host;
}

bool win32_present_active() { return g_win.present_on; }

std::vector<uint32_t> win32_window_read_client(int32_t& width, int32_t& height) {
  width = height = 0;
  if (!g_win.window) return {};
  // On D3D11 the answer is the last copy made by keep_back_buffer, not a new read, so it is empty
  // until one has been taken.
  if (g_win.present_on) {
    width = g_win.present.last_client_width;
    height = g_win.present.last_client_height;
    return g_win.present.last_client;
  }
  RECT rc{};
  GetClientRect(g_win.window, &rc);
  const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return {};
  HDC mem = CreateCompatibleDC(g_win.dc);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> out;
  if (bmp && bits) {
    HGDIOBJ old = SelectObject(mem, bmp);
    // On GDI the pixels come from the window DC itself. The size is set only once the copy
    // succeeds, so a failure returns zero sizes with an empty vector.
    if (BitBlt(mem, 0, 0, w, h, g_win.dc, 0, 0, SRCCOPY)) {
      // GDI may batch its calls; flushing completes the copy before the bitmap's memory is read
      // directly.
      GdiFlush();
      out.assign(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + static_cast<size_t>(w) * h);
      for (uint32_t& p : out) p &= 0x00FFFFFF;
      width = w;
      height = h;
    }
    // A bitmap cannot be deleted while selected into a DC, so the old object goes back first.
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  DeleteDC(mem);
  return out;
}

void* win32_window_handle() { return g_win.handle.load(); }

#else

const WindowHost* win32_window_host() { return nullptr; }
void* win32_window_handle() { return nullptr; }
std::vector<uint32_t> win32_window_read_client(int32_t& width, int32_t& height) {
  width = height = 0;
  return {};
}
bool win32_present_active() { return false; }

#endif
