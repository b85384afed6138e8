// The areas of the screenshot program: each takes the pictures of its windows on the demo shop that the
// program has opened (the administrator of the head shop logged in), into shots::out.
#pragma once
#include "app/globals.h"
#include "app/card.h"
#include "runtime/profile.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace shots {

void mainArea(const QString& folder);    // log-in, main window and the dialogs it opens
void cardArea(const QString& folder);    // swipe prompt, card writing and reader settings
void earnArea(const QString& folder);    // points earning
void redeemArea(const QString& folder);  // points redemption and the older posting form
void svArea(const QString& folder);      // stored value
void memberArea(const QString& folder);  // member and card services

// The track text of a card written into the slot file of the simulated reader's configured port, as a
// swipe does; false when it could not be written.
inline bool putCard(const QString& folder, const QString& cardno)
{
    const int port = rt::ProfileString(kestova::ini_file, "CARD", "SERIAL", "COM1").mid(3).toInt();
    QDir().mkpath(QDir(folder).filePath("cardreader"));
    QFile slot(QDir(folder).filePath(QString("cardreader/COM%1.txt").arg(port)));
    const QByteArray line = (kestova::creat_cardno(cardno) + "\n").toLatin1();
    return slot.open(QIODevice::WriteOnly | QIODevice::Truncate) && slot.write(line) == line.size() && slot.flush();
}

}  // namespace shots
