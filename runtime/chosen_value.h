// Values that are ours to choose. The game logic reads two kinds of constants:
//
//  - Image constants: values the game reads from its image at a guest address. Each is read there
//    at every use through one named accessor in the folder's `<folder>_constants.h`, beside its
//    address constant, so the real game's values take effect and tests plant theirs in guest
//    memory:
//        constexpr uint32_t FLOAT_HALF_ADDR = 0x0018F41C;
//        inline float K_FLOAT_HALF() { return guest_read<float>(FLOAT_HALF_ADDR); }
//
//  - Chosen values: values the game's description leaves to us. Each is one ChosenValue in the
//    folder's `<folder>_constants.h` (or a field of its class row) with the value chosen and one
//    line on why, read at every use through the same call form:
//        // A negative argument would loop for ever in the guest; 0 is a harmless shift count.
//        inline constexpr ChosenValue<int32_t> INT_LOG2_NEGATIVE_RESULT{0};
//        ... return INT_LOG2_NEGATIVE_RESULT(); ...
//    A test sets one for a case with ScopedChosenValue and it is the chosen value again when the
//    scope ends, so that no test depends on the choice. (A value that sizes an array or must be
//    known when compiling stays a plain constexpr.)
//
// The definition must be `inline constexpr` so that every translation unit sees one object (its
// address is the key of a test's override). Without an override in place the accessor costs one
// relaxed atomic load beside the chosen value.
#pragma once
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace chosen_value_detail {
// Overrides in place (any value); the accessors look no further while it is 0.
extern std::atomic<int> g_override_count;
// The latest override of `key` copied to `out` (true), or false when the value has none.
bool find(const void* key, void* out, size_t size);
void push(const void* key, const void* value, size_t size);
void pop(const void* key);
constexpr size_t MAX_BYTES = 16;
}  // namespace chosen_value_detail

template <class T>
struct ChosenValue {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= chosen_value_detail::MAX_BYTES);
  T chosen;

  T operator()() const {
    if (chosen_value_detail::g_override_count.load(std::memory_order_relaxed) != 0) [[unlikely]] {
      T v;
      if (chosen_value_detail::find(this, &v, sizeof v)) return v;
    }
    return chosen;
  }
};

// Sets a chosen value for the life of the scope (tests). Scopes nest: the innermost wins, and the
// value before it returns when it ends.
template <class T>
class ScopedChosenValue {
 public:
  ScopedChosenValue(const ChosenValue<T>& value, T replacement) : key_(&value) {
    chosen_value_detail::push(key_, &replacement, sizeof replacement);
  }
  ~ScopedChosenValue() { chosen_value_detail::pop(key_); }
  ScopedChosenValue(const ScopedChosenValue&) = delete;
  ScopedChosenValue& operator=(const ScopedChosenValue&) = delete;

 private:
  const void* key_;
};
