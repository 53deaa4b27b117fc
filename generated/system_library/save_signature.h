// Console system library: the save-data signature, a keyed SHA-1 digest (HMAC) of the save
// bytes under a per-title key derived from the signature key setting. The key is never logged.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t SAVE_SIGNATURE_BYTES = 20;
// The setting that holds the signature key (its text is the key); a fixed default serves when
// it is unset or empty.
constexpr const char* SAVE_SIGNATURE_KEY_SETTING = "VEXLIN_SAVE_SIGNATURE_KEY";

// SHA-1 of a byte run (host side; also names save folders).
struct Sha1 {
  uint32_t h[5];
  uint64_t length = 0;
  uint8_t block[64];
  size_t used = 0;
};
void sha1_init(Sha1& s);
void sha1_update(Sha1& s, const uint8_t* data, size_t size);
std::array<uint8_t, 20> sha1_final(Sha1& s);

// Guest routines (stdcall). begin gives a context word, or -1 when no context can be made.
uint32_t sysapi_signature_begin(uint32_t title_id);
uint32_t sysapi_signature_update(uint32_t context, uint32_t data, uint32_t size);
uint32_t sysapi_signature_end(uint32_t context, uint32_t signature_out);

// The running title's id from the mapped image's certificate (0 when no image is mapped).
uint32_t running_title_id();
// Forgets open contexts (tests).
void save_signature_reset();

