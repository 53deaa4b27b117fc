// The NV2A emulation and its CPU back end as subsystems.
#pragma once
#include "runtime/subsystem.h"

const Subsystem& nv2a_subsystem();
const Subsystem& cpu_backend_subsystem();
