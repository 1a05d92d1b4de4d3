#pragma once

#include "core/controls/file_save_service.h"
#include "core/printing/system_receipt_printer.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvane {

// Where documents leave the program: the system print dialog and the save
// dialog. The program gives the real ones; tests give their own. View models
// are handed it from QML ("documents: App.documents").
class DocumentOutput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

public:
    using QObject::QObject;

    // None until the window gives one.
    PrintDialog *printDialog() const { return printDialog_.get(); }
    void setPrintDialog(std::shared_ptr<PrintDialog> dialog) { printDialog_ = std::move(dialog); }

    FileSaveService fileSaveService() const { return FileSaveService(savePicker_); }
    void setSaveLocationPicker(std::shared_ptr<SaveLocationPicker> picker) { savePicker_ = std::move(picker); }

private:
    std::shared_ptr<PrintDialog> printDialog_;
    std::shared_ptr<SaveLocationPicker> savePicker_;
};

} // namespace korvane
