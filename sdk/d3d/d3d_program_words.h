// Vertex programs as the GPU's program memory takes them: four words an instruction slot, FINAL
// (bit 0 of the fourth word) set on the last slot. The runtime's pass-through program for
// pre-transformed vertices and the game's own programs live here, so the runtime, the render
// start-up and the executor's tests all load the same words.
#pragma once
#include <cstdint>

#include "sdk/d3d/d3d.h"

struct ProgramWords {
  const uint32_t (*slots)[4];
  uint32_t count;
};

template <uint32_t N>
constexpr ProgramWords program_words(const uint32_t (&slots)[N][4]) {
  return {slots, N};
}

// Shared ends of the transforming programs: position = R12 mapped by the viewport scale c[58] and
// offset c[59] through rcc(R12.w).
#define VERTEX_PROGRAM_VIEWPORT_MAP                     \
  {0x00000000, 0x06000000, 0x000003FF, 0x10180000},     \
      {0x00000000, 0x0047401B, 0xC436006C, 0x1EC00000}, \
      {0x00000000, 0x0087601B, 0xC400286C, 0x0000E801}

// R12 = R2 x c[96..99] (rows).
#define VERTEX_PROGRAM_PROJECT_R2                       \
  {0x00000000, 0x00EC001B, 0x2436006C, 0x18C00000},     \
      {0x00000000, 0x00EC201B, 0x2436006C, 0x14C00000}, \
      {0x00000000, 0x00EC401B, 0x2436006C, 0x12C00000}, \
      {0x00000000, 0x00EC601B, 0x2436006C, 0x11C00000}

// The pass-through program of pre-transformed vertices: q = 1 / v0.w; diffuse = v3, specular =
// v4, fog = q; position.xyz = v0 x c[0] + c[1], position.w = q x c[0].w + c[1].w; texture
// coordinates 0-3 = v9-v12.
inline constexpr uint32_t SCREEN_SPACE_PROGRAM[11][4] = {
    {0x00000000, 0x04000000, 0x000003FC, 0x20180000}, {0x00000000, 0x0020061B, 0x0836086C, 0x1000F818},
    {0x00000000, 0x0020081B, 0x0836086C, 0x1000F820}, {0x00000000, 0x00200000, 0x1436086C, 0x1000F828},
    {0x00000000, 0x0020201B, 0x0036086C, 0x1F200000}, {0x00000000, 0x0080001B, 0x0836006C, 0x9000E800},
    {0x00000000, 0x00800000, 0x15FE03FC, 0x90001800}, {0x00000000, 0x0020121B, 0x0836086C, 0x1000F848},
    {0x00000000, 0x0020141B, 0x0836086C, 0x1000F850}, {0x00000000, 0x0020161B, 0x0836086C, 0x1000F858},
    {0x00000000, 0x0020181B, 0x0836086C, 0x1000F861},
};

// Lit and textured: R12 = v0 x c[96..99] (rows); diffuse = c[100]; fog.x = dot4(v0, c[110]) x
// c[106].x + c[106].y; texture coordinate 0 = v2; texture coordinate 1 = (dot3(v1, -c[101]),
// c[102].w); viewport map.
inline constexpr uint32_t LIT_TEXTURE_PROGRAM[13][4] = {
    {0x00000000, 0x00EC001B, 0x0836006C, 0x18C00000}, {0x00000000, 0x00EC201B, 0x0836006C, 0x14C00000},
    {0x00000000, 0x00EC401B, 0x0836006C, 0x12C00000}, {0x00000000, 0x00EC601B, 0x0836006C, 0x11C00000},
    {0x00000000, 0x002C801B, 0x0036086C, 0x1000F818}, {0x00000000, 0x00EDC01B, 0x0836006C, 0x18000000},
    {0x00000000, 0x008D4000, 0x04000154, 0x00008828}, {0x00000000, 0x0020041B, 0x0836086C, 0x1000F848},
    {0x00000000, 0x00ACA21B, 0x0A36006C, 0x10008850}, {0x00000000, 0x002CC0FF, 0x0036086C, 0x10004850},
    VERTEX_PROGRAM_VIEWPORT_MAP,
};

