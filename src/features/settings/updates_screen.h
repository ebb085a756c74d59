#pragma once

#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QDialog>
#include <QTimer>
#include <QToolButton>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class UpdateService;

// The download amount under a progress bar: "3.00 م.ب من 12.0 م.ب", with
// "  •  25%" when `withPercentage` and the size is known.
QString updateDownloadLabel(const UpdateService& service, bool withPercentage);

// The updates page: installed version, the automatic-download choice and the
// pending update, with check, download, cancel and install. It holds no state
// of its own and follows the service on every change.
class UpdatesScreen : public TavlemPage {
    Q_OBJECT
public:
    explicit UpdatesScreen(UpdateService& service, QWidget* parent = nullptr);

private:
    void sync();
    void runAction();
    QCoro::Task<void> install();

    UpdateService& m_service;
    QLabel* m_version;
    QCheckBox* m_autoDownload;
    QWidget* m_status;
    QLabel* m_statusIcon;
    QLabel* m_statusHeading;
    QLabel* m_statusText;
    QProgressBar* m_statusBusy;
    QWidget* m_details;
    QLabel* m_detailsIcon;
    QLabel* m_detailsHeading;
    QLabel* m_detailsVersion;
    QLabel* m_mandatory;
    QWidget* m_messageBox;
    QLabel* m_messageTitle;
    QLabel* m_messageText;
    QLabel* m_size;
    QProgressBar* m_progress;
    QLabel* m_progressLabel;
    QLabel* m_error;
    QPushButton* m_action;
    QLabel* m_hint;
    QToolButton* m_check;
    QTimer m_spinner;
    int m_spinnerAngle = 0;
};

// Shown over the window while the pending update is mandatory; nothing closes
// it: it stays until the application ends for the installer.
class MandatoryUpdateDialog : public QDialog {
    Q_OBJECT
public:
    MandatoryUpdateDialog(UpdateService& service, QWidget* parent);

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void sync();

    UpdateService& m_service;
    QLabel* m_version;
    QLabel* m_message;
    QProgressBar* m_progress;
    QLabel* m_progressLabel;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_main;
};
