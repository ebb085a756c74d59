#pragma once

#include "features/maintenance/maintenance_help_options.h"
#include "models/maintenance_model.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MaintenanceRepository;
class PdfPrintRouter;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TavlemBottomSheet;
class TavlemEyeButton;
class TavlemRaisedButton;

// The receive form (a new job) and the edit form of a stored one. A failed
// save keeps the sheet open with everything typed; a save closes it.
class MaintenanceFormSheet : public QWidget {
    Q_OBJECT
public:
    // Stores the edited job instead of the repository (the archive's route); a failure keeps the form open.
    using SaveRoute = std::function<QCoro::Task<void>(MaintenanceModel job)>;

    // `educationalPreview`: the form shows example data; its save, pickers and pattern sheet do nothing
    // (as while its tour runs). The job's label prints through `printRouter` (none in a preview).
    MaintenanceFormSheet(TavlemBottomSheet* sheet, std::optional<MaintenanceModel> existing,
                         std::shared_ptr<MaintenanceRepository> repository, PdfPrintRouter* printRouter,
                         SaveRoute onSave = {}, bool educationalPreview = false);

    // The job the form holds now (id, serial and parts from the stored job).
    MaintenanceModel builtJob() const;
    // "اجمالي: 400", "عربون: 150", "متبقي: 250".
    QStringList previewTexts() const;

private:
    QLineEdit* field(const QString& objectName, const QString& label, const QString& text);
    QPlainTextEdit* area(const QString& objectName, const QString& label, const QString& text);
    void refreshPreview();
    void refreshPassword();
    QCoro::Task<void> openPatternSheet();
    QCoro::Task<void> pickDelivery();
    QCoro::Task<void> save();
    bool helpBlocked() const;

    TavlemBottomSheet* m_sheet;
    std::optional<MaintenanceModel> m_existing;
    std::shared_ptr<MaintenanceRepository> m_repository;
    PdfPrintRouter* m_printRouter;
    SaveRoute m_onSave;
    bool m_educational;
    QLineEdit* m_name;
    QLineEdit* m_phone;
    QLineEdit* m_model;
    QLineEdit* m_password;
    TavlemEyeButton* m_eye = nullptr;
    QPlainTextEdit* m_problem;
    QLineEdit* m_delivery;
    QPlainTextEdit* m_note;
    QLineEdit* m_total;
    QLineEdit* m_deposit;
    QLabel* m_preview;
    QCheckBox* m_case;
    QCheckBox* m_memory;
    QCheckBox* m_oneSim;
    QCheckBox* m_twoSim;
    TavlemRaisedButton* m_save;
    TavlemRaisedButton* m_close;
    bool m_patternMode = false;
    QString m_pattern;
    bool m_showCode = true; // false: the code stays hidden and the stored one is kept
    bool m_saving = false;
};

// Opens the form over `context` with the tour "add" or "edit"; completes when it closes.
QCoro::Task<void> showAddEditMaintenanceSheet(QWidget* context, std::optional<MaintenanceModel> existing,
                                              std::shared_ptr<MaintenanceRepository> repository,
                                              PdfPrintRouter* printRouter, MaintenanceFormSheet::SaveRoute onSave = {},
                                              MaintenanceHelpOptions help = {});
