// Files as killed or running work leaves them in a folder, for the tests of the clean-up of leftovers: each
// is written, dated `changed` and, when `held`, locked as the counter still writing it holds it. The locks
// last as long as the returned handles.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <vector>

namespace testsupport {

// One file of a leftovers test: its name, when it was last changed, whether a running counter holds it,
// and whether the clean-up must leave it.
struct Leftover {
    QString name;
    QDateTime changed;
    bool held;
    bool stays;
};

template <class Files>
std::vector<std::unique_ptr<QFile>> placeLeftovers(const QString& dir, const Files& files, const QByteArray& content)
{
    std::vector<std::unique_ptr<QFile>> holders;
    for (const auto& f : files) {
        const QString name = f.name;
        auto h = std::make_unique<QFile>(dir + name);
        if (!h->open(QIODevice::ReadWrite) || h->write(content) != content.size() || !h->flush() ||
            !h->setFileTime(f.changed, QFileDevice::FileModificationTime))
            ADD_FAILURE() << "cannot place " << qPrintable(name) << ": " << qPrintable(h->errorString());
        if (f.held) {
            if (::flock(h->handle(), LOCK_EX | LOCK_NB) != 0)
                ADD_FAILURE() << "cannot hold " << qPrintable(name);
        } else {
            h->close();
        }
        holders.push_back(std::move(h));
    }
    return holders;
}

// After the clean-up: exactly the files that stay are still in `dir`.
template <class Files>
void expectSwept(const QString& dir, const Files& files)
{
    for (const Leftover& f : files)
        EXPECT_EQ(QFileInfo::exists(dir + f.name), f.stays) << qPrintable(f.name);
}

}  // namespace testsupport
