#pragma once

// Where processes cannot fork (WebAssembly), GoogleTest has no death tests. A test that
// needs one stops there and is reported skipped, never passed; the statement and the
// expected text are still compiled (never run), as they would be with death tests.

#include <gtest/gtest.h>

#if !GTEST_HAS_DEATH_TEST
#define EXPECT_EXIT(statement, predicate, regex)       \
    if ([&] {                                          \
            if (false) {                               \
                statement;                             \
            }                                          \
            return std::string(regex).empty() || true; \
        }())                                           \
    GTEST_SKIP() << "needs a death test, which needs fork: " #statement
#endif
