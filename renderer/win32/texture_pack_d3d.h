// The replacement-texture pack's GPU side: a PNG decoded by the Windows Imaging Component into a
// mip-mapped B8G8R8A8 texture, or a DDS file's BC7/B8G8R8A8 levels as an immutable texture.
#pragma once
#include <d3d11.h>

#include <cstdint>

struct PackTexture {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
};

// Looks the decoded texels up in the pack and creates the replacement; true with both objects
// (the caller owns them), false when the pack has none or loading failed (the caller keeps the
// decoded texels). Prints the pack's load and mismatch lines.
bool load_pack_texture(ID3D11Device* device, ID3D11DeviceContext* ctx, const uint32_t* texels, uint32_t width,
                       uint32_t height, PackTexture* out);
// The two loaders on their own.
bool load_pack_dds(ID3D11Device* device, const char* path, PackTexture* out);
bool load_pack_image(ID3D11Device* device, ID3D11DeviceContext* ctx, const char* path, PackTexture* out,
                     uint32_t* width = nullptr, uint32_t* height = nullptr);
