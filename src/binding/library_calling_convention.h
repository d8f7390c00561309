// The calling convention of the maker's libraries (reader, portrait, card
// face, fingerprint): the Windows API convention, as their 32-bit DLLs are
// built. It differs from the compiler's default only on 32-bit Windows, where
// the callee pops its arguments; calling such a function through a default
// pointer would leave the stack off by the size of the arguments.
//
// PELQUIN_LIBCALL is for the stand-ins' exported definitions;
// LibraryFunction<Signature> is the one place where the service turns a
// resolved address into a callable, so the call shapes stay plain function
// types such as int32_t(int32_t).
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define PELQUIN_LIBCALL __stdcall
#else
#define PELQUIN_LIBCALL
#endif

namespace pelquin::binding {

template <typename Signature>
struct LibraryFunctionOf;

template <typename Result, typename... Arguments>
struct LibraryFunctionOf<Result(Arguments...)> {
  using type = Result PELQUIN_LIBCALL(Arguments...);
};

// Signature with the libraries' calling convention.
template <typename Signature>
using LibraryFunction = typename LibraryFunctionOf<Signature>::type;

}  // namespace pelquin::binding
