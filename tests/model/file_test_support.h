#pragma once

#include "model/ids.h"
#include "model/records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace vireon::model::testing {

inline Uuid id_of(std::string_view text) {
    Uuid id;
    EXPECT_TRUE(parse_uuid(text, id)) << text;
    return id;
}

// Ids whose text is easy to read in expected documents: the digit repeated.
inline Uuid fixed_id(char digit) {
    std::string text(36, digit);
    text[8] = text[13] = text[18] = text[23] = '-';
    return id_of(text);
}

inline std::string fixed_id_text(char digit) {
    return to_string(fixed_id(digit));
}

// A project with a fixed id and every other field at its default.
inline Project fresh_project() {
    Project project;
    project.id = fixed_id('1');
    return project;
}

// The folder of committed test data (set by the test runner).
inline std::string test_data_folder() {
    const char* folder = std::getenv("VIREON_TEST_DATA");
    return folder ? folder : "";
}

} // namespace vireon::model::testing
