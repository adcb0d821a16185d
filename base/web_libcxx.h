#pragma once

// What the C++ library of Debian's Emscripten (libc++ 13) lacks of C++20 and this code
// uses, given as the standard says; the WebAssembly build includes this first in every
// file (cmake/web.cmake). A newer library has its own, and this adds nothing.

#include <bit>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000 && !defined(__cpp_lib_bit_cast)
namespace std {
// The compiler's own builtin checks that both types are trivially copyable.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of different sizes");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
