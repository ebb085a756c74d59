#pragma once

#include <gtest/gtest.h>
#include <QStringList>
#include <QTemporaryDir>

// Gives each test its own application-support and documents folders, fresh
// preferences, a closed local database and the global state of a fresh start
// (resetGlobalState), so no test touches real files or sees another's hooks.
class TempAppDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString supportDir() const;
    QTemporaryDir m_root;
};

// Runs the event loop until `done` answers true or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Lets queued events (change-bus deliveries, deferred calls) run.
void processEvents();

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& fragment) const;
};
