// Render views and their two render lists: creation, copies, appends with growth, the three-way
// quicksort of each list's order array and the drawing of the sorted records.
#include <cstring>

#include "game/system_library/game_clock.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_abi.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

// The record comes from calloc, so both lists start with no arrays and with count and capacity 0;
// the first append allocates them. The caller owns the view and gives it back through
// destroy_render_view.
uint32_t create_render_view() {
  const uint32_t view = crt_calloc(1, sizeof(RenderView));
  if (!view) {
    log_line("[RENDER] create_render_view: the guest heap has no room for a view");
    return 0;
  }
  RenderView& v = render_view_at(view);
  // The orientation starts as the identity, since the cleared record would otherwise hold an
  // all-zero rotation.
  v.orientation.m[0][0] = v.orientation.m[1][1] = v.orientation.m[2][2] = 1.0f;
  v.time_stamp = static_cast<uint32_t>(game_clock_ms());
  return view;
}

void destroy_render_view(uint32_t view) {
  if (!view) return;
  const RenderView& v = render_view_at(view);
  // The arrays go before the view, because their addresses are read from the view's own memory.
  crt_free(v.records[0]);
  crt_free(v.records[1]);
  crt_free(v.order[0]);
  crt_free(v.order[1]);
  crt_free(view);
}

void render_view_copy_camera(uint32_t dst, uint32_t src) {
  // Everything before camera_planes moves as one block, so a field added to RenderView ahead of
  // that offset is copied too. memmove also allows dst and src to be the same view.
  std::memmove(g2h(dst), g2h(src), offsetof(RenderView, camera_planes));
  std::memmove(g2h(dst + offsetof(RenderView, projection)), g2h(src + offsetof(RenderView, projection)), sizeof(Mat4));
  copy_frustum(dst + offsetof(RenderView, camera_planes), src + offsetof(RenderView, camera_planes));
}

void render_view_begin(uint32_t view) {
  RenderView& v = render_view_at(view);
  // The arrays and capacities stay, so a view that has reached its usual size appends without
  // allocating.
  v.counts[0] = v.counts[1] = 0;
  v.time_stamp = static_cast<uint32_t>(game_clock_ms());
}

// The record's address holds only until the list next grows, because growth moves the records. The
// producer must fill in the whole record: after render_view_begin a slot still has the contents of
// its earlier use.
uint32_t render_list_append(uint32_t view, uint32_t list) {
  if (list >= RENDER_LISTS) {
    log_line("[RENDER] render_list_append: list %u does not exist; nothing appended", list);
    return 0;
  }
  RenderView& v = render_view_at(view);
  const int32_t n = v.counts[list];
  const int32_t c = v.capacities[list];
  if (n == c) {
    // With a capacity of 0 the list takes the first size; after that it doubles, so 64 would
    // become 128.
    const uint32_t grown = c == 0 ? RENDER_LIST_FIRST_CAPACITY : 2u * static_cast<uint32_t>(c);
    const uint32_t records = crt_calloc(grown, sizeof(RenderListRecord));
    const uint32_t order = records ? crt_calloc(grown, 4) : 0;
    if (!order) {
      // The list keeps its arrays and records; the producer gets no record.
      crt_free(records);
      log_line("[RENDER] render_list_append: list %u cannot grow to %u records; nothing appended", list, grown);
      return 0;
    }
    // Only the records are carried over. The new order array stays zeroed, since
    // render_view_sort_lists rebuilds it from the records.
    if (c) std::memcpy(g2h(records), g2h(v.records[list]), static_cast<size_t>(c) * sizeof(RenderListRecord));
    crt_free(v.records[list]);
    crt_free(v.order[list]);
    v.records[list] = records;
    v.order[list] = order;
    v.capacities[list] = static_cast<int32_t>(grown);
  }
  v.counts[list] = n + 1;
  return v.records[list] + static_cast<uint32_t>(n) * sizeof(RenderListRecord);
}

