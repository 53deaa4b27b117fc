// Terrain and environment: the lit mesh resource type, its vertex copy and its baked lighting.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/drawable_kinds/meshes.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_routines.h"
#include "game/terrain/terrain_seams.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t LIT_MESH_RECORD_VERSION = 1;
constexpr uint32_t LIT_MESH_SLOTS = 64;

// The reference points straight into guest memory, so an assignment through it changes the record
// itself. The address must be a live payload, as nothing is checked here.
LitMesh& lit(uint32_t payload) { return guest_ref<LitMesh>(payload); }
// The upper 16 bits of a handle are its type. A handle of another type gives 0, which callers
// treat as having no mesh.
uint32_t mesh_of(uint32_t handle) { return (handle >> 16) == MSH_TYPE ? resource_record(handle) : 0; }


// The colour bytes of a channel value of 0..1: scaled and rounded to the nearest (ties to even).
uint32_t colour_byte(float v) {
  // The product is rounded to float once, before the rounding to a whole number. The mask at the
  // end wraps instead of saturating, so the input has to stay in its range: a scaled 256 would
  // become 0 and a scaled -1 would become 255.
  const float scaled = (F87(v) * F87(terrain_k::COLOR_SCALE)).to_float();
  return static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(scaled))) & 0xFF;
}

// Every vertex of a batch with the material's fixed colour.
void fill_fixed_colour(uint32_t dst, const MeshPart& b, const MaterialResource& m) {
  // Opacity goes in the top byte, then diffuse 0, 1 and 2 downwards: bytes 0x80, 0x10, 0x20 and
  // 0x30 pack to 0x80102030.
  const uint32_t colour = colour_byte(m.opacity) << 24 | colour_byte(m.diffuse[0]) << 16 |
                          colour_byte(m.diffuse[1]) << 8 | colour_byte(m.diffuse[2]);
  // Just the colour word of each vertex is written. Position and texture coordinates stay as they
  // are in the destination, so they must have been filled in before.
  for (uint32_t v = b.first_vertex; v < b.first_vertex + b.part_vertex_count; ++v)
    guest_write<uint32_t>(dst + v * sizeof(LitVertex) + offsetof(LitVertex, colour), colour);
}

}  // namespace

uint32_t lit_mesh_of(uint32_t handle) { return (handle >> 16) == LIT_MESH_TYPE ? resource_record(handle) : 0; }

// Parts are stored level by level, with one entry per material in each level. With 3 materials,
// level 2 and material 1 give index 2 * 3 + 1 = 7. The material is not compared with the materials
// per level, so callers must keep it below that number, or the index runs on into the next level.
const MeshPart* lit_mesh_batch(const MeshResource& mesh, int32_t level, int32_t material) {
  // The product is taken in 64 bits so that a large level cannot overflow before the range check.
  const int64_t index = int64_t{level} * static_cast<int32_t>(mesh.mesh_info_a) + material;
  if (level < 0 || material < 0 || index >= mesh.part_count || mesh.parts == 0) return nullptr;
  return &guest_ref<MeshPart>(mesh.parts + static_cast<uint32_t>(index) * sizeof(MeshPart));
}

uint32_t lit_mesh_create(uint32_t) {
  const uint32_t p = crt_calloc(1, sizeof(LitMesh));
  if (p != 0) {
    // Zeroed memory would read as stream 0. The value -1 means that no lit vertices exist yet, and
    // both the preparing and the lighting code test for it.
    lit(p).vertex_stream = -1;
    lit(p).vertex_offset = 0;
  }
  return p;
}

// The held handles live in the payload, so they are released before it is freed.
void lit_mesh_destroy(uint32_t, uint32_t payload) {
  LitMesh& m = lit(payload);
  release_resource(m.mesh);
  for (int32_t i = 0; i < m.material_count && i < LIT_MESH_MATERIALS; ++i) release_resource(m.materials[i].material);
  crt_free(payload);
}

// Passes the visit on to the mesh and the materials and merges their flags into those of the slot,
// so the result covers everything this record refers to.
uint32_t lit_mesh_visit(uint32_t, uint32_t payload, uint32_t slot_flags, uint32_t argument) {
  const LitMesh& m = lit(payload);
  uint32_t flags = slot_flags | visit_resource(m.mesh, argument);
  for (int32_t i = 0; i < m.material_count && i < LIT_MESH_MATERIALS; ++i)
    flags |= visit_resource(m.materials[i].material, argument);
  return flags;
}

