// Opening, walking and releasing objects of an in-memory configuration tree.
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <new>

#include "cfgdb_internal.h"

namespace {

// Sums the references held on this object and on every descendant, inactive ones included.
int count_refs(const db_obj &obj) {
    int n = obj.refs;
    for (const auto &child : obj.children) n += count_refs(*child);
    return n;
}

// Returns the first child that has this exact name and is not inactive. An inactive child with the
// same name is passed over in favour of a later active one. A null object or name gives null.
db_obj *active_child(db_obj *obj, const char *name) {
    if (obj == nullptr || name == nullptr) return nullptr;
    for (const auto &child : obj->children) {
        if (!child->inactive && child->name == name) return child.get();
    }
    return nullptr;
}

// A null object passes through without being counted, so a failed lookup holds no reference.
db_obj *take_ref(db_obj *obj) {
    if (obj != nullptr) ++obj->refs;
    return obj;
}

// If parsing fails, parse_tree has set errno and the partly built handle is freed by the
// unique_ptr. Only a successful parse hands ownership to the caller.
db_handle *load(const std::string &text) {
    try {
        auto db = std::make_unique<db_handle>();
        if (!cfgdb::parse_tree(text, db->root)) return nullptr;
        return db.release();
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return nullptr;
    }
}

}  // namespace

// A null text is refused with EINVAL. Copying the text into a std::string can throw, so that copy
// is wrapped as well.
extern "C" PLATFORM_EXPORT db_handle *cfgdb_load_text(const char *text) noexcept {
    if (text == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        return load(text);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return nullptr;
    }
}

// Every reserved argument must be zero or null, otherwise EINVAL. The "e" mode asks glibc for a
// close-on-exec stream.
extern "C" PLATFORM_EXPORT db_handle *db_open(const char *path, int flags, int mode,
                                              void *reserved1, void *reserved2) noexcept {
    if (path == nullptr || flags != 0 || mode != 0 || reserved1 != nullptr ||
        reserved2 != nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        FILE *in = std::fopen(path, "rbe");
        if (in == nullptr) return nullptr;  // errno from the failed open
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, n);
        bool failed = std::ferror(in) != 0;
        std::fclose(in);
        if (failed) {
            errno = EIO;
            return nullptr;
        }
        return load(text);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return nullptr;
    }
}

// Frees the whole tree even while references are held. Every object pointer taken from it then
// dangles.
extern "C" PLATFORM_EXPORT void db_close(db_handle *db) noexcept { delete db; }

// The root pointer is not counted as a reference and needs no release.
extern "C" PLATFORM_EXPORT db_obj *db_root_get(db_handle *db) noexcept {
    return db != nullptr ? &db->root : nullptr;
}

// Walks the path one active child at a time from `from` and stops at the first name that is
// missing. Only the object found is given a reference; the objects along the way are not. A path
// whose first element is null returns `from` itself with a reference. The flags and reserved
// arguments are ignored.
extern "C" PLATFORM_EXPORT db_obj *db_find_by_name(db_handle *db, db_obj *from,
                                                   const char *const *path, int flags,
                                                   void *reserved1, void *reserved2) noexcept {
    (void)flags, (void)reserved1, (void)reserved2;
    if (db == nullptr || from == nullptr || path == nullptr) return nullptr;
    db_obj *obj = from;
    for (; *path != nullptr && obj != nullptr; ++path) obj = active_child(obj, *path);
    return take_ref(obj);
}

// A null db returns null without looking. Otherwise this is a one-step lookup that takes a
// reference on the child it finds.
extern "C" PLATFORM_EXPORT db_obj *db_get_child_by_name_active(db_handle *db, db_obj *obj,
                                                               const char *name) noexcept {
    if (db == nullptr) return nullptr;
    return take_ref(active_child(obj, name));
}

// The count is clamped so refs never go below zero: refs 1 released with count 3 becomes 0. A
// count of zero or less does nothing.
extern "C" PLATFORM_EXPORT void db_clear_ref(db_handle *db, db_obj *obj, int count) noexcept {
    (void)db;
    if (obj == nullptr || count <= 0) return;
    obj->refs -= count < obj->refs ? count : obj->refs;
}

extern "C" PLATFORM_EXPORT void ddl_clear_ref(db_handle *db, db_obj *obj) noexcept {
    db_clear_ref(db, obj, 1);
}

// Returns the next active child after prev, or the first one when prev is null. Each call rescans
// from the start to find prev. The entries are lent, not referenced.
extern "C" PLATFORM_EXPORT db_obj *db_traverse_container(db_handle *db, db_obj *container,
                                                         db_obj *prev) noexcept {
    if (db == nullptr || container == nullptr) return nullptr;
    auto &children = container->children;
    size_t i = 0;
    if (prev != nullptr) {
        while (i < children.size() && children[i].get() != prev) ++i;
        ++i;  // past prev; a prev not in the container ends the walk
    }
    for (; i < children.size(); ++i) {
        if (!children[i]->inactive) return children[i].get();
    }
    return nullptr;
}

// The pointer stays valid while the object lives, which is until db_close.
extern "C" PLATFORM_EXPORT const char *db_obj_name(const db_obj *obj) noexcept {
    return obj != nullptr ? obj->name.c_str() : nullptr;
}

// Null both for a missing object and for a statement with no value. This tells "x;" apart from x
// "", whose value is an empty string.
extern "C" PLATFORM_EXPORT const char *db_obj_value(const db_obj *obj) noexcept {
    return obj != nullptr && obj->has_value ? obj->value.c_str() : nullptr;
}

// Takes no reference on the child; only its value pointer is returned.
extern "C" PLATFORM_EXPORT const char *db_get_child_value_string(db_handle *db, db_obj *obj,
                                                                 const char *name) noexcept {
    if (db == nullptr) return nullptr;
    return db_obj_value(active_child(obj, name));
}

// Values are matched exactly and with case, so "True" and "truely" give 0, and so does an empty
// value. A statement with no value at all counts as 1.
extern "C" PLATFORM_EXPORT unsigned char db_obj_value_bool(const db_obj *obj) noexcept {
    if (obj == nullptr) return 0;
    if (!obj->has_value) return 1;  // a presence statement
    for (const char *yes : {"true", "yes", "on", "enable", "1"}) {
        if (obj->value == yes) return 1;
    }
    return 0;
}

// The groups object is the given root itself with one more reference, and the flags are ignored.
// It must be released with ddl_groups_destroy.
extern "C" PLATFORM_EXPORT db_obj *ddl_groups_create(db_handle *db, db_obj *root,
                                                     int flags) noexcept {
    (void)flags;
    if (db == nullptr) return nullptr;
    return take_ref(root);
}

extern "C" PLATFORM_EXPORT void ddl_groups_destroy(db_handle *db, db_obj *groups) noexcept {
    db_clear_ref(db, groups, 1);
}

// Only version 0 is answered; any other version gives 0. The result is 1 when any requested bit is
// set.
extern "C" PLATFORM_EXPORT int dop_test_flags_version(const db_obj *obj, int version,
                                                      unsigned flags) noexcept {
    if (obj == nullptr || version != 0) return 0;
    return (obj->flags & flags) != 0;
}

// A count over the whole tree, used to check that every lookup was released.
extern "C" PLATFORM_EXPORT int cfgdb_refs_held(const db_handle *db) noexcept {
    return db != nullptr ? count_refs(db->root) : 0;
}

// Replaces all of the object's flags; it does not add to them.
extern "C" PLATFORM_EXPORT void cfgdb_set_flags(db_obj *obj, unsigned flags) noexcept {
    if (obj != nullptr) obj->flags = flags;
}
