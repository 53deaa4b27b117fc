// Console system library: the save-data signature, a keyed SHA-1 digest (HMAC) of the save
// bytes under a per-title key derived from the signature key setting, computed by the platform's
// hashing. The key is never logged.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t SAVE_SIGNATURE_BYTES = 20;
// The setting that holds the signature key (its text is the key); a fixed default serves when
// it is unset or empty.
constexpr const char* SAVE_SIGNATURE_KEY_SETTING = "VEXLIN_SAVE_SIGNATURE_KEY";

// Guest routines (stdcall). begin gives a context word, or -1 when no context can be made.
uint32_t sysapi_signature_begin(uint32_t title_id);
uint32_t sysapi_signature_update(uint32_t context, uint32_t data, uint32_t size);
uint32_t sysapi_signature_end(uint32_t context, uint32_t signature_out);

// The running title's id from the mapped image's certificate (0 when no image is mapped).
uint32_t running_title_id();
// Forgets open contexts (tests).
void save_signature_reset();

