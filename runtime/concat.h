// Token pasting for the static registration macros (one object per line, named by __COUNTER__).
#pragma once

#define VEXLIN_CONCAT_INNER(a, b) a##b
#define VEXLIN_CONCAT(a, b) VEXLIN_CONCAT_INNER(a, b)
