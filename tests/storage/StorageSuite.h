#pragma once

// One suite of storage behaviour, run on every storage kind: each kind adds
// an INSTANTIATE_TEST_SUITE_P(<Kind>, TStorageSuite, ...) in its own file.

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>

#include "src/Platform/Domain/uStorage.h"

class TDomain;

struct TStorageBackend {
  const char* Name;
  // A connected storage of this kind, empty, keeping its data under AFolder
  // (a fresh temporary folder per test) or in a fresh database of its own.
  std::function<std::unique_ptr<TStorage>(TDomain* ADomain, const QString& AFolder)> Create;
};

inline std::string StorageBackendName(const ::testing::TestParamInfo<TStorageBackend>& AInfo) {
  return AInfo.param.Name;
}

class TStorageSuite : public ::testing::TestWithParam<TStorageBackend> {};
