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

void register_txr_type();                                                                   // 0x00118450
uint32_t txr_create(uint32_t handle);                                                       // 0x00117F30
void txr_destroy(uint32_t handle, uint32_t payload);                                        // 0x00117F50
uint32_t txr_visit(uint32_t handle, uint32_t payload, uint32_t flags, uint32_t record);     // 0x00117FB0
uint32_t txr_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);             // 0x00118000
uint32_t txr_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);  // 0x00118010
uint32_t txr_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);    // 0x00118360
uint32_t txr_read_data(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);  // 0x0013EB90
void txr_release_texture(uint32_t handle, uint32_t payload);                                // 0x0013EC70
void txr_set_frame_count(uint32_t handle, int32_t count);                                   // 0x001181F0
uint32_t txr_select_frame(uint32_t handle, uint32_t time, int32_t index, uint32_t select);  // 0x001182A0
uint32_t txr_lookup(uint32_t handle, uint32_t time, int32_t index, uint32_t select);        // 0x00118500
uint32_t txr_width(uint32_t handle);                                                        // 0x001180A0
uint32_t txr_height(uint32_t handle);                                                       // 0x001180F0
uint32_t txr_level_count(uint32_t handle);                                                  // 0x001181A0
uint32_t txr_get_rect(uint32_t handle, uint32_t rect);                                      // 0x00118140
void set_base_path(uint32_t text);                                                          // 0x00118080
