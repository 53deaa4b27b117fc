// Game shell: the game's sound layer (device, voices, streamed-sound buffer), its music and its
// streamed sound, brought up and down by the system services and served once per frame.
#pragma once

void sound_layer_init();
void sound_layer_shutdown();
// Per-frame work on the current music.
void update_music_stream();
// Per-frame refill of the streamed-sound buffer.
void service_stream_sound();
