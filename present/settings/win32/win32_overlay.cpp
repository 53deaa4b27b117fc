/*
 * Draws the settings overlay with GDI into a memory bitmap and shows it as a layered popup window
 * placed over the owner's client area. win32_overlay_update drives it: it asks for the current
 * layout, measured with the same fonts that paint_shape draws with, and repaints only when the
 * layout or the position changed or the window was hidden. The window, font cache, last layout and
 * last image live in g_ovw until win32_overlay_destroy releases them, after which the next update
 * with the overlay open builds them again.
 */
#include "present/settings/win32/win32_overlay.h"

#ifdef _WIN32
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "present/settings/overlay.h"
#include "present/settings/overlay_layout.h"
#include "runtime/log.h"

namespace {

constexpr wchar_t kOverlayClass[] = L"VantorelSettingsOverlay";

// Owns the window and the cached fonts. last and place are what the next update compares against
// to skip a needless repaint.
struct OverlayWindowState {
  HWND window = nullptr;
  bool shown = false;
  POINT place{};
  OverlayLayout last;
  std::vector<uint32_t> image;  // as last painted
  std::map<std::pair<int, int32_t>, HFONT> fonts;
};
OverlayWindowState g_ovw;

LRESULT CALLBACK overlay_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Tells hit testing to go on to the window beneath in the same thread, so the overlay takes no
  // clicks meant for it.
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  return DefWindowProcW(w, msg, wp, lp);
}

