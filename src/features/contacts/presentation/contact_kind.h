#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// Which contacts a contacts page lists.
class ContactKind : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Only its values are used")

public:
    enum Kind { Customer, Supplier };
    Q_ENUM(Kind)
};

} // namespace korvane
