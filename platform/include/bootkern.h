/*
 * bootkern.h - the kernel interfaces of the early-boot program.
 *
 * The boot program reaches the kernel only through one table of functions:
 * the name/value mount call, the memory-disk control device, the kernel's boot
 * file name, exec, and the few file-system calls it makes. Two backends fill
 * the table: the Linux one does the work for real (loop devices, bind and
 * read-only mounts), the recording fake serves the unit tests.
 *
 * The records below reproduce only what the boot program relies on: the field
 * offsets of the memory-disk attach request and the export record's size and
 * first word on the 32-bit target; everything else in them is opaque.
 */
#ifndef CORVO_BOOTKERN_H
#define CORVO_BOOTKERN_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of the name/value mount call. */
#define BOOTKERN_MNT_RDONLY 0x00000001
#define BOOTKERN_MNT_NOEXEC 0x00000004
#define BOOTKERN_MNT_UPDATE 0x00010000
#define BOOTKERN_MNT_FORCE 0x00080000
#define BOOTKERN_MNT_NOATIME 0x10000000
/* ex_flags of the export record: export read-only. */
#define BOOTKERN_MNT_EXRDONLY 0x00000080

/* Memory-disk attach request: vnode-backed type and the option bits. */
#define BOOTKERN_MD_VNODE 2
#define BOOTKERN_MD_AUTOUNIT 0x04
#define BOOTKERN_MD_READONLY 0x08
#define BOOTKERN_MD_OPTION_80 0x80
/* Request code of the attach control on the 32-bit target. */
#define BOOTKERN_MDIOCATTACH 0xc1b86d00u

/* The export record handed to every mount: only its first word is set. */
struct bootkern_export_args {
    int ex_flags;
    unsigned char ex_opaque[104];
};

/* The memory-disk attach request; 440 bytes with md_file at 12, md_options at
 * 28 and the image offset at 48 on the 32-bit target. */
struct bootkern_md_ioctl {
    uint32_t md_version;
    uint32_t md_unit; /* set by the kernel: number of the new disk */
    int32_t md_type;
    const char *md_file;
    unsigned char md_opaque1[12];
    uint32_t md_options;
    unsigned char md_opaque2[16];
    int64_t md_image_offset; /* start of the image in the file, 0 for none */
    unsigned char md_opaque3[384];
};

/* The kernel-interface table. Every function returns what its system call
 * returns (-1 with errno set on failure) unless it says otherwise. */
struct bootkern_ops {
    /* Name/value mount: niov entries, names and values alternating. */
    int (*nmount)(struct iovec *iov, unsigned niov, int flags);
    /* Opens the memory-disk control device; returns a descriptor or -1. */
    int (*mdctl_open)(const char *path);
    /* Attaches a memory disk; on success md_unit holds the new unit. */
    int (*md_attach)(int mdctl, struct bootkern_md_ioctl *req);
    /* Device path prefix of a memory disk: the unit number follows it. */
    const char *md_device_prefix;
    /* Copies the kernel's boot file path into buf; 0, or -1 when unknown. */
    int (*bootfile)(char *buf, size_t len);
    /* Replaces the process; returns only on failure. */
    int (*execve)(const char *path, char *const argv[], char *const envp[]);
    pid_t (*getpid)(void);
    /* Ends the process with the status; does not return. */
    void (*exit)(int status);
    /* Closes every descriptor from first upwards. */
    int (*close_from)(unsigned first);
    int (*stat)(const char *path, struct stat *st);
    int (*mkdir)(const char *path, mode_t mode);
    int (*access)(const char *path, int mode);
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void *buf, size_t len);
    int (*close)(int fd);
    DIR *(*opendir)(const char *path);
    struct dirent *(*readdir)(DIR *dir);
    int (*closedir)(DIR *dir);
};

/* The Linux backend: loop devices, bind and read-only mounts. Mounts are only
 * made as process 1 or with BOOTKERN_ALLOW_MOUNTS=1 in the environment, so that
 * a run on a workstation cannot rebind or remount the host's directories. */
const struct bootkern_ops *bootkern_linux(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVO_BOOTKERN_H */
