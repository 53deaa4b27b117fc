// Tables of routines that a lower folder of game code calls and a higher folder writes. The game
// folders lie in layers (scripts/check-layers.py): a folder includes nothing of the folders above
// it. Where a lower folder's routine has to call one of a higher folder (the entity base's handlers
// reaching the gameplay services' unit records, say), the lower folder lists the routines once,
//     #define ENTITY_BASE_GAMEPLAY_CALLS(X) X(uint32_t, relation_of, int32_t, int32_t) ...
// (return type, the routine's own name, its parameter types), declares the table
//     CALL_TABLE(GameplayCalls, ENTITY_BASE_GAMEPLAY_CALLS)
// and keeps one of them in its state (registered once, it is not forgotten with the guest window:
// the routines stay where they are, as the dispatch rows do). The higher folder, which sees both
// the table and its own routines, fills it when the program starts:
//     CALL_TABLE_REGISTRATION(ENTITY_BASE_GAMEPLAY_CALLS, entity_base_state().gameplay_calls)
// Each entry is the routine's address taken by its name, so a routine whose signature differs from
// its row does not compile. Every folder of game code is linked into every program, so the table is
// filled before main runs, and before any call through it.
#pragma once
#include "runtime/concat.h"


#define VEXLIN_CALL_TABLE_MEMBER(ret, name, ...) ret (*name)(__VA_ARGS__) = nullptr;
#define CALL_TABLE(Type, LIST) \
  struct Type {                \
    LIST(VEXLIN_CALL_TABLE_MEMBER) \
  }

#define VEXLIN_CALL_TABLE_ENTRY(ret, name, ...) table.name = &::name;
#define CALL_TABLE_REGISTRATION(LIST, table_expr)                                   \
  namespace {                                                                       \
  struct VEXLIN_CONCAT(CallTableRegistration, __LINE__) {                \
    VEXLIN_CONCAT(CallTableRegistration, __LINE__)() {                   \
      auto& table = (table_expr);                                                   \
      LIST(VEXLIN_CALL_TABLE_ENTRY)                                                 \
    }                                                                               \
  } const VEXLIN_CONCAT(call_table_registration_, __LINE__);             \
  }
