// Test support: the level's unit data (the first three blocks of the level data resource): unit
// actions with their conditions, action groups and definition templates, as tags and operands.
// The action block's tags are the ones the default tag table gives each operation (200 begin,
// 201 commit, 202 read condition, 203 attach condition, 204 end).
#pragma once
#include <cstdint>
#include <string>

#include "tools/package_writer.h"

class UnitDataWriter : public PackageWriter {
 public:
  // ------------------------------------------------ unit actions
  void action(uint32_t kind, const std::string& name, uint32_t argument = 0, uint32_t duration = 0,
              uint32_t v04 = 0, uint32_t v0c = 0) {
    words({200, kind, v04, v0c, argument});
    text(name, 50);
    u32(duration);
  }
  void commit_action() { u32(201); }
  void condition(uint32_t kind, int32_t expected, uint32_t argument = 0, uint32_t value = 0) {
    words({202, value, static_cast<uint32_t>(expected), argument, kind});
  }
  void attach_condition() { u32(203); }
  void end_actions() { u32(65000); }
  // ------------------------------------------------ action groups
  void begin_groups() { u32(300); }
  void group(int32_t id, const std::string& name) {
    words({302, 306, static_cast<uint32_t>(id), 305});
    text(name, 50);
  }
  void member(const std::string& action) {
    u32(304);
    text(action, 100);
  }
  void commit_group() { u32(303); }
  void end_groups() { u32(301); }
  // ------------------------------------------------ definition templates
  void begin_definitions() { u32(401); }
  void definition(uint32_t kind, uint32_t order_code, const std::string& name) {
    words({403, 405, kind, 406, order_code, 407});
    text(name, 100);
  }
  void kind_group(uint32_t slot, const std::string& group) {
    words({409, slot, 408});
    text(group, 50);
  }
  void commit_definition() { u32(404); }
  void end_definitions() { u32(402); }
  // ------------------------------------------------ unit templates
  // The values of a present template record, fields 4..19 of the list.
  struct UnitValues {
    int32_t values = 0;  // -1: the template carries no values
    uint32_t kind_index = 0, kind = 1, rank = 0, radius = 0, word_30 = 0, command_set = 1, word_a4 = 0;
    uint32_t routine_set = 0;
    float group_value = 0;
    int32_t side = 0;
    uint32_t word_29c = 0;
    int32_t formation = 0;
    uint32_t range = 0, route_step = 0, word_2a0 = 0;
  };
  void unit_template(uint32_t version, const std::string& name, const UnitValues& v) {
    words({1, version});
    text(name, 256);
    words({1, static_cast<uint32_t>(v.values), v.kind_index, v.kind, v.rank, v.radius, v.word_30, v.command_set,
           v.word_a4, v.routine_set});
    f32(v.group_value);
    words({static_cast<uint32_t>(v.side), v.word_29c, static_cast<uint32_t>(v.formation), v.range, v.route_step});
    if (static_cast<int32_t>(version) > 1) u32(v.word_2a0);
  }
  void absent_template(const std::string& name) {
    words({1, 2});
    text(name, 256);
    u32(0);
  }
  void end_templates() { u32(0x63DD); }
  // A text in a field of `size` bytes, NUL-padded (cut to the field when longer).
  void text(const std::string& s, size_t size) {
    const size_t n = s.size() < size ? s.size() : size;
    bytes(s.data(), n);
    zeros(size - n);
  }
};
