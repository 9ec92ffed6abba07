#pragma once

// Shared by the fuzz targets: a broken invariant aborts, so libFuzzer keeps the input.

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// For targets whose readers need Qt's application object (timers, settings files); called from
// LLVMFuzzerInitialize.
inline void makeApplication(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
}

// The whole LLVMFuzzerInitialize of a target that needs nothing but the application object.
#define KORVO_FUZZ_WITH_APPLICATION()                                                                  \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                       \
    {                                                                                                  \
        fuzzcheck::makeApplication(argc, argv);                                                        \
        return 0;                                                                                      \
    }

// Input bytes as text: UTF-8 when valid, otherwise each byte a Latin-1 character, so every
// code point below 256 stays reachable.
inline QString text(const uint8_t *data, size_t size)
{
    const auto *p = reinterpret_cast<const char *>(data);
    const auto n = static_cast<qsizetype>(size);
    const QString utf8 = QString::fromUtf8(p, n);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(p, n) : utf8;
}

} // namespace fuzzcheck
