#pragma once

#include <QByteArray>
#include <cstdlib>
#include <ctime>

// Puts the process in a fixed time zone for one test and restores the old one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) : m_old(qgetenv("TZ")), m_hadOld(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_hadOld)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_hadOld;
};

// POSIX zone three hours ahead of UTC, without daylight saving.
inline constexpr const char* kPlusThree = "<+03>-3";
