/*
 * version_stamp.h - the build version record every library carries, and the
 * export macro of the public headers.
 *
 * Each library exports two data objects of this type: its record, named
 * corvo_<hash>_lib<name>_sw_version and filled at build time, and a zero-filled
 * `sw_version`. Nothing reads them at run time; they are there for tools that
 * scan a library or a core file for "@(#)" what-strings.
 *
 * The record is 1860 bytes with no gaps on every ABI: every field is a byte array.
 * Numbers are big-endian whatever the host's byte order; text fields are
 * NUL-terminated and NUL-filled, a longer value cut to the width minus one.
 */
#ifndef CORVO_VERSION_STAMP_H
#define CORVO_VERSION_STAMP_H

#include <stddef.h>
#include <stdint.h>

/* Marks a declaration as part of a library's exported interface. */
#if defined(__GNUC__)
#define CORVO_EXPORT __attribute__((visibility("default")))
#else
#define CORVO_EXPORT
#endif

/* Exported functions never let an exception out; C++ callers see that in the type. */
#ifdef __cplusplus
#define CORVO_NOEXCEPT noexcept
#else
#define CORVO_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VERSION_STAMP_MAGIC "@VRXR"
#define VERSION_STAMP_SIZE 1860

struct version_stamp {
    char magic[5];            /* "@VRXR", no terminator */
    uint8_t major;            /* release major number */
    uint8_t minor[2];         /* release minor number, big-endian */
    uint8_t release[2];       /* release within the minor, big-endian; 0 = development */
    char release_string[128]; /* "1.0R3.7", or "<date>.<time>_<account>.r<rev>" */
    char image_type[32];      /* "Release Image" or "Development Image" */
    char build_account[16];
    char build_date[32]; /* "YYYY-MM-DD hh:mm:ss UTC" */
    char what[260];      /* "@(#)<TAG> release <rel> built by <acct> on <date>" */
    char banner[512];
    char location_what[516]; /* "@(#)<host>:<build directory>" */
    char build_host[32];
    char build_dir[256];
    char tag[64];     /* file name without ".so", upper case: "LIBQUILLKIT" */
    uint8_t build[2]; /* build within the release, big-endian; 0 = development */
};

#ifdef __cplusplus
static_assert(sizeof(struct version_stamp) == VERSION_STAMP_SIZE, "version stamp is 1860 bytes");
static_assert(offsetof(struct version_stamp, release_string) == 10, "release string at 10");
static_assert(offsetof(struct version_stamp, what) == 218, "what-string at 218");
static_assert(offsetof(struct version_stamp, banner) == 478, "banner at 478");
static_assert(offsetof(struct version_stamp, location_what) == 990, "location at 990");
static_assert(offsetof(struct version_stamp, tag) == 1794, "tag at 1794");
static_assert(offsetof(struct version_stamp, build) == 1858, "build at 1858");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(struct version_stamp) == VERSION_STAMP_SIZE, "version stamp is 1860 bytes");
#endif

/* Every library's zero-filled stamp, under the common name. */
CORVO_EXPORT extern struct version_stamp sw_version;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_VERSION_STAMP_H */