namespace {

// The comparison results of the sorts: where a record goes relative to the pivot.
enum class Place { Before, Equal, After };

// Such a handle counts as having no definition record, and compare_opaque does not look it up.
bool has_no_payload_bits(uint32_t handle) { return handle == 0 || (handle & 0xFF000000u) != 0; }

// Sorts by key, then by the draw order word of the definition, both ascending. Records that share
// a definition are equal without a lookup.
Place compare_opaque(uint32_t r, uint32_t p) {
  const RenderListRecord& a = render_record_at(r);
  const RenderListRecord& b = render_record_at(p);
  if (a.key != b.key) return a.key < b.key ? Place::Before : Place::After;
  if (a.definition == b.definition) return Place::Equal;
  const uint32_t pa = has_no_payload_bits(a.definition) ? 0 : resource_record(a.definition);
  if (!pa) return Place::Before;
  const uint32_t pb = resource_record(b.definition);
  if (!pb) return Place::After;
  const uint32_t oa = guest_read<uint32_t>(pa + DEFINITION_DRAW_ORDER);
  const uint32_t ob = guest_read<uint32_t>(pb + DEFINITION_DRAW_ORDER);
  if (oa != ob) return oa < ob ? Place::Before : Place::After;
  return Place::Equal;
}

// Sorts by key ascending, then by depth descending: with equal keys, depth 20 is drawn before
// depth 5, so nearer surfaces blend over farther ones.
Place compare_blended(uint32_t r, uint32_t p) {
  const RenderListRecord& a = render_record_at(r);
  const RenderListRecord& b = render_record_at(p);
  if (a.key != b.key) return a.key < b.key ? Place::Before : Place::After;
  if (a.depth > b.depth) return Place::Before;  // farther first
  if (a.depth < b.depth) return Place::After;
  return Place::Equal;  // equal, or a depth that is not a number
}

// The three-way quicksort of both lists: the left part recursively, the right part by the loop.
template <Place (*Compare)(uint32_t, uint32_t)>
void sort_order(uint32_t* a, int32_t lo, int32_t hi) {
  while (lo < hi) {
    // The pivot is the record's address, held by value, so it stays the same while the entries are
    // swapped.
    const uint32_t pivot = a[(lo + hi) >> 1];
    // During the pass lo..lt holds what goes before the pivot, lt+1..i-1 its equals, i..gt-1 the
    // entries not yet compared and gt..hi what goes after. Keys 3, 1, 2 have pivot 1: 3 swaps with
    // 2, then 2 swaps with 1, giving 1, 2, 3 with gt at 1.
    int32_t lt = lo - 1, i = lo, gt = hi + 1;
    while (i < gt) {
      switch (Compare(a[i], pivot)) {
        case Place::Before:
          std::swap(a[i], a[lt + 1]);
          ++lt;
          ++i;
          break;
        case Place::After:
          --gt;
          // i stays where it is, because the entry swapped in from the right has not been compared
          // yet.
          std::swap(a[i], a[gt]);
          break;
        case Place::Equal:
          ++i;
          break;
      }
    }
    sort_order<Compare>(a, lo, lt);
    // The equal entries between lt and gt are already in place, so neither part visits them again.
    lo = gt;
  }
}

template <Place (*Compare)(uint32_t, uint32_t)>
void sort_guest_order(uint32_t order, int32_t first, int32_t last) {
  if (first >= last) return;  // an empty list may have no array yet
  sort_order<Compare>(reinterpret_cast<uint32_t*>(g2h(order)), first, last);
}

}  // namespace

void render_list_sort_opaque(uint32_t order, int32_t first, int32_t last) {
  sort_guest_order<compare_opaque>(order, first, last);
}

void render_list_sort_blended(uint32_t order, int32_t first, int32_t last) {
  sort_guest_order<compare_blended>(order, first, last);
}

// Must run after the last append and before render_view_draw_lists. The order arrays are filled
// with record addresses here, as growth may have moved the records since they were appended.
void render_view_sort_lists(uint32_t view) {
  const RenderView& v = render_view_at(view);
  for (uint32_t list = 0; list < RENDER_LISTS; ++list) {
    uint32_t* order = v.counts[list] > 0 ? reinterpret_cast<uint32_t*>(g2h(v.order[list])) : nullptr;
    for (int32_t k = 0; k < v.counts[list]; ++k)
      order[k] = v.records[list] + static_cast<uint32_t>(k) * sizeof(RenderListRecord);
  }
  // An empty list gives a last index of -1, which the sort turns away before it touches the array.
  render_list_sort_opaque(v.order[0], 0, v.counts[0] - 1);
  render_list_sort_blended(v.order[1], 0, v.counts[1] - 1);
}

void render_view_draw_lists(uint32_t view) {
  for (uint32_t list = 0; list < RENDER_LISTS; ++list) {
    const RenderView& v = render_view_at(view);
    const uint32_t order = v.order[list];
    // The end is fixed before the first draw call, so a record that a draw routine appends to this
    // list is not drawn in this pass.
    const uint32_t end = order + static_cast<uint32_t>(v.counts[list] > 0 ? v.counts[list] : 0) * 4u;
    for (uint32_t at = order; at < end; at += 4) {
      const uint32_t record = guest_read<uint32_t>(at);
      guest_call<void>(render_record_at(record).draw, guest_conv_cdecl, view, record);
    }
  }
}
