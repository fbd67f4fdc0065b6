#pragma once
// Rows of the shared nick list without a channel window. A row holds its
// member's record, so each member is made in a list of its own that goes
// away at once: the row keeps the record.

#include <QString>

#include "windows/NickListModel.h"
#include "windows/colUserList.h"

// Adds a row with the text for the nick, its address "ident@host" ("" for
// none known) and its services account.
inline void AddNickRow(NickListModel &model, const QString &nick, const QString &text,
                       const QString &address = QString(), const QString &account = QString())
{
    colUserList members;
    clsUser &u = members.Add(nick);
    u.Nick_Name = nick;
    u.setAccount(account);
    if (const qsizetype at = address.indexOf(QLatin1Char('@')); at >= 0) {
        u.setAddress(address.left(at), address.mid(at + 1));
    }
    model.AddRow(members.Item(nick), text);
}
