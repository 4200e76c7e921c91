#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support.h"

namespace testing_support {

// A fresh database of the engine for each test; skipped where the engine cannot be had here.
template <class Param>
class EngineTestOf : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        std::string reason;
        m_database = TestDatabase::Create(Engine(), &reason);
        if (!m_database) {
            GTEST_SKIP() << reason;
        }
    }

    appserver::db::Engine Engine() const {
        if constexpr (std::is_same_v<Param, appserver::db::Engine>) {
            return this->GetParam();
        } else {
            return std::get<0>(this->GetParam());
        }
    }

    std::optional<TestDatabase> m_database;
};

// A test run once per engine, each time on a fresh database of its own. Fixtures that add to
// SetUp return when IsSkipped().
using EngineTest = EngineTestOf<appserver::db::Engine>;

// A table of cases run on each engine: the parameter is (engine, case).
template <class Case>
class EngineCaseTest : public EngineTestOf<std::tuple<appserver::db::Engine, Case>> {
protected:
    const Case& Row() const { return std::get<1>(this->GetParam()); }
};

// The rows of a case table on the engines given, for INSTANTIATE_TEST_SUITE_P.
template <class Case, std::size_t N>
auto OnEngines(std::vector<appserver::db::Engine> engines, const Case (&rows)[N]) {
    return testing::Combine(testing::ValuesIn(engines), testing::ValuesIn(rows));
}

}  // namespace testing_support