uint32_t lit_mesh_footprint(uint32_t, uint32_t payload, uint32_t argument) {
  uint32_t bytes = sizeof(LitMesh);
  // With a zero argument the record's own size is the answer, and the resources it holds are not
  // counted.
  if (argument == 0) return bytes;
  const LitMesh& m = lit(payload);
  bytes += resource_memory_size(m.mesh, argument);
  for (int32_t i = 0; i < m.material_count && i < LIT_MESH_MATERIALS; ++i)
    bytes += resource_memory_size(m.materials[i].material, argument);
  return bytes;
}

// Takes its own reference to the mesh, so the caller keeps and must release the one it has. This
// also sets how many material slots are usable, which is why it has to run before any
// lit_mesh_set_material call.
void lit_mesh_set_mesh(uint32_t handle, uint32_t mesh) {
  const uint32_t p = lit_mesh_of(handle);
  if (p == 0) return;
  LitMesh& m = lit(p);
  replace_held_handle(m.mesh, mesh);
  const uint32_t mp = mesh_of(mesh);
  // The count follows the new mesh (none without one); the materials past it are let go, since
  // nothing releases them later (the destroy releases those below the count).
  const int32_t count =
      mp != 0 ? std::clamp(static_cast<int32_t>(guest_ref<MeshResource>(mp).mesh_info_a), 0, LIT_MESH_MATERIALS) : 0;
  for (int32_t i = count; i < m.material_count && i < LIT_MESH_MATERIALS; ++i) {
    release_resource(m.materials[i].material);
    m.materials[i].material = 0;
  }
  // Stored after the loop above, which still needs the old count: going from 5 materials to 3
  // releases slots 3 and 4.
  m.material_count = count;
  if (mp != 0) {
    const Box& b = guest_ref<MeshResource>(mp).bounds;
    // The bounding sphere comes from the mesh's box. For corners (0,0,0) and (2,4,4) the centre is
    // (1,2,2), and the diagonal is the square root of 4 + 16 + 16, which is 6; the radius is that
    // diagonal times SIZE_FACTOR.
    m.sphere_centre = {((F87(b.min[0]) + F87(b.max[0])) * F87(0.5f)).to_float(),
                       ((F87(b.min[1]) + F87(b.max[1])) * F87(0.5f)).to_float(),
                       ((F87(b.min[2]) + F87(b.max[2])) * F87(0.5f)).to_float()};
    F87 q(0.0f);
    for (int a = 0; a < 3; ++a) q += (F87(b.max[a]) - F87(b.min[a])) * (F87(b.max[a]) - F87(b.min[a]));
    m.sphere_radius = (F87(terrain_k::SIZE_FACTOR) * sqrt87(q)).to_float();
  } else {
    // Without a mesh there are no bounds, and a negative radius marks that.
    m.sphere_radius = -1.0f;
  }
  // The type's timed routine, lit_mesh_timed_update, is what prepares the vertices for a handle
  // registered here.
  register_timed_resource(handle, 0);
}

// An index at or past the current material count is ignored, and nothing is referenced in that
// case. The count comes from the mesh, so a lit mesh without one accepts no materials.
void lit_mesh_set_material(uint32_t handle, int32_t index, uint32_t material) {
  const uint32_t p = lit_mesh_of(handle);
  if (p == 0 || index < 0 || index >= lit(p).material_count) return;
  replace_held_handle(lit(p).materials[index].material, material);
}

// The record is two words, then the mesh, then one material for each material slot of that mesh.
// lit_mesh_reuse walks the same layout, so the two have to change together.
uint32_t lit_mesh_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t payload) {
  uint32_t stored = 0, count_word = 0;
  if (!package_read_u32(stream, stored) || !package_read_u32(stream, count_word)) {
    log_line("[RES] lit mesh 0x%08X: the record ends early", handle);
    return 0;
  }
  lit(payload).stored_word = stored;
  // The number of material records that follow is the mesh's, not the stored count word.
  const uint32_t mesh = load_resource(stream);
  // The setter takes a reference of its own, so the one that came from loading is dropped right
  // after. The materials below follow the same pattern.
  lit_mesh_set_mesh(handle, mesh);
  release_resource(mesh);
  for (int32_t i = 0; i < lit(payload).material_count; ++i) {
    const uint32_t h = load_resource(stream);
    lit_mesh_set_material(handle, i, h);
    release_resource(h);
  }
  return 1;
}

uint32_t lit_mesh_reuse(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  // Steps over the two 32-bit words that lit_mesh_load reads first.
  stream_skip(stream, 8);
  reread_record(stream, lit(payload).mesh);
  for (int32_t i = 0; i < lit(payload).material_count && i < LIT_MESH_MATERIALS; ++i)
    reread_record(stream, lit(payload).materials[i].material);
  return 1;
}

