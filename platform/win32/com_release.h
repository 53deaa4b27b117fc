// Releases a COM interface pointer and clears it, so a second release does nothing. Shared by the
// Windows code that holds Direct3D and DXGI objects (the frame window's present device, the
// Direct3D 11 back end).
#pragma once

template <class T>
void com_release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}
