/*
 * platform_export.h - the one export mark of the platform layers.
 *
 * Layers are built with hidden visibility. A shared layer marks each function
 * and object of its interface with PLATFORM_EXPORT, so that every library of a
 * process reaches the same definition; a static layer marks nothing, and what it
 * defines stays hidden inside the libraries that link it. PLATFORM_NOEXCEPT on a
 * declaration matches the noexcept of its C++ definition and vanishes in C.
 */
#ifndef CORVO_PLATFORM_EXPORT_H
#define CORVO_PLATFORM_EXPORT_H

#if defined(__GNUC__)
#define PLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define PLATFORM_EXPORT
#endif

#ifdef __cplusplus
#define PLATFORM_NOEXCEPT noexcept
#else
#define PLATFORM_NOEXCEPT
#endif

#endif /* CORVO_PLATFORM_EXPORT_H */