// The source is a payload address, not a handle. The copy ends up with the same mesh and
// materials, each held through its own reference.
uint32_t lit_mesh_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t p = resource_record(handle);
  if (p == 0) return 0;
  // A local copy keeps the source's handles and counts at hand while the new record is cleared and
  // refilled below.
  const LitMesh src = lit(source);
  lit(p) = src;
  // The copy's handles are not owned yet: clear them so the setters take its own references.
  lit(p).mesh = 0;
  for (MaterialRef& r : lit(p).materials) r.material = 0;
  lit_mesh_set_mesh(handle, src.mesh);
  for (int32_t i = 0; i < src.material_count && i < LIT_MESH_MATERIALS; ++i)
    lit_mesh_set_material(handle, i, src.materials[i].material);
  // The copy draws from its source's lit vertices.
  lit(p).vertex_stream = src.vertex_stream;
  lit(p).vertex_offset = src.vertex_offset;
  return p;
}

uint32_t lit_mesh_timed_update(uint32_t handle, uint32_t, uint32_t) {
  lit_mesh_prepare_vertices(handle);
  return 0;
}

// Builds a new lit mesh that shares the name, mesh and materials of a mesh instance. It gives 0
// when the handle is of another type, has no record, or no slot is free.
uint32_t lit_mesh_from_instance(uint32_t instance) {
  if ((instance >> 16) != MESH_INSTANCE_TYPE) return 0;
  const uint32_t src = resource_record(instance);
  if (src == 0) return 0;
  const uint32_t handle = alloc_resource_slot(LIT_MESH_TYPE);
  if (handle == 0) return 0;
  set_resource_name(handle, resource_name(instance));
  // After the instance head: the mesh handle, eight material references, the instance's flag
  // word and the count of references in use (the mesh instance's own layout: the count is the
  // word after the flags, not the word after the references).
  const MeshInstance& mi = guest_ref<MeshInstance>(src);
  // The mesh goes first because it sets the material count. Materials of the instance beyond that
  // count are dropped by the setter.
  lit_mesh_set_mesh(handle, mi.mesh);
  const int32_t count = mi.part_count;
  for (int32_t i = 0; i < count && i < LIT_MESH_MATERIALS; ++i) lit_mesh_set_material(handle, i, mi.parts[i].material);
  return handle;
}

// Settles which vertices the lit mesh draws from. A mesh with its own vertex colours is used in
// place; another mesh gets a separate copy, whose colours can then be written per lit mesh.
void lit_mesh_prepare_vertices(uint32_t handle) {
  const uint32_t p = lit_mesh_of(handle);
  const uint32_t mp = p ? mesh_of(lit(p).mesh) : 0;
  if (mp == 0) return;
  LitMesh& m = lit(p);
  const MeshResource& msh = guest_ref<MeshResource>(mp);
  if (msh.vertex_flags & MSH_VERTEX_COLOURS) {
    m.vertex_stream = msh.vertex_stream;
    m.vertex_offset = static_cast<uint32_t>(msh.stream_first_vertex);
    return;
  }
  // A copy is made once: a stream other than -1 means it already exists. Meshes in other streams
  // and meshes without vertices are left as they are.
  if (msh.vertex_stream != LIT_MESH_SOURCE_STREAM || m.vertex_stream != -1 || msh.vertex_count <= 0) return;
  GuestStackFrame frame;
  // A guest stack word that receives the position of the allocated range; it is read back as the
  // vertex offset below.
  const uint32_t first = frame.alloc(4);
  const uint32_t count = static_cast<uint32_t>(msh.vertex_count);
  const uint32_t dst = vertex_stream_alloc(LIT_MESH_COPY_STREAM, count, first);
  const uint32_t src =
      vertex_stream_lock_range(LIT_MESH_SOURCE_STREAM, count, static_cast<uint32_t>(msh.stream_first_vertex));
  if (dst == 0 || src == 0) {
    log_line("[RES] lit mesh 0x%08X: no room for its %u lit vertices: it is not drawn", handle, count);
    return;
  }
  vertex_fill_big(src, dst, count);
  // Set after the fill, so the early return above leaves -1 in place and a later call can try
  // again.
  m.vertex_stream = LIT_MESH_COPY_STREAM;
  m.vertex_offset = guest_read<uint32_t>(first);
}