// Displaced along the normal: Q = v0 + v1 x c[101].xxxy; diffuse = c[100]; fog from v0 as above;
// R12 = Q x c[96..99]; viewport map.
inline constexpr uint32_t DISPLACED_PROGRAM[12][4] = {
    {0x00000000, 0x0020021B, 0x0836086C, 0x1F300000}, {0x00000000, 0x008CA01B, 0x3402006C, 0x2F200000},
    {0x00000000, 0x002C801B, 0x0036086C, 0x1000F818}, {0x00000000, 0x00EDC01B, 0x0836006C, 0x18000000},
    {0x00000000, 0x008D4000, 0x04000154, 0x00008828},
    VERTEX_PROGRAM_PROJECT_R2,
    VERTEX_PROGRAM_VIEWPORT_MAP,
};

// Blend of two positions: T = v0 x c[100].y + v2 x c[100].x; diffuse = v4; fog from T; texture
// coordinate 0 = v5; R12 = T x c[96..99]; viewport map.
inline constexpr uint32_t BLEND_PROGRAM[13][4] = {
    {0x00000000, 0x004C801B, 0x08AA006C, 0x1F200000}, {0x00000000, 0x008C841B, 0x0800006C, 0x9F200000},
    {0x00000000, 0x0020081B, 0x0836086C, 0x1000F818}, {0x00000000, 0x00EDC01B, 0x2436006C, 0x18000000},
    {0x00000000, 0x008D4000, 0x04000154, 0x00008828}, {0x00000000, 0x00200A1B, 0x0836086C, 0x1000F848},
    VERTEX_PROGRAM_PROJECT_R2,
    VERTEX_PROGRAM_VIEWPORT_MAP,
};

// Key-frame blends of animated meshes, over three vertex arrays: v0 the current frame's vertex
// and v1 the next frame's (position, then the normal's first component), v2 the shared vertex
// (its colour word, not read, then the texture coordinates). P = (v0 x c[100].y + v1 x c[100].x,
// c[100].w); R12 = P x c[96..99] (rows); texture coordinate 0 = v2.yz; viewport map. The unlit
// program's diffuse is white (c[100].w); the lit one's is c[115] + c[117] (ambient and emissive
// plus the directional light's share), alpha c[115].w: the arrays carry no whole normal to turn
// the light by.
#define KEY_FRAME_POSITION                              \
  {0x00000000, 0x004C801B, 0x08AA006C, 0x1E200000},     \
      {0x00000000, 0x008C821B, 0x0800006C, 0x9E200000}, \
      {0x00000000, 0x002C80FF, 0x0036086C, 0x11200000}
inline constexpr uint32_t KEY_FRAME_UNLIT_PROGRAM[12][4] = {
    KEY_FRAME_POSITION,
    {0x00000000, 0x002C80FF, 0x0036086C, 0x1000F818},
    {0x00000000, 0x0020046A, 0x0836086C, 0x1000C848},
    VERTEX_PROGRAM_PROJECT_R2,
    VERTEX_PROGRAM_VIEWPORT_MAP,
};
inline constexpr uint32_t KEY_FRAME_LIT_PROGRAM[14][4] = {
    KEY_FRAME_POSITION,
    {0x00000000, 0x002EA01B, 0x0036086C, 0x1F300000},
    {0x00000000, 0x006E601B, 0x0036086C, 0xD000E818},
    {0x00000000, 0x002E60FF, 0x0036086C, 0x10001818},
    {0x00000000, 0x0020046A, 0x0836086C, 0x1000C848},
    VERTEX_PROGRAM_PROJECT_R2,
    VERTEX_PROGRAM_VIEWPORT_MAP,
};
#undef KEY_FRAME_POSITION

