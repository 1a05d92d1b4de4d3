#pragma once

#include "core/scanner/image_barcode_reader.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The camera page's state. This build has no camera access, so the page says
// so and reads codes from a picture file instead; either way the page gives
// back at most one code.
class CameraScannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool handled READ handled NOTIFY changed)

public:
    explicit CameraScannerModel(QObject *parent = nullptr);

    static inline const QString kNoCodeMessage = QStringLiteral("Nenhum código de barras encontrado na imagem.");
    static inline const QString kUnreadableMessage = QStringLiteral("Não foi possível abrir a imagem.");

    bool cameraAvailable() const { return false; }
    bool busy() const { return busy_; }
    QString message() const { return message_; }
    bool handled() const { return session_.handled(); }

    // Reads the picture away from the screen's thread; codeRead follows when
    // it holds a code.
    Q_INVOKABLE void readImage(const QUrl &file);
    // One detection of a camera view: its barcodes' texts, first one first.
    Q_INVOKABLE void detected(const QStringList &barcodes);

signals:
    void changed();
    void codeRead(const QString &code);

private:
    CameraScanSession session_;
    bool busy_ = false;
    QString message_;
};

} // namespace korvane
