#pragma once

// Where processes cannot fork (WebAssembly), GoogleTest has no death tests. A test that
// needs one stops there and is reported skipped, never passed; the statement and the
// expected text are still compiled (never run), as they would be with death tests.

#include <gtest/gtest.h>

#if !GTEST_HAS_DEATH_TEST
// The switch keeps an else after the macro from binding to its if, as GoogleTest's own do.
#define EXPECT_EXIT(statement, predicate, regex)           \
    switch (0)                                             \
    case 0:                                                \
    default:                                               \
        if ([&] {                                          \
                if (false) {                               \
                    statement;                             \
                }                                          \
                return std::string(regex).empty() || true; \
            }())                                           \
        GTEST_SKIP() << "needs a death test, which needs fork: " #statement
#endif
