// Vertex-program execution on the CPU: the transformed-vertex record, the attribute fetch, the
// two interpreters (a reference one that reads the instruction words, a fast one over the decoded
// copy) and the per-vertex entry point the batch transform and its workers call.
#pragma once
#include <cstdint>

struct VertexArray;

// One transformed vertex (132 bytes): 32 floats then the diffuse-written flag.
struct VshOutput {
  float position[4];     // o[0]
  float diffuse[4];      // o[3], clamped to [0, 1]
  float specular[4];     // o[4], clamped to [0, 1]
  float fog[4];          // o[5]
  float texcoord[4][4];  // o[9]..o[12]
  uint32_t diffuse_written;
};
static_assert(sizeof(VshOutput) == 132);

constexpr uint32_t VSH_OUTPUT_FLOATS = 32;
inline const float* vsh_output_floats(const VshOutput& o) { return o.position; }
inline float* vsh_output_floats(VshOutput& o) { return o.position; }

// The interpreters' choice, read once from the switches.
enum class VshMode : uint8_t { Normal, Reference, Verify };

// Switches of this stage, read once and cached until vsh_exec_reset.
struct VshExecConfig {
  VshMode mode;
  bool dump;             // VEXLIN_VSH_DUMP present
  bool default_diffuse;  // VEXLIN_VSH_DEFAULT_DIFFUSE (on unless it begins with "0")
  bool no_vsh;           // VEXLIN_NO_VSH present
};
const VshExecConfig& vsh_exec_config();
// Forgets the cached switches and the verification counters.
void vsh_exec_reset();

// Transforms vertex `vertex` of the current batch into `out`: the fixed-function transform outside
// program mode, else a fast path or an interpreter, then the output mapping. 1 when written, 0 when
// the program ran past the last slot without FINAL (or the fixed-function transform failed).
int vsh_execute(uint32_t vertex, VshOutput& out);
// Runs the current program on `inputs` with the interpreter the mode selects.
int vsh_run(const float inputs[16][4], VshOutput& out);
// The two interpreters by themselves (verification and tests).
int vsh_run_reference(const float inputs[16][4], VshOutput& out);
int vsh_run_decoded(const float inputs[16][4], VshOutput& out);
// The output mapping after a program or fast path: w of +0 becomes 1, the default diffuse, and
// the anti-aliasing scale of x and y.
void vsh_finish_output(VshOutput& out);

// Input vector `attribute` of vertex `vertex` (current value for a disabled array, (0, 0, 0, 1)
// when the element cannot be read).
void vsh_fetch_attribute(uint32_t attribute, uint32_t vertex, float out[4]);
void vsh_fetch_inputs(uint32_t vertex, float inputs[16][4]);
// The vertex colour as A8R8G8B8, 0xFFFFFFFF when it cannot be read.
uint32_t vsh_fetch_colour(uint32_t vertex);

// The colour array: attribute 3 when its offset and stride are set, else the first array of
// type 0 with four components and an offset and stride, else attribute 3.
uint32_t diffuse_attribute();
// The first texture-coordinate array: attribute 9 when set, else the first array of type 2 with
// two components and an offset and stride, else attribute 9.
uint32_t texcoord0_attribute();
// Whether draws run the vertex program: (transform_mode & 3) == 2 and VEXLIN_NO_VSH absent.
bool vertex_program_active();

// Verification counters (process lifetime, reset by vsh_exec_reset).
struct VshVerifyStats {
  uint64_t vertices;
  uint64_t mismatches;
};
VshVerifyStats vsh_verify_stats();

// The transform stage's vertex slots: 65536 records, made zero-filled on first use.
constexpr uint32_t VSH_VERTEX_SLOTS = 65536;
VshOutput* vsh_vertex_slots();

// Arithmetic shared by the interpreters and the fast paths, so that both sum in one order.
inline float vsh_dot3(const float a[4], const float b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float vsh_dot4(const float a[4], const float b[4]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}
// The ILU reciprocal with its magnitude bounds: 1 / x, then |r| kept within
// [5.421009893e-20, 1.884467053e19] with r's sign (1 / +0 gives +1.884467053e19); NaN stays.
float vsh_rcc(float x);

// The vertex pipeline's return to the start-of-process state.
void vertex_pipeline_reset();
