#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace korvane::test {

// A fresh temporary folder for one test; removed when the object goes.
class TempFolder {
public:
    TempFolder();
    QString path() const { return dir_->path(); }
    QString file(const QString &name) const { return dir_->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace korvane::test