// Bakes the given lights into the vertex colours, level by level and material by material. The
// mesh's own vertices are just read, so the baking can be repeated with other lights.
void lit_mesh_build_geometry(uint32_t handle, const uint32_t* lights, uint32_t count) {
  const uint32_t p = lit_mesh_of(handle);
  const uint32_t mp = p ? mesh_of(lit(p).mesh) : 0;
  if (mp == 0) return;
  const MeshResource& msh = guest_ref<MeshResource>(mp);
  // Such a mesh is drawn from its own vertices, so writing here would change the mesh for all its
  // users.
  if (msh.vertex_flags & MSH_VERTEX_COLOURS) return;
  if (lit(p).vertex_stream == -1) lit_mesh_prepare_vertices(handle);
  const LitMesh& m = lit(p);
  if (m.vertex_stream == -1) return;
  const uint32_t total = static_cast<uint32_t>(std::max(msh.vertex_count, 0));
  const uint32_t dst = vertex_stream_lock_range(static_cast<uint32_t>(m.vertex_stream), total, m.vertex_offset);
  const uint32_t src = vertex_stream_lock_range(static_cast<uint32_t>(msh.vertex_stream), total,
                                                static_cast<uint32_t>(msh.stream_first_vertex));
  if (dst == 0 || src == 0) return;
  GuestStackFrame frame;
  const uint32_t terms = frame.alloc(2 * sizeof(Vec3));
  if (terms == 0) return;  // no room for the material's terms (the frame logged why): left unlit
  // At most four levels are lit, even if the mesh reports more.
  const int32_t levels = std::min(static_cast<int32_t>(msh.mesh_info_b), 4);
  for (int32_t l = 0; l < levels; ++l) {
    for (int32_t i = 0; i < m.material_count; ++i) {
      const uint32_t h = m.materials[i].material;
      const uint32_t mat = (h >> 16) == MTL_TYPE ? resource_record(h) : 0;
      if (mat == 0) continue;
      const MaterialResource& mr = guest_ref<MaterialResource>(mat);
      const uint32_t fixed = mr.material_flags & (MTL_FIXED_COLOUR | MTL_KEEP_VERTEX_COLOURS);
      // With both flags set, the colours already in the vertices are kept.
      if (fixed == (MTL_FIXED_COLOUR | MTL_KEEP_VERTEX_COLOURS)) continue;
      // The check below subtracts instead of adding, as a sum of damaged values could wrap. With
      // 100 vertices, a batch of 11 from vertex 90 is refused because 11 is more than 100 - 90.
      // Testing the first vertex beforehand keeps the subtraction from wrapping.
      const MeshPart* b = lit_mesh_batch(msh, l, i);
      // A batch that names vertices beyond the mesh's (damaged data) is passed over.
      if (b == nullptr || b->first_vertex > total || b->part_vertex_count > total - b->first_vertex) continue;
      if (fixed == MTL_FIXED_COLOUR) {
        fill_fixed_colour(dst, *b, mr);
        continue;
      }
      // The terms depend on the material, so they are computed once per batch: the base term at
      // the start of the buffer and the diffuse term one Vec3 later.
      material_light_terms(h, terms, terms + sizeof(Vec3));
      const Vec3 base = guest_read<Vec3>(terms), diffuse = guest_read<Vec3>(terms + sizeof(Vec3));
      for (uint32_t v = b->first_vertex; v < b->first_vertex + b->part_vertex_count; ++v) {
        // The normal is needed for lighting but is not part of the lit vertex, so it has to be
        // read from the source mesh each time.
        const MeshVertex in = guest_read<MeshVertex>(src + v * sizeof(MeshVertex));
        LitVertex out{in.position, vertex_run_colors(in.position, in.normal, base, diffuse, mr.opacity, lights, count),
                      in.u, in.v};
        guest_write<LitVertex>(dst + v * sizeof(LitVertex), out);
      }
    }
  }
}

void register_type_16() {
  // The routines are given by position, so a new one must go in its proper place; the 0 among them
  // leaves one place without a routine.
  register_type_from({LIT_MESH_TYPE, 0, "", LIT_MESH_RECORD_VERSION, 0, TYPE_INSTANCED,
                      lit_mesh_create_routine_word(), lit_mesh_destroy_routine_word(), lit_mesh_visit_routine_word(),
                      lit_mesh_load_routine_word(), lit_mesh_reuse_routine_word(), 0,
                      lit_mesh_instantiate_routine_word(), lit_mesh_timed_update_routine_word(),
                      lit_mesh_footprint_routine_word(), LIT_MESH_SLOTS});
}
