#pragma once

// Walks over many records: the records lie spread over the heap, so a walk
// asks this far ahead for the two lines each one reads first (its field list
// and flags, and the first fields after them) and does not wait for them one
// by one. More lines would only crowd the memory bus.
#include <cstddef>

#include "src/Platform/Domain/uEntity.h"

constexpr size_t cEntityPrefetchDistance = 16;

inline void PrefetchEntity(const TEntity* AEntity) {
  if (AEntity) {
    __builtin_prefetch(AEntity->HotBytes());
    __builtin_prefetch(static_cast<const char*>(AEntity->HotBytes()) + 64);
  }
}
