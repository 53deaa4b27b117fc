// Sprites (SpriteRecord, draw_records.h): set-up and the two inline-quad draws. Angles are in
// degrees (SPRITE_ANGLE_SCALE); the rejection bounds are the display's viewport rectangle.
#pragma once
#include <cstdint>

void sprite_init(uint32_t sprite, uint32_t texture, float width, float height);
// rect: {left, top, right, bottom} in texels; a texture of 0 leaves the sprite as it was.
void sprite_set_texture_rect(uint32_t sprite, uint32_t texture, uint32_t rect, uint32_t mirror_u, uint32_t mirror_v);
void sprite_copy(uint32_t destination, uint32_t source);
void sprite_set_texture(uint32_t sprite, uint32_t texture);
void sprite_set_origin(uint32_t sprite, float x, float y);
void sprite_center_origin(uint32_t sprite);
void sprite_set_color(uint32_t sprite, uint32_t colour);
void sprite_draw(uint32_t sprite, float x, float y);
void sprite_draw_rotated(uint32_t sprite, float x, float y, float angle);
void release_and_clear_handle(uint32_t handle_variable);
