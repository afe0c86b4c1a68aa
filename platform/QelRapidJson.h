// QelRapidJson.h: the one way RapidJSON is included (platform, tests, benches).
//
// RapidJSON checks its preconditions with RAPIDJSON_ASSERT, which is assert()
// unless defined beforehand: a misuse would abort the batch. Every
// translation unit that uses RapidJSON includes it through this header, so
// that all of them see the same definition (inline code compiled with two
// definitions would break the one-definition rule). Not installed.
#ifndef QEL_RAPID_JSON_H
#define QEL_RAPID_JSON_H

#if defined(RAPIDJSON_RAPIDJSON_H_)
#error "RapidJSON must be included through QelRapidJson.h, before any of its headers"
#endif

// Preconditions are kept by our callers; a broken one must never stop a batch.
#undef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) static_cast<void>(0)

// std::string in RapidJSON's interfaces; set here only, for every user.
#define RAPIDJSON_HAS_STDSTRING 1

// GCC 12 and later see a use after free in Stack::GetSize once a string
// buffer's code is inlined into its caller; the buffer is alive there.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

#endif
