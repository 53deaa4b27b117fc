/*
 * Answers questions about an import ordinal from a constant table expanded from the export list.
 * The first lookup builds an array of row pointers indexed by ordinal, and later ones read it
 * directly. The argument-byte and name queries both go through kernel_export_info, so they agree
 * on what is listed.
 */
#include "kernel/kernel_exports.h"

#include <array>

namespace {
constexpr KernelExportInfo kExports[] = {
#define VEXLIN_KEXPORT_ROW(o, n, b, k) {o, #n, b, KernelCallKind::k},
    VEXLIN_KERNEL_EXPORTS(VEXLIN_KEXPORT_ROW)
#undef VEXLIN_KEXPORT_ROW
};

// Ordinal-indexed view of the rows (built once).
struct ExportIndex {
  std::array<const KernelExportInfo*, KERNEL_ORDINAL_LIMIT> by_ordinal{};
  ExportIndex() {
    for (const KernelExportInfo& e : kExports) by_ordinal[e.ordinal] = &e;
  }
};
const ExportIndex& index() {
  static const ExportIndex idx;
  return idx;
}
}  // namespace

const KernelExportInfo* kernel_export_info(uint32_t ordinal) {
  // The limit is exclusive: 511 reads a slot, 512 gives null without touching the array. A gap
  // such as 6 gives null too.
  return ordinal < KERNEL_ORDINAL_LIMIT ? index().by_ordinal[ordinal] : nullptr;
}

uint32_t stdcall_args_for_ordinal(uint32_t ordinal, bool* listed) {
  const KernelExportInfo* e = kernel_export_info(ordinal);
  if (listed) *listed = e != nullptr;
  return e ? e->arg_bytes : 0;
}

const char* kernel_export_name(uint32_t ordinal) {
  const KernelExportInfo* e = kernel_export_info(ordinal);
  return e ? e->name : nullptr;
}
