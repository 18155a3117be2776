#pragma once

// Walks over many records: the records lie spread over the heap, so a walk
// asks this far ahead for the line each one reads first and does not wait for
// them one by one. One line each: more would only crowd the memory bus.
#include <cstddef>

#include "src/Platform/Domain/uEntity.h"

constexpr size_t cEntityPrefetchDistance = 16;

inline void PrefetchEntity(const TEntity* AEntity) {
  if (AEntity) __builtin_prefetch(AEntity->HotBytes());
}