// The water surface (model vertex: v0 the grid position with its height key in y, v1.x the index of
// the vertex's normal, v2 the texture coordinates). The key is scaled by the wave value:
// P = v0 x c[100] (x, key x h, z); R12 = (P, 1) x c[96..99] (rows); the normal N = c[116 + v1.x]
// through a0; diffuse = c[101]; specular (sheen) = c[113].y x max(N . -c[115], 0) ^ c[113].x,
// brightest where the surface lies flat under the overhead light; texture coordinate 0 = v2;
// texture coordinate 1 = v2 + c[114].xz + N.xz x c[113].z (the second layer slides against the
// eye and is bent by the waves); fog.x = ((P, 1) . c[110]) x c[106].x + c[106].y, the eye depth
// as the other programs take it; viewport map.
inline constexpr uint32_t WATER_SURFACE_PROGRAM[20][4] = {
    {0x00000000, 0x01A00200, 0x0836086C, 0x10000000}, {0x00000000, 0x004C801B, 0x0836006C, 0x1E000000},
    {0x00000000, 0x00CC001B, 0x0436006C, 0x18C00000}, {0x00000000, 0x00CC201B, 0x0436006C, 0x14C00000},
    {0x00000000, 0x00CC401B, 0x0436006C, 0x12C00000}, {0x00000000, 0x00CC601B, 0x0436006C, 0x11C00000},
    {0x00000000, 0x002E801B, 0x0036086C, 0x1F100002}, {0x00000000, 0x00AE601B, 0x1636006C, 0x1C200000},
    {0x00000000, 0x002E2000, 0x0036086C, 0x11200000}, {0x00000000, 0x0E000000, 0x0000006C, 0x90320000},
    {0x00000000, 0x004E20AA, 0x34AA006C, 0x1000E820}, {0x00000000, 0x002CA01B, 0x0036086C, 0x1000F818},
    {0x00000000, 0x0020041B, 0x0836086C, 0x1000C848}, {0x00000000, 0x006E441B, 0x083608A8, 0x0C400000},
    {0x00000000, 0x008E202A, 0x1554006D, 0x1000C850}, {0x00000000, 0x00CDC01B, 0x0436006C, 0x18500000},
    {0x00000000, 0x008D4000, 0x54000154, 0x00008828},
    VERTEX_PROGRAM_VIEWPORT_MAP,
};

// The declarations of the game's programs. The lit, displaced and water programs read the 32-byte
// model vertex (position v0, normal v1, texture coordinates v2); the blend programs read two
// positions (v0, v2), a colour (v4) and texture coordinates (v5), 36 bytes.
inline constexpr uint32_t MODEL_VERTEX_DECLARATION[4] = {d3d_decl(0, D3D_DECL_FLOAT3), d3d_decl(1, D3D_DECL_FLOAT3),
                                                         d3d_decl(2, D3D_DECL_FLOAT2), D3D_DECL_END};
// The key-frame programs read the frame vertex (position v0, normal v1) when no arrays are bound.
inline constexpr uint32_t KEY_FRAME_VERTEX_DECLARATION[3] = {d3d_decl(0, D3D_DECL_FLOAT3), d3d_decl(1, D3D_DECL_FLOAT3),
                                                            D3D_DECL_END};
inline constexpr uint32_t BLEND_VERTEX_DECLARATION[5] = {d3d_decl(0, D3D_DECL_FLOAT3), d3d_decl(2, D3D_DECL_FLOAT3),
                                                         d3d_decl(4, D3D_DECL_COLOUR), d3d_decl(5, D3D_DECL_FLOAT2),
                                                         D3D_DECL_END};

#undef VERTEX_PROGRAM_VIEWPORT_MAP
#undef VERTEX_PROGRAM_PROJECT_R2
