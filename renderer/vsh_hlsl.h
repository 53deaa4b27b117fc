// Vertex programs on the GPU: the decoded NV2A vertex program translated into an HLSL vertex
// shader that computes, per vertex, what the executor's interpreter computes followed by the
// executor's output mapping, vertex conversion and the combiner vertex shader: the clip-space
// position, colours (the diffuse rounded to 8 bits as the CPU path packs it), texture
// coordinates, the fog factor and two clip distances. The text is straight-line code (registers
// as plain variables, each instruction one block, comparisons as `if` statements), the subset
// every HLSL compiler we meet accepts.
#pragma once
#include <cstdint>
#include <string>

struct VshInstruction;

// The shader's entry point and target.
constexpr char VSH_HLSL_ENTRY[] = "vs_vp";
constexpr char VSH_HLSL_TARGET[] = "vs_4_0";
constexpr uint32_t VSH_HLSL_NO_ATTR = 0xFF;

// Which NV2A input (0-15) arrives as which "ATTR" element of the vertex (four floats at 16 x n
// bytes); VSH_HLSL_NO_ATTR for an input the batch does not carry.
struct VshHlslInputs {
  uint8_t attr_of_input[16];
  uint32_t count;  // elements per vertex
};
// The inputs of a batch that carries `attributes[0..count)` in that order.
VshHlslInputs vsh_hlsl_inputs(const uint32_t* attributes, uint32_t count);

// Translates the program `code[0..count)` (decoded order, through its first FINAL). Refuses, with
// the reason in `why`, a program without FINAL, one that reads an input the batch does not carry,
// and one that writes constant memory while constant writes are on (`constant_writes`): those
// change the constants between vertices, which a vertex shader cannot do. `clip_distances`: the
// shader also outputs the two clip distances (w above 0.001, the near plane when asked); without
// them the rasterizer clips at w = 0 and the near plane is not applied.
bool vsh_program_hlsl(const VshInstruction* code, uint32_t count, const VshHlslInputs& inputs, bool constant_writes,
                      bool clip_distances, std::string& text, std::string& why);

// The HLSL lines that set a vertex shader's `o.clip` from its clip-space depth `z` and `w`
// (names of the shader's own variables): w above 0.001 and, when the draw constants ask for it
// (`nearz`), the near plane z = `clipz`, as the CPU rasteriser clips. The translated vertex
// programs and the combiner's clip-space vertex shader both end with them.
std::string hlsl_clip_distances(const char* z, const char* w);

// The source of a clip vertex shader `entry` (`VOutClip entry(VIn i)`) over a source that declares
// `VIn` (with the screen-space position `p`) and the draw constants `surf`, `wsq`, `clipz` and
// `nearz`: for vertices the executor left unclipped (1 / w may be negative or tiny) it sets no
// lower bound on w and no saturate on depth, so the rasterizer clips at w = 0 and at both depth
// ends; with CLIP_DISTANCES defined also at w = 0.001 and, when asked, at the near plane
// z = clipz, as the CPU clips. `outputs` are the output fields after the position, `depth` the
// clip depth before the multiply by w (of i.p.z), `copies` the lines that set the outputs.
std::string hlsl_clip_vertex_shader(const char* entry, const char* outputs, const char* depth, const char* copies);

// Constant buffer `V` of the translated shaders (register b2): the whole constant memory, the
// anti-aliasing scale, the fog parameters and switches.
struct VshConstants {
  float c[192][4];
  float aa[4];    // x, y: the surface anti-aliasing factors
  float fogp[4];  // x, y: fog parameters 0 and 1
  uint32_t fogm[4];  // x: fog mode, y: fog on, z: the default diffuse (white when not written)
};
static_assert(sizeof(VshConstants) == 3120);

struct VshConstantInputs {
  const float (*constants)[4];  // 192 rows
  float aa_x, aa_y;
  float fog_param0, fog_param1;
  uint32_t fog_mode, fog_enable;
  bool default_diffuse;
};
void pack_vsh_constants(const VshConstantInputs& in, VshConstants& out);

// How the rasterizer culls a program batch that the GPU transforms (the CPU path culls by the
// sign of the screen-space area; the GPU by winding): `skip` for cull face 0x408 (both faces).
struct VshCull {
  bool skip;
  uint32_t cull_mode;      // D3D11 cull mode: 1 none, 2 front, 3 back
  bool front_ccw;          // front faces wind counter-clockwise on the render target
};
VshCull vsh_cull_for(uint32_t cull_enable, uint32_t cull_face, uint32_t front_face, bool cull_allowed);
