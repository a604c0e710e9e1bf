/* Halorim host interface: calling convention and portability macros.
 *
 * Every function pointer that crosses between the host and the module is declared with
 * HALORIM_ABI, so both sides agree on how arguments are passed whatever their compiler's
 * default is. On 32-bit Windows that is __cdecl, the convention the host uses for plug-in
 * callbacks; elsewhere the platform's C convention.
 *
 * Nothing in these headers needs a C++ compiler: they compile as C11 and as C++20.
 */
#ifndef HALORIM_HOST_ABI_H
#define HALORIM_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HALORIM_ABI __cdecl
#else
#define HALORIM_ABI
#endif

/* The one symbol a module exports. */
#if defined(_WIN32)
#define HALORIM_EXPORT __declspec(dllexport)
#else
#define HALORIM_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define HALORIM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define HALORIM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* True on the host's own target, where the record layouts below are fixed byte for byte. */
#if UINTPTR_MAX == 0xffffffffu
#define HALORIM_ABI_32BIT 1
#else
#define HALORIM_ABI_32BIT 0
#endif

#endif
