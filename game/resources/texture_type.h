// Resource system: the texture resource type (type 1, "txr"): a still image in a texture object
// of the graphics runtime, or an animated texture that owns its frames (other txr resources) and
// picks one by time or index.
#pragma once
#include <cstdint>

struct TextureResource {
  uint32_t flags;
  uint32_t extra_word;
  int32_t frame_count;  // 0: a still texture
  float frame_rate;
  uint32_t frames;      // frame_count handles
  uint32_t level_count;
  uint32_t width;
  uint32_t height;
  uint32_t data_bytes;  // bytes of all levels read into the texture object
  uint32_t texture;     // the graphics runtime's texture object; 0 = none
};
static_assert(sizeof(TextureResource) == 40);

constexpr uint32_t TXR_TYPE = 1;
constexpr uint32_t TXR_OLD_ANIMATED = 0x10;
constexpr uint32_t TXR_PING_PONG = 0x20;
constexpr uint32_t TXR_CLAMP = 0x200;
constexpr uint32_t TXR_POINT_FILTER = 0x800;
constexpr uint32_t TXR_SELECT_BY_INDEX = 2;  // select flags: the index picks the frame

void register_txr_type();
uint32_t txr_create(uint32_t handle);
void txr_destroy(uint32_t handle, uint32_t payload);
uint32_t txr_visit(uint32_t handle, uint32_t payload, uint32_t flags, uint32_t record);
uint32_t txr_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t txr_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t txr_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t txr_read_data(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
void txr_release_texture(uint32_t handle, uint32_t payload);
void txr_set_frame_count(uint32_t handle, int32_t count);
uint32_t txr_select_frame(uint32_t handle, uint32_t time, int32_t index, uint32_t select);
uint32_t txr_lookup(uint32_t handle, uint32_t time, int32_t index, uint32_t select);
uint32_t txr_width(uint32_t handle);
uint32_t txr_height(uint32_t handle);
uint32_t txr_level_count(uint32_t handle);
uint32_t txr_get_rect(uint32_t handle, uint32_t rect);
void set_base_path(uint32_t text);
