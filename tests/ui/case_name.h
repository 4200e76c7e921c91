#pragma once

#include <string>

#include <gtest/gtest.h>

namespace uitest {

// Names each row of a case table by its `name` member.
struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

}  // namespace uitest
