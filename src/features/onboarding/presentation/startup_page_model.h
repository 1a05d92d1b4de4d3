#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// Whether the shop has been set up, read once when the start page opens.
class StartupPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum State { Checking, NoCompany, HasCompany, Failed };
    Q_ENUM(State)

    explicit StartupPageModel(QObject *parent = nullptr);
    State state() const { return state_; }

signals:
    void stateChanged();

private:
    State state_ = Checking;
};

} // namespace korvane
