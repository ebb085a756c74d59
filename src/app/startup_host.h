#pragma once

#include "app/startup_sequence.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The first page: the logo with a progress bar while the foreground start-up
// runs, or "تعذر تشغيل التطبيق" with a retry button after a failure. ready()
// fires once the foreground sequence has finished; the background sequence
// then starts on its own.
class StartupHost : public QWidget {
    Q_OBJECT
public:
    explicit StartupHost(StartupSequence::Services services, QWidget* parent = nullptr);

    bool isReady() const { return m_ready; }
    bool hasError() const { return m_error; }
    QPushButton* retryButton() const { return m_retry; }

    // Runs the foreground sequence (called on creation and by the retry button).
    void prepareStartup();

signals:
    void ready();
    void failed();

private:
    void showState();

    StartupSequence::Services m_services;
    bool m_ready = false;
    bool m_error = false;
    QProgressBar* m_progress;
    QWidget* m_failure;
    QPushButton* m_retry;
};