int CALLBACK note_font(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// "Bahnschrift" when the system has it, else "Segoe UI"; decided once.
const wchar_t* font_face() {
  static const wchar_t* face = [] {
    bool found = false;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(lf.lfFaceName, L"Bahnschrift");
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &lf, &note_font, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found ? L"Bahnschrift" : L"Segoe UI";
  }();
  return face;
}

HFONT font_for(OverlayFont font, double scale) {
  // At least 1, because GDI takes a height of 0 as its default size. The minus sign in CreateFontW
  // asks for this as character height, not as cell height.
  const int32_t px = std::max(1, overlay_units(overlay_font_size(font), scale));
  // The key holds the rounded pixel size, so scales that round alike share a font. Cached handles
  // belong to the map; callers select them and must not delete them.
  const auto key = std::make_pair(static_cast<int>(font), px);
  auto it = g_ovw.fonts.find(key);
  if (it != g_ovw.fonts.end()) return it->second;
  HFONT f = CreateFontW(-px, 0, 0, 0, overlay_font_weight(font), FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, font_face());
  g_ovw.fonts[key] = f;
  return f;
}

// COLORREF has red in its low byte, so 0x112233 becomes 0x00332211.
COLORREF colour_ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// A memory device context for measuring text (made once, kept for the process).
HDC measure_dc() {
  static HDC dc = CreateCompatibleDC(nullptr);
  return dc;
}

// The text's extent in its font with the extra pixels between letters, as DrawTextW draws it.
int32_t gdi_width(const std::string& text, OverlayFont font, int32_t spacing, double scale) {
  const std::wstring w = wide(text);
  if (w.empty()) return 0;
  HDC dc = measure_dc();
  HGDIOBJ old = SelectObject(dc, font_for(font, scale));
  SetTextCharacterExtra(dc, spacing);
  SIZE size{};
  GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
  // The device context is shared by all measurements, so spacing and font are put back. A font
  // left selected would still be in use when win32_overlay_destroy deletes it.
  SetTextCharacterExtra(dc, 0);
  SelectObject(dc, old);
  return size.cx;
}

int32_t gdi_height(OverlayFont font, double scale) {
  HDC dc = measure_dc();
  HGDIOBJ old = SelectObject(dc, font_for(font, scale));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  return tm.tmHeight;
}

void paint_shape(HDC dc, const OverlayShape& s, double scale) {
  switch (s.kind) {
    case OverlayShapeKind::Fill: {
      RECT r{s.x, s.y, s.x + s.w, s.y + s.h};
      HBRUSH b = CreateSolidBrush(colour_ref(s.fill));
      FillRect(dc, &r, b);
      DeleteObject(b);
      break;
    }
    case OverlayShapeKind::Bevel:
    case OverlayShapeKind::Triangle: {
      POINT pts[6];
      int n = 0;
      if (s.kind == OverlayShapeKind::Bevel) {
        // Polygon draws its outline on the points themselves, so the last column is x + w - 1. The
        // top left and bottom right corners are cut: x 10, y 0, w 20, h 10 and bevel 4 give (14,0)
        // (29,0) (29,5) (25,9) (10,9) (10,4).
        const int32_t r = s.x + s.w - 1, b = s.y + s.h - 1, v = s.bevel;
        POINT bevel[6] = {{s.x + v, s.y}, {r, s.y}, {r, b - v}, {r - v, b}, {s.x, b}, {s.x, s.y + v}};
        std::copy(bevel, bevel + 6, pts);
        n = 6;
      } else if (s.dir < 0) {
        pts[0] = {s.x + s.w, s.y}, pts[1] = {s.x + s.w, s.y + s.h}, pts[2] = {s.x, s.y + s.h / 2};
        n = 3;
      } else {
        pts[0] = {s.x, s.y}, pts[1] = {s.x + s.w, s.y + s.h / 2}, pts[2] = {s.x, s.y + s.h};
        n = 3;
      }
      const uint32_t border = s.kind == OverlayShapeKind::Triangle ? s.fill : s.border;
      HPEN pen = border != OVERLAY_NO_COLOUR ? CreatePen(PS_SOLID, 1, colour_ref(border)) : nullptr;
      HBRUSH brush = s.fill != OVERLAY_NO_COLOUR ? CreateSolidBrush(colour_ref(s.fill)) : nullptr;
      // Polygon uses whatever is selected, so a missing border or fill needs the null object; a
      // fresh context would otherwise outline in black or fill in white.
      HGDIOBJ old_pen = SelectObject(dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
      HGDIOBJ old_brush = SelectObject(dc, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
      Polygon(dc, pts, n);
      // Deselected before deletion, since GDI does not free a pen or brush that is still selected.
      SelectObject(dc, old_pen);
      SelectObject(dc, old_brush);
      if (pen) DeleteObject(pen);
      if (brush) DeleteObject(brush);
      break;
    }
    case OverlayShapeKind::Text: {
      const std::wstring text = wide(s.text);
      HGDIOBJ old = SelectObject(dc, font_for(s.font, scale));
      SetTextColor(dc, colour_ref(s.fill));
      SetBkMode(dc, TRANSPARENT);
      SetTextCharacterExtra(dc, s.spacing);
      RECT r{s.x, s.y, s.x + s.w, s.y + s.h};
      const UINT align = s.align == OverlayAlign::Centre ? DT_CENTER : s.align == OverlayAlign::Right ? DT_RIGHT : DT_LEFT;
      // DT_NOPREFIX draws an ampersand as itself, and DT_VCENTER works only together with
      // DT_SINGLELINE. DT_NOCLIP lets text wider than its box run on.
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
      SetTextCharacterExtra(dc, 0);
      SelectObject(dc, old);
      break;
    }
  }
}

bool ensure_window(HWND owner) {
  if (g_ovw.window) return true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &overlay_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kOverlayClass;
  // win32_overlay_destroy leaves the class registered, so finding it already there is normal when
  // the window is made again.
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    log_line("  [OVERLAY] window class could not be registered (%lu)", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  // WS_EX_LAYERED is what UpdateLayeredWindow requires, WS_EX_NOACTIVATE keeps a click from
  // activating the window, and WS_EX_TOOLWINDOW keeps it off the taskbar. The 1 x 1 size is
  // temporary; paint sets the real place and size.
  g_ovw.window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, kOverlayClass,
                                 L"", WS_POPUP, 0, 0, 1, 1, owner, nullptr, wc.hInstance, nullptr);
  if (!g_ovw.window)
    log_line("  [OVERLAY] window could not be created (%lu)", static_cast<unsigned long>(GetLastError()));
  return g_ovw.window != nullptr;
}

// Paints the layout into a DIB and hands it to the layered window.
void paint(const OverlayLayout& l, POINT place) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = l.width;
  bi.bmiHeader.biHeight = -l.height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!mem || !dib || !bits) {
    log_line("  [OVERLAY] no drawing surface of %dx%d", l.width, l.height);
    if (dib) DeleteObject(dib);
    if (mem) DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return;
  }
  HGDIOBJ old = SelectObject(mem, dib);
  uint32_t* px = static_cast<uint32_t*>(bits);
  const size_t count = static_cast<size_t>(l.width) * l.height;
  std::fill(px, px + count, 0u);
  for (const OverlayShape& s : l.shapes) paint_shape(mem, s, l.scale);
  // GDI may still hold queued drawing, which must land in the bitmap before the loop below reads
  // the pixels directly.
  GdiFlush();
  // GDI leaves alpha undefined: the panel's outline decides it (premultiplied: black outside).
  for (int32_t y = 0; y < l.height; ++y)
    for (int32_t x = 0; x < l.width; ++x) {
      uint32_t& p = px[static_cast<size_t>(y) * l.width + x];
      // Inside, 0x00203040 becomes 0xFF203040. Outside, whatever a shape drew is discarded.
      p = overlay_panel_contains(l, x, y) ? (p | 0xFF000000u) : (static_cast<uint32_t>(OVERLAY_DIM_ALPHA) << 24);
    }
  // Copied here because the bitmap's memory goes away with DeleteObject below.
  g_ovw.image.assign(px, px + count);
  POINT origin{0, 0};
  SIZE size{l.width, l.height};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  if (!UpdateLayeredWindow(g_ovw.window, screen, &place, &size, mem, &origin, 0, &blend, ULW_ALPHA))
    log_line("  [OVERLAY] layered update failed (%lu)", static_cast<unsigned long>(GetLastError()));
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

}  // namespace

void win32_overlay_update(HWND owner) {
  if (!overlay_is_open()) {
    if (g_ovw.shown) ShowWindow(g_ovw.window, SW_HIDE);
    g_ovw.shown = false;
    g_ovw.last = OverlayLayout{};
    return;
  }
  if (!owner || !ensure_window(owner)) return;
  RECT client{};
  GetClientRect(owner, &client);
  POINT place{0, 0};
  ClientToScreen(owner, &place);
  const int32_t w = client.right - client.left, h = client.bottom - client.top;
  // A minimised owner has an empty client area, for which no bitmap can be made.
  if (w <= 0 || h <= 0) return;
  OverlayLayout l = overlay_current_layout(w, h, win32_overlay_metrics());
  if (!g_ovw.shown || !(l == g_ovw.last) || place.x != g_ovw.place.x || place.y != g_ovw.place.y) {
    paint(l, place);
    g_ovw.last = std::move(l);
    g_ovw.place = place;
  }
  if (!g_ovw.shown) {
    // Comes after paint, so that the window does not appear before its first content has been
    // handed over, and leaves the activation where it is.
    ShowWindow(g_ovw.window, SW_SHOWNOACTIVATE);
    g_ovw.shown = true;
  }
}

const OverlayTextMetrics& win32_overlay_metrics() {
  static const OverlayTextMetrics m{&gdi_width, &gdi_height};
  return m;
}

void win32_overlay_destroy() {
  if (g_ovw.window) DestroyWindow(g_ovw.window);
  for (auto& f : g_ovw.fonts) DeleteObject(f.second);
  g_ovw = OverlayWindowState{};
}

// Rows run top to bottom, with pixels as 0xAARRGGBB and premultiplied alpha. Before the first
// paint the size is 0 by 0.
std::vector<uint32_t> win32_overlay_image(int32_t& width, int32_t& height) {
  width = g_ovw.last.width;
  height = g_ovw.last.height;
  if (g_ovw.image.empty()) width = height = 0;
  return g_ovw.image;
}

#else

// Without Win32 nothing is painted, so the answer is the one given on Windows before a first
// paint.
std::vector<uint32_t> win32_overlay_image(int32_t& width, int32_t& height) {
  width = height = 0;
  return {};
}

#endif
