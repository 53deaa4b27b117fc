// Fixture of the text, sprite, sky and model-part suites: the render front end's globals over a
// started resource manager with the texture, material, mesh and sky-layer types, plus plain types
// for the sky field (21) and model instances (12) whose payloads start zeroed. Helpers make the
// resources the drawing reads. `Base` gives the device: the runtime alone (D3dTest) or the
// push-buffer thread (RenderFrameTest).
#pragma once
#include <cstring>
#include <string>

#include "game/game_shell/game_shell_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/model_parts.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/sky.h"
#include "game/render_front_end/text.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/texture_type.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/resource_stand_ins.h"

namespace draw_test {

constexpr uint32_t SPC_TYPE = 21, MODEL_TYPE = 12;

inline uint32_t spc_payload_create(uint32_t) { return crt_calloc(1, sizeof(SpcPayload)); }
inline uint32_t model_payload_create(uint32_t) { return crt_calloc(1, sizeof(ModelInstance)); }
inline void payload_destroy(uint32_t, uint32_t payload) { crt_free(payload); }

template <auto Fn>
uint32_t routine(const char* name) {
  return dispatch_register_synthetic(&guest_adapter<Fn, guest_conv_cdecl>, name);
}

inline void register_plain_type(uint32_t type, uint32_t create, const char* tag) {
  ResourceTypeDescriptor d{};
  d.type_index = type;
  std::strcpy(d.folder, tag);
  std::strcpy(d.tag, tag);
  d.record_version = 1;
  d.create = create;
  d.destroy = routine<&payload_destroy>("payload_destroy");
  const uint32_t g = crt_calloc(1, sizeof d);
  guest_write(g, d);
  register_resource_type(g, 16);
  crt_free(g);
}

template <class Base>
class DrawTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    res_test::install_resource_stand_ins(false);
    guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 0);
    const uint32_t base = crt_calloc(1, 8);
    std::memcpy(g2h(base), "D:", 3);
    init_resource_manager(base);
    register_txr_type();
    register_mtl_type();
    register_msh_type();
    register_skc_type();
    register_plain_type(SPC_TYPE, routine<&spc_payload_create>("spc_payload_create"), "spc");
    register_plain_type(MODEL_TYPE, routine<&model_payload_create>("model_payload_create"), "mdl");
    text_state_reset();
    material_binding_reset();
    model_parts_reset();
    sky_reset();
  }
  // The front end draws through `device` over a 640 x 480 viewport.
  static void draw_to(uint32_t device) {
    RenderGlobals& g = render_globals();
    g.d3d_device = device;
    const int32_t screen[4] = {0, 0, 640, 480};
    std::memcpy(g.viewport_rect, screen, sizeof screen);
  }
  void TearDown() override {
    res_test::remove_resource_stand_ins();
    text_state_reset();
    material_binding_reset();
    model_parts_reset();
    Base::TearDown();
  }

  // A still texture of the given size around a runtime texture object (0 for none).
  static uint32_t texture(uint32_t width, uint32_t height, uint32_t object = 0, uint32_t flags = 0) {
    const uint32_t h = alloc_resource_slot(TXR_TYPE);
    TextureResource& t = guest_ref<TextureResource>(resource_record(h));
    t.flags = flags;
    t.width = width;
    t.height = height;
    t.texture = object;
    return h;
  }
  static uint32_t material(uint32_t flags, uint32_t options = 0) {
    const uint32_t h = alloc_resource_slot(MTL_TYPE);
    MaterialResource& m = guest_ref<MaterialResource>(resource_record(h));
    std::memset(&m, 0, sizeof m);
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 1.0f;
    m.opacity = 1.0f;
    m.material_flags = flags;
    m.material_options = options;
    return h;
  }
  static uint32_t spc() { return alloc_resource_slot(SPC_TYPE); }
  static uint32_t model() { return alloc_resource_slot(MODEL_TYPE); }
};

}  // namespace draw_test
