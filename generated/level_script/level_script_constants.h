// Level script, props and large objects: fixed values of the code.
#pragma once
#include <cstdint>

// The world class whose children the visibility switches change: the placed instance.
constexpr uint32_t CHILD_SWITCH_CLASS = 7;
