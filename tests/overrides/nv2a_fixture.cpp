/*
 * Appends texture methods, in call order, to one shared log.
 */
#include "tests/overrides/nv2a_fixture.h"

// Entries persist until a caller clears them.
MethodLog& method_log() {
  static MethodLog log;
  return log;
}

void record_texture_method(uint32_t method, uint32_t param) { method_log().calls.emplace_back(method, param); }
