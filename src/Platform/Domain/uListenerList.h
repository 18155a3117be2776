#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

// The listeners of one domain object, in order of registration. A walk
// (ForEach, ForEachReverse) tolerates what the listeners do while they are
// told: one that leaves is not told any more, one that joins is told from
// the next walk on, and a list freed by a listener ends the walk at once.
// Entries are values (a pointer, or a small record); Add allows duplicates.
// Most records are never listened to, so the list is one pointer until its
// first entry; a list of object pointers costs one pointer per entry, and the
// first few entries share one block with the list's state.
template <class T>
class TListenerList {
 public:
  TListenerList() = default;
  TListenerList(const TListenerList&) = delete;
  TListenerList& operator=(const TListenerList&) = delete;
  ~TListenerList() {
    if (FState)
      for (TWalk* walk = FState->Walk; walk; walk = walk->Outer) walk->Freed = true;
  }

  void Add(const T& AValue) {
    if (!FState) FState = std::make_unique<TState>();
    FState->Items.push_back(TItem(AValue));
    ++FState->Alive;
  }
  // Appends when no equal entry is registered; true when appended.
  bool AddUnique(const T& AValue) {
    if (Contains(AValue)) return false;
    Add(AValue);
    return true;
  }
  // Removes the last registered entry equal to AValue; true when there was one.
  bool Remove(const T& AValue) {
    return RemoveLastIf([&AValue](const T& AItem) { return AItem == AValue; });
  }
  template <class TPred>
  bool RemoveLastIf(TPred APred) {
    if (!FState) return false;
    auto& items = FState->Items;
    for (size_t i = items.size(); i-- > 0;)
      if (items[i].IsAlive() && APred(items[i].Get())) {
        Drop(i);
        return true;
      }
    return false;
  }
  template <class TPred>
  void RemoveAllIf(TPred APred) {
    if (!FState) return;
    auto& items = FState->Items;
    for (size_t i = items.size(); i-- > 0;)
      if (items[i].IsAlive() && APred(items[i].Get())) Drop(i);
  }
  void Clear() {
    RemoveAllIf([](const T&) { return true; });
  }

  bool Contains(const T& AValue) const {
    if (!FState) return false;
    for (const TItem& item : FState->Items)
      if (item.IsAlive() && item.Get() == AValue) return true;
    return false;
  }
  int Count() const { return FState ? FState->Alive : 0; }
  bool IsEmpty() const { return Count() == 0; }
  // The registered entries now, in order.
  std::vector<T> Items() const {
    std::vector<T> result;
    if (!FState) return result;
    result.reserve(static_cast<size_t>(FState->Alive));
    for (const TItem& item : FState->Items)
      if (item.IsAlive()) result.push_back(item.Get());
    return result;
  }

  // First registered to last.
  template <class TFunc>
  void ForEach(TFunc AFunc) {
    Walk(AFunc, false);
  }
  // Last registered to first.
  template <class TFunc>
  void ForEachReverse(TFunc AFunc) {
    Walk(AFunc, true);
  }

 private:
  // An entry and whether it is still registered (entries only die in place
  // while a walk runs).
  struct TPlainItem {
    explicit TPlainItem(const T& AValue) : Value(AValue) {}
    const T& Get() const { return Value; }
    bool IsAlive() const { return Alive; }
    void Kill() { Alive = false; }
    T Value;
    bool Alive = true;
  };
  // An object pointer keeps the mark in its lowest bit: objects of class
  // type are at least 2-aligned (an odd address is refused).
  struct TPointerItem {
    explicit TPointerItem(T AValue) : Bits(reinterpret_cast<uintptr_t>(AValue)) {
      if (Bits & 1u) throw std::invalid_argument("A listener's address is odd");
    }
    T Get() const { return reinterpret_cast<T>(Bits & ~uintptr_t(1)); }
    bool IsAlive() const { return (Bits & 1u) == 0; }
    void Kill() { Bits |= 1u; }
    uintptr_t Bits;
  };
  using TItem =
      std::conditional_t<std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>, TPointerItem, TPlainItem>;
  static_assert(std::is_trivially_copyable_v<TItem> && std::is_trivially_destructible_v<TItem>);

  // The entries in order: a referenced record usually gets a few, which stay
  // in place; more move to a block of their own.
  class TItems {
   public:
    TItems() = default;
    TItems(const TItems&) = delete;
    TItems& operator=(const TItems&) = delete;
    ~TItems() {
      if (FData != Inline()) ::operator delete(FData);
    }
    size_t size() const { return FSize; }
    TItem& operator[](size_t AIndex) { return FData[AIndex]; }
    const TItem& operator[](size_t AIndex) const { return FData[AIndex]; }
    const TItem* begin() const { return FData; }
    const TItem* end() const { return FData + FSize; }
    void push_back(const TItem& AItem) {
      if (FSize == FCapacity) Grow();
      new (&FData[FSize++]) TItem(AItem);
    }
    void erase(size_t AIndex) {
      std::copy(FData + AIndex + 1, FData + FSize, FData + AIndex);
      --FSize;
    }
    // Drops the dead entries, keeping the order of the others.
    void Compact() {
      FSize = static_cast<uint32_t>(
          std::remove_if(FData, FData + FSize, [](const TItem& AItem) { return !AItem.IsAlive(); }) - FData);
    }

   private:
    static constexpr uint32_t cInline = 3;
    TItem* Inline() { return reinterpret_cast<TItem*>(FInline); }
    void Grow() {
      const uint32_t capacity = FCapacity * 2;
      auto* data = static_cast<TItem*>(::operator new(capacity * sizeof(TItem)));
      std::copy(FData, FData + FSize, data);
      if (FData != Inline()) ::operator delete(FData);
      FData = data;
      FCapacity = capacity;
    }
    TItem* FData = Inline();
    uint32_t FSize = 0;
    uint32_t FCapacity = cInline;
    alignas(TItem) unsigned char FInline[cInline * sizeof(TItem)];
  };
  // One walk in progress; nested walks form a chain on the stack.
  struct TWalk {
    TWalk* Outer;
    bool Freed = false;
  };
  struct TState {
    TWalk* Walk = nullptr;
    int Alive = 0;
    bool Holes = false;
    TItems Items;
  };

  // While a walk runs, entries only die in place, so positions stay valid;
  // the last walk to end compacts.
  void Drop(size_t AIndex) {
    TState& state = *FState;
    --state.Alive;
    if (state.Walk) {
      state.Items[AIndex].Kill();
      state.Holes = true;
    } else {
      state.Items.erase(AIndex);
    }
  }

  template <class TFunc>
  void Walk(TFunc& AFunc, bool AReverse) {
    if (!FState) return;
    TState& state = *FState;                  // lives as long as the list
    const size_t count = state.Items.size();  // who joins meanwhile waits for the next walk
    if (count == 0) return;
    TWalk walk{state.Walk};
    state.Walk = &walk;
    struct TEnd {
      TState& State;
      TWalk* Walk;
      ~TEnd() {
        if (Walk->Freed) return;
        State.Walk = Walk->Outer;
        if (!State.Walk && State.Holes) {
          State.Items.Compact();
          State.Holes = false;
        }
      }
    } end{state, &walk};
    for (size_t n = 0; n < count; ++n) {
      const size_t i = AReverse ? count - 1 - n : n;
      if (!state.Items[i].IsAlive()) continue;
      const T value = state.Items[i].Get();  // the call may move the storage
      AFunc(value);
      if (walk.Freed) return;
    }
  }

  std::unique_ptr<TState> FState;
};
