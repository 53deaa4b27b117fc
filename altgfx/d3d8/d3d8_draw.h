// Direct3D 8-style present, draws and render targets: the parts of the device's drawing
// operations that are pure logic. The primitive table, the rewrite of fans and quad lists into
// triangle lists, the placement of user-pointer blocks in the shared dynamic vertex buffer, the
// present statistics window and the multisample fall-back order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// D3D11_PRIMITIVE_TOPOLOGY values.
namespace d3d11topo {
enum : uint32_t { NONE = 0, POINTLIST = 1, LINELIST = 2, LINESTRIP = 3, TRIANGLELIST = 4, TRIANGLESTRIP = 5 };
}

struct D3d8Topology {
  uint32_t count;     // vertices or indices drawn
  uint32_t topology;  // d3d11topo; NONE for an unknown primitive type
};
D3d8Topology d3d8_topology(uint32_t primitive_type, uint32_t primitive_count);

// Fan triangle i takes vertices 0, i + 1, i + 2; quad i becomes 4i, 4i+1, 4i+2, 4i, 4i+2, 4i+3.
// `out` receives 3n or 6n vertices of `stride` bytes; false when the memory cannot be had.
bool d3d8_expand_fans_quads(uint32_t primitive_type, uint32_t primitive_count, const uint8_t* vertices,
                            uint32_t stride, std::vector<uint8_t>& out);

// The shared 4 MiB dynamic vertex buffer of user-pointer draws: where a block of `size` bytes
// goes, whether the map discards, and the next offset (16-byte aligned).
constexpr uint32_t D3D8_DYNAMIC_VB_BYTES = 0x400000;
constexpr uint32_t D3D8_NO_OFFSET = 0xFFFFFFFFu;
struct DynamicPlacement {
  uint32_t offset;  // D3D8_NO_OFFSET: the block is larger than the buffer
  bool discard;
  uint32_t next;
};
DynamicPlacement d3d8_dynamic_vb_place(uint32_t write_offset, uint32_t size);

// One Present of the statistics window at tick `now_ms`: counts it and, when 2000 ms or more
// have passed since the window began, returns the statistics line and starts a new window.
bool d3d8_present_statistics(uint32_t now_ms, std::string& line);

// The sample count to use for a request of `requested` samples, given which counts the device
// answers with at least one quality level: the request itself when it is answered, else the
// first of 9, 8, 4, 2, 1 below it that is, else the request. `fell_back` says whether the
// fall-back line is written (with the request and the count chosen).
struct SampleChoice {
  uint32_t count;
  bool fell_back;
};
SampleChoice d3d8_choose_samples(uint32_t requested, bool (*answers)(uint32_t count, void* ctx), void* ctx);
