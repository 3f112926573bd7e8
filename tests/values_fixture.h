// The value tests' common start: a fresh process's state, no preference store (persistence tests open
// a real one of their own with open_store), and an empty log.
#pragma once

#include "engine/log.h"
#include "engine/prefs.h"
#include "process_state.h"
#include "values/Util_GlobalValues.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using GV = Util_GlobalValues;
using VT = Util_GlobalValues::ValueType;

class ValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_process_state();
        Util_GlobalValues::Set_Store(nullptr);
        eng::Log::clear();
    }
    void TearDown() override {
        Util_GlobalValues::Set_Store(nullptr);
        reset_process_state();
        if (prefs_.is_open()) {
            prefs_.close();
            std::filesystem::remove_all(dir_);
        }
    }
    // A preference store in a directory of this test's own, set as the value store's.
    void open_store() {
        dir_ = std::filesystem::temp_directory_path() /
               ("swerve_values_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(prefs_.open(dir_.string()));
        Util_GlobalValues::Set_Store(&prefs_);
    }

    std::filesystem::path dir_;
    eng::PrefStore prefs_;
};
